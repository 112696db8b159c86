// What the course tree's view asks of the program and of its main window. The frame
// supplies both; the view keeps the window's side only until DetachFrame.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "contentview/PageSound.h"
#include "coursetree/ContentPage.h"
#include "coursetree/ItemTreeLogic.h"
#include "glyph/GlyphPictures.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/LearningStatistics.h"
#include "shellcore/LockedFileStore.h"

class CZy_Sound;
namespace shellspeech {
class FrameSpeech;
}

// The program's side: it lives as long as the program.
class ITreeViewProgram {
 public:
  virtual ~ITreeViewProgram() = default;
  virtual const std::filesystem::path& Folder() const = 0;
  virtual CLanguageTable& UiLanguage() = 0;
  virtual LearningStatistics& CourseStats() = 0;
  // The one file store, the program's lock held while the result lives.
  virtual LockedFileStore FileStore() = 0;
  // The glyph fonts of "config.xml", as the program read it at start.
  virtual GlyphFontSettings GlyphFonts() = 0;
};

// The main window's side.
class ITreeViewFrame {
 public:
  virtual ~ITreeViewFrame() = default;
  // False once the window is being deleted.
  virtual bool Alive() const = 0;
  virtual int CurrentCourse() const = 0;
  virtual int ContentLanguage() const = 0;
  virtual ContentSettings Settings() const = 0;
  // The frame's tab mode and learn type (its study switches).
  virtual void SetLearnType(int tabMode, int learnType) = 0;
  virtual PageLook Look() const = 0;

  // The browsers of the content view and of the character sub-view. `noHistory` as the
  // browser takes it (1: the page is not kept in its history).
  virtual bool HasBrowser(PageTarget target) const = 0;
  virtual bool LoadHtml(PageTarget target, const std::wstring& html, const std::wstring& name, int noHistory) = 0;
  virtual bool Navigate(const std::wstring& address) = 0;
  // A page script of the content view's page; `forPageAsked`: meant for the page asked
  // for last, whose call waits for it while it loads (else for the page the caller knows,
  // refused once that page was left).
  virtual bool CallScript(const std::wstring& name, const std::vector<std::wstring>& arguments, bool forPageAsked) = 0;
  virtual void ClearHistory(PageTarget target) = 0;
  // True once the content page has loaded, and when there is no content browser.
  virtual bool PageComplete() const = 0;

  // The content view: its player, the frame's speech, the player's commands, its rows
  // (the page alone, or the movie above it) and the page sound.
  virtual bool HasContentView() const = 0;
  virtual CZy_Sound* ContentPlayer() = 0;
  virtual shellspeech::FrameSpeech* Speech() = 0;
  virtual void PlayerControl(int command) = 0;
  virtual void ShowPageRows(bool withMovie) = 0;
  virtual bool HasPageSound() const = 0;
  virtual void InitPageSound(const std::filesystem::path& dataFolder, contentview::IPageSoundSource& packages,
                             std::function<void()> beforeChange, std::function<void()> afterStart) = 0;
  virtual void PlayPageSound(const char* gbkName) = 0;
  // The same sound held, stopped, with the player bar to play it (a page shown again).
  virtual void HoldPageSound(const char* gbkName) = 0;
  // The page that owned the sound is left: the sound stops and the player bar has nothing
  // to play until the next page's sound.
  virtual void LeavePageSound() = 0;

  // The stroke pane and the character it shows (HasStrokeView: its view has been made);
  // the analysis chart; the progress bar.
  virtual bool HasStrokeView() const = 0;
  virtual void SetStrokeAvailable(int available) = 0;
  virtual void ShowStrokePane(int show) = 0;
  virtual void ShowStrokeCharacter(const std::wstring& text) = 0;
  virtual void ShowAnalysisChart(int courseId) = 0;
  virtual void ShowProgress() = 0;
  virtual void HideProgress() = 0;
  virtual void ProgressRange(int low, int high) = 0;
  virtual void ProgressPos(int position) = 0;
};

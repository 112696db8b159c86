// The two views of the right side of the page area. The content view (right top pane)
// holds the mini toolbar and, under it, the browser view, the player toolbar and the
// movie view; the character sub-view (right bottom pane) holds a browser view of its own.
#pragma once

#include <wx/panel.h>
#include <wx/timer.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "Tonvale.h"
#include "WebBrowseView.h"
#include "shellui/ZyMiniToolbar.h"
#include "pluginhost/PluginHost.h"

class CLanguageTable;
class CPlayerToolBar;
namespace contentview {
class CPageSound;
class IPageSoundSource;
class TonvaleContentPlayer;
}  // namespace contentview

class CZyFrameWorkView : public wxPanel {
 public:
  static constexpr int kToolbarHeight = 24;
  static constexpr int kBack = 1007;
  static constexpr int kForward = 1008;
  static constexpr int kStroke = 1012;

  // `views`: what the program's browser views share, handed to the view's browser view.
  CZyFrameWorkView(wxWindow* parent, const CLanguageTable& ui, std::shared_ptr<CBrowserViews> views);
  ~CZyFrameWorkView() override;

  // 0 browser view, 1 movie view (an empty view), 2 none (a game draws in the view).
  int SetViewMode(int mode);
  void ResizeChildren();
  // The tool tips of the mini toolbar and the player bar in the interface language.
  void RefreshTexts(const CLanguageTable& ui);
  void UpdateToolbarState();
  void ShowMiniToolbar(bool show);
  void ShowPlayerToolbar(bool show);

  // The page sounds: played from `dataFolder` or from `packages` (which must outlive the
  // view's use of it). Until this is called page sounds are traced and not played.
  void InitPageSound(const std::filesystem::path& dataFolder, contentview::IPageSoundSource& packages,
                     std::function<void()> beforeChange, std::function<void()> afterStart);
  bool HasPageSound() const { return m_pageSound != nullptr; }
  // PlaySoundCallback: the page's sound by its GBK name; the player toolbar shows.
  void PlayPageSound(const char* gbkName);
  // The same for a page shown again: the sound is held, stopped, and the bar plays it.
  void HoldPageSound(const char* gbkName);
  // The page that owned the sound is left, by any road: the sound stops and is put aside,
  // and the player toolbar, with nothing to play, hides until a page's sound; while muted
  // it keeps only its speaker and volume slider (contentview::PlayerBarViewFor).
  void LeavePageSound();
  // A page was shown in the browser view (`key` names its text; `recorded`: it went into
  // the history). The page of the sound put aside, shown again by Back or Forward, takes
  // its sound and its bar up again, stopped.
  void PageShown(std::size_t key, bool recorded);
  // A page's sound that Play and a sentence's play link may play.
  bool HasSoundToPlay() const;
  // The player toolbar's messages.
  void OnPlayerControl(int command);
  void OnPlayerVolume(int volume);
  void OnPlayerSeek(int percent);
  int SyncVolumeSlider();

  // The surface a game plug-in draws on: this view itself, its children hidden (mode 2).
  IGameSurface& GameSurface() { return m_gameSurface; }
  // Called with the client size whenever the view is laid out in mode 2 (the running
  // game follows the view's size).
  void SetGameResize(std::function<void(int width, int height)> resize) { m_gameResize = std::move(resize); }
  // The main frame's stroke pane, for button 1012: whether a character's strokes can be
  // shown and the pane is there and closed; and opening it.
  std::function<bool()> m_strokePaneOpenable;
  std::function<void()> m_openStrokePane;
  // After Play (player control 0), once the play has begun: the sound monitor starts
  // again, so that a sound played again after its end is followed too.
  std::function<void()> m_onPlayStarted;
  // The learner's Stop on the player bar, before the player stops: the sound monitor ends
  // with it (a cycle read would start the sound again).
  std::function<void()> m_onStopPressed;

  CWebBrowseView* m_pBrowseView = nullptr;
  wxWindow* m_pMovieView = nullptr;
  CZyMiniToolbar* m_wndMiniToolbar = nullptr;
  CPlayerToolBar* m_wndPlayerBar = nullptr;
  CZy_Sound m_player;
  int m_nViewMode = 0;

 private:
  void OnMiniToolbarCommand(wxCommandEvent& event);
  // The player bar with its controls, for the page's sound.
  void ShowPageSoundBar();
  void OnPlayerTimer();

  class GameSurfaceOf : public IGameSurface {
   public:
    explicit GameSurfaceOf(CZyFrameWorkView& view) : view_(view) {}
    void* GameWindow() override { return static_cast<wxWindow*>(&view_); }
    void SetViewMode(int mode) override { view_.SetViewMode(mode); }

   private:
    CZyFrameWorkView& view_;
  };
  std::shared_ptr<CBrowserViews> m_browserViews;
  GameSurfaceOf m_gameSurface{*this};
  std::function<void(int, int)> m_gameResize;
  std::unique_ptr<contentview::TonvaleContentPlayer> m_playerAdapter;
  std::unique_ptr<contentview::CPageSound> m_pageSound;
  wxTimer m_playerTimer;
};

class CCharacterSubView : public wxPanel {
 public:
  CCharacterSubView(wxWindow* parent, std::shared_ptr<CBrowserViews> views);

  // The browser view, made the first time the sub-view is shown or a page needs it: its
  // web process starts only then, not with the program.
  CWebBrowseView* Browser();
  // A double click on a word of the sub-view's pages (kept for a browser made later).
  void SetSelectionHandler(std::function<void(const std::wstring&)> handler);

  CWebBrowseView* m_pBrowseView = nullptr;

 private:
  std::shared_ptr<CBrowserViews> m_browserViews;
  std::function<void(const std::wstring&)> m_selection;
};

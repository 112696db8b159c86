// What the "app:" page commands reach: the course tree view and the main frame. The
// dispatcher only parses a link and calls these; the views implement them (and tests use
// fakes that record the calls). No window types here.
//
// Handles are the 32-bit values of the handle registry (shellcore/HandleRegistry.h) as the
// link carried them; the dispatcher passes them on unchecked, so an implementation looks
// each one up and does nothing but trace when it finds nothing (a handle from a page of an
// earlier tree, 0 for a missing value).
#pragma once

#include <cstdint>
#include <string>

// The course tree view's side.
class IPageCommandTree {
 public:
  virtual ~IPageCommandTree() = default;

  // "gotocourse", "gotosort": selects the tree node of the item.
  virtual void SelectCourseItem(uint32_t handle) = 0;
  // "gotocontent", "characteritem", "gotocharacter": shows page `page` of the item.
  virtual void OpenItemPage(uint32_t handle, int page) = 0;
  // "opencourse", after the frame's course switch.
  virtual void SelectRootItem() = 0;
  // "imagefunc": marks picture `key` of the item (StudyActions::ImageAction with the
  // item's course item; on 1 the item's page `key` is drawn again); 1 done, 0 refused.
  virtual int ImageAction(const std::wstring& action, uint32_t handle, int key) = 0;
  // "roleplay".
  virtual void LoadItemsFromTemplate(uint32_t handle) = 0;
  // "roleplayauto".
  virtual void StartRolePlayAuto(uint32_t handle) = 0;
  // "tabswitch" to learning: redraws the cards with no entry.
  virtual void UpdateCard() = 0;
  // "sentencegoto", "courseaction" navigation.
  virtual void GotoPrevItem() = 0;
  virtual void GotoNextItem() = 0;
  // "courseaction" with an action: marks the current card or entry
  // (StudyActions::CourseAction); 1 done, 0 refused or cancelled.
  virtual int CourseAction(const std::wstring& action) = 0;
  // "gotocourseitem": selects the item in course category `id`.
  virtual void SelectItemByKey(int id, uint32_t handle) = 0;
  // "gotomoviepos" (start in units of 100 ns, 64-bit so long films do not wrap),
  // "gotomusicpos" (start in seconds): the cycle-read range.
  virtual void SetCycleStart(int64_t start) = 0;
  virtual void SetCycleEnd(int64_t end) = 0;
  // "cycleread".
  virtual void SetCycleRead(bool on) = 0;
};

// The settings that "floatfunc" names.
enum class FloatSetting {
  AutoSwitchInterval,   // "timerinterval"
  SkipRemember,         // "skipremember"
  AutoRead,             // "autoread"
  AlwaysShowTranslate,  // "alwaysshow"
};

// The main frame's side.
class IPageCommandFrame {
 public:
  virtual ~IPageCommandFrame() = default;

  // False while the program starts or ends: then the commands that need the frame do
  // nothing.
  virtual bool HasMainWindow() const = 0;
  // The course tree view, or null.
  virtual IPageCommandTree* Tree() = 0;
  // The content view exists ("gotomusicpos" seeks only then).
  virtual bool HasContentView() const = 0;

  // "opencourse": the course switch of the frame's command table.
  virtual void OnCourseCommand(int id) = 0;
  virtual void PlayMovie(const std::wstring& text) = 0;
  // "playsound": speaks the text with hint flag `hint` (1 from pages).
  virtual void SpeakText(const std::wstring& text, int hint) = 0;
  // "gotochar": the character page of the text's first character, in the content view,
  // with no navigation values.
  virtual void ShowCharacterPage(const std::wstring& text) = 0;
  // "followread": opens (show true) the record pane with the text to read aloud.
  virtual void ShowRecordPane(bool show, const std::wstring& text) = 0;
  // "gotomusicpos": seeks the content view's sound to `seconds`.
  virtual void SeekContentSound(int seconds) = 0;
  // "rungame": games 0 to 9 (others do nothing).
  virtual void StartGamePlugin(int index) = 0;
  // "setconfig": a negative value keeps the stored one; the settings are saved.
  virtual void SetContentConfig(int lineHeight, int fontSize, int32_t bgColor,
                                int32_t descriptionBgColor, int32_t chineseColor,
                                int32_t englishColor) = 0;
  // "tabswitch": tab mode 1 learn, 0 self; learn type 1 flash card, 2 sentence, 3 dialog,
  // 4 character.
  virtual void SetTabMode(int mode) = 0;
  virtual void SetLearnType(int type) = 0;
  // "getlearnrecord".
  virtual void ShowLearnRecordTables(int index, const std::wstring& action,
                                     const std::wstring& frameName) = 0;
  virtual void ShowAnalysisChart(int page, int courseId) = 0;
  // The course category shown now (CMainFrame::m_nCurrentCourse).
  virtual int CurrentCourse() const = 0;
  // "characterfunc": marks dictionary character `index` (StudyActions::CharacterAction of
  // the tree's study actions; on 1 the character shown is drawn again); 1 done, 0 refused.
  virtual int CharacterAction(int index, const std::wstring& action) = 0;
  // "floatfunc".
  virtual void SetFloatSetting(FloatSetting setting, int value) = 0;
  // A message box with an OK button and the application's title. The text is plain: it
  // is shown as it stands, never read as markup.
  virtual void ShowPlainMessage(const std::wstring& text) = 0;
};

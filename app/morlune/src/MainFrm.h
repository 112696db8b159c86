// The main window: the system button and Help in place of the ribbon, the status bar
// with its panes and controls, the message bar, the two splitters of the page area
// (course tree at the left; content view above the character sub-view at the right),
// the docking panes of the stroke and recording views (created closed) and the timers;
// its commands, private messages and the course switch. The decisions are framelogic's
// (FrameCommands, MessageBar) and viewlogic's (CourseSwitch); this class carries them out.
#pragma once

#include <wx/aui/aui.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/infobar.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FlashDlg.h"
#include "ModalDialogs.h"
#include "Tonvale.h"
#include "ZyFrameWorkView.h"
#include "ZySplitterWnd.h"
#include "coursetree/ContentPage.h"
#include "framelogic/MessageBar.h"
#include "framelogic/PlacementGate.h"
#include "framelogic/PostGate.h"
#include "framelogic/StudySave.h"
#include "pageslogic/PageCommandTargets.h"
#include "shellcommon/MessageKind.h"
#include "shellcore/DesktopOpen.h"
#include "shellcore/PageStore.h"
#include "shellcore/SettingsStore.h"
#include "shellupdatecheck/UpdateCheck.h"
#include "viewlogic/PageHistory.h"

class CZyFrameWorkApp;
class CAutomateDriver;
class CItemTreeView;
class ITreeViewFrame;
namespace shellspeech {
class FrameSpeech;
class ISpeakHint;
}
class CZYDicFileManage;
struct AnalysisContext;
class CRecordCompareView;
class CStrokeView;
class CZyMessageBox;
struct OptionsSheetContext;
namespace strokes {
class StrokeOutlinePreload;
}

// The frame's private messages (their numbers are those of the window messages they
// stand for); posted from any thread with CMainFrame::PostFrameMessage.
enum class FrameMessage {
  SettingsCommand = 0x040D,
  NetworkStatus = 0x0422,
  ResultMessage = 0x0425,
  SaveSettings = 0x0427,
  CheckUpdate = 0x0428,
  SpeakAgain = 0x042A,
};

// The progress of a page being built or of a course being loaded, as the callbacks of the
// page builder and of the file store report it; the frame's progress timer shows it.
struct PageProgress {
  int min = 0;
  int max = 100;
  int pos = 0;
  // A new range came: the progress pane takes it at the next tick.
  bool rangeChanged = false;
  void SetRange(int low, int high) {
    min = low;
    max = high;
    rangeChanged = true;
  }
};

// Window ids of the frame's commands. The program's own command numbers (which are also
// the ids of their captions in the language table) lie above the toolkit's limit for
// window and menu ids, so each command has a window id and CommandTextId gives its
// number back.
enum FrameCommand {
  ID_MAIN_PAGE = 1052,
  ID_SYSTEM_BUTTON = 5005,
  ID_APP_ABOUT = wxID_ABOUT,
  ID_APP_EXIT = wxID_EXIT,
  ID_HOMEPAGE = wxID_HIGHEST + 1,
  ID_UPDATE,
  ID_FEEDBACK,
  ID_HELP_MENU,
  ID_OPTIONS,
  ID_HELP_BUTTON,
  ID_ROLE_A,
  ID_ROLE_B,
  ID_STROKE_WIDTH_5,  // to ID_STROKE_WIDTH_5 + 7 for width 12
};
int CommandTextId(int commandId);
// The window id of a command number, or 0 when no menu item or button carries it.
int CommandWindowId(int command);
// The language tag the plug-ins are told for the interface language of `ui`.
std::string PluginLanguageTag(const CLanguageTable& ui);

class CMainFrame : public wxFrame, public IPageCommandFrame {
 public:
  static constexpr int kStrokePaneId = 5092;
  static constexpr int kRecordPaneId = 5091;

  explicit CMainFrame(CZyFrameWorkApp& app);
  ~CMainFrame() override;

  // Creates the window and everything in it; false when that fails.
  bool CreateFrame();

  // Every caption and tip of the window in the interface language (after a switch too).
  bool RefreshUiTexts();
  void HideCourseTree();
  // 1 shown, 0 without a message bar; showDownload adds the "Download" button.
  int ShowMessageBar(const std::wstring& text, MessageKind kind, bool showDownload);
  // A message of the speech (its failures, its hint) in the interface language.
  std::wstring SpeechText(const std::wstring& text) const;
  int ShowProgress();
  int HideProgress();
  CWebBrowseView* GetMainPageDocument() const { return m_pContentView ? m_pContentView->m_pBrowseView : nullptr; }
  // What the window's browser views share (their pages, links and script calls), handed
  // to each view the window makes.
  CBrowserViews& BrowserViews() { return *m_browserViews; }
  // Frame messages posted and not yet handled (the window's queue runs them when idle).
  int FrameMessagesWaiting() const { return m_postGate->Waiting(); }

  // Runs command `command` (its number, e.g. 32816 or 5048) as its menu item or button
  // would; false when the frame has no such command.
  bool RunFrameCommand(int command);
  // Presses button `id` of the content view's mini toolbar.
  bool RunContentCommand(int id);

  // The window is built unseen while the loading dialog holds its last step (its main
  // page may load then); nothing may open over it or reach the network before it shows.
  // `task` runs now when the window has shown, else once it first shows.
  void RunWhenShown(std::function<void()> task);
  bool Show(bool show = true) override;
  // A box that opens over the window on its own centres on it: `task` runs now when the
  // window stands where the learner sees it (PlacementGate), else once it does; dropped
  // once the window's close has started. `what` names it in the trace.
  void RunWhenPlaced(std::function<void()> task, const wchar_t* what);
  // The popup menu the window shows now (the system menu), or null.
  wxMenu* OpenPopupMenu() const { return m_openPopupMenu; }

  // The kind's caption, icon and colour (red, green or blue); the button pressed.
  int ShowMessageBox(MessageKind kind, const std::wstring& text);
  // OK and Cancel, with language text `textId`; the button pressed.
  int ShowQuestionBox(int textId);
  void ShowStrokePane(int show);
  // Hands the first character of `text` to the stroke view (the character page's strokes).
  void ShowStrokeCharacter(const std::wstring& text);
  void ShowRolePlayPane() {}
  int PlayMovieFile(const std::wstring& file);

  // Posts a private message from any thread; dropped once the window is closing.
  bool PostFrameMessage(FrameMessage message, long wParam = 0);

  // The page commands' side of the frame.
  bool HasMainWindow() const override { return !m_bClosing; }
  IPageCommandTree* Tree() override;
  bool HasContentView() const override { return m_pContentView != nullptr; }
  void OnCourseCommand(int id) override;
  void PlayMovie(const std::wstring& text) override { PlayMovieFile(text); }
  void SpeakText(const std::wstring& text, int hint) override;
  void ShowCharacterPage(const std::wstring& text) override;
  // A double click on a word of a page: its character page in the view it was clicked in.
  void OpenSelectedWord(const std::wstring& text, PageTarget target);
  void ShowRecordPane(bool show, const std::wstring& text) override;
  void SeekContentSound(int seconds) override;
  void StartGamePlugin(int index) override;
  void SetContentConfig(int lineHeight, int fontSize, int32_t bgColor, int32_t descriptionBgColor,
                        int32_t chineseColor, int32_t englishColor) override;
  void SetTabMode(int mode) override { m_study.tabMode = mode; }
  void SetLearnType(int type) override { m_study.learnType = type; }
  void ShowLearnRecordTables(int index, const std::wstring& action, const std::wstring& frameName) override;
  void ShowAnalysisChart(int page, int courseId) override;
  int CurrentCourse() const override { return m_nCurrentCourse; }
  int CharacterAction(int index, const std::wstring& action) override;
  void SetFloatSetting(FloatSetting setting, int value) override;
  void ShowPlainMessage(const std::wstring& text) override;

  // True once the main page, shown by the first-page timer, has loaded (the black page the
  // content view starts with does not count): the automation script starts then.
  bool MainPageLoaded() const;
  // The windows the automation script looks for controls in.
  CItemTreeView* TreeView() const { return m_pTreeView; }
  CZySplitterWnd* MainSplitter() const { return m_wndSplitterMain; }
  CZySplitterWnd* RightSplitter() const { return m_wndSplitterRight; }

 private:
  static constexpr int kInitialWidth = 885;
  static constexpr int kInitialHeight = 650;
  static constexpr uint64_t kNoMainPageYet = ~uint64_t(0);
  uint64_t m_pagesBeforeMainPage = kNoMainPageYet;
  enum Timer {
    kProgressTimer = 0,
    kMessageBarTimer = 1,
    kFirstPageTimer = 3,
    kCloseTimer = 4,
    kPlacementTimer = 5,
    kStudySaveTimer = 6,
    kCloseSaveTimer = 7
  };
  // How often the close tries again for the study records' lock another writer holds.
  static constexpr int kCloseSaveTryMs = 50;
  // How often the window is looked at while a box waits for its place.
  static constexpr int kPlacementLookMs = 50;
  class CourseSwitchHost;
  // The course tree's side of the frame (TreeViewHosts.cpp).
  class TreeViewFrame;
  std::unique_ptr<ITreeViewFrame> MakeTreeViewFrame();

  bool OnCreate();
  bool CreateStatusBarPanes();
  bool CreateRibbonBar();
  void CreateContextMenus();
  void CreateMessageBar(wxWindow* parent);
  bool OnCreateClient(wxWindow* parent);
  bool CreateDockingPane(int id, const wxSize& size, int titleId, const wxSize& minimum, wxWindow*& pane);
  void PlaceStatusControls();
  // With the trace on: every pane caption, menu caption and tool tip the window holds.
  void TraceInterfaceTexts();
  void LayoutContentRows();
  // The close's save of the study: true once it is done (in place, or kept in
  // "record/pending"); false while it waits for another writer of "record", with the box
  // up and a timer trying again, never blocking the window's thread. `giveUp`: no more
  // waiting (the learner closed again).
  bool SaveAtClose(bool giveUp);
  void EndCloseSaveWait();
  // What loading read is what the files hold: from here on the save timer writes what
  // changes.
  void StartStudySaves();
  // Writes what the learner's study changed since the last write (the save timer, a course
  // switch); the data folder's lock is only tried, what waits is written at the next try.
  void SaveStudyChanges();
  void PlaceFirstWindow();
  // The window manager's first map of the window (GTK's "map-event", which the toolkit
  // does not pass on).
  static int OnWindowMapped(void* widget, void* event, void* frame);
  // Opens the placement gate when the window stands placed now; true when it is open.
  bool LookAtPlacement();
  void RunPlacedTasks();
  void OnHelp();
  // The product's web pages (an http: or https: address) and the help file through the
  // desktop's opener; a failure is told in a message box.
  void OpenWebPage(const std::string& address);
  void OpenWithDesktop(const std::wstring& name, OpenTarget target);
  // The voice with the configured names and speech settings, and the file store to speak from.
  void StartSpeech();
  // The message bar's "Download" of the voice hint: how to install the Mandarin voice.
  void ShowTtsInstallHint();
  void FloatPane(wxWindow* pane, int width);
  void CreatePaneViews();
  // The pane's view, made on first use; null without the pane.
  CStrokeView* StrokeView();
  CRecordCompareView* RecordView();
  bool ResizeStrokePane(bool writingMode);
  // The stroke view's options into the settings; true when they changed.
  bool KeepStrokeOptions();
  void RememberFloatFlags();
  void OnFrameMessage(FrameMessage message, long wParam);
  void RefreshTree(int id, bool withCourse, int sortId);

  void OnSize(wxSizeEvent& event);
  void OnClose(wxCloseEvent& event);
  // Ends the modal dialogs; true while dialogs, event loops or page script calls of the
  // window are still on the stack.
  bool EndWhatHoldsTheWindow();
  void OnTimer(wxTimerEvent& event);
  void OnCommand(wxCommandEvent& event);
  void OnUpdateCommandUi(wxUpdateUIEvent& event);
  void OnSystemButton(wxCommandEvent& event);
  void OnPaneClose(wxAuiManagerEvent& event);

  // The language the pages are built in: 0 under a Chinese interface, else 1 (English).
  int ContentLanguage() const;
  // The content texts follow the interface language: Chinese under an English interface,
  // English under any other.
  void SelectContentLanguage();

  CZyFrameWorkApp& m_app;
  CSettingsStore m_settings;
  // The course category shown now (-1 before the first).
  int m_nCurrentCourse = -1;
  // The running game plug-in's index, -1 without one.
  int m_nCurrentGame = -1;
  // The study switches the pages set and the tree builds its pages with.
  ContentSettings m_study{.tabMode = 0,
                          .learnType = 5,
                          .autoSwitchInterval = -1,
                          .skipRemember = 0,
                          .alwaysShowTranslate = 0,
                          .autoRead = 1};
  // Whether the character page shown has strokes (the content view's strokes button).
  int m_bStrokeAvailable = 0;
  PageProgress m_pageProgress;
  // The frame's own player (the speak operation's) and recorder.
  CZy_SoundRecord m_recorder;
  CZy_Sound m_sound;
  // The speak operation over m_sound and its hint (declared after the player: they go first).
  std::unique_ptr<shellspeech::ISpeakHint> m_speechHint;
  std::unique_ptr<shellspeech::FrameSpeech> m_speech;
  // The options sheet's context while the sheet is shown (its button commands come back
  // through SettingsCommand messages).
  OptionsSheetContext* m_pOpenOptions = nullptr;
  // The views of the page area (children of the splitters).
  CZySplitterWnd* m_wndSplitterMain = nullptr;
  CZySplitterWnd* m_wndSplitterRight = nullptr;
  CZyFrameWorkView* m_pContentView = nullptr;
  CCharacterSubView* m_pCharacterSubView = nullptr;
  CItemTreeView* m_pTreeView = nullptr;
  // The docking panes and their views, made on first show.
  wxWindow* m_pStrokePane = nullptr;
  wxWindow* m_pRecordPane = nullptr;
  CStrokeView* m_pStrokeView = nullptr;
  CRecordCompareView* m_pRecordView = nullptr;
  // The stroke outlines, read from start-up on, for the stroke view made at the pane's
  // first show.
  std::unique_ptr<strokes::StrokeOutlinePreload> m_strokeOutlines;
  CSplash* m_pSplash = nullptr;
  wxInfoBar* m_wndMessageBar = nullptr;
  wxStatusBar* m_wndStatusBar = nullptr;
  // Made before the views, which keep it while they live (they go after the frame's
  // members, with its windows).
  std::shared_ptr<CBrowserViews> m_browserViews = std::make_shared<CBrowserViews>();
  CPageStore m_pageStore;
  wxAuiManager m_paneManager;
  wxFont m_font;
  wxMenu* m_systemMenu = nullptr;
  wxMenu* m_openPopupMenu = nullptr;
  std::map<int, wxMenu*> m_contextMenus;
  wxToolBar* m_ribbon = nullptr;
  wxGauge* m_progress = nullptr;
  wxWindow* m_logo = nullptr;
  wxWindow* m_mainPageButton = nullptr;
  wxWindow* m_networkStatus = nullptr;
  wxTimer m_progressTimer;
  wxTimer m_messageBarTimer;
  wxTimer m_firstPageTimer;
  // Tries the close again while dialogs or page script calls are still on the stack.
  wxTimer m_closeTimer;
  // The saves of what the learner studied, between the close's.
  std::unique_ptr<StudySaver> m_studySaver;
  wxTimer m_studySaveTimer;
  // The close's save waiting for the study records' lock, and the box that says so.
  wxTimer m_closeSaveTimer;
  CZyMessageBox* m_closeSaveBox = nullptr;
  bool m_closeSaveStarted = false;
  bool m_closeSaveWaiting = false;
  bool m_closeSaveDone = false;
  CModalDialogs m_modalDialogs;
  MessageBarModel m_messageBar;
  std::shared_ptr<PostGate> m_postGate = PostGate::Create();
  std::unique_ptr<CAutomateDriver> m_automate;
  bool m_bClosing = false;
  bool m_bCloseAsked = false;
  bool m_bShownOnce = false;
  std::vector<std::function<void()>> m_whenShown;
  PlacementGate m_placement;
  wxTimer m_placementTimer;
  bool m_bMapped = false;
  // When the window came up (its first map, or its restore from minimised), and when its
  // place or size last changed, on the steady clock: what the gate looks at.
  int64_t m_upAtMs = -1;
  int64_t m_geometryChangedAtMs = -1;
  unsigned long m_mapHandler = 0;

  // Plug-ins: the tool buttons on the status bar (command 1093 + slot) and the game in
  // the content view.
  void CreateToolButtons();
  // The tip of tool slot `slot`'s button: the plug-in's own text, else the language's.
  std::wstring ToolButtonTip(int slot) const;
  void StopGame();
  std::vector<std::pair<int, wxWindow*>> m_toolButtons;  // slot, button
  // The game list's page, as course 5050 shows it: the page area is the list's alone.
  // `arrows`: the content view's Back and Forward stay (the list reached by them).
  void ShowGameListPage(bool arrows);
  // The content view's history: the key of a page the frame builds that no tree node
  // builds (a character's page by its text, the game list) while it is recorded, and a
  // keyed entry reached by Back or Forward, built again or taken up again (1 done).
  PageHistoryKey m_pageKeyBuilding;
  bool ShowHistoryPage(const PageHistoryKey& key, bool buildAgain);
  // Shows a page the frame builds, recorded under `key`.
  void RecordAs(const PageHistoryKey& key, const std::function<void()>& show);
  // The update check: the start-up thread and the checks on demand (command 32774).
  void StartUpdateCheck();
  void OnUpdateReport(const updatecheck::CheckReport& report);
  void ShowUpdateBox(const updatecheck::UpdateBox& content);
  updatecheck::CUpdateChecker m_updateChecker;
  // The analysis page's view of the application (the file store's lock is held by the
  // caller while it is used). Its page script calls are queued in `scripts`, to run once
  // the lock is released: a script call runs the event loop, and a handler there may
  // need the store.
  struct QueuedScript {
    bool mainPage = false;
    std::wstring function;
    std::vector<std::wstring> arguments;
  };
  AnalysisContext MakeAnalysisContext(CZYDicFileManage* store, std::vector<QueuedScript>& scripts);
  void RunQueuedScripts(const std::vector<QueuedScript>& scripts);
};

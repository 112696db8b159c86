// CMainFrame: construction and destruction, the window and its page area, its first place on the screen.
#include "MainFrm.h"

#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/tooltip.h>

#include "AutomateDriver.h"
#include "GtkSignals.h"
#include "ItemTreeView.h"
#include "Lexmora.h"
#include "MainFrmParts.h"
#include "RecordCompareView.h"
#include "StrokeView.h"
#include "TreeViewHosts.h"
#include "ZyFrameWorkApp.h"
#include "framelogic/FrameCommands.h"
#include "framelogic/StartupLogic.h"
#include "pageslogic/PageCommandDispatcher.h"
#include "platform/SafeFormat.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/InterfaceTexts.h"
#include "shellspeech/FrameSpeech.h"
#include "shellui/InterfaceFont.h"
#include "strokes/StrokeOutline.h"
#include "viewlogic/LinkClassifier.h"

namespace {

// The file store's progress callbacks are bare functions: they reach the progress of the
// frame through this, set while the frame lives.
PageProgress* g_storeProgress = nullptr;

// The page libraries the loaded courses' items name for their templates. The store is
// only read when its lock is free: a page never waits on a thread that holds it.
std::vector<std::wstring> CourseLibraries(CZyFrameWorkApp& app) {
  std::vector<std::wstring> libraries;
  std::unique_lock<std::mutex> lock(app.FileStoreLock(), std::try_to_lock);
  CZYDicFileManage* store = app.UnlockedFileStore();
  if (!lock.owns_lock() || !store) return libraries;
  std::vector<int> courses;
  for (_tagCourseSortItem* node = store->GetFirstCourseSort(); node; node = store->GetNextCourseSort())
    if (node->id % 10 == 0) courses.push_back(node->id / 10);
  for (int id : courses) {
    const _Course_Data* course = store->FindCourse(short(id));
    if (!course) continue;
    for (const auto& file : course->files) {
      if (!file) continue;
      for (const _Course_Item& item : file->items) {
        if (item.templateFile.empty()) continue;
        const std::wstring name = platform::GbkToWideLossy(item.templateFile);
        if (std::find(libraries.begin(), libraries.end(), name) == libraries.end()) libraries.push_back(name);
      }
    }
  }
  return libraries;
}

}  // namespace

CMainFrame::CMainFrame(CZyFrameWorkApp& app)
    : m_app(app),
      m_settings(app.m_startSettings),
      m_pageStore(app.m_strAppDir),
      m_progressTimer(this, kProgressTimer),
      m_messageBarTimer(this, kMessageBarTimer),
      m_firstPageTimer(this, kFirstPageTimer),
      m_closeTimer(this, kCloseTimer),
      m_studySaveTimer(this, kStudySaveTimer),
      m_closeSaveTimer(this, kCloseSaveTimer),
      m_placementTimer(this, kPlacementTimer) {
  // Settings: as start-up read them (the file is read once). A missing or damaged file
  // leaves every setting at its default (a damaged one is kept aside before the first save
  // replaces it).
  app.m_nDebug = m_settings.m_nDebug;
  app.FileStore()->SetDebug(app.m_nDebug);
  if (!app.m_strLanguage.empty()) app.m_uiLanguage.SelectLanguage(app.m_strLanguage.c_str());
  // Every save writes the language the window shows, whatever the file held (a damaged
  // file's defaults, a name no language file has).
  m_settings.SetLanguageSource(&app.m_uiLanguage);
  app.m_plugins.SetLanguage(PluginLanguageTag(app.m_uiLanguage));
  SelectContentLanguage();

  // Bulk loads after a course switch report their progress to the status bar.
  g_storeProgress = &m_pageProgress;
  app.FileStore()->SetCallBack(
      [](int, int total) {
        if (!g_storeProgress) return;
        g_storeProgress->SetRange(0, total);
        g_storeProgress->pos = 0;
      },
      [](int position) {
        if (g_storeProgress) g_storeProgress->pos = position;
      });

  CPageStore store = m_pageStore;
  // The libraries the courses name, gathered again only when a page asks for one not
  // known yet (the page store and "Temp" never need it).
  auto courseLibraries = std::make_shared<std::vector<std::wstring>>();
  CZyFrameWorkApp* application = &app;
  CWebBrowseView::SetPageSource([store, courseLibraries, application](const std::wstring& address, std::string& bytes,
                                                                        std::string& mime) {
    return ServeResAddress(store, address, *courseLibraries, [application] { return CourseLibraries(*application); },
                           bytes, mime);
  });
}

CMainFrame::~CMainFrame() {
  m_postGate->Close();
  // Also when the window goes without its close (a failed creation).
  m_updateChecker.StopAndJoin();
  m_app.m_plugins.ReleaseObjects();
  m_app.m_plugins.SetSpeaker(nullptr);
  m_app.m_plugins.SetGameEndHandler(nullptr);
  // The tree and the content view read the frame's members while they live; they go
  // before the windows do.
  if (m_pTreeView) m_pTreeView->DetachFrame();
  if (m_pContentView) {
    m_pContentView->m_strokePaneOpenable = nullptr;
    m_pContentView->m_openStrokePane = nullptr;
  }
  m_automate.reset();
  // The views' shared part may outlive the frame whose language its notice reads.
  m_browserViews->SetEngineEndNoticeTexts(nullptr);
  if (auto store = m_app.FileStore()) store->SetCallBack(nullptr, nullptr);
  if (g_storeProgress == &m_pageProgress) g_storeProgress = nullptr;
  m_progressTimer.Stop();
  m_messageBarTimer.Stop();
  m_firstPageTimer.Stop();
  m_closeTimer.Stop();
  m_studySaveTimer.Stop();
  m_closeSaveTimer.Stop();
  m_placementTimer.Stop();
  if (m_mapHandler) g_signal_handler_disconnect(GetHandle(), m_mapHandler);
  m_paneManager.UnInit();
  for (auto& menu : m_contextMenus) delete menu.second;
  delete m_systemMenu;
}

bool CMainFrame::CreateFrame() {
  if (!wxFrame::Create(nullptr, wxID_ANY, "Morlune", wxDefaultPosition, wxSize(kInitialWidth, kInitialHeight),
                       wxDEFAULT_FRAME_STYLE, "ZyMainFrame"))
    return false;
  SetMinSize(wxSize(800, 600));
  PlaceFirstWindow();
  if (!OnCreate()) return false;
  StartStudySaves();
  return true;
}

void CMainFrame::PlaceFirstWindow() {
  // The window and its title bar fit the work area (the screen less its panels); a small
  // screen also lowers the minimum size, so the window never reaches under the panels.
  const int display = wxDisplay::GetFromWindow(this);
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
  // The toolkit's window sizes already hold the decorations the window manager adds.
  const int decorationWidth = 0, decorationHeight = 0;
  const WindowPlacement p = FitWindowToWorkArea(kInitialWidth, kInitialHeight,
                                                {area.x, area.y, area.GetRight() + 1, area.GetBottom() + 1},
                                                decorationWidth, decorationHeight);
  SetMinSize(wxSize(std::min(800, p.width), std::min(600, p.height)));
  SetSize(p.x, p.y, p.width, p.height);
  // Before the window is shown: the window manager maps it maximised.
  if (p.maximise) Maximize();
  m_placement.AskSize(p.maximise ? area.width : p.width, p.maximise ? area.height : p.height);
  m_mapHandler = g_signal_connect_data(GetHandle(), "map-event", reinterpret_cast<void (*)()>(&OnWindowMapped), this,
                                       nullptr, 0);
  DebugTrace(L"First window: %d,%d %dx%d%s in the work area %d,%d %dx%d", p.x, p.y, p.width, p.height,
             p.maximise ? L", maximised," : L"", area.x, area.y, area.width, area.height);
}

bool CMainFrame::OnCreate() {
  // The page area first (the splitters and their views), then the furniture. Plug-ins,
  // the text-to-speech voice and the start-up thread join the frame with their own
  // parts of the program.
  // The voice starts first: its set-up takes a while and must not hold up the timer of
  // the first page, which the page area starts.
  StartSpeech();
  // The stroke outlines are read beside it from here on: several megabytes that the
  // stroke pane's first show would otherwise wait for.
  m_strokeOutlines = std::make_unique<strokes::StrokeOutlinePreload>(strokes::StrokeOutlinePath(m_app.m_strAppDir));
  auto* center = new wxPanel(this);
  if (!OnCreateClient(center)) return false;
  if (!CreateStatusBarPanes()) return false;
  // SimSun 12 pixels, the interface's font, or the installed family that stands in for it (an
  // unknown name would be replaced silently), sized for the interface language.
  m_font = InterfaceFont(12, m_app.m_uiLanguage.IsEnglish() == 0);
  DebugTrace(L"Interface font: %s, %s points", m_font.GetFaceName().ToStdWstring(),
             wxString::Format("%.2f", m_font.GetFractionalPointSize()).ToStdWstring());
  SetFont(m_font);
  wxToolTip::SetDelay(500);
  CreateContextMenus();
  CreateMessageBar(center);
  if (!CreateRibbonBar()) return false;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(m_wndMessageBar, 0, wxEXPAND);
  sizer->Add(m_wndSplitterMain, 1, wxEXPAND);
  center->SetSizer(sizer);

  m_paneManager.SetManagedWindow(this);
  m_paneManager.AddPane(center, wxAuiPaneInfo().Name("content").CenterPane());
  if (CreateDockingPane(kStrokePaneId, wxSize(210, 120), kStrokePaneTitleTextId, wxSize(210, 240), m_pStrokePane) &&
      CreateDockingPane(kRecordPaneId, wxSize(200, 120), kRecordPaneTitleTextId, wxSize(210, 150), m_pRecordPane)) {
    // Both start closed; the views show them, and are made when first shown (the start
    // of the program waits for neither).
    CreatePaneViews();
  }
  m_paneManager.Update();

  RefreshUiTexts();
  // The frame's own player (the speak operation) and recorder; without a sound device
  // they report failure and the window still opens.
  if (!m_sound.Initial(GetHandle(), 1)) DebugTrace(L"The sound player could not start");
  // The bar's "Download" button of the voice hint tells how to install the voice.
  m_wndMessageBar->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    m_wndMessageBar->Dismiss();
    ShowTtsInstallHint();
  }, MessageBarModel::kDownloadButton);
  // The voice started before the bar existed: its failure is the learner's to read, with
  // the way to a voice.
  if (m_speech && m_speech->Voice().ready.load() != 1 && !m_speech->Voice().errorText.empty())
    ShowMessageBar(SpeechText(m_speech->Voice().errorText), MessageKind::Error, true);
  m_recorder.Open();
  m_pSplash = new CSplash(this);
  m_pSplash->SetFont(m_font);

  Bind(wxEVT_SIZE, &CMainFrame::OnSize, this);
  // What the placement gate looks at: the window's place and size settling, and its
  // restore from minimised (the first map is GTK's, see PlaceFirstWindow).
  Bind(wxEVT_MOVE, [this](wxMoveEvent& event) {
    event.Skip();
    m_geometryChangedAtMs = SteadyMs();
  });
  Bind(wxEVT_ICONIZE, [this](wxIconizeEvent& event) {
    event.Skip();
    if (m_bMapped && !event.IsIconized()) m_upAtMs = SteadyMs();
  });
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
  Bind(wxEVT_TIMER, &CMainFrame::OnTimer, this);
  Bind(wxEVT_MENU, &CMainFrame::OnCommand, this);
  Bind(wxEVT_BUTTON, &CMainFrame::OnCommand, this);
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommandUi, this, ID_STROKE_WIDTH_5, ID_STROKE_WIDTH_5 + 7);
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommandUi, this, ID_ROLE_A, ID_ROLE_B);
  m_paneManager.Bind(wxEVT_AUI_PANE_CLOSE, &CMainFrame::OnPaneClose, this);
  m_postGate->Open([this](PostGate::Task task) { CallAfter(std::move(task)); });

  // Links of the content view's pages reach the page command dispatcher; a double click on
  // a word of any page opens that word's character page in the same view.
  if (CWebBrowseView* browser = GetMainPageDocument()) {
    browser->SetAppCommandHandler([this](const std::wstring& address) { DispatchAppCommand(address, *this); });
    browser->SetSelectionHandler([this](const std::wstring& text) {
      // After the engine's message returns: the page it came from is replaced.
      CallAfter([this, text] { OpenSelectedWord(text, PageTarget::Content); });
    });
    // The record pane's sentence belongs to the page it came from; so does what the
    // page was doing (its sound, highlighting, role play read aloud, cycle read), whatever
    // road left it (the tree, a link, Back and Forward).
    browser->SetPageChangeHandler([this, browser] {
      if (m_pRecordView) m_pRecordView->ClearText();
      if (m_pTreeView && !IsBeingDeleted()) m_pTreeView->PageReplaced();
      // The sound's own page shown again by Back or Forward takes its sound up again.
      if (m_pContentView && !IsBeingDeleted()) m_pContentView->PageShown(browser->PageKey(), browser->PageRecorded());
    });
    // The history knows the tree's pages by their keys: Back and Forward bring such a page
    // back whole (its course, its node, its sentences and sound), built again when the
    // tree was rebuilt since.
    browser->SetPageKeys(
        [this] {
          if (m_pageKeyBuilding.Valid()) return m_pageKeyBuilding;
          return m_pTreeView ? m_pTreeView->Logic().BuildingPageKey() : PageHistoryKey{};
        },
        [this] { return m_pTreeView ? m_pTreeView->Logic().ShownPageKey() : PageHistoryKey{}; },
        [this](const PageHistoryKey& key) {
          // A character's page and the game list name no record: they are always built again.
          return key.kind == PageKind::Tree && m_pTreeView && m_pTreeView->Logic().KeyLive(key);
        },
        [this](const PageHistoryKey& key, bool buildAgain) {
          return !m_bClosing && !IsBeingDeleted() && ShowHistoryPage(key, buildAgain);
        });
  }
  // What a view says when the page engine's process ended twice in a short time.
  m_browserViews->SetEngineEndNoticeTexts([this] {
    const CLanguageTable& ui = m_app.m_uiLanguage;
    EngineEndNoticeTexts texts;
    texts.heading = LoadLangString(ui, kEngineEndHeadingTextId, texts.heading.c_str());
    texts.text = LoadLangString(ui, kEngineEndTextId, texts.text.c_str());
    texts.mainPage = LoadLangString(ui, kMainPageLinkTextId, texts.mainPage.c_str());
    return texts;
  });
  if (m_pCharacterSubView)
    m_pCharacterSubView->SetSelectionHandler([this](const std::wstring& text) {
      CallAfter([this, text] { OpenSelectedWord(text, PageTarget::SubView); });
    });
  m_automate = CAutomateDriver::FromEnvironment(*this);
  if (m_automate) {
    m_automate->SetTarget(L"record", [this](int id) { return m_pRecordView && m_pRecordView->PressCommand(id) != 0; });
    m_automate->SetTarget(L"stroke", [this](int id) { return m_pStrokeView && m_pStrokeView->PressCommand(id) != 0; });
  }

  // Games speak through the frame's speak operation, without its hint (a game speaks
  // often; the bar would come back each time), and follow the content view's size.
  m_app.m_plugins.SetSpeaker([this](const std::wstring& text) { SpeakText(text, 0); });
  // A game that ends itself is stopped once its own button's handler has returned.
  m_app.m_plugins.SetGameEndHandler([this](int index) {
    CallAfter([this, index] {
      if (!m_bClosing && m_nCurrentGame == index) StopGame();
    });
  });
  m_pContentView->SetGameResize([this](int width, int height) {
    if (m_nCurrentGame >= 0) m_app.m_plugins.ResizeGamePlugin(&m_pContentView->GameSurface(), height, width);
  });
  RunWhenShown([this] { StartUpdateCheck(); });

  DebugTrace(L"Frame: tree column hidden %d, sub-view row hidden %d, stroke pane open %d, record pane open %d",
             m_wndSplitterMain->Logic().HiddenColumn() == 0, m_wndSplitterRight->Logic().HiddenRow() == 1,
             m_paneManager.GetPane(m_pStrokePane).IsShown(), m_paneManager.GetPane(m_pRecordPane).IsShown());

  const LoadFlags& flags = m_app.m_loadFlags;
  if (NothingLoaded(flags)) {
    // Nothing loaded: say where the program looked, instead of a blank window.
    std::wstring error;
    if (auto store = m_app.FileStore()) error = store->GetLastError() ? store->GetLastError() : L"";
    const std::wstring folder = platform::Utf8ToWideOrEmpty((m_app.m_strAppDir / "data").string());
    ShowMessageBar(platform::FormatWide(LoadInterfaceText(&m_app.m_uiLanguage, uitext::kNoCourseData), folder) +
                       (error.empty() ? L"" : L" (" + error + L")"),
                   MessageKind::Error, false);
  }
  return true;
}

bool CMainFrame::OnCreateClient(wxWindow* parent) {
  m_wndSplitterMain = new CZySplitterWnd(parent, 1, 2);
  m_wndSplitterMain->SetCollapseSide(kCollapseLeft, 0);
  m_wndSplitterMain->LoadButtonBitmaps();
  m_pTreeView = new CItemTreeView(m_wndSplitterMain, MakeTreeViewFrame(), MakeTreeViewProgram(m_app));
  m_pTreeView->SetCourseSwitch([this](int id) { OnCourseCommand(id); });
  m_pTreeView->SetQuestionBox([this](int textId) { return ShowQuestionBox(textId) == wxID_OK ? 1 : 0; });
  m_wndSplitterMain->CreateView(0, 0, m_pTreeView, wxSize(175, 0));

  m_wndSplitterRight = new CZySplitterWnd(m_wndSplitterMain, 2, 1, wxID_ANY, wxBORDER_SIMPLE);
  m_wndSplitterRight->SetCollapseSide(kCollapseBottom, 0);
  m_wndSplitterRight->LoadButtonBitmaps();
  m_wndSplitterMain->CreateView(0, 1, m_wndSplitterRight, wxSize(0, 0));
  m_pContentView = new CZyFrameWorkView(m_wndSplitterRight, m_app.m_uiLanguage, m_browserViews);
  m_pContentView->m_onPlayStarted = [this] {
    if (m_pTreeView && !IsBeingDeleted()) m_pTreeView->RestartSoundMonitor();
  };
  m_pContentView->m_onStopPressed = [this] {
    if (m_pTreeView && !IsBeingDeleted()) m_pTreeView->StopSoundMonitor();
  };
  m_wndSplitterRight->CreateView(0, 0, m_pContentView, wxSize(400, 360));
  m_pCharacterSubView = new CCharacterSubView(m_wndSplitterRight, m_browserViews);
  m_wndSplitterRight->CreateView(1, 0, m_pCharacterSubView, wxSize(180, 200));

  m_wndSplitterMain->SetColumnInfo(0, 200, 200);
  m_wndSplitterMain->RecalcLayout();
  m_pContentView->ShowMiniToolbar(false);
  // The sub-view and the tree wait until a page asks for them.
  m_wndSplitterRight->HideRow();
  HideCourseTree();
  m_firstPageTimer.StartOnce(100);
  return true;
}

int CMainFrame::ContentLanguage() const { return m_app.m_uiLanguage.IsEnglish(); }

void CMainFrame::SelectContentLanguage() {
  const std::wstring ui = m_app.m_uiLanguage.GetCurrentLanguage();
  m_app.m_contentLanguage.SelectLanguage(ui != L"english" ? L"english" : L"\u4e2d\u6587");
}

void CMainFrame::HideCourseTree() {
  m_wndSplitterMain->HideColumn();
  if (m_pContentView) m_pContentView->ShowMiniToolbar(false);
}

void CMainFrame::LayoutContentRows() {
  if (!m_wndSplitterRight || m_wndSplitterRight->Logic().HiddenRow() >= 0) return;
  const ContentRows rows = ComputeContentRows(GetClientSize().y, m_wndMessageBar && m_wndMessageBar->IsShown(),
                                              m_wndSplitterRight->Logic().collapsed != 0);
  if (rows.contentRow >= 0) m_wndSplitterRight->SetRowInfo(0, rows.contentRow, 0);
  m_wndSplitterRight->SetRowInfo(1, rows.subViewRow, 0);
  m_wndSplitterRight->RecalcLayout();
}

void CMainFrame::OnSize(wxSizeEvent& event) {
  event.Skip();
  m_geometryChangedAtMs = SteadyMs();
  CallAfter([this] { LayoutContentRows(); });
}

#include "MainFrm.h"

#include <wx/artprov.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/mstream.h>
#include <wx/process.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>
#include <wx/tooltip.h>
#include <wx/utils.h>

#include <cstdlib>
#include <system_error>

#include "AutomateDriver.h"
#include "ControlArt.h"
#include "ItemTreeView.h"
#include "Lexmora.h"
#include "analysis/LearningAnalysis.h"
#include "RecordCompareView.h"
#include "StrokeView.h"
#include "ZyFrameWorkApp.h"
#include "framelogic/CourseSwitch.h"
#include "framelogic/FrameCommands.h"
#include "framelogic/LinkClassifier.h"
#include "framelogic/StartupLogic.h"
#include "pageslogic/PageCommandDispatcher.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/MarkupHtml.h"
#include "shellcore/SettingsPages.h"
#include "shellspeech/FrameSpeech.h"
#include "shellui/AboutDlg.h"
#include "shellui/FeedBackDlg.h"
#include "shellui/InterfaceFont.h"
#include "shellui/OptionsSheet.h"
#include "shellui/MarkupStatic.h"
#include "shellui/MessageIcons.h"
#include "shellui/ZyMessageBox.h"
#include "strokeview/StrokeRecord.h"

int CMainFrame::g_nProgressMin = 0;
int CMainFrame::g_nProgressMax = 100;
int CMainFrame::g_nProgressPos = 0;
int CMainFrame::g_bProgressRangeChanged = 0;

namespace {

// Menu 128's first popup, the system menu, with the captions used when the language
// file has none.
struct MenuItem {
  int id;
  const wchar_t* caption;
};
const MenuItem kSystemMenu[] = {
    {ID_HOMEPAGE, L"HomePage"}, {ID_UPDATE, L"Update"},  {0, nullptr},
    {ID_FEEDBACK, L"Problem Feedback"}, {ID_APP_ABOUT, L"About"}, {ID_HELP_MENU, L"Help"},
    {ID_OPTIONS, L"Options"},   {ID_APP_EXIT, L"Exit"},
};

// Status bar fields: logo, progress, free width, one field per tool plug-in, main page
// button, network status.
const int kStatusWidths[] = {80, 100, -1, 24, 24};
enum StatusField { kLogoField, kProgressField, kFreeField, kMainPageField, kNetworkField };
constexpr int kToolFieldWidth = 24;

}  // namespace

int CommandTextId(int commandId) {
  switch (commandId) {
    case ID_HOMEPAGE: return 32790;
    case ID_UPDATE: return 32774;
    case ID_FEEDBACK: return 32791;
    case ID_APP_ABOUT: return 57664;
    case ID_HELP_MENU: return 32816;
    case ID_OPTIONS: return 32773;
    case ID_APP_EXIT: return 57665;
    case ID_HELP_BUTTON: return 32789;
    case ID_ROLE_A: return 32795;
    case ID_ROLE_B: return 32796;
    default:
      if (commandId >= ID_STROKE_WIDTH_5 && commandId < ID_STROKE_WIDTH_5 + 8) return 32807 + commandId - ID_STROKE_WIDTH_5;
      return commandId;
  }
}

int CommandWindowId(int command) {
  static const int kIds[] = {ID_HOMEPAGE, ID_UPDATE, ID_FEEDBACK, ID_APP_ABOUT, ID_HELP_MENU, ID_OPTIONS,
                             ID_APP_EXIT, ID_HELP_BUTTON, ID_ROLE_A,  ID_ROLE_B,    ID_MAIN_PAGE};
  for (int id : kIds)
    if (CommandTextId(id) == command) return id;
  if (command >= 32807 && command <= 32814) return ID_STROKE_WIDTH_5 + command - 32807;
  return 0;
}

namespace {

std::wstring UiText(const CLanguageTable& table, int id) { return LoadLangString(table, id, L"Not found"); }

// The help's opener: its exit status goes to `done` (on the user-interface thread), and
// the object ends with it. One that outlives the window reports to a closed gate.
class HelpOpenerProcess final : public wxProcess {
 public:
  explicit HelpOpenerProcess(std::function<void(int)> done) : m_done(std::move(done)) {}
  void OnTerminate(int, int status) override {
    if (m_done) m_done(status);
    delete this;
  }

 private:
  std::function<void(int)> m_done;
};

// The speak operation's hint, shown in the message bar on the user-interface thread (a
// reader's thread may ask for it); dropped once the frame is closing.
class FrameSpeechHint final : public shellspeech::ISpeakHint {
 public:
  FrameSpeechHint(CMainFrame& frame, std::shared_ptr<PostGate> gate) : frame_(frame), gate_(std::move(gate)) {}
  void ShowHint(const std::wstring& text, int kind, int showDownload) override {
    CMainFrame* frame = &frame_;
    gate_->Post([frame, text, kind, showDownload] { frame->ShowMessageBar(text, kind, showDownload); });
  }

 private:
  CMainFrame& frame_;
  std::shared_ptr<PostGate> gate_;
};

// The options sheet's view of the voice.
class FrameSettingsVoice final : public ISettingsVoice {
 public:
  explicit FrameSettingsVoice(shellspeech::TtsEngine* engine) : engine_(engine) {}
  bool IsReady() const override { return engine_ && engine_->ready.load() == 1; }
  int GetRate() const override { return engine_ ? shellspeech::TtsGetRate(*engine_) : 0; }
  int GetVolume() const override { return engine_ ? shellspeech::TtsGetVolume(*engine_) : 0; }
  void SetRate(int rate) override {
    if (engine_) shellspeech::TtsSetRate(*engine_, rate);
  }
  void SetVolume(int volume) override {
    if (engine_) shellspeech::TtsSetVolume(*engine_, volume);
  }

 private:
  shellspeech::TtsEngine* engine_;
};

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
    : m_settings(app.m_strConfigPath),
      m_app(app),
      m_pageStore(app.m_strAppDir),
      m_progressTimer(this, kProgressTimer),
      m_messageBarTimer(this, kMessageBarTimer),
      m_firstPageTimer(this, kFirstPageTimer),
      m_closeTimer(this, kCloseTimer) {
  // Settings: a missing or damaged file leaves every setting at its default.
  m_settings.SerializeSettings(0);
  app.m_nDebug = m_settings.m_nDebug;
  app.FileStore()->SetDebug(app.m_nDebug);
  if (!app.m_strLanguage.empty()) app.m_uiLanguage.SelectLanguage(app.m_strLanguage.c_str());
  m_strUiLanguage = app.m_uiLanguage.GetCurrentLanguage();
  m_nContentLanguage = app.m_uiLanguage.IsEnglish();
  app.m_contentLanguage.SelectLanguage(m_strUiLanguage != L"english" ? L"english" : L"\u4e2d\u6587");

  // Bulk loads after a course switch report their progress to the status bar.
  app.FileStore()->SetCallBack([](int, int total) {
    g_nProgressMin = 0;
    g_nProgressMax = total;
    g_nProgressPos = 0;
    g_bProgressRangeChanged = 1;
  }, [](int position) { g_nProgressPos = position; });

  CPageStore store = m_pageStore;
  // The libraries the courses name, gathered again only when a page asks for one not
  // known yet (the page store and "Temp" never need it).
  auto courseLibraries = std::make_shared<std::vector<std::wstring>>();
  CZyFrameWorkApp* application = &app;
  CWebBrowseView::SetPageSource([store, courseLibraries, application](const std::wstring& address, std::string& bytes,
                                                                        std::string& mime) {
    std::wstring library, name;
    if (!CPageStore::ParseResAddress(address, library, name)) return false;
    if (!IsServedLibrary(library, *courseLibraries)) {
      *courseLibraries = CourseLibraries(*application);
      if (!IsServedLibrary(library, *courseLibraries)) {
        DebugTrace(L"Page refused: %s is no page library", library);
        return false;
      }
    }
    if (!store.LoadPage(library, name, bytes)) return false;
    mime = MimeTypeForPage(name);
    return true;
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
  if (auto store = m_app.FileStore()) store->SetCallBack(nullptr, nullptr);
  m_progressTimer.Stop();
  m_messageBarTimer.Stop();
  m_firstPageTimer.Stop();
  m_closeTimer.Stop();
  m_paneManager.UnInit();
  for (auto& menu : m_contextMenus) delete menu.second;
  delete m_systemMenu;
}

bool CMainFrame::CreateFrame() {
  if (!wxFrame::Create(nullptr, wxID_ANY, "Morlune", wxDefaultPosition, wxSize(m_nInitialWidth, m_nInitialHeight),
                       wxDEFAULT_FRAME_STYLE, "ZyMainFrame"))
    return false;
  SetMinSize(wxSize(800, 600));
  PlaceFirstWindow();
  return OnCreate();
}

void CMainFrame::PlaceFirstWindow() {
  // The window and its title bar fit the work area (the screen less its panels); a small
  // screen also lowers the minimum size, so the window never reaches under the panels.
  const int display = wxDisplay::GetFromWindow(this);
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
  // The toolkit's window sizes already hold the decorations the window manager adds.
  const int decorationWidth = 0, decorationHeight = 0;
  const WindowPlacement p = FitWindowToWorkArea(m_nInitialWidth, m_nInitialHeight,
                                                {area.x, area.y, area.GetRight() + 1, area.GetBottom() + 1},
                                                decorationWidth, decorationHeight);
  SetMinSize(wxSize(std::min(800, p.width), std::min(600, p.height)));
  SetSize(p.x, p.y, p.width, p.height);
  DebugTrace(L"First window: %d,%d %dx%d in the work area %d,%d %dx%d", p.x, p.y, p.width, p.height, area.x, area.y,
             area.width, area.height);
}

bool CMainFrame::OnCreate() {
  // The page area first (the splitters and their views), then the furniture. Plug-ins,
  // the text-to-speech voice and the start-up thread join the frame with their own
  // parts of the program.
  // The voice starts first: its set-up takes a while and must not hold up the timer of
  // the first page, which the page area starts.
  StartSpeech();
  auto* center = new wxPanel(this);
  if (!OnCreateClient(center)) return false;
  if (!CreateStatusBarPanes()) return false;
  // SimSun 12 pixels as designed, or the installed family that stands in for it (an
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
  if (CreateDockingPane(kStrokePaneId, wxSize(210, 120), 0x100031, wxSize(210, 240), m_pStrokePane) &&
      CreateDockingPane(kRecordPaneId, wxSize(200, 120), 0x100032, wxSize(210, 150), m_pRecordPane)) {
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
    ShowMessageBar(m_speech->Voice().errorText, 1, 1);
  m_recorder.Open();
  m_pSplash = new CSplash(this);
  m_pSplash->SetFont(m_font);
  LoadUpdateFileList(m_installedPackages, platform::Utf8ToWideOrEmpty(m_app.m_strAppDir.string()).c_str());

  Bind(wxEVT_SIZE, &CMainFrame::OnSize, this);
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
    // The record pane's sentence belongs to the page it came from.
    browser->SetPageChangeHandler([this] {
      if (m_pRecordView) m_pRecordView->ClearText();
    });
  }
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
    ShowMessageBar(L"No course data could be loaded from " + folder + (error.empty() ? L"" : L" (" + error + L")"),
                   1, 0);
  }
  return true;
}

bool CMainFrame::CreateStatusBarPanes() {
  // The tool plug-ins' fields stand before the main page button.
  std::vector<int> widths(std::begin(kStatusWidths), std::begin(kStatusWidths) + kMainPageField);
  for (int i = 0; i < CPluginHost::kMaxPlugins; ++i)
    if (m_app.m_plugins.HasTool(i)) widths.push_back(kToolFieldWidth);
  widths.insert(widths.end(), std::begin(kStatusWidths) + kMainPageField, std::end(kStatusWidths));
  m_wndStatusBar = CreateStatusBar(int(widths.size()), wxSTB_DEFAULT_STYLE);
  if (!m_wndStatusBar) return false;
  m_wndStatusBar->SetStatusWidths(int(widths.size()), widths.data());

  auto* logo = new wxStaticText(m_wndStatusBar, 5087, "Morlune");
  logo->SetFont(logo->GetFont().Bold());
  logo->SetForegroundColour(wxColour(0x36, 0x5f, 0x91));
  logo->SetCursor(wxCursor(wxCURSOR_HAND));
  logo->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { wxLaunchDefaultBrowser(m_settings.m_service.baseAddress); });
  m_logo = logo;

  m_progress = new wxGauge(m_wndStatusBar, 5088, 100);
  m_progress->SetValue(100);
  m_progress->Hide();

  auto* mainPage = new MiniToolbarButton(m_wndStatusBar, ID_MAIN_PAGE, "Main Page");
  mainPage->SetIcon(LoadArtBitmap(kArtMainPage));
  m_mainPageButton = mainPage;

  auto* network = new wxStaticBitmap(m_wndStatusBar, 1141, LoadArtBitmap(kArtNetworkOn));
  network->SetToolTip("NetWork Status");
  m_networkStatus = network;
  CreateToolButtons();

  m_wndStatusBar->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    PlaceStatusControls();
    e.Skip();
  });
  PlaceStatusControls();
  return true;
}

void CMainFrame::PlaceStatusControls() {
  auto place = [this](wxWindow* window, int field, bool fill) {
    wxRect r;
    if (!window || !m_wndStatusBar->GetFieldRect(field, r)) return;
    if (fill) {
      window->SetSize(r.Deflate(1, 2));
    } else {
      const wxSize best = window->GetBestSize();
      window->SetSize(r.x + (r.width - best.x) / 2, r.y + (r.height - best.y) / 2, best.x, best.y);
    }
  };
  place(m_logo, kLogoField, false);
  place(m_progress, kProgressField, true);
  const int tools = int(m_toolButtons.size());
  for (int k = 0; k < tools; ++k) place(m_toolButtons[size_t(k)].second, kMainPageField + k, false);
  place(m_mainPageButton, kMainPageField + tools, false);
  place(m_networkStatus, kNetworkField + tools, false);
}

void CMainFrame::CreateToolButtons() {
  for (int i = 0; i < CPluginHost::kMaxPlugins; ++i) {
    if (!m_app.m_plugins.HasTool(i)) continue;
    const std::wstring tip = m_app.m_plugins.ToolTip(i);
    auto* button = new MiniToolbarButton(m_wndStatusBar, CPluginHost::kFirstToolCommand + i, tip);
    const std::vector<unsigned char> png = m_app.m_plugins.ToolIcon(i);
    wxImage icon;
    if (!png.empty()) {
      wxMemoryInputStream in(png.data(), png.size());
      if (!icon.LoadFile(in, wxBITMAP_TYPE_PNG)) DebugTrace(L"Tool plug-in %d: its icon is no PNG picture", i);
    }
    if (icon.IsOk() && (icon.GetWidth() > 16 || icon.GetHeight() > 16)) icon.Rescale(16, 16, wxIMAGE_QUALITY_HIGH);
    button->SetIcon(icon.IsOk() ? wxBitmap(icon) : wxArtProvider::GetBitmap(wxART_EXECUTABLE_FILE, wxART_MENU));
    button->SetToolTip(tip);
    m_toolButtons.emplace_back(i, button);
    DebugTrace(L"Tool plug-in %d on the status bar: %s", i, tip);
  }
}

void CMainFrame::CreateContextMenus() {
  // 145 and 146 belong to the browser view, which shows no context menu; 175 holds the
  // roles of role play and 177 the stroke widths 5 to 12.
  m_contextMenus[145] = new wxMenu;
  m_contextMenus[146] = new wxMenu;
  auto* roles = new wxMenu;
  roles->Append(ID_ROLE_A, "Role A");
  roles->Append(ID_ROLE_B, "Role B");
  m_contextMenus[175] = roles;
  auto* widths = new wxMenu;
  for (int w = 5; w <= 12; ++w) widths->AppendCheckItem(ID_STROKE_WIDTH_5 + w - 5, wxString::Format("%d", w));
  m_contextMenus[177] = widths;
}

void CMainFrame::CreateMessageBar(wxWindow* parent) {
  m_wndMessageBar = new wxInfoBar(parent);
  m_wndMessageBar->Hide();
}

bool CMainFrame::CreateRibbonBar() {
  m_ribbon = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxTB_TEXT | wxTB_HORZ_LAYOUT, wxID_ANY, "Ribbon bar");
  if (!m_ribbon) return false;
  m_ribbon->SetFont(m_font);
  m_systemMenu = new wxMenu;
  for (const MenuItem& item : kSystemMenu) {
    if (!item.caption) {
      m_systemMenu->AppendSeparator();
    } else {
      m_systemMenu->Append(item.id, item.caption);
    }
  }
  m_ribbon->AddTool(ID_SYSTEM_BUTTON, "", LoadArtBitmap(kArtSystemButton), "Morlune", wxITEM_NORMAL);
  m_ribbon->AddStretchableSpace();
  m_ribbon->AddTool(ID_HELP_BUTTON, "", wxArtProvider::GetBitmap(wxART_HELP, wxART_TOOLBAR), "Help");
  m_ribbon->Realize();
  m_ribbon->Bind(wxEVT_TOOL, &CMainFrame::OnSystemButton, this, ID_SYSTEM_BUTTON);
  return true;
}

void CMainFrame::OnSystemButton(wxCommandEvent&) {
  // The popup opens under the button, at the ribbon's left end.
  m_ribbon->PopupMenu(m_systemMenu, 0, m_ribbon->GetSize().y);
}

bool CMainFrame::OnCreateClient(wxWindow* parent) {
  m_wndSplitterMain = new CZySplitterWnd(parent, 1, 2);
  m_wndSplitterMain->SetCollapseSide(kCollapseLeft, 0);
  m_wndSplitterMain->LoadButtonBitmaps();
  m_pTreeView = new CItemTreeView(m_wndSplitterMain, *this, m_app);
  m_pTreeView->SetCourseSwitch([this](int id) { OnCourseCommand(id); });
  m_pTreeView->SetQuestionBox([this](int textId) { return ShowQuestionBox(textId) == wxID_OK ? 1 : 0; });
  m_wndSplitterMain->CreateView(0, 0, m_pTreeView, wxSize(175, 0));

  m_wndSplitterRight = new CZySplitterWnd(m_wndSplitterMain, 2, 1, wxID_ANY, wxBORDER_SIMPLE);
  m_wndSplitterRight->SetCollapseSide(kCollapseBottom, 0);
  m_wndSplitterRight->LoadButtonBitmaps();
  m_wndSplitterMain->CreateView(0, 1, m_wndSplitterRight, wxSize(0, 0));
  m_pContentView = new CZyFrameWorkView(m_wndSplitterRight, m_app.m_uiLanguage);
  m_pContentView->m_onPlayStarted = [this] {
    if (m_pTreeView && !IsBeingDeleted()) m_pTreeView->RestartSoundMonitor();
  };
  m_wndSplitterRight->CreateView(0, 0, m_pContentView, wxSize(400, 360));
  m_pCharacterSubView = new CCharacterSubView(m_wndSplitterRight);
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

bool CMainFrame::CreateDockingPane(int id, const wxSize& size, int titleId, const wxSize& minimum, wxWindow*& pane) {
  // The stroke and recording views fill these panes when they come.
  auto* view = new wxPanel(this, wxID_ANY, wxDefaultPosition, size, wxBORDER_SIMPLE);
  const std::wstring title = UiText(m_app.m_uiLanguage, titleId);
  m_paneManager.AddPane(view, wxAuiPaneInfo()
                                  .Name(wxString::Format("%d", id))
                                  .Caption(title)
                                  .Right()
                                  .BestSize(size)
                                  .MinSize(minimum)
                                  .CloseButton(true)
                                  .Hide());
  pane = view;
  return true;
}

void CMainFrame::CreatePaneViews() {
  // The content view's strokes button opens the closed pane on the character page's strokes.
  m_pContentView->m_strokePaneOpenable = [this] {
    return m_bStrokeAvailable && m_pStrokePane && !m_paneManager.GetPane(m_pStrokePane).IsShown();
  };
  m_pContentView->m_openStrokePane = [this] { ShowStrokePane(1); };
}

CStrokeView* CMainFrame::StrokeView() {
  if (m_pStrokeView || !m_pStrokePane) return m_pStrokeView;
  StrokeViewHost stroke;
  stroke.speak = [this](const std::wstring& text, int hint) { SpeakText(text, hint); };
  stroke.uiText = [this](int id) { return UiText(m_app.m_uiLanguage, id); };
  stroke.resizePane = [this](bool writingMode) { return ResizeStrokePane(writingMode); };
  stroke.showWidthMenu = [this](wxPoint screen) {
    if (wxMenu* widths = m_contextMenus[177]) PopupMenu(widths, ScreenToClient(screen));
  };
  stroke.strokeDirections = [this](wchar_t ch) {
    LockedFileStore store = m_app.FileStore();
    return store ? strokeview::StrokeDirections(*store.get(), ch) : std::string();
  };
  stroke.programFolder = m_app.m_strAppDir;
  // The options as loaded; a file without them gives white ink (the pad is black).
  const StrokeOptions& options = m_settings.m_strokeOptions;
  stroke.settings = {options.showBorder, options.showBorder1,
                     strokeview::InkColourFromSetting(options.color, m_settings.m_bHasStrokeOptions), options.width};
  m_pStrokeView = CStrokeView::CreateInPane(m_pStrokePane, std::move(stroke));
  return m_pStrokeView;
}

CRecordCompareView* CMainFrame::RecordView() {
  if (m_pRecordView || !m_pRecordPane) return m_pRecordView;
  m_pRecordView = CRecordView::CreateInPane(
      m_pRecordPane, RecordViewHost{[this](const std::wstring& text, int hint) { SpeakText(text, hint); },
                                    [this](int id) { return UiText(m_app.m_uiLanguage, id); }});
  return m_pRecordView;
}

bool CMainFrame::ResizeStrokePane(bool writingMode) {
  if (!m_pStrokePane || !m_pStrokeView) return false;
  wxAuiPaneInfo& pane = m_paneManager.GetPane(m_pStrokePane);
  if (!pane.IsOk()) return false;
  const wxRect r = m_pStrokeView->GetScreenRect();
  const strokeview::WritingPaneSize size =
      strokeview::PaneSizeForWritingMode(writingMode, r.x, r.y, r.x + r.width, r.y + r.height);
  if (pane.IsFloating()) {
    pane.FloatingPosition(size.floating.x, size.floating.y).FloatingSize(size.floating.width, size.floating.height);
    if (wxWindow* floating = pane.frame) floating->SetSize(size.floating.x, size.floating.y, size.floating.width,
                                                           size.floating.height);
    m_paneManager.Update();
  } else {
    // A docked pane keeps its dock's width: the minimum forces the new one, then is lifted.
    const wxSize minimum = pane.min_size;
    pane.BestSize(size.dockedWidth, size.dockedHeight).MinSize(size.dockedWidth, size.dockedHeight);
    m_paneManager.Update();
    m_paneManager.GetPane(m_pStrokePane).MinSize(std::min(minimum.x, size.dockedWidth), minimum.y);
    m_paneManager.Update();
  }
  return true;
}

bool CMainFrame::KeepStrokeOptions() {
  if (!m_pStrokeView) return false;
  const strokeview::StrokeViewSettings& view = m_pStrokeView->Settings();
  const StrokeOptions options{view.showOutline, view.showOutlinePad, int(view.inkColour), view.inkWidth};
  // Changed against what the view was given: a close without changes writes nothing.
  const StrokeOptions& kept = m_settings.m_strokeOptions;
  const bool changed =
      kept.showBorder != options.showBorder || kept.showBorder1 != options.showBorder1 ||
      int(strokeview::InkColourFromSetting(kept.color, m_settings.m_bHasStrokeOptions)) != options.color ||
      kept.width != options.width;
  m_settings.SetStrokeOptions(options);
  return changed;
}

void CMainFrame::HideCourseTree() {
  m_wndSplitterMain->HideColumn();
  if (m_pContentView) m_pContentView->ShowMiniToolbar(false);
}

bool CMainFrame::RefreshUiTexts() {
  if (!m_ribbon) return false;
  const CLanguageTable& ui = m_app.m_uiLanguage;
  m_nContentLanguage = ui.IsEnglish();
  auto caption = [&](wxMenu* menu) {
    for (wxMenuItem* item : menu->GetMenuItems()) {
      if (item->IsSeparator()) continue;
      const std::wstring text = UiText(ui, CommandTextId(item->GetId()));
      if (!text.empty()) item->SetItemLabel(text);
    }
  };
  caption(m_systemMenu);
  caption(m_contextMenus[145]);
  caption(m_contextMenus[146]);
  const std::wstring tip = UiText(ui, CommandTextId(ID_HELP_BUTTON));
  if (!tip.empty()) m_ribbon->SetToolShortHelp(ID_HELP_BUTTON, tip);
  const std::wstring description = UiText(ui, kHelpButtonDescriptionTextId);
  if (!description.empty()) m_ribbon->SetToolLongHelp(ID_HELP_BUTTON, description);
  const std::wstring title = UiText(ui, 3);
  if (!title.empty()) SetTitle(title);
  // The tree's captions follow the language.
  if (m_pTreeView) m_pTreeView->ReloadTree();
  return true;
}

int CMainFrame::ShowMessageBar(const std::wstring& text, int kind, int showDownload) {
  if (!m_wndMessageBar) return 0;
  m_messageBar.Show(text, kind, showDownload != 0, wxGetLocalTimeMillis().GetValue());
  const int icon = kind == 1 ? wxICON_ERROR : kind == 2 ? wxICON_INFORMATION : wxICON_WARNING;
  m_wndMessageBar->RemoveButton(MessageBarModel::kDownloadButton);
  for (const MessageBarModel::Button& button : m_messageBar.Buttons()) {
    // The bar's own close button stands for the model's.
    if (button.id == MessageBarModel::kDownloadButton) m_wndMessageBar->AddButton(button.id, button.text);
  }
  m_wndMessageBar->ShowMessage(wxString(MessageBarModel::KindWord(kind)) + ": " + wxString(text), icon);
  DebugTrace(L"Message bar: %s: %s%s", MessageBarModel::KindWord(kind), text, showDownload ? L" [Download]" : L"");
  m_messageBarTimer.StartOnce(int(MessageBarModel::kTimeoutMs));
  LayoutContentRows();
  return 1;
}

void CMainFrame::RunWhenShown(std::function<void()> task) {
  if (m_bShownOnce) task();
  else m_whenShown.push_back(std::move(task));
}

bool CMainFrame::Show(bool show) {
  const bool changed = wxFrame::Show(show);
  if (show && !m_bShownOnce) {
    m_bShownOnce = true;
    // From the event loop, as they came before the window was built early.
    for (auto& task : m_whenShown) CallAfter(std::move(task));
    m_whenShown.clear();
  }
  return changed;
}

int CMainFrame::ShowMessageBox(int kind, const std::wstring& text) {
  const MessageKind box = kind == 0 ? MessageKind::Error : kind == 1 ? MessageKind::Information : MessageKind::Warning;
  DebugTrace(L"Message box: %s: %s", MessageKindCaption(box), text);
  return ShowZyMessage(this, box, text);
}

int CMainFrame::ShowQuestionBox(int textId) {
  const std::wstring text = UiText(m_app.m_uiLanguage, textId);
  CZyMessageBox box(this);
  box.SetCaption(UiText(m_app.m_uiLanguage, 0x1000A1).c_str());
  box.SetButtonMode(1);
  const std::wstring markup = BuildMessageMarkup(MessageKind::Warning, text, CZyMessageBox::kIconImageId);
  box.SetMessage(markup.c_str(), text.c_str(), 2);
  DebugTrace(L"Question box: %s", text);
  return box.ShowModal();
}

void CMainFrame::ShowPlainMessage(const std::wstring& text) {
  // Shown as it stands: BuildMessageMarkup escapes it.
  DebugTrace(L"Message box: %s", text);
  ShowZyMessage(this, MessageKind::Information, text);
}

int CMainFrame::ShowProgress() {
  if (!m_progress) return 1;
  m_progress->SetValue(0);
  m_progress->Show();
  m_progressTimer.Start(1000);
  return 1;
}

int CMainFrame::HideProgress() {
  m_progressTimer.Stop();
  if (m_progress) m_progress->Hide();
  return 1;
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
  CallAfter([this] { LayoutContentRows(); });
}

void CMainFrame::OnTimer(wxTimerEvent& event) {
  switch (event.GetId()) {
    case kProgressTimer:
      if (!g_bProgressRangeChanged) {
        m_progress->SetValue(std::clamp(g_nProgressPos - g_nProgressMin, 0, m_progress->GetRange()));
        if (g_nProgressPos >= g_nProgressMax) HideProgress();
      } else {
        m_progress->SetRange(std::max(g_nProgressMax - g_nProgressMin, 1));
        m_progress->SetValue(0);
        m_progress->Show();
        g_bProgressRangeChanged = 0;
      }
      break;
    case kMessageBarTimer:
      if (m_messageBar.Expire(wxGetLocalTimeMillis().GetValue()) || m_messageBar.Visible()) {
        m_messageBar.Hide();
        m_wndMessageBar->Dismiss();
        LayoutContentRows();
      }
      break;
    case kFirstPageTimer:
      m_pagesBeforeMainPage = CWebBrowseView::PagesLoaded();
      OnCourseCommand(kMainPageCourse);
      break;
    case kCloseTimer:
      if (!m_bClosing) Close(false);
      break;
    default:
      break;
  }
}

bool CMainFrame::MainPageLoaded() const {
  return m_pagesBeforeMainPage != kNoMainPageYet && CWebBrowseView::PagesLoaded() > m_pagesBeforeMainPage;
}

// The course switch's steps on this frame's windows and the file store.
class CMainFrame::CourseSwitchHost : public ICourseSwitchHost {
 public:
  explicit CourseSwitchHost(CMainFrame& frame) : f_(frame) {}

  bool HasFileStore() override { return bool(f_.m_app.FileStore()); }
  bool EnsureCatalogue() override {
    LockedFileStore store = f_.m_app.FileStore();
    return store->GetManageFile() || store->LoadManageFile(nullptr) == 1;
  }
  void HideSubViewRow() override { f_.m_wndSplitterRight->HideRow(); }
  void ShowMessageBox(int kind, const std::wstring& text) override {
    f_.RunWhenShown([f = &f_, kind, text] { f->ShowMessageBox(kind, text); });
  }
  void ShowMessageBar(const std::wstring& text, int kind) override { f_.ShowMessageBar(text, kind, 0); }
  void ShowGameList() override {
    f_.m_pContentView->SetViewMode(0);
    f_.m_pContentView->ShowMiniToolbar(false);
    f_.m_wndSplitterMain->HideColumn();
    const std::wstring html = RenderGameListPage(f_.m_app.m_plugins, f_.m_app.m_strAppDir, f_.m_nContentLanguage);
    if (html.empty()) return;
    // The game list replaces the page as a tree page does: nothing of the page left is
    // highlighted or read on.
    if (f_.m_pTreeView) f_.m_pTreeView->DropSentenceList();
    if (CWebBrowseView* browser = f_.GetMainPageDocument()) browser->LoadHtml(html, L"", 0);
  }
  void StopGame() override { f_.StopGame(); }
  void ShowProgress() override { f_.ShowProgress(); }
  void ShowContentToolbar() override {
    f_.m_pContentView->ShowMiniToolbar(true);
    f_.m_pContentView->UpdateToolbarState();
  }
  bool IsCharacterCategory(int id) override {
    LockedFileStore store = f_.m_app.FileStore();
    for (_tagCourseSortItem* node = store->GetFirstCourseSort(); node; node = store->GetNextCourseSort())
      if (int64_t(node->id) == int64_t(id) * 10 && node->kind == 6) return true;
    return false;
  }
  void SetCurrentCourse(int id) override { f_.m_nCurrentCourse = id; }
  int LoadAllCourseFile(int id) override { return f_.m_app.FileStore()->LoadAllCourseFile(short(id)); }
  std::wstring LastError() override {
    LockedFileStore store = f_.m_app.FileStore();
    const wchar_t* error = store->GetLastError();
    return error ? error : L"";
  }
  bool HasCourse(int id) override { return f_.m_app.FileStore()->FindCourse(short(id)) != nullptr; }
  bool HasTreeView() override { return f_.m_pTreeView != nullptr; }
  int LoadCourseStudyRecords(int id) override {
    LockedFileStore store = f_.m_app.FileStore();
    _Course_Data* course = store->FindCourse(short(id));
    int failed = 0;
    if (course)
      for (auto& file : course->files)
        if (store->LoadCourseStudyRecord(file.get(), id) != 1) ++failed;
    return failed;
  }
  void ShowTreeColumn() override {
    f_.m_wndSplitterMain->ShowColumn();
    if (f_.m_wndSplitterMain->Logic().collapsed) f_.m_wndSplitterMain->ExpandPane();
  }
  void HideTreeColumn() override { f_.m_wndSplitterMain->HideColumn(); }
  void RefreshTreeList(int id, bool withCourse, int sortId) override { f_.RefreshTree(id, withCourse, sortId); }
  void Trace(const std::wstring& text) override { DebugTrace(L"%s", text); }

 private:
  CMainFrame& f_;
};

void CMainFrame::OnCourseCommand(int id) {
  DebugTrace(L"Course command %d", id);
  CourseSwitchHost host(*this);
  RunCourseSwitch(host, id);
}

void CMainFrame::RefreshTree(int id, bool withCourse, int sortId) {
  DebugTrace(L"Tree: refresh course %d (%s), sort %d", id, withCourse ? L"with course data" : L"no course data", sortId);
  if (m_pTreeView) m_pTreeView->ShowCourse(id, withCourse, sortId);
}

IPageCommandTree* CMainFrame::Tree() { return m_pTreeView; }

void CMainFrame::NotBuilt(const wchar_t* kind, const std::wstring& name) {
  DebugTrace(L"%s command not built yet: %s", kind, name);
}

bool CMainFrame::RunFrameCommand(int command) {
  switch (ClassifyFrameCommand(command)) {
    case FrameAction::None:
      return false;
    case FrameAction::CourseCommand:
      OnCourseCommand(command);
      return true;
    case FrameAction::MainPage:
      OnCourseCommand(kMainPageCourse);
      return true;
    case FrameAction::Options: {
      OptionsSheetContext context;
      context.settings = &m_settings;
      KeepStrokeOptions();
      context.uiLanguage = &m_app.m_uiLanguage;
      context.speak = [this](const std::wstring& text) { SpeakText(text, 1); };
      FrameSettingsVoice voice(m_speech ? &m_speech->Voice() : nullptr);
      if (m_speech) context.voice = &voice;
      context.applied = [this](bool languageChanged) {
        if (!languageChanged) return;
        m_strUiLanguage = m_app.m_uiLanguage.GetCurrentLanguage();
        DebugTrace(L"Interface language: %s", m_strUiLanguage);
        m_app.m_contentLanguage.SelectLanguage(m_strUiLanguage != L"english" ? L"english" : L"\u4e2d\u6587");
        RefreshUiTexts();
      };
      context.settingsCommand = [this](int button) { PostFrameMessage(FrameMessage::SettingsCommand, button); };
      m_pOpenOptions = &context;
      ShowOptionsSheet(this, context);
      m_pOpenOptions = nullptr;
      return true;
    }
    case FrameAction::Update:
      // On a worker: the window never waits on the network. A check already running
      // answers for this one.
      if (!m_updateChecker.CheckNow()) DebugTrace(L"Update check: one is running already");
      return true;
    case FrameAction::Feedback:
      ShowFeedbackDialog(this, m_app.m_uiLanguage, m_settings.m_service, m_app.m_strAppDir);
      return true;
    case FrameAction::DownloadTts: ShowTtsInstallHint(); return true;
    case FrameAction::ToolPlugin:
      DebugTrace(L"Tool plug-in command %d", command);
      if (!m_app.m_plugins.OnToolPlugin(command, static_cast<wxWindow*>(this)))
        DebugTrace(L"Tool plug-in command %d: no tool in that slot", command);
      return true;
    case FrameAction::Help:
      OnHelp();
      return true;
    case FrameAction::HomePage:
      wxLaunchDefaultBrowser(m_settings.m_service.baseAddress);
      return true;
    case FrameAction::About: {
      CAboutDlg about(this, m_settings.m_service);
      about.ShowModal();
      return true;
    }
    case FrameAction::Exit:
      Close();
      return true;
    case FrameAction::StrokeWidth:
      if (m_pStrokeView) m_pStrokeView->SetInkWidth(StrokeWidthOfCommand(command));
      return true;
    case FrameAction::Role:
    case FrameAction::RibbonCombo:
      return true;
  }
  return false;
}

bool CMainFrame::RunContentCommand(int id) {
  if (!m_pContentView || !m_pContentView->m_wndMiniToolbar) return false;
  wxCommandEvent press(EVT_MINITOOLBAR_COMMAND, m_pContentView->m_wndMiniToolbar->GetId());
  press.SetInt(id);
  press.SetEventObject(m_pContentView->m_wndMiniToolbar);
  return m_pContentView->GetEventHandler()->ProcessEvent(press);
}

void CMainFrame::OnCommand(wxCommandEvent& event) {
  const int command = CommandTextId(event.GetId());
  if (ClassifyFrameCommand(command) == FrameAction::None || !RunFrameCommand(command)) event.Skip();
}

void CMainFrame::OnUpdateCommandUi(wxUpdateUIEvent& event) {
  const std::optional<int> inkWidth =
      m_pStrokeView ? std::optional<int>(m_pStrokeView->Settings().inkWidth) : std::nullopt;
  const CommandUiState state = FrameCommandUiState(CommandTextId(event.GetId()), inkWidth);
  if (!state.handled) return;
  event.Enable(state.enabled);
  event.Check(state.checked);
}

void CMainFrame::OnHelp() {
  const std::optional<std::filesystem::path> help = FindHelpFile(m_app.m_strAppDir);
  if (!help) {
    ShowMessageBox(2, L"Help File Not Exists!");
    return;
  }
  // The desktop's opener, given the path as one argument (no shell between). It may stay
  // until the program it started ends: its status comes back when it does, and a failure
  // is the learner's to read.
  const std::wstring path = platform::Utf8ToWideOrEmpty(help->string());
  DebugTrace(L"Help: %s", path);
  const char* pathVariable = std::getenv("PATH");
  const std::optional<std::filesystem::path> opener = FindProgramInPath(kDesktopOpener, pathVariable ? pathVariable : "");
  if (!opener) {
    ShowMessageBox(2, HelpOpenFailureText(path, kNoOpener));
    return;
  }
  auto* process = new HelpOpenerProcess([gate = m_postGate, this, path](int status) {
    if (status == 0) return;
    gate->Post([this, path, status] {
      if (!m_bClosing) ShowMessageBox(2, HelpOpenFailureText(path, status));
    });
  });
  const std::string openerPath = opener->string(), file = help->string();
  const char* argv[] = {openerPath.c_str(), file.c_str(), nullptr};
  if (wxExecute(argv, wxEXEC_ASYNC, process) == 0) {
    delete process;
    ShowMessageBox(2, HelpOpenFailureText(path, kOpenerNotStarted));
  }
}

void CMainFrame::FloatPane(wxWindow* pane, int width) {
  const wxRect client(ClientToScreen(wxPoint(0, 0)), GetClientSize());
  const wxRect window = GetScreenRect();
  const int display = wxDisplay::GetFromWindow(this);
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
  auto rect = [](const wxRect& r) { return PaneRect{r.x, r.y, r.GetRight() + 1, r.GetBottom() + 1}; };
  const PaneRect r = FloatPaneBeside(rect(window), rect(client), rect(area), width);
  wxAuiPaneInfo& info = m_paneManager.GetPane(pane);
  // A pane that floated before opens where it was last (the learner may have moved it).
  const wxPoint at = info.floating_pos != wxDefaultPosition ? info.floating_pos : wxPoint(r.left, r.top);
  info.Float().FloatingPosition(at).FloatingSize(r.right - r.left, r.bottom - r.top);
  DebugTrace(L"Pane %s floats at %d,%d %dx%d beside the window %d,%d %dx%d", info.name.ToStdWstring(), at.x, at.y,
             r.right - r.left, r.bottom - r.top, window.x, window.y, window.width, window.height);
}

void CMainFrame::ShowStrokePane(int show) {
  if (!m_pStrokePane) return;
  wxAuiPaneInfo& pane = m_paneManager.GetPane(m_pStrokePane);
  if (!pane.IsShown() && show == 1) {
    StrokeView();
    const bool writing = m_pStrokeView && m_pStrokeView->WritingMode();
    if (m_settings.m_bStrokePaneVisible) FloatPane(m_pStrokePane, StrokePaneWidth(writing));
    pane.Show();
    m_paneManager.Update();
    DebugTrace(L"Stroke pane shown (%s)", pane.IsFloating() ? L"floating" : L"docked");
  } else if (pane.IsShown() && show == 0) {
    RememberFloatFlags();
    pane.Hide();
    m_paneManager.Update();
  }
  if (m_pContentView) m_pContentView->UpdateToolbarState();
}

void CMainFrame::ShowRecordPane(bool show, const std::wstring& text) {
  if (!m_pRecordPane) return;
  wxAuiPaneInfo& pane = m_paneManager.GetPane(m_pRecordPane);
  if (!pane.IsShown()) {
    if (!show) return;
    RecordView();
    if (m_settings.m_bRecordPaneVisible) FloatPane(m_pRecordPane, kRecordPaneWidth);
    pane.Show();
    m_paneManager.Update();
  } else if (!show) {
    RememberFloatFlags();
    pane.Hide();
    m_paneManager.Update();
    return;
  }
  if (m_pRecordView) m_pRecordView->ShowText(text);
  DebugTrace(L"Record pane shown: %s", text);
}

void CMainFrame::ShowStrokeCharacter(const std::wstring& text) {
  if (!StrokeView() || text.empty()) return;
  if (m_pStrokeView->ShowCharacter(text)) DebugTrace(L"Strokes of %s shown", text.substr(0, 1));
  else DebugTrace(L"Strokes: no stroke data nor font for %s", text.substr(0, 1));
}

void CMainFrame::RememberFloatFlags() {
  // Whether the learner left each pane floating decides where it opens next time; the
  // flags are kept with the settings.
  int* flags[] = {&m_settings.m_bStrokePaneVisible, &m_settings.m_bRecordPaneVisible};
  wxWindow* panes[] = {m_pStrokePane, m_pRecordPane};
  bool changed = false;
  for (int i = 0; i < 2; ++i) {
    if (!panes[i]) continue;
    wxAuiPaneInfo& pane = m_paneManager.GetPane(panes[i]);
    if (!pane.IsOk() || !pane.IsShown()) continue;
    const int floating = pane.IsFloating() ? 1 : 0;
    // Where the learner left a floating pane is where it opens again.
    if (floating && pane.frame) pane.FloatingPosition(pane.frame->GetPosition());
    changed = changed || *flags[i] != floating;
    *flags[i] = floating;
  }
  if (changed) {
    KeepStrokeOptions();
    if (!m_settings.SerializeSettings(1)) DebugTrace(L"Saving the pane flags failed");
  }
}

void CMainFrame::OnPaneClose(wxAuiManagerEvent& event) {
  RememberFloatFlags();
  // The strokes button comes back once the pane has closed.
  CallAfter([this] {
    if (m_pContentView) m_pContentView->UpdateToolbarState();
  });
  event.Skip();
}

int CMainFrame::PlayMovieFile(const std::wstring& file) {
  if (!m_pContentView || file.empty()) return 0;
  m_pContentView->SetViewMode(1);
  NotBuilt(L"Page", L"playmovie");
  return 1;
}

void CMainFrame::SeekContentSound(int seconds) {
  if (!m_pContentView) return;
  if (m_pTreeView) m_pTreeView->EnsureSoundMonitor();
  // A sound that has ended starts again (the held sound, as the play button does).
  if (m_pContentView->m_player.GetStatus() == CPE_STATE_STOPPED) m_pContentView->OnPlayerControl(0);
  m_pContentView->m_player.Seek(seconds);
}

void CMainFrame::StartSpeech() {
  m_speechHint = std::make_unique<FrameSpeechHint>(*this, m_postGate);
  m_speech = std::make_unique<shellspeech::FrameSpeech>(m_sound, *m_speechHint);
  shellspeech::TtsVoiceNames names;
  names.chinese = platform::WideToUtf8OrEmpty(m_settings.m_strChineseVoice);
  names.other = platform::WideToUtf8OrEmpty(m_settings.m_strOtherVoice);
  // Without a voice, recordings are still played; the speak operation shows the hint.
  if (!m_speech->InitVoice(names)) DebugTrace(L"Speech: %s", m_speech->Voice().errorText);
  m_speech->ApplySpeechSettings(m_settings.m_speech.speed, m_settings.m_speech.valume);
  m_speech->SetFileStore(m_app.FileStoreLock(), m_app.UnlockedFileStore());
}

void CMainFrame::ShowTtsInstallHint() { ShowMessageBox(1, shellspeech::TtsInstallHint()); }

void CMainFrame::SpeakText(const std::wstring& text, int hint) {
  if (m_speech) m_speech->SpeakText(text, hint);
}
void CMainFrame::ShowCharacterPage(const std::wstring& text) {
  if (m_pTreeView) m_pTreeView->ShowCharacterText(text);
}

void CMainFrame::OpenSelectedWord(const std::wstring& text, PageTarget target) {
  if (m_bClosing || !m_pTreeView) return;
  DebugTrace(L"Double click on: %s", text);
  // The selection's first character; white space around a double-clicked word is not part of it.
  const size_t first = text.find_first_not_of(L" \t\r\n\u00a0\u3000");
  if (first == std::wstring::npos) return;
  m_pTreeView->ShowCharacterText(text.substr(first), target);
}
void CMainFrame::StartGamePlugin(int index) {
  if (!m_pContentView || m_bClosing) return;
  // A game takes the content view's place: the page area is the game's alone.
  StopGame();
  if (!m_app.m_plugins.StartGamePlugin(&m_pContentView->GameSurface(), index)) {
    DebugTrace(L"Game plug-in %d not started", index);
    return;
  }
  m_nCurrentGame = index;
  const wxSize size = m_pContentView->GetClientSize();
  m_app.m_plugins.ResizeGamePlugin(&m_pContentView->GameSurface(), size.y, size.x);
  DebugTrace(L"Game plug-in %d running in the content view", index);
}

void CMainFrame::StopGame() {
  if (m_nCurrentGame < 0) return;
  m_app.m_plugins.StopGamePlugin(m_pContentView ? &m_pContentView->GameSurface() : nullptr);
  DebugTrace(L"Game plug-in %d stopped", m_nCurrentGame);
  m_nCurrentGame = -1;
}

AnalysisContext CMainFrame::MakeAnalysisContext(CZYDicFileManage* store, std::vector<QueuedScript>& scripts) {
  AnalysisContext context;
  context.programFolder = m_app.m_strAppDir;
  context.statistics = &m_app.m_courseStats;
  context.uiLanguage = &m_app.m_uiLanguage;
  context.store = store;
  context.currentCourse = m_nCurrentCourse;
  // The caller holds the file store's lock: the store is read through the pointer given.
  context.courseNameTextId = [store](int courseId) {
    if (!store) return -1;
    for (_tagCourseSortItem* node = store->GetFirstCourseSort(); node; node = store->GetNextCourseSort())
      if (node->id == courseId * 10) return int(node->nameStringId);
    return -1;
  };
  auto queue = [&scripts](CWebBrowseView* browser, bool mainPage) -> PageScriptCall {
    if (!browser) return {};
    return [&scripts, mainPage](std::wstring_view function, const std::vector<std::wstring>& arguments) {
      scripts.push_back({mainPage, std::wstring(function), arguments});
      return true;
    };
  };
  context.contentView = queue(m_pContentView ? m_pContentView->m_pBrowseView : nullptr, false);
  context.mainPage = queue(GetMainPageDocument(), true);
  context.itemKey = [this](const _Course_File_Item& file, int index) {
    return m_pTreeView ? m_pTreeView->Logic().CourseItemKey(file.dataPath, index) : 0u;
  };
  return context;
}

void CMainFrame::RunQueuedScripts(const std::vector<QueuedScript>& scripts) {
  for (const QueuedScript& script : scripts) {
    // Looked up for each call: a script call may run handlers that change the views.
    CWebBrowseView* browser =
        script.mainPage ? GetMainPageDocument() : (m_pContentView ? m_pContentView->m_pBrowseView : nullptr);
    if (!browser || m_bClosing) return;
    if (!browser->CallScript(script.function, script.arguments)) DebugTrace(L"Page script failed: %s", script.function);
  }
}

void CMainFrame::ShowLearnRecordTables(int index, const std::wstring& action, const std::wstring& frameName) {
  std::vector<QueuedScript> scripts;
  int shown = 0;
  {
    LockedFileStore store = m_app.FileStore();
    shown = ::ShowLearnRecordTables(index, action, frameName, MakeAnalysisContext(store.get(), scripts));
  }
  if (!shown) DebugTrace(L"Learning record tables not shown: action %s, frame %s", action, frameName);
  RunQueuedScripts(scripts);
}

void CMainFrame::ShowAnalysisChart(int page, int courseId) {
  std::vector<QueuedScript> scripts;
  int shown = 0;
  {
    LockedFileStore store = m_app.FileStore();
    shown = ::ShowAnalysisChart(page, courseId, MakeAnalysisContext(store.get(), scripts));
  }
  if (!shown) DebugTrace(L"Analysis chart not shown: page %d, course %d", page, courseId);
  RunQueuedScripts(scripts);
}
int CMainFrame::CharacterAction(int index, const std::wstring& action) {
  return m_pTreeView ? m_pTreeView->CharacterAction(index, action) : 0;
}

void CMainFrame::SetContentConfig(int lineHeight, int fontSize, int32_t bgColor, int32_t descriptionBgColor,
                                  int32_t chineseColor, int32_t englishColor) {
  m_settings.SetContentConfig(chineseColor, englishColor, bgColor, descriptionBgColor, fontSize, lineHeight);
}

void CMainFrame::SetFloatSetting(FloatSetting setting, int value) {
  switch (setting) {
    case FloatSetting::AutoSwitchInterval: m_nAutoSwitchInterval = value; break;
    case FloatSetting::SkipRemember: m_nSkipRemember = value; break;
    case FloatSetting::AutoRead: m_nAutoRead = value; break;
    case FloatSetting::AlwaysShowTranslate: m_nAlwaysShowTranslate = value; break;
  }
}

bool CMainFrame::PostFrameMessage(FrameMessage message, long wParam) {
  return m_postGate->Post([this, message, wParam] { OnFrameMessage(message, wParam); });
}

void CMainFrame::OnFrameMessage(FrameMessage message, long wParam) {
  switch (message) {
    case FrameMessage::SaveSettings:
      KeepStrokeOptions();
      if (!m_settings.SerializeSettings(1)) DebugTrace(L"Saving the settings failed");
      break;
    case FrameMessage::NetworkStatus:
      if (auto* icon = wxDynamicCast(m_networkStatus, wxStaticBitmap)) icon->SetBitmap(LoadArtBitmap(kArtNetworkOff));
      break;
    case FrameMessage::ResultMessage: {
      const std::wstring text = UiText(m_app.m_uiLanguage, wParam ? 0x10006F : 0x10006E) + L".";
      CZyMessageBox box(this);
      box.SetCaption(L"Error");
      RegisterMarkupImage(14, MakeMessageIcon(wParam ? MessageKind::Information : MessageKind::Error));
      const std::wstring markup = FormatMarkup(
          L"<Border Padding='4' BorderThickness='1' BorderBrush='#767676' Background='#e4ecf7'><StackPanel "
          L"TextBlock.FontFamily='Tahoma'><WrapPanel><Image Source='14' Width='32' Height='32'  "
          L"HorizontalAlignment='Left'/><TextBlock Margin='8, 3, 0, 3' TextWrapping='Wrap' Foreground='Red' "
          L"Width='375'>%s</TextBlock></WrapPanel></StackPanel></Border>",
          {text});
      box.SetMessage(markup.c_str(), text.c_str(), -1);
      box.ShowModal();
      break;
    }
    case FrameMessage::SettingsCommand: {
      COptionsSheet* sheet = m_pOpenOptions ? m_pOpenOptions->sheet : nullptr;
      DebugTrace(L"Settings message %ld", wParam);
      // A button pressed just before the sheet closed finds no sheet: nothing to do.
      if (!sheet || !sheet->SettingsCommand(int(wParam))) DebugTrace(L"Settings message %ld not taken", wParam);
      break;
    }
    case FrameMessage::UpdateAvailable: NotBuilt(L"Frame", L"update available"); break;
    case FrameMessage::CheckUpdate:
      if (!m_updateChecker.CheckNow()) DebugTrace(L"Update check: one is running already");
      break;
    case FrameMessage::SpeakAgain:
      if (m_speech) m_speech->SpeakAgain();
      break;
    case FrameMessage::MovieNotify: NotBuilt(L"Frame", L"movie notify"); break;
  }
}

void CMainFrame::SaveAtClose() {
  std::error_code ec;
  const std::filesystem::path record = m_app.m_strAppDir / "record";
  std::filesystem::create_directories(record, ec);
  LockedFileStore store = m_app.FileStore();
  // Every writer of "record" holds the folder lock, so that the next one may remove what a
  // killed writer left there. A busy folder still gets the statistics (replaced whole).
  const bool locked = store && store->BeginWrite() == 1;
  if (store && !locked) DebugTrace(L"Saving the study records: %s", store->GetLastError());
  if (store) {
    const std::filesystem::path marks = record / "studyrecord_001.dat";
    if (!MayWriteCharacterRecord(m_app.m_loadFlags))
      DebugTrace(L"Character study record kept: the dictionary or the record did not load whole");
    else if (store->WriteZovevuzuvOvoveRecord(marks.string().c_str()) != 1)
      DebugTrace(L"Save character study record failed!");
    store->SaveAllCourseStudyRecord();
  }
  // A failed write is traced there and keeps the old file.
  SaveLearningStatistics(LearningStatisticsPath(m_app.m_strAppDir), m_app.m_courseStats);
  if (locked) store->EndWrite();
}

bool CMainFrame::EndWhatHoldsTheWindow() {
  // A modal dialog lives on the stack of the code that shows it, and that code goes on
  // with this window once the dialog returns: each is ended, and the window closes once
  // every such caller has returned (its event loop and the engine's script calls too).
  bool held = false;
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    if (dialog && dialog->IsModal()) {
      dialog->EndModal(wxID_CANCEL);
      held = true;
    }
  }
  // The loop of a dialog ended from a loop nested in it is told to end but runs on
  // until something wakes it: with every dialog ended, the loop still active is asked
  // again.
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  if (active && wxTheApp && active != wxTheApp->GetMainLoop()) {
    if (!held && active->IsRunning()) active->Exit(wxID_CANCEL);
    held = true;
  }
  return held || CWebBrowseView::ScriptsWaiting() > 0;
}

void CMainFrame::OnClose(wxCloseEvent& event) {
  if (!m_bClosing) {
    // Nothing new starts on the pages: the tree's timed sound and speech work and page
    // links that come now would call scripts while the windows go. The callers already
    // on the stack still finish with their pages.
    if (m_pTreeView) m_pTreeView->StopWorkers();
    CWebBrowseView::RefusePageCommands();
  }
  if (!m_bClosing && EndWhatHoldsTheWindow() && event.CanVeto()) {
    if (!m_bCloseAsked) DebugTrace(L"Main window closing after its dialogs");
    m_bCloseAsked = true;
    // No box opens any more: the callers still on the stack return.
    CZyMessageBox::SetProgramClosing(true);
    if (CWebBrowseView* browser = GetMainPageDocument()) browser->DropWaitingCommands();
    event.Veto();
    m_closeTimer.StartOnce(20);
    return;
  }
  CZyMessageBox::SetProgramClosing(true);
  // Every write replaces its file whole or leaves the old one; none of them stops the close.
  m_bClosing = true;
  // A script call runs the event loop, where the windows would be destroyed under it.
  CWebBrowseView::RefuseScriptCalls();
  m_postGate->Close();
  m_automate.reset();
  // No check outlives the window, and no game outlives the view it draws in.
  m_updateChecker.StopAndJoin();
  StopGame();
  m_app.m_plugins.ReleaseObjects();
  m_app.m_plugins.SetSpeaker(nullptr);
  m_app.m_plugins.SetGameEndHandler(nullptr);
  RememberFloatFlags();
  // The learner's outline, ink colour and width stay for the next start.
  if (KeepStrokeOptions() && !m_settings.SerializeSettings(1)) DebugTrace(L"Saving the stroke options failed");
  SaveAtClose();
  DebugTrace(L"Main window closing");
  event.Skip();
}

void CMainFrame::StartUpdateCheck() {
  updatecheck::CUpdateChecker::StartUp startUp;
  startUp.context.programFolder = m_app.m_strAppDir;
  startUp.context.service = m_settings.m_service;
  // Read on the interface thread only (the checker composes the box there).
  startUp.context.texts = [this](int id) { return UiText(m_app.m_uiLanguage, id); };
  startUp.cycleDays = m_settings.m_nUpdateCycle;
  startUp.lastCheck = m_settings.m_nLastCheckTime;
  startUp.updateFinished = m_app.m_bUpdateFinished != 0;
  startUp.finishedDataVersion = m_app.m_nUpdateDataVersion;
  // The start-up thread uses the store only while it holds this lock.
  startUp.fileStoreLock = &m_app.FileStoreLock();
  CZYDicFileManage* store = m_app.UnlockedFileStore();
  startUp.getDataVersion = [store] { return store ? store->GetDataVersion() : 0; };
  startUp.setDataVersion = [store](int version) {
    if (store) store->SetDataVersion(version);
  };

  updatecheck::CUpdateChecker::Handlers handlers;
  // Dropped once the window is closing; StopAndJoin ends the threads before it goes.
  handlers.post = [gate = m_postGate](std::function<void()> task) { gate->Post(std::move(task)); };
  handlers.onReport = [this](const updatecheck::CheckReport& report) { OnUpdateReport(report); };
  // Posted by the start-up thread after its check: the date, then the save of the
  // settings message (the settings belong to this thread).
  handlers.onChecked = [this](int64_t lastCheck) {
    m_settings.m_nLastCheckTime = int32_t(lastCheck);
    OnFrameMessage(FrameMessage::SaveSettings, 0);
  };
  handlers.onDataVersion = [](int version) { DebugTrace(L"Data version %d", version); };
  if (!m_updateChecker.Start(std::move(startUp), std::move(handlers))) DebugTrace(L"Update check: not started");
}

void CMainFrame::OnUpdateReport(const updatecheck::CheckReport& report) {
  DebugTrace(L"Update check (%s): outcome %d %s", report.onDemand ? L"on demand" : L"scheduled", int(report.outcome),
             platform::Utf8ToWideOrEmpty(report.detail));
  if (report.textId) ShowMessageBar(UiText(m_app.m_uiLanguage, report.textId), report.kind, 0);
  if (report.outcome != updatecheck::CheckOutcome::kUpdatesAvailable) return;
  CZyMessageBox box(this);
  box.SetCaption(L"Information");
  box.SetButtonMode(1);
  box.SetMessage(report.box.markup.c_str(), report.box.text.c_str(), report.box.lines);
  DebugTrace(L"Update box: %s", report.box.text);
  if (box.ShowModal() == wxID_OK) wxLaunchDefaultBrowser(m_settings.m_service.baseAddress);
}

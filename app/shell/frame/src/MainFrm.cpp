#include "MainFrm.h"

#include <wx/artprov.h>
#include <wx/fontenum.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>
#include <wx/tooltip.h>
#include <wx/utils.h>

#include <system_error>

#include "ControlArt.h"
#include "ItemTreeView.h"
#include "Lexmora.h"
#include "ZyFrameWorkApp.h"
#include "framelogic/LinkClassifier.h"
#include "framelogic/StartupLogic.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellui/AboutDlg.h"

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

// Status bar fields: logo, progress, free width, main page button, network status.
const int kStatusWidths[] = {80, 100, -1, 24, 24};
enum StatusField { kLogoField, kProgressField, kFreeField, kMainPageField, kNetworkField };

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

namespace {

std::wstring UiText(const CLanguageTable& table, int id) { return LoadLangString(table, id, L"Not found"); }

wxFont FrameFont() {
  // The interface font: SimSun when the system has that family (looked up by its exact
  // name, as fontconfig would quietly substitute another), else the fallback name.
  const bool simsun = wxFontEnumerator::IsValidFacename("SimSun");
  wxFont font(wxFontInfo(wxSize(0, 12)).FaceName(simsun ? "SimSun" : "MS Song"));
  return font.IsOk() ? font : *wxNORMAL_FONT;
}

}  // namespace

CMainFrame::CMainFrame(CZyFrameWorkApp& app)
    : m_settings(app.m_strConfigPath),
      m_app(app),
      m_pageStore(app.m_strAppDir),
      m_progressTimer(this, kProgressTimer),
      m_messageBarTimer(this, kMessageBarTimer),
      m_firstPageTimer(this, kFirstPageTimer) {
  // Settings: a missing or damaged file leaves every setting at its default.
  m_settings.SerializeSettings(0);
  app.m_nDebug = m_settings.m_nDebug;
  app.FileStore()->SetDebug(app.m_nDebug);
  if (!app.m_strLanguage.empty()) app.m_uiLanguage.SelectLanguage(app.m_strLanguage.c_str());
  m_strUiLanguage = app.m_uiLanguage.GetCurrentLanguage();
  m_nContentLanguage = app.m_uiLanguage.IsEnglish();
  app.m_contentLanguage.SelectLanguage(m_strUiLanguage != L"english" ? L"english" : L"\u4e2d\u6587");

  CPageStore store = m_pageStore;
  CWebBrowseView::SetPageSource([store](const std::wstring& address, std::string& bytes, std::string& mime) {
    std::wstring library, name;
    if (!CPageStore::ParseResAddress(address, library, name) || !store.LoadPage(library, name, bytes)) return false;
    mime = MimeTypeForPage(name);
    return true;
  });
}

CMainFrame::~CMainFrame() {
  m_progressTimer.Stop();
  m_messageBarTimer.Stop();
  m_firstPageTimer.Stop();
  m_paneManager.UnInit();
  for (auto& menu : m_contextMenus) delete menu.second;
  delete m_systemMenu;
}

bool CMainFrame::CreateFrame() {
  if (!wxFrame::Create(nullptr, wxID_ANY, "Morlune", wxDefaultPosition, wxSize(m_nInitialWidth, m_nInitialHeight),
                       wxDEFAULT_FRAME_STYLE, "ZyMainFrame"))
    return false;
  SetMinSize(wxSize(800, 600));
  return OnCreate();
}

bool CMainFrame::OnCreate() {
  // The page area first (the splitters and their views), then the furniture. Plug-ins,
  // the text-to-speech voice and the start-up thread join the frame with their own
  // parts of the program.
  auto* center = new wxPanel(this);
  if (!OnCreateClient(center)) return false;
  if (!CreateStatusBarPanes()) return false;
  m_font = FrameFont();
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
    // Both start closed; the views show them.
  }
  m_paneManager.Update();

  RefreshUiTexts();
  // The frame's own player (the speak operation) and recorder; without a sound device
  // they report failure and the window still opens.
  if (!m_sound.Initial(GetHandle(), 1)) DebugTrace(L"The sound player could not start");
  m_recorder.Open();
  m_pSplash = new CSplash(this);
  m_pSplash->SetFont(m_font);
  LoadUpdateFileList(m_installedPackages, platform::Utf8ToWideOrEmpty(m_app.m_strAppDir.string()).c_str());

  Bind(wxEVT_SIZE, &CMainFrame::OnSize, this);
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
  Bind(wxEVT_TIMER, &CMainFrame::OnTimer, this);
  Bind(wxEVT_MENU, &CMainFrame::OnCommand, this);
  Bind(wxEVT_BUTTON, &CMainFrame::OnCommand, this);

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
  m_wndStatusBar = CreateStatusBar(int(std::size(kStatusWidths)), wxSTB_DEFAULT_STYLE);
  if (!m_wndStatusBar) return false;
  m_wndStatusBar->SetStatusWidths(int(std::size(kStatusWidths)), kStatusWidths);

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
  place(m_mainPageButton, kMainPageField, false);
  place(m_networkStatus, kNetworkField, false);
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
  m_wndSplitterMain->CreateView(0, 0, m_pTreeView, wxSize(175, 0));

  m_wndSplitterRight = new CZySplitterWnd(m_wndSplitterMain, 2, 1, wxID_ANY, wxBORDER_SIMPLE);
  m_wndSplitterRight->SetCollapseSide(kCollapseBottom, 0);
  m_wndSplitterRight->LoadButtonBitmaps();
  m_wndSplitterMain->CreateView(0, 1, m_wndSplitterRight, wxSize(0, 0));
  m_pContentView = new CZyFrameWorkView(m_wndSplitterRight, m_app.m_uiLanguage);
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
  const std::wstring description = UiText(ui, 327890);
  if (!description.empty()) m_ribbon->SetToolLongHelp(ID_HELP_BUTTON, description);
  const std::wstring title = UiText(ui, 3);
  if (!title.empty()) SetTitle(title);
  return true;
}

int CMainFrame::ShowMessageBar(const std::wstring& text, int kind, int showDownload) {
  if (!m_wndMessageBar) return 0;
  const wchar_t* word = kind == 1 ? L"Error" : kind == 2 ? L"Information" : L"Warning";
  const int icon = kind == 1 ? wxICON_ERROR : kind == 2 ? wxICON_INFORMATION : wxICON_WARNING;
  m_wndMessageBar->RemoveButton(35001);
  if (showDownload) m_wndMessageBar->AddButton(35001, "Download");
  m_wndMessageBar->ShowMessage(wxString(word) + ": " + wxString(text), icon);
  DebugTrace(L"Message bar: %s: %s", word, text);
  m_messageBarTimer.StartOnce(8000);
  LayoutContentRows();
  return 1;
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
      m_wndMessageBar->Dismiss();
      LayoutContentRows();
      break;
    case kFirstPageTimer:
      ShowMainPage();
      break;
    default:
      break;
  }
}

void CMainFrame::ShowMainPage() {
  // The main page of course 5035 comes with the course tree and the page builder; until
  // then the content view keeps its first page.
  DebugTrace(L"First page: %s", m_pContentView ? m_pContentView->m_pBrowseView->CurrentUrl() : std::wstring());
}

void CMainFrame::OnCommand(wxCommandEvent& event) {
  switch (event.GetId()) {
    case ID_APP_ABOUT: {
      CAboutDlg about(this, m_settings.m_service);
      about.ShowModal();
      break;
    }
    case ID_APP_EXIT:
      Close();
      break;
    case ID_HOMEPAGE:
      wxLaunchDefaultBrowser(m_settings.m_service.baseAddress);
      break;
    case ID_MAIN_PAGE:
      ShowMainPage();
      break;
    default:
      event.Skip();
      break;
  }
}

void CMainFrame::SaveAtClose() {
  std::error_code ec;
  const std::filesystem::path record = m_app.m_strAppDir / "record";
  std::filesystem::create_directories(record, ec);
  {
    LockedFileStore store = m_app.FileStore();
    if (store) {
      const std::filesystem::path marks = record / "studyrecord_001.dat";
      if (MayWriteCharacterRecord(m_app.m_loadFlags)) store->WriteZovevuzuvOvoveRecord(marks.string().c_str());
      else DebugTrace(L"Character study record kept: the dictionary or the record did not load whole");
      store->SaveAllCourseStudyRecord();
    }
  }
  if (!SaveLearningStatistics(LearningStatisticsPath(m_app.m_strAppDir), m_app.m_courseStats))
    DebugTrace(L"Save Study date failed!");
}

void CMainFrame::OnClose(wxCloseEvent& event) {
  SaveAtClose();
  DebugTrace(L"Main window closing");
  event.Skip();
}

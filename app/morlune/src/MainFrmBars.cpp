// CMainFrame: the status bar and its controls, the ribbon and its menus, the message bar, their texts.
#include "MainFrm.h"

#include <wx/artprov.h>
#include <wx/mstream.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>
#include <wx/tooltip.h>
#include <wx/utils.h>

#include "ItemTreeView.h"
#include "MainFrmParts.h"
#include "PlayerToolBar.h"
#include "RecordCompareView.h"
#include "StrokeView.h"
#include "ZyFrameWorkApp.h"
#include "framelogic/FrameCommands.h"
#include "platform/Trace.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/InterfaceTexts.h"
#include "shellui/ControlArt.h"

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

std::string PluginLanguageTag(const CLanguageTable& ui) { return ui.IsEnglish() ? "en" : "zh-CN"; }

bool CMainFrame::CreateStatusBarPanes() {
  // The tool plug-ins' fields stand before the main page button.
  std::vector<int> widths(std::begin(kStatusWidths), std::begin(kStatusWidths) + kMainPageField);
  for (int i = 0; i < CPluginHost::kMaxPlugins; ++i)
    if (m_app.m_plugins.HasTool(i)) widths.push_back(kToolFieldWidth);
  widths.insert(widths.end(), std::begin(kStatusWidths) + kMainPageField, std::end(kStatusWidths));
  m_wndStatusBar = CreateStatusBar(int(widths.size()), wxSTB_DEFAULT_STYLE);
  if (!m_wndStatusBar) return false;
  m_wndStatusBar->SetStatusWidths(int(widths.size()), widths.data());
  // Long help (the Help button's description) in the free field: the logo's is too narrow.
  SetStatusBarPane(kFreeField);

  auto* logo = new wxStaticText(m_wndStatusBar, 5087, "Morlune");
  logo->SetFont(logo->GetFont().Bold());
  logo->SetForegroundColour(wxColour(0x36, 0x5f, 0x91));
  logo->SetCursor(wxCursor(wxCURSOR_HAND));
  logo->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { OpenWebPage(m_settings.m_service.baseAddress); });
  // Pressed as a button (its tip names it: the home page).
  logo->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OpenWebPage(m_settings.m_service.baseAddress); });
  m_logo = logo;

  m_progress = new wxGauge(m_wndStatusBar, 5088, 100);
  m_progress->SetValue(100);
  m_progress->Hide();

  auto* mainPage = new MiniToolbarButton(m_wndStatusBar, ID_MAIN_PAGE, "");
  mainPage->SetIcon(LoadArtBitmap(kArtMainPage));
  m_mainPageButton = mainPage;

  auto* network = new wxStaticBitmap(m_wndStatusBar, 1141, LoadArtBitmap(kArtNetworkOn));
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

std::wstring CMainFrame::ToolButtonTip(int slot) const {
  return m_app.m_plugins.ToolTip(slot, LoadInterfaceText(&m_app.m_uiLanguage, uitext::kToolPlugin));
}

void CMainFrame::CreateToolButtons() {
  for (int i = 0; i < CPluginHost::kMaxPlugins; ++i) {
    if (!m_app.m_plugins.HasTool(i)) continue;
    const std::wstring tip = ToolButtonTip(i);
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
  // The bar's own close button (ShowMessageBar adds it with the language's label): the
  // toolkit's stock one would read in the toolkit's language.
  m_wndMessageBar->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    m_messageBar.Hide();
    m_messageBarTimer.Stop();
    m_wndMessageBar->Dismiss();
    LayoutContentRows();
  }, MessageBarModel::kCloseButton);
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
  // The popup opens under the button, at the ribbon's left end (and stays while it is shown).
  m_openPopupMenu = m_systemMenu;
  m_ribbon->PopupMenu(m_systemMenu, 0, m_ribbon->GetSize().y);
  m_openPopupMenu = nullptr;
}

bool CMainFrame::RefreshUiTexts() {
  if (!m_ribbon) return false;
  const CLanguageTable& ui = m_app.m_uiLanguage;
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
  // The panes, the views' buttons and the status bar follow the language at once.
  for (auto [pane, titleId] :
       {std::pair{m_pStrokePane, kStrokePaneTitleTextId}, {m_pRecordPane, kRecordPaneTitleTextId}}) {
    if (!pane) continue;
    wxAuiPaneInfo& info = m_paneManager.GetPane(pane);
    if (!info.IsOk()) continue;
    info.Caption(UiText(ui, titleId));
    if (info.frame) info.frame->SetTitle(info.caption);
  }
  m_paneManager.Update();
  if (m_pContentView) m_pContentView->RefreshTexts(ui);
  if (m_pStrokeView) m_pStrokeView->RefreshTexts();
  if (m_pRecordView) m_pRecordView->RefreshTexts();
  // The plug-ins show their texts in the language too: told first, their tips read after.
  m_app.m_plugins.SetLanguage(PluginLanguageTag(ui));
  for (const auto& [slot, button] : m_toolButtons) button->SetToolTip(ToolButtonTip(slot));
  if (m_logo) m_logo->SetToolTip(UiText(ui, CommandTextId(ID_HOMEPAGE)));
  if (m_mainPageButton) m_mainPageButton->SetToolTip(LoadLangString(ui, kMainPageTipTextId, L"Main Page"));
  if (m_networkStatus) m_networkStatus->SetToolTip(LoadLangString(ui, kNetworkStatusTipTextId, L"NetWork Status"));
  // The tree's captions follow the language.
  if (m_pTreeView) m_pTreeView->ReloadTree();
  TraceInterfaceTexts();
  return true;
}

void CMainFrame::TraceInterfaceTexts() {
  if (!platform::TraceEnabled()) return;
  // What the windows hold now, not what was asked of them.
  for (wxWindow* pane : {m_pStrokePane, m_pRecordPane})
    if (pane && m_paneManager.GetPane(pane).IsOk())
      DebugTrace(L"Interface text: pane %s: %s", m_paneManager.GetPane(pane).name.ToStdWstring(),
                 m_paneManager.GetPane(pane).caption.ToStdWstring());
  DebugTrace(L"Interface text: help button: %s", m_ribbon->GetToolShortHelp(ID_HELP_BUTTON).ToStdWstring());
  DebugTrace(L"Interface text: help description: %s", m_ribbon->GetToolLongHelp(ID_HELP_BUTTON).ToStdWstring());
  for (wxMenuItem* item : m_systemMenu->GetMenuItems())
    if (!item->IsSeparator())
      DebugTrace(L"Interface text: menu %d: %s", CommandTextId(item->GetId()), item->GetItemLabelText().ToStdWstring());
  // Every tool tip, by the part of the window it belongs to and the control's id.
  const std::pair<wxWindow*, const wchar_t*> parts[] = {
      {m_pStrokeView, L"stroke"}, {m_pRecordView, L"record"},
      {m_pContentView ? m_pContentView->m_wndPlayerBar : nullptr, L"player"},
      {m_pContentView, L"content"}, {m_wndStatusBar, L"status"}};
  std::function<void(wxWindow*)> walk = [&](wxWindow* window) {
    for (wxWindow* child : window->GetChildren()) {
      if (const wxToolTip* tip = child->GetToolTip()) {
        const wchar_t* part = nullptr;
        for (wxWindow* w = child; w && !part; w = w->GetParent())
          for (const auto& [owner, name] : parts)
            if (w == owner) part = name;
        DebugTrace(L"Interface text: tip %s %d: %s", part ? part : L"frame", child->GetId(),
                   tip->GetTip().ToStdWstring());
      }
      walk(child);
    }
  };
  walk(this);
}

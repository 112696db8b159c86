/*
 * Builds the content view, which is a mini toolbar above a browser view, and the character
 * sub-view, which is a browser view alone. The constructor creates the toolbar and binds the
 * toolbar, history-changed and size events. It then lets SetViewMode(0) create the browser view
 * before loading the first page. ResizeChildren stacks the toolbar over the browser.
 * UpdateToolbarState copies the browser's history into the Back and Forward buttons after each
 * history event and each toolbar step.
 */
#include "ZyFrameWorkView.h"

#include "ControlArt.h"
#include "shellcore/LanguageTable.h"

CZyFrameWorkView::CZyFrameWorkView(wxWindow* parent, const CLanguageTable& ui)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE) {
  m_wndMiniToolbar = new CZyMiniToolbar(this);
  m_wndMiniToolbar->LoadButtonImages();
  m_wndMiniToolbar->AddButton(LoadLangString(ui, 0x100025, L"Not found"), kBack, kArtBack, 0, 0);
  m_wndMiniToolbar->AddButton(LoadLangString(ui, 0x100026, L"Not found"), kForward, kArtForward, 0, 0);
  m_wndMiniToolbar->AddButton(LoadLangString(ui, 0x100028, L"Not found"), kStroke, kArtStroke, 0, 0);
  Bind(EVT_MINITOOLBAR_COMMAND, &CZyFrameWorkView::OnMiniToolbarCommand, this);
  // The browser view is created with this panel as parent, so the history event it posts arrives
  // here.
  Bind(EVT_PAGE_HISTORY_CHANGED, [this](wxCommandEvent&) { UpdateToolbarState(); });
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) { ResizeChildren(); });
  // This creates m_pBrowseView, which Navigate on the next line uses, so the two calls cannot be
  // swapped.
  SetViewMode(0);
  // The first page: the browser view needs a loaded document from the start.
  m_pBrowseView->Navigate("res://Halvane.dll/BLACK.HTML");
  UpdateToolbarState();
}

int CZyFrameWorkView::SetViewMode(int mode) {
  m_nViewMode = mode;
  // Other modes only store the number: no view is created, and ResizeChildren, UpdateToolbarState
  // and the toolbar commands then leave the browser view alone.
  if (mode != 0) return 1;
  if (!m_pBrowseView) m_pBrowseView = new CWebBrowseView(this, wxID_ANY);
  m_pBrowseView->Show();
  ResizeChildren();
  return 1;
}

void CZyFrameWorkView::ShowMiniToolbar(bool show) {
  m_wndMiniToolbar->Show(show);
  ResizeChildren();
}

void CZyFrameWorkView::ResizeChildren() {
  const wxSize size = GetClientSize();
  int y = 0;
  if (m_wndMiniToolbar && m_wndMiniToolbar->IsShown()) {
    m_wndMiniToolbar->SetSize(0, 0, size.x, kToolbarHeight);
    y = kToolbarHeight;
  }
  // The browser takes the rest below the toolbar, one pixel short on each axis; std::max keeps a
  // tiny client area from giving a negative size, e.g. height 20 gives max(20 - 24 - 1, 0) = 0.
  if (m_nViewMode == 0 && m_pBrowseView) m_pBrowseView->SetSize(0, y, std::max(size.x - 1, 0), std::max(size.y - y - 1, 0));
}

void CZyFrameWorkView::UpdateToolbarState() {
  if (m_nViewMode != 0 || !m_pBrowseView) return;
  m_wndMiniToolbar->EnableButton(kBack, m_pBrowseView->History().CanGoBack());
  m_wndMiniToolbar->EnableButton(kForward, m_pBrowseView->History().CanGoForward());
  // The stroke pane comes with the stroke view.
  m_wndMiniToolbar->EnableButton(kStroke, false);
}

void CZyFrameWorkView::OnMiniToolbarCommand(wxCommandEvent& event) {
  if (m_nViewMode != 0 || !m_pBrowseView) return;
  switch (event.GetInt()) {
    case kBack:
      m_pBrowseView->GoBack();
      // Refreshes the buttons at once instead of waiting only for the posted history event.
      UpdateToolbarState();
      break;
    case kForward:
      m_pBrowseView->GoForward();
      UpdateToolbarState();
      break;
    // kStroke and any other id do nothing here.
    default:
      break;
  }
}

CCharacterSubView::CCharacterSubView(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE) {
  m_pBrowseView = new CWebBrowseView(this, wxID_ANY);
  // The browser view always fills the whole client area.
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) { m_pBrowseView->SetSize(GetClientSize()); });
  // A blank page is loaded at once, so the view holds a document before any page is asked for.
  m_pBrowseView->Navigate("about:blank");
}

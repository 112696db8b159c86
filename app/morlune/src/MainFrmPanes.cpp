// CMainFrame: the docking panes of the stroke and recording views, their sizes and floating places.
#include "MainFrm.h"

#include <wx/display.h>

#include "Lexmora.h"
#include "MainFrmParts.h"
#include "RecordCompareView.h"
#include "StrokeView.h"
#include "ZyFrameWorkApp.h"
#include "framelogic/FrameCommands.h"
#include "shellcommon/TextHelpers.h"
#include "strokeview/StrokeRecord.h"

// Builds a hidden panel docked on the right, named by the id in decimal, and hands it back through
// pane; it returns true whatever happens, and ShowStrokePane or ShowRecordPane later show it by
// looking the pane up by its window.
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
    // The button offers the pane only while strokes are available, the pane exists and the pane
    // manager reports it hidden; once it is shown, the button's action is left off.
    return m_bStrokeAvailable && m_pStrokePane && !m_paneManager.GetPane(m_pStrokePane).IsShown();
  };
  m_pContentView->m_openStrokePane = [this] { ShowStrokePane(1); };
}

// Creates the stroke view on first use only. Later calls return the same view, and the result is
// null while no stroke pane exists. Each callback captures this, so the view relies on the frame
// outliving it.
CStrokeView* CMainFrame::StrokeView() {
  if (m_pStrokeView || !m_pStrokePane) return m_pStrokeView;
  StrokeViewHost stroke;
  stroke.speak = [this](const std::wstring& text, int hint) { SpeakText(text, hint); };
  stroke.uiText = [this](int id) { return UiText(m_app.m_uiLanguage, id); };
  stroke.resizePane = [this](bool writingMode) { return ResizeStrokePane(writingMode); };
  stroke.showWidthMenu = [this](wxPoint screen) {
    // The menu pops only when that entry exists; PopupMenu takes client coordinates, so the screen
    // point is converted first.
    if (wxMenu* widths = m_contextMenus[177]) PopupMenu(widths, ScreenToClient(screen));
  };
  stroke.strokeDirections = [this](wchar_t ch) {
    LockedFileStore store = m_app.FileStore();
    // The store lock is held only for this lookup; with no store the view gets an empty string.
    return store ? strokeview::StrokeDirections(*store.get(), ch) : std::string();
  };
  stroke.programFolder = m_app.m_strAppDir;
  stroke.takeOutlines = [this](strokes::StrokeOutlineFile& file, std::string* error) {
    // Without an outlines source this reports false and leaves file untouched.
    return m_strokeOutlines && m_strokeOutlines->Take(file, error);
  };
  // The options as loaded; a file without them gives white ink (the pad is black).
  const StrokeOptions& options = m_settings.m_strokeOptions;
  stroke.settings = {options.showBorder, options.showBorder1,
                     strokeview::InkColourFromSetting(options.color, m_settings.m_bHasStrokeOptions), options.width};
  m_pStrokeView = CStrokeView::CreateInPane(m_pStrokePane, std::move(stroke));
  return m_pStrokeView;
}

CRecordCompareView* CMainFrame::RecordView() {
  if (m_pRecordView || !m_pRecordPane) return m_pRecordView;
  // Created lazily like the stroke view: only speech and interface texts are passed, both calling
  // back into the frame.
  m_pRecordView = CRecordView::CreateInPane(
      m_pRecordPane, RecordViewHost{[this](const std::wstring& text, int hint) { SpeakText(text, hint); },
                                    [this](int id) { return UiText(m_app.m_uiLanguage, id); }});
  return m_pRecordView;
}

bool CMainFrame::ResizeStrokePane(bool writingMode) {
  if (!m_pStrokePane || !m_pStrokeView) return false;
  wxAuiPaneInfo& pane = m_paneManager.GetPane(m_pStrokePane);
  if (!pane.IsOk()) return false;
  // The new size is worked out from where the view now sits on screen, passed as left, top, right
  // and bottom edges.
  const wxRect r = m_pStrokeView->GetScreenRect();
  const strokeview::WritingPaneSize size =
      strokeview::PaneSizeForWritingMode(writingMode, r.x, r.y, r.x + r.width, r.y + r.height);
  if (pane.IsFloating()) {
    pane.FloatingPosition(size.floating.x, size.floating.y).FloatingSize(size.floating.width, size.floating.height);
    // The floating frame is moved and sized directly as well as through the pane info, then Update
    // applies the rest.
    if (wxWindow* floating = pane.frame) floating->SetSize(size.floating.x, size.floating.y, size.floating.width,
                                                           size.floating.height);
    m_paneManager.Update();
  } else {
    // A docked pane keeps its dock's width: the minimum forces the new one, then is lifted.
    const wxSize minimum = pane.min_size;
    pane.BestSize(size.dockedWidth, size.dockedHeight).MinSize(size.dockedWidth, size.dockedHeight);
    m_paneManager.Update();
    // Looked up again after Update, then the old minimum returns, capped by the new width: with a
    // minimum of 200 and a docked width of 320 it stays 200; with 150 it becomes 150.
    m_paneManager.GetPane(m_pStrokePane).MinSize(std::min(minimum.x, size.dockedWidth), minimum.y);
    m_paneManager.Update();
  }
  return true;
}

bool CMainFrame::KeepStrokeOptions() {
  if (!m_pStrokeView) return false;
  const strokeview::StrokeViewSettings& view = m_pStrokeView->Settings();
  // The view's fields are read in the order of the kept options: outline, outline pad, ink colour
  // as int, ink width.
  const StrokeOptions options{view.showOutline, view.showOutlinePad, int(view.inkColour), view.inkWidth};
  // Changed against what the view was given: a close without changes writes nothing.
  const StrokeOptions& kept = m_settings.m_strokeOptions;
  const bool changed =
      kept.showBorder != options.showBorder || kept.showBorder1 != options.showBorder1 ||
      int(strokeview::InkColourFromSetting(kept.color, m_settings.m_bHasStrokeOptions)) != options.color ||
      kept.width != options.width;
  // Written whether or not anything changed; only the return value tells the caller that a save is
  // worth doing.
  m_settings.SetStrokeOptions(options);
  return changed;
}

void CMainFrame::FloatPane(wxWindow* pane, int width) {
  const wxRect client(ClientToScreen(wxPoint(0, 0)), GetClientSize());
  const wxRect window = GetScreenRect();
  const int display = wxDisplay::GetFromWindow(this);
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
  // Converts to exclusive right and bottom edges: x 100 with width 50 gives GetRight 149, so right
  // is 150.
  auto rect = [](const wxRect& r) { return PaneRect{r.x, r.y, r.GetRight() + 1, r.GetBottom() + 1}; };
  const PaneRect r = FloatPaneBeside(rect(window), rect(client), rect(area), width);
  wxAuiPaneInfo& info = m_paneManager.GetPane(pane);
  // A pane that floated before opens where it was last (the learner may have moved it).
  const wxPoint at = info.floating_pos != wxDefaultPosition ? info.floating_pos : wxPoint(r.left, r.top);
  // Only the pane info changes here; the caller's Update moves the window.
  info.Float().FloatingPosition(at).FloatingSize(r.right - r.left, r.bottom - r.top);
  DebugTrace(L"Pane %s floats at %d,%d %dx%d beside the window %d,%d %dx%d", info.name.ToStdWstring(), at.x, at.y,
             r.right - r.left, r.bottom - r.top, window.x, window.y, window.width, window.height);
}

void CMainFrame::ShowStrokePane(int show) {
  if (!m_pStrokePane) return;
  wxAuiPaneInfo& pane = m_paneManager.GetPane(m_pStrokePane);
  // show 1 opens, show 0 closes, and any other value only refreshes the toolbar below.
  if (!pane.IsShown() && show == 1) {
    StrokeView();
    const bool writing = m_pStrokeView && m_pStrokeView->WritingMode();
    // The flag holds whether the pane was left floating; when it is clear the pane opens docked.
    if (m_settings.m_bStrokePaneVisible) FloatPane(m_pStrokePane, StrokePaneWidth(writing));
    pane.Show();
    m_paneManager.Update();
    DebugTrace(L"Stroke pane shown (%s)", pane.IsFloating() ? L"floating" : L"docked");
  } else if (pane.IsShown() && show == 0) {
    // Recorded before Hide, because RememberFloatFlags skips panes that are not shown.
    RememberFloatFlags();
    pane.Hide();
    m_paneManager.Update();
  }
  if (m_pContentView) m_pContentView->UpdateToolbarState();
}

void CMainFrame::ShowRecordPane(bool show, const std::wstring& text) {
  if (!m_pRecordPane) return;
  wxAuiPaneInfo& pane = m_paneManager.GetPane(m_pRecordPane);
  // An already shown pane with show true only gets the new text below; a hidden pane with show
  // false changes nothing.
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
  // StrokeView creates the view when needed, so a null here means there is no stroke pane.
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
    // Once true it stays true, so a save follows if either pane's flag changed.
    changed = changed || *flags[i] != floating;
    *flags[i] = floating;
  }
  if (changed) {
    // The stroke options are gathered into the settings first, so the same save writes them too.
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

/*
 * Hosts pane windows in a grid and draws the collapse bar and its button, while SplitterLogic
 * (logic_) holds all geometry and mouse state. Size, mouse and timer events go to logic_. Its
 * replies say whether to place the panes again, redraw the button, or start or stop the hover
 * timer. PlacePanes then gives each pane the rect logic_ reports, or hides it. Panes are kept
 * row-major in panes_ at row * columns_ + column, sized from logic_'s maximum rows and columns at
 * construction.
 */
#include "ZySplitterWnd.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "shellui/ControlArt.h"

namespace {
const wxColour kBorderLight(164, 201, 250);
const wxColour kBarColour(196, 219, 249);
}  // namespace

// wxFULL_REPAINT_ON_RESIZE with wxBG_STYLE_PAINT makes a resize repaint the whole client area and
// leaves the background to OnPaint, as wxAutoBufferedPaintDC needs.
CZySplitterWnd::CZySplitterWnd(wxWindow* parent, int rows, int columns, wxWindowID id, long style)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, style | wxFULL_REPAINT_ON_RESIZE),
      logic_(rows, columns),
      panes_(size_t(logic_.MaxRows() * logic_.MaxColumns()), nullptr),
      columns_(logic_.MaxColumns()),
      hoverTimer_(this) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CZySplitterWnd::OnPaint, this);
  Bind(wxEVT_SIZE, &CZySplitterWnd::OnSize, this);
  Bind(wxEVT_LEFT_DOWN, &CZySplitterWnd::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CZySplitterWnd::OnLeftUp, this);
  Bind(wxEVT_MOTION, &CZySplitterWnd::OnMotion, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CZySplitterWnd::OnCaptureLost, this);
  Bind(wxEVT_SET_CURSOR, &CZySplitterWnd::OnSetCursor, this);
  Bind(wxEVT_TIMER, &CZySplitterWnd::OnHoverTimer, this);
  // A right click on the bar does nothing.
  Bind(wxEVT_RIGHT_UP, [](wxMouseEvent&) {});
}

// Writes into logic_ without placing panes again; the change shows only after RecalcLayout or a
// Hide/Show call.
void CZySplitterWnd::SetCollapseSide(int side, int collapsed) {
  logic_.side = side;
  logic_.collapsed = collapsed;
}

// The order of ids must match the ButtonArrow values that OnPaint uses as an index into buttons_.
// Every bitmap is tried even after one fails; the result is 1 only when all four loaded.
int CZySplitterWnd::LoadButtonBitmaps() {
  const int ids[4] = {kArtSplitterLeft, kArtSplitterRight, kArtSplitterUp, kArtSplitterDown};
  int ok = 1;
  for (int i = 0; i < 4; ++i) {
    buttons_[i] = LoadArtBitmap(ids[i]);
    if (!buttons_[i].IsOk()) ok = 0;
  }
  return ok;
}

// A cell outside the grid is ignored. Ideal sizes apply only when PanePosition maps the cell to a
// grid column and row, and a dimension of 0 or less keeps the old ideal. For example, ideal (200,
// 0) sets the column's ideal to 200 and leaves the row alone. Nothing is laid out here.
void CZySplitterWnd::CreateView(int row, int column, wxWindow* view, const wxSize& ideal) {
  if (row < 0 || column < 0 || row >= logic_.MaxRows() || column >= columns_) return;
  panes_[size_t(row * columns_ + column)] = view;
  int gr = 0, gc = 0;
  if (logic_.PanePosition(row, column, gr, gc)) {
    if (ideal.x > 0) logic_.Column(gc).ideal = ideal.x;
    if (ideal.y > 0) logic_.Row(gr).ideal = ideal.y;
  }
}

// nullptr both for a cell outside the grid and for an empty cell.
wxWindow* CZySplitterWnd::GetPane(int row, int column) const {
  if (row < 0 || column < 0 || row >= logic_.MaxRows() || column >= columns_) return nullptr;
  return panes_[size_t(row * columns_ + column)];
}

void CZySplitterWnd::SetColumnInfo(int column, int ideal, int minimum) { logic_.SetColumnInfo(column, ideal, minimum); }

void CZySplitterWnd::SetRowInfo(int row, int ideal, int minimum) { logic_.SetRowInfo(row, ideal, minimum); }

void CZySplitterWnd::RecalcLayout() {
  const wxSize size = GetClientSize();
  logic_.RecalcLayout(size.x, size.y);
  PlacePanes();
}

// A pane with no rect or an empty one is hidden rather than given a zero size. SetSize runs only
// when the rect changed, so unchanged panes get no extra size events.
void CZySplitterWnd::PlacePanes() {
  for (int r = 0; r < logic_.MaxRows(); ++r) {
    for (int c = 0; c < columns_; ++c) {
      wxWindow* pane = panes_[size_t(r * columns_ + c)];
      if (!pane) continue;
      SplitterRect rect;
      if (!logic_.PaneRect(r, c, rect) || rect.Width() <= 0 || rect.Height() <= 0) {
        pane->Hide();
        continue;
      }
      const wxRect target(rect.left, rect.top, rect.Width(), rect.Height());
      if (pane->GetRect() != target) pane->SetSize(target);
      if (!pane->IsShown()) pane->Show();
    }
  }
  Refresh(false);
}

// Passes logic_'s result through, so HideColumn and the others return it after the panes are
// placed.
int CZySplitterWnd::Apply(int result) {
  PlacePanes();
  return result;
}

void CZySplitterWnd::ExpandPane() {
  logic_.ExpandPane();
  PlacePanes();
}

int CZySplitterWnd::HideColumn() { return Apply(logic_.HideColumn()); }
int CZySplitterWnd::ShowColumn() { return Apply(logic_.ShowColumn()); }
int CZySplitterWnd::HideRow() { return Apply(logic_.HideRow()); }
int CZySplitterWnd::ShowRow() { return Apply(logic_.ShowRow()); }

void CZySplitterWnd::OnSize(wxSizeEvent&) { RecalcLayout(); }

// With kCollapseNone only the face colour is drawn. The pane frames lie one pixel outside each
// pane rect: light on the top and left, bar colour on the bottom and right.
void CZySplitterWnd::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.Clear();
  if (logic_.side == kCollapseNone) return;
  // A light frame around every pane, then the bar and its button.
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  for (int r = 0; r < logic_.MaxRows(); ++r) {
    for (int c = 0; c < columns_; ++c) {
      SplitterRect rect;
      if (!panes_[size_t(r * columns_ + c)] || !logic_.PaneRect(r, c, rect) || rect.Width() <= 0) continue;
      dc.SetPen(wxPen(kBorderLight));
      dc.DrawLine(rect.left - 1, rect.top - 1, rect.right, rect.top - 1);
      dc.DrawLine(rect.left - 1, rect.top - 1, rect.left - 1, rect.bottom);
      dc.SetPen(wxPen(kBarColour));
      dc.DrawLine(rect.left - 1, rect.bottom, rect.right + 1, rect.bottom);
      dc.DrawLine(rect.right, rect.top - 1, rect.right, rect.bottom);
    }
  }
  const SplitterRect strip = logic_.BarStrip();
  if (strip.Width() > 0 && strip.Height() > 0) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(kBarColour));
    dc.DrawRectangle(strip.left, strip.top, strip.Width(), strip.Height());
  }
  const SplitterRect button = logic_.ButtonRect();
  if (!logic_.buttonEnabled || button.Width() <= 0) return;
  // The bitmap is blitted from x offset ButtonFrameOffset, so only the button-sized part at that
  // offset is drawn.
  const wxBitmap& bmp = buttons_[int(logic_.ButtonArrow())];
  if (!bmp.IsOk()) return;
  wxMemoryDC source;
  source.SelectObjectAsSource(bmp);
  dc.Blit(button.left, button.top, button.Width(), button.Height(), &source, logic_.ButtonFrameOffset(), 0);
}

// Only the button's rect is refreshed, not the whole window.
void CZySplitterWnd::Apply(const SplitterLogic::Reply& reply) {
  if (reply.relayout) PlacePanes();
  if (reply.redrawButton) {
    const SplitterRect b = logic_.ButtonRect();
    RefreshRect(wxRect(b.left, b.top, b.Width(), b.Height()), false);
  }
  if (reply.startHoverTimer) hoverTimer_.Start(SplitterLogic::kHoverTimerMs);
  if (reply.stopHoverTimer) hoverTimer_.Stop();
  // The hand cursor over the button comes from OnSetCursor.
}

void CZySplitterWnd::OnLeftDown(wxMouseEvent& event) {
  // The window holds the pointer until the button goes up, so that every press ends
  // here even when the release happens elsewhere.
  if (!HasCapture()) CaptureMouse();
  Apply(logic_.OnLeftDown(event.GetX(), event.GetY()));
}

void CZySplitterWnd::OnLeftUp(wxMouseEvent& event) {
  if (HasCapture()) ReleaseMouse();
  Apply(logic_.OnLeftUp(event.GetX(), event.GetY()));
}

void CZySplitterWnd::OnMotion(wxMouseEvent& event) { Apply(logic_.OnMouseMove(event.GetX(), event.GetY())); }

// The capture is already gone here, so no ReleaseMouse; (-1, -1) lies outside the client area.
void CZySplitterWnd::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // Ends a press as if released away from the button.
  Apply(logic_.OnLeftUp(-1, -1));
}

void CZySplitterWnd::OnSetCursor(wxSetCursorEvent& event) {
  const int x = event.GetX(), y = event.GetY();
  if (logic_.buttonEnabled && logic_.OnButton(x, y)) {
    event.SetCursor(wxCursor(wxCURSOR_HAND));
  } else if (logic_.ShowsSplitCursor(x, y)) {
    // With two or more columns the split runs vertically, so the cursor resizes west-east;
    // otherwise north-south.
    const bool columns = logic_.ColumnCount() >= 2;
    event.SetCursor(wxCursor(columns ? wxCURSOR_SIZEWE : wxCURSOR_SIZENS));
  } else {
    event.SetCursor(*wxSTANDARD_CURSOR);
  }
}

// Timer events carry no pointer position, so it is read on screen and turned into client
// coordinates.
void CZySplitterWnd::OnHoverTimer(wxTimerEvent&) {
  const wxPoint p = ScreenToClient(wxGetMousePosition());
  Apply(logic_.OnHoverTimer(p.x, p.y));
}

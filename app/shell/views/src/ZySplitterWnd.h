// The page area's static splitter: a grid of pane windows with a collapse button on the
// bar, its own colours, and a row and a column that can leave the grid and come back.
// The decisions are SplitterLogic's; this window places the panes and draws.
#pragma once

#include <wx/bitmap.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <vector>

#include "viewlogic/SplitterLogic.h"

class CZySplitterWnd : public wxWindow {
 public:
  CZySplitterWnd(wxWindow* parent, int rows, int columns, wxWindowID id = wxID_ANY, long style = 0);

  // The collapse side and state, set before the panes are laid out; the button can be
  // switched off (then the bar cannot be dragged either).
  void SetCollapseSide(int side, int collapsed);
  void EnableButton(bool enable) { logic_.buttonEnabled = enable ? 1 : 0; }

  int LoadButtonBitmaps();
  // Puts `view` (a child of this window) at (row, column); `ideal` gives the ideal width
  // of its column and height of its row.
  void CreateView(int row, int column, wxWindow* view, const wxSize& ideal);
  wxWindow* GetPane(int row, int column) const;

  void SetColumnInfo(int column, int ideal, int minimum);
  void SetRowInfo(int row, int ideal, int minimum);
  void RecalcLayout();

  // The arrow folds the pane through the logic; the frame unfolds it when a page needs it.
  void ExpandPane();
  int HideColumn();
  int ShowColumn();
  int HideRow();
  int ShowRow();

  const SplitterLogic& Logic() const { return logic_; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnSetCursor(wxSetCursorEvent& event);
  void OnHoverTimer(wxTimerEvent& event);
  void Apply(const SplitterLogic::Reply& reply);
  void PlacePanes();
  int Apply(int result);

  SplitterLogic logic_;
  std::vector<wxWindow*> panes_;  // by first (row, column), row-major
  int columns_;
  wxBitmap buttons_[4];  // left, right, up, down
  wxTimer hoverTimer_;
};

/*
 * Paints what FrequencyGraphModel computes for the current client size: an outlined field, a
 * horizontal line at `half`, the spectrum trace as a polyline, and any notice wrapped and centred
 * over the upper half. SetData and SetNotice only store their input and request a repaint; all
 * drawing happens in OnPaint.
 */
#include "FrequencyGraph.h"

#include <wx/dcbuffer.h>

#include "recording/RecordViewLogic.h"

namespace {
wxColour ToWx(const recording::GraphColour& c) { return wxColour(c.r, c.g, c.b); }
}  // namespace

CFrequencyGraph::CFrequencyGraph(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE) {
  // The paint background style goes with the wxAutoBufferedPaintDC in OnPaint, so the system does
  // not erase the window before each paint.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CFrequencyGraph::OnPaint, this);
}

void CFrequencyGraph::SetData(const double* spectrum) {
  model_.SetData(spectrum);
  Refresh(false);
}

void CFrequencyGraph::SetNotice(const wxString& notice) {
  // An unchanged notice returns early, so the ApplyState call after every command does not repaint
  // the graph.
  if (notice == notice_) return;
  notice_ = notice;
  Refresh(false);
}

void CFrequencyGraph::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  const recording::GraphDrawing d = model_.Draw(size.x, size.y);
  dc.SetPen(wxPen(ToWx(d.outline), 1));
  dc.SetBrush(wxBrush(ToWx(d.field)));
  dc.DrawRectangle(0, 0, d.width, d.height);
  dc.SetPen(wxPen(ToWx(d.pen), 1));
  dc.DrawLine(0, d.half, d.width, d.half);
  // DrawLines needs at least two points, so a trace of zero or one point draws nothing.
  if (d.trace.size() > 1) {
    std::vector<wxPoint> points;
    points.reserve(d.trace.size());
    for (const recording::GraphPoint& p : d.trace) points.emplace_back(p.x, p.y);
    dc.DrawLines(int(points.size()), points.data());
  }
  if (!notice_.empty()) {
    dc.SetFont(GetFont());
    dc.SetTextForeground(*wxWHITE);
    // Broken into lines that fit a narrow pane, centred in the upper half.
    const auto lines = recording::RecordViewLogic::WrapLines(
        notice_.ToStdWstring(), size.x - 8, [&dc](const std::wstring& t) { return dc.GetTextExtent(wxString(t)).x; });
    const int lineHeight = dc.GetCharHeight();
    // Example: half 60, three lines of 16 px start at y 30 - 24 = 6; with many lines the start
    // would go negative, so it is held at 2.
    int y = std::max(2, d.half / 2 - int(lines.size()) * lineHeight / 2);
    for (const std::wstring& line : lines) {
      const wxSize extent = dc.GetTextExtent(wxString(line));
      // A line narrower than the pane is centred; a wider one starts at x 4.
      dc.DrawText(wxString(line), std::max(4, (size.x - extent.x) / 2), y);
      y += lineHeight;
    }
  }
}

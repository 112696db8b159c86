/*
 * Draws one character's strokes through the engine's animator and, in writing mode, records and
 * draws the learner's ink. SetCharacter loads figures from the shared glyph source at an em size
 * taken from the client width, and OnSize rebuilds them only when that width changes, keeping
 * builtSide_ and bounds_ in step with the animator. PlayAll and PlayNextStroke tick the animator
 * once, repaint and arm a one-shot timer, and each timer event ticks and re-arms until the
 * animator reports no due time. Mouse handlers feed the ink recorder and refresh only the area it
 * reports.
 */
#include "StrokeStatic.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>

#include <algorithm>

#include "RgbColour.h"

namespace {

// Converts each engine command to the graphics path in order; Quad reads two points and Cubic
// three, so each command must carry that many.
wxGraphicsPath FigurePath(wxGraphicsContext& gc, const strokes::Figure& figure) {
  wxGraphicsPath path = gc.CreatePath();
  for (const strokes::PathCommand& c : figure) {
    switch (c.op) {
      case strokes::PathOp::Move: path.MoveToPoint(c.p[0].x, c.p[0].y); break;
      case strokes::PathOp::Line: path.AddLineToPoint(c.p[0].x, c.p[0].y); break;
      case strokes::PathOp::Quad: path.AddQuadCurveToPoint(c.p[0].x, c.p[0].y, c.p[1].x, c.p[1].y); break;
      case strokes::PathOp::Cubic:
        path.AddCurveToPoint(c.p[0].x, c.p[0].y, c.p[1].x, c.p[1].y, c.p[2].x, c.p[2].y);
        break;
      case strokes::PathOp::Close: path.CloseSubpath(); break;
    }
  }
  return path;
}

// Builds a closed polygon: the first point starts it, each later point adds a straight edge, and
// an empty piece gives an empty path.
wxGraphicsPath PiecePath(wxGraphicsContext& gc, const strokes::Piece& piece) {
  wxGraphicsPath path = gc.CreatePath();
  if (piece.empty()) return path;
  path.MoveToPoint(piece[0].x, piece[0].y);
  for (size_t i = 1; i < piece.size(); ++i) path.AddLineToPoint(piece[i].x, piece[i].y);
  path.CloseSubpath();
  return path;
}

}  // namespace

// The animator is built on clock_, which works because clock_ is declared before animator_; the
// timer is owned by this window so its events come back through the Bind below.
CStrokeStatic::CStrokeStatic(wxWindow* parent, wxWindowID id, const wxString& name,
                             std::shared_ptr<const strokes::StrokeGlyphs> glyphs)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(60, 60), wxFULL_REPAINT_ON_RESIZE, name),
      glyphs_(std::move(glyphs)),
      animator_(clock_, strokes::EngineFrameSource()),
      timer_(this) {
  // Background erasing is left to OnPaint, which clears to black itself, as wxAutoBufferedPaintDC
  // expects.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetCursor(wxCursor(wxCURSOR_HAND));
  Bind(wxEVT_PAINT, &CStrokeStatic::OnPaint, this);
  Bind(wxEVT_SIZE, &CStrokeStatic::OnSize, this);
  Bind(wxEVT_TIMER, &CStrokeStatic::OnTimer, this, timer_.GetId());
  Bind(wxEVT_LEFT_DOWN, &CStrokeStatic::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CStrokeStatic::OnLeftUp, this);
  Bind(wxEVT_MOTION, &CStrokeStatic::OnMotion, this);
  Bind(wxEVT_LEAVE_WINDOW, &CStrokeStatic::OnLeave, this);
}

CStrokeStatic::~CStrokeStatic() {
  // No animation outlives the control: the timer stops before anything it reads goes.
  StopAnimation();
}

void CStrokeStatic::StopAnimation() {
  timer_.Stop();
  animator_.Stop();
}

// The em size comes from the current client width, and builtSide_ records that width so OnSize can
// tell a real width change from a layout pass at the same size. fromFont_ is true only when the
// lookup succeeded and reported a font source; it is read before found.figures is moved into the
// animator.
bool CStrokeStatic::SetCharacter(char32_t ch, const std::string& directions) {
  StopAnimation();
  character_ = ch;
  const int side = GetClientSize().x;
  strokes::CharacterStrokes found;
  loaded_ = glyphs_->Get(ch, strokes::GlyphEmSize(side), found);
  fromFont_ = loaded_ && found.fromFont;
  animator_.Load(std::move(found.figures), directions, side);
  builtSide_ = side;
  bounds_ = strokes::OutlineBounds(animator_.Figures());
  Refresh();
  return loaded_;
}

// Unlike SetCharacter, a failed lookup clears the figures explicitly, so the animator is resized
// to an empty set and painting skips the glyph; the repaint is left to OnSize.
void CStrokeStatic::Rebuild() {
  // The outline follows the size; the number of strokes shown stays.
  StopAnimation();
  const int side = GetClientSize().x;
  strokes::CharacterStrokes found;
  if (!glyphs_->Get(character_, strokes::GlyphEmSize(side), found)) found.figures.clear();
  animator_.Resize(std::move(found.figures), side);
  builtSide_ = side;
  bounds_ = strokes::OutlineBounds(animator_.Figures());
}

// Ticks once at once so the first frame appears without waiting for the timer, then arms the timer
// from the animator's next due time.
void CStrokeStatic::PlayAll() {
  animator_.PlayAll();
  animator_.Tick();
  Refresh();
  ScheduleTick();
}

void CStrokeStatic::PlayNextStroke() {
  animator_.PlayNextStroke();
  animator_.Tick();
  Refresh();
  ScheduleTick();
}

// A negative due time means nothing more is scheduled. Otherwise the wait is the time left,
// clamped to 1 ms up to kStrokePauseMs: a due time already 5 ms past fires after 1 ms, and one far
// ahead fires after the pause, where OnTimer simply re-arms.
void CStrokeStatic::ScheduleTick() {
  const int64_t due = animator_.NextDueMs();
  if (due < 0) {
    timer_.Stop();
    return;
  }
  const int64_t wait = std::clamp<int64_t>(due - clock_.NowMs(), 1, strokes::kStrokePauseMs);
  timer_.StartOnce(int(wait));
}

// Repaints only when Tick reports a change but always re-arms, so the chain of one-shot timers
// runs until NextDueMs turns negative.
void CStrokeStatic::OnTimer(wxTimerEvent&) {
  if (animator_.Tick()) Refresh();
  ScheduleTick();
}

void CStrokeStatic::SetShowOutline(bool show) {
  showOutline_ = show;
  Refresh();
}

void CStrokeStatic::SetInkColour(strokeview::Rgb colour) {
  // The top byte is masked off so the stored colour is plain 0x00BBGGRR whatever the caller
  // passes.
  inkColour_ = colour & 0xFFFFFF;
  Refresh();
}

void CStrokeStatic::SetInkWidth(int width) {
  // Widths below 1 are ignored and the recorder keeps its current width.
  if (width < 1) return;
  ink_.SetWidth(width);
  Refresh();
}

void CStrokeStatic::SetWritingMode(bool on) {
  writingMode_ = on;
  Refresh();
}

void CStrokeStatic::OnSize(wxSizeEvent& event) {
  // Only a new width changes the glyph; a layout pass at the same size leaves a running
  // animation alone.
  if (character_ && GetClientSize().x != builtSide_) Rebuild();
  Refresh();
  event.Skip();
}

// Paints in layers on a buffered DC: black background, grid, outlines and filled strokes, the
// animated pieces, and last the ink so it stays on top. Without a graphics context only the black
// background is drawn.
void CStrokeStatic::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  const int W = size.x, H = size.y;
  dc.SetBackground(*wxBLACK_BRUSH);
  dc.Clear();
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  if (!gc) return;
  gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);

  // The 米 grid.
  const int mx = marginX_, my = marginY_;
  const int w = W - 3 * mx, h = H - 3 * my;
  gc->SetBrush(*wxTRANSPARENT_BRUSH);
  gc->SetPen(wxPen(*wxWHITE, 1));
  gc->DrawRectangle(mx, my, w, h);
  gc->SetPen(wxPen(*wxWHITE, 1, wxPENSTYLE_DOT_DASH));
  gc->StrokeLine(mx, my, w, h);
  gc->StrokeLine(mx, h, w, my);
  gc->StrokeLine(mx, my + (h - my) / 2, w, my + (h - my) / 2);
  gc->StrokeLine(mx + (w - mx) / 2, my, mx + (w - mx) / 2, h);

  const auto& figures = animator_.Figures();
  if (!figures.empty()) {
    int dx = 0, dy = 0;
    // GlyphOffset turns the outline bounds and client size into a translation; the pushed state
    // keeps that translation away from the ink drawn later.
    strokes::GlyphOffset(bounds_, W, H, dx, dy);
    gc->PushState();
    gc->Translate(dx, dy);
    gc->SetBrush(*wxWHITE_BRUSH);
    gc->SetPen(wxPen(*wxWHITE, 1));
    for (size_t i = 0; i < figures.size(); ++i) {
      const wxGraphicsPath path = FigurePath(*gc, figures[i]);
      if (showOutline_) gc->StrokePath(path);
      // A figure is filled once the current stroke index has passed it: with CurrentStroke() at 2,
      // figures 0 and 1 are filled and the rest show only as outlines when showOutline_ is set.
      // The odd-even rule keeps inner contours as holes.
      if (int(i) < animator_.CurrentStroke()) gc->FillPath(path, wxODDEVEN_RULE);
    }
    for (const strokes::Piece* piece : animator_.VisiblePieces()) gc->FillPath(PiecePath(*gc, *piece));
    gc->PopState();
  }

  // Ink is drawn in client coordinates, outside the glyph translation, so it matches the mouse
  // positions the recorder stored.
  if (writingMode_) {
    wxPen pen(FromRgb(inkColour_), ink_.Width());
    pen.SetCap(wxCAP_ROUND);
    pen.SetJoin(wxJOIN_ROUND);
    gc->SetPen(pen);
    auto draw = [&](const strokeview::InkStroke& stroke) {
      if (stroke.empty()) return;
      // A single point is a zero-length line: a dot with round caps.
      if (stroke.size() == 1) {
        gc->StrokeLine(stroke[0].x, stroke[0].y, stroke[0].x, stroke[0].y);
        return;
      }
      std::vector<wxPoint2DDouble> points;
      points.reserve(stroke.size());
      for (const auto& p : stroke) points.emplace_back(p.x, p.y);
      gc->StrokeLines(points.size(), points.data());
    };
    // Finished strokes first, then the one in progress, so a stroke shows while the pen is still
    // down.
    for (const auto& stroke : ink_.Finished()) draw(stroke);
    draw(ink_.Current());
  }
}

void CStrokeStatic::OnLeftDown(wxMouseEvent& event) {
  ink_.PenDown();
  event.Skip();
}

// The recorder judges the point against the client size and may report an area that changed; that
// area is refreshed one pixel wider and taller, and only in writing mode, since only then does
// OnPaint draw ink.
void CStrokeStatic::MoveInk(int x, int y) {
  const wxSize size = GetClientSize();
  const auto result = ink_.Move(x, y, size.x, size.y);
  if (result.repaint && writingMode_)
    RefreshRect(wxRect(result.repaint->x, result.repaint->y, result.repaint->width + 1, result.repaint->height + 1),
                false);
}

void CStrokeStatic::OnMotion(wxMouseEvent& event) {
  MoveInk(event.GetX(), event.GetY());
  event.Skip();
}

void CStrokeStatic::OnLeave(wxMouseEvent& event) {
  // Leaving the control ends the ink stroke.
  MoveInk(-1, -1);
  event.Skip();
}

// An area reported by PenUp is refreshed the same way as in MoveInk.
void CStrokeStatic::OnLeftUp(wxMouseEvent& event) {
  const auto repaint = ink_.PenUp();
  if (repaint && writingMode_)
    RefreshRect(wxRect(repaint->x, repaint->y, repaint->width + 1, repaint->height + 1), false);
  event.Skip();
}

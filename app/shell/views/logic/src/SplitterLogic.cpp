/*
 * Lays out a grid of panes separated by bars and handles the first bar's collapse button and
 * dragging. DistributeSplitterLength shares a length among tracks. RecalcLayout runs it over the
 * visible columns and rows inside the border and copies the results back, and PaneRect, BarStrip
 * and ButtonRect derive rectangles from those current sizes. The mouse handlers update the
 * pressed, hot and tracking state and return a Reply saying what the window must redraw, track or
 * time. Collapsing, expanding and hiding column 0 or row 1 change ideals or the visible lists,
 * then lay out again.
 */
#include "viewlogic/SplitterLogic.h"

#include <algorithm>
#include <climits>

void DistributeSplitterLength(std::vector<SplitterTrack>& tracks, int length, int gap) {
  if (tracks.empty()) return;
  if (length < 0) length = 0;
  // Each track but the last starts at its ideal, raised to its minimum. The last starts at
  // INT_MAX, so it takes whatever remains.
  const size_t last = tracks.size() - 1;
  for (size_t i = 0; i < last; ++i) {
    // A pane below its minimum keeps the minimum instead of vanishing.
    if (tracks[i].ideal < tracks[i].minimum) tracks[i].ideal = tracks[i].minimum;
    tracks[i].current = tracks[i].ideal;
  }
  tracks[last].current = INT_MAX;

  int remaining = length;
  for (size_t i = 0; i < tracks.size(); ++i) {
    SplitterTrack& t = tracks[i];
    // Once the length is used up, every later track gets 0.
    if (remaining == 0) {
      t.current = 0;
      continue;
    }
    // Worked case: with length 110, gap 7 and a first track of 100, 3 remains after the bar. A
    // second track with minimum 20 then gets 0, and the first becomes 100 + 3 + 2 = 105. The first
    // track is exempt and can shrink below its minimum.
    if (remaining < t.minimum && i != 0) {
      // Too little room for this one: it goes, and the one before takes the rest.
      t.current = 0;
      tracks[i - 1].current += remaining + 2;
      remaining = 0;
    } else if (t.current == 0) {
      // Kept folded; takes nothing.
    } else if (t.current > remaining) {
      t.current = remaining;
      remaining = 0;
    } else {
      remaining -= t.current;
    }
    if (i != last) {
      // Worked case: with gap 7 and 5 left, a 100 track rises to 105, then drops by 5 back to 100,
      // and nothing remains for later tracks.
      if (remaining > gap) {
        remaining -= gap;
      } else {
        // No room for the bar: the pane takes it.
        t.current += remaining;
        if (t.current > gap - 2) t.current -= gap - 2;
        remaining = 0;
      }
    }
  }
}

// Row and column counts below 1 become 1. All tracks start visible, in index order.
SplitterLogic::SplitterLogic(int rows, int columns)
    : rows_(size_t(std::max(rows, 1))), columns_(size_t(std::max(columns, 1))) {
  for (int i = 0; i < int(rows_.size()); ++i) visibleRows_.push_back(i);
  for (int i = 0; i < int(columns_.size()); ++i) visibleColumns_.push_back(i);
}

void SplitterLogic::SetRowInfo(int row, int ideal, int minimum) {
  if (row < 0 || row >= RowCount()) return;
  Row(row).ideal = ideal;
  Row(row).minimum = minimum;
}

void SplitterLogic::SetColumnInfo(int column, int ideal, int minimum) {
  if (column < 0 || column >= ColumnCount()) return;
  Column(column).ideal = ideal;
  Column(column).minimum = minimum;
}

void SplitterLogic::RecalcLayout(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  std::vector<SplitterTrack> cols, rows;
  for (int i : visibleColumns_) cols.push_back(columns_[i]);
  for (int i : visibleRows_) rows.push_back(rows_[i]);
  // The border is taken from both sides. A negative result is clamped to 0 inside the
  // distribution.
  DistributeSplitterLength(cols, width_ - 2 * kBorder, kGap);
  DistributeSplitterLength(rows, height_ - 2 * kBorder, kGap);
  // Only visible tracks are written back, so a hidden one keeps its last sizes.
  for (size_t k = 0; k < cols.size(); ++k) columns_[visibleColumns_[k]] = cols[k];
  for (size_t k = 0; k < rows.size(); ++k) rows_[visibleRows_[k]] = rows[k];
}

// Finds the pane's place among the visible tracks. A hidden row or column returns false and leaves
// the outputs alone.
bool SplitterLogic::PanePosition(int row, int column, int& gridRow, int& gridColumn) const {
  auto r = std::find(visibleRows_.begin(), visibleRows_.end(), row);
  auto c = std::find(visibleColumns_.begin(), visibleColumns_.end(), column);
  if (r == visibleRows_.end() || c == visibleColumns_.end()) return false;
  gridRow = int(r - visibleRows_.begin());
  gridColumn = int(c - visibleColumns_.begin());
  return true;
}

bool SplitterLogic::PaneRect(int row, int column, SplitterRect& rect) const {
  int gr = 0, gc = 0;
  if (!PanePosition(row, column, gr, gc)) return false;
  // Each earlier grid position adds its current size plus one gap. A pane with a zero size gets an
  // empty rect at its corner; otherwise the rect extends one pixel past each side.
  int x = kBorder, y = kBorder;
  for (int k = 0; k < gc; ++k) x += Column(k).current + kGap;
  for (int k = 0; k < gr; ++k) y += Row(k).current + kGap;
  const int w = Column(gc).current, h = Row(gr).current;
  if (w <= 0 || h <= 0) {
    rect = SplitterRect{x, y, x, y};
    return true;
  }
  rect = SplitterRect{x - 1, y - 1, x + w + 1, y + h + 1};
  return true;
}

SplitterRect SplitterLogic::BarStrip() const {
  if (side == kCollapseNone) return {};
  // The strip is 7 pixels wide, starting 2 past the first track's current size. With a first
  // column of 150, it spans x 152 to 159 at full height.
  if (Vertical()) {
    if (ColumnCount() < 2) return {};
    const int c = Column(0).current;
    return SplitterRect{c + 2, 0, c + 9, height_};
  }
  if (RowCount() < 2) return {};
  const int c = Row(0).current;
  return SplitterRect{0, c + 2, width_, c + 9};
}

SplitterRect SplitterLogic::ButtonRect() const {
  if (side == kCollapseNone) return {};
  if (Vertical()) {
    if (ColumnCount() < 2) return {};
    const int c = Column(0).current;
    // The button is 37 pixels long, centred on the bar. With a height of 400 it spans y 181 to
    // 218.
    return SplitterRect{c + 2, height_ / 2 - 19, c + 9, height_ / 2 + 18};
  }
  if (RowCount() < 2) return {};
  const int c = Row(0).current;
  return SplitterRect{width_ / 2 - 19, c + 2, width_ / 2 + 18, c + 9};
}

bool SplitterLogic::OnButton(int x, int y) const {
  return side != kCollapseNone && ButtonRect().Contains(x, y);
}

SplitterArrow SplitterLogic::ButtonArrow() const {
  // The arrow points the way the next click moves the bar.
  switch (side) {
    case kCollapseLeft: return collapsed ? SplitterArrow::Right : SplitterArrow::Left;
    case kCollapseRight: return collapsed ? SplitterArrow::Left : SplitterArrow::Right;
    case kCollapseTop: return collapsed ? SplitterArrow::Down : SplitterArrow::Up;
    default: return collapsed ? SplitterArrow::Up : SplitterArrow::Down;
  }
}

// hot_ is only ever 0 or 1 here, selecting the first or second frame. The step is the button's
// short or long side, chosen by orientation.
int SplitterLogic::ButtonFrameOffset() const { return hot_ * (Vertical() ? kButtonShort : kButtonLong); }

void SplitterLogic::CollapsePane() {
  if (collapsed || side == kCollapseNone) return;
  collapsed = 1;
  SplitterTrack& t = Vertical() ? Column(0) : Row(0);
  // The size and minimum are saved for ExpandPane. With a minimum of 0, the first track can shrink
  // to nothing for left or top. For right or bottom, an ideal of the full width or height leaves
  // the last track 0.
  savedSize_ = t.current;
  savedMinimum_ = t.minimum;
  switch (side) {
    case kCollapseLeft:
    case kCollapseTop: t.ideal = 0; break;
    case kCollapseRight: t.ideal = width_; break;
    case kCollapseBottom: t.ideal = height_; break;
  }
  t.minimum = 0;
  RecalcLayout(width_, height_);
}

void SplitterLogic::ExpandPane() {
  if (!collapsed) return;
  collapsed = 0;
  if (side != kCollapseNone) {
    SplitterTrack& t = Vertical() ? Column(0) : Row(0);
    // The saved values are restored only when a side is set, but the layout is always
    // recalculated.
    t.ideal = savedSize_;
    t.minimum = savedMinimum_;
  }
  RecalcLayout(width_, height_);
}

// Hides column 0 and returns 1 on a change, or 0 when it is already hidden or only one column
// exists, so at least one always stays visible.
int SplitterLogic::HideColumn() {
  if (hiddenColumn_ >= 0) {
    if (hiddenColumn_ == 0) return 0;
    ShowColumn();
  }
  if (ColumnCount() < 2) return 0;
  hiddenColumn_ = 0;
  visibleColumns_.erase(visibleColumns_.begin());
  RecalcLayout(width_, height_);
  return 1;
}

int SplitterLogic::ShowColumn() {
  if (hiddenColumn_ < 0) return 0;
  // Column 0 was the one taken out; it comes back first, keeping its ideal size.
  visibleColumns_.insert(visibleColumns_.begin() + hiddenColumn_, 0);
  hiddenColumn_ = -1;
  RecalcLayout(width_, height_);
  return 1;
}

int SplitterLogic::HideRow() {
  if (hiddenRow_ >= 0) {
    if (hiddenRow_ == 1) return 0;
    ShowRow();
  }
  if (RowCount() < 2) return 0;
  hiddenRow_ = 1;
  // The row's current size is kept so ShowRow can restore it as that row's ideal.
  keptRowSize_ = Row(1).current;
  visibleRows_.erase(visibleRows_.begin() + 1);
  RecalcLayout(width_, height_);
  return 1;
}

int SplitterLogic::ShowRow() {
  if (hiddenRow_ < 0) return 0;
  visibleRows_.insert(visibleRows_.begin() + hiddenRow_, 1);
  // The rows after it take the size of the row before them; the shown one its own.
  for (int k = RowCount() - 1; k > hiddenRow_; --k) Row(k).ideal = Row(k - 1).current;
  Row(hiddenRow_).ideal = keptRowSize_;
  hiddenRow_ = -1;
  RecalcLayout(width_, height_);
  return 1;
}

bool SplitterLogic::OnBar(int x, int y) const {
  // Column bars are tested before row bars, so where they cross a column bar wins. The hit zone is
  // kGap pixels starting at the border plus the first track's size.
  if (ColumnCount() >= 2 && y >= 0 && y < height_) {
    const int start = kBorder + Column(0).current;
    if (x >= start && x < start + kGap) return true;
  }
  if (RowCount() >= 2 && x >= 0 && x < width_) {
    const int start = kBorder + Row(0).current;
    if (y >= start && y < start + kGap) return true;
  }
  return false;
}

bool SplitterLogic::ShowsSplitCursor(int x, int y) const {
  // Neither a disabled button nor the button itself shows the split cursor.
  if (!buttonEnabled || OnButton(x, y)) return false;
  return OnBar(x, y);
}

void SplitterLogic::TrackTo(int x, int y) {
  if (trackingColumns_) {
    // Subtracting half the gap centres the bar on the cursor. The ideal never drops below 0.
    Column(0).ideal = std::max(0, x - kBorder - kGap / 2);
  } else {
    Row(0).ideal = std::max(0, y - kBorder - kGap / 2);
  }
  RecalcLayout(width_, height_);
}

SplitterLogic::Reply SplitterLogic::OnLeftDown(int x, int y) {
  Reply reply;
  cursorX_ = x;
  cursorY_ = y;
  // The press is recorded even over the button. Dragging starts only on the bar away from the
  // button, following a column bar when the point lies in it, else a row bar.
  pressed_ = 1;
  if (!buttonEnabled || OnButton(x, y)) return reply;
  if (OnBar(x, y)) {
    const int colStart = kBorder + (ColumnCount() >= 2 ? Column(0).current : 0);
    trackingColumns_ = ColumnCount() >= 2 && x >= colStart && x < colStart + kGap;
    tracking_ = true;
    reply.beginTracking = true;
  }
  return reply;
}

SplitterLogic::Reply SplitterLogic::OnMouseMove(int x, int y) {
  Reply reply;
  cursorX_ = x;
  cursorY_ = y;
  // Any movement while pressed on a hot button clears hot_ and asks for a redraw.
  if (pressed_ && hot_) {
    reply.redrawButton = true;
    hot_ = 0;
    if (buttonEnabled) reply.handCursor = true;
  }
  const bool onButton = OnButton(x, y);
  if (!onButton) {
    if (hot_) {
      reply.redrawButton = true;
      hot_ = 0;
    }
  } else {
    if (!hot_) {
      hot_ = 1;
      reply.startHoverTimer = true;
      reply.redrawButton = true;
    }
    if (buttonEnabled) reply.handCursor = true;
  }
  if (!buttonEnabled || onButton) return reply;
  // A drag with the pane collapsed expands it at once and ends any tracking, so the bar does not
  // move in the same drag.
  if (pressed_ && collapsed) {
    // Dragging the bar of a folded side unfolds it.
    ExpandPane();
    reply.relayout = true;
    reply.redrawButton = true;
    if (tracking_) {
      tracking_ = false;
      reply.endTracking = true;
    }
  } else if (tracking_) {
    TrackTo(x, y);
    reply.relayout = true;
  }
  return reply;
}

SplitterLogic::Reply SplitterLogic::OnLeftUp(int x, int y) {
  Reply reply;
  cursorX_ = x;
  cursorY_ = y;
  pressed_ = 0;
  hot_ = 0;
  if (tracking_) {
    tracking_ = false;
    reply.endTracking = true;
  }
  if (!buttonEnabled) return reply;
  // Only the release point is tested, so a press elsewhere that is released on the button still
  // toggles the pane.
  if (OnButton(x, y)) {
    if (collapsed) {
      ExpandPane();
    } else {
      CollapsePane();
    }
    reply.relayout = true;
    reply.redrawButton = true;
  }
  return reply;
}

SplitterLogic::Reply SplitterLogic::OnHoverTimer(int x, int y) {
  Reply reply;
  cursorX_ = x;
  cursorY_ = y;
  // The timer stops only once the cursor has left the button, and the button is then redrawn as
  // not hot.
  if (hot_ && !OnButton(x, y)) {
    reply.stopHoverTimer = true;
    hot_ = 0;
    reply.redrawButton = true;
  }
  return reply;
}

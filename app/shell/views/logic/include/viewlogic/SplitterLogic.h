// The page-area splitter without its window: how rows and columns share the length,
// the collapse button (where it is, its hot and pressed states, what a click or a drag
// does) and the row and column that can be taken out of the grid and put back. The wx
// control `CZySplitterWnd` only forwards mouse input here and applies the answers.
#pragma once

#include <vector>

#include "shellcore/SplitterRect.h"

// One row or column: its ideal and minimum sizes, and the size the last layout gave it.
struct SplitterTrack {
  int ideal = 0;
  int minimum = 0;
  int current = 0;
};

// Shares `length` among `tracks` with `gap` pixels between neighbours. Every track but the
// last is raised to its minimum and gets its ideal size while room lasts; a track that no
// longer reaches its minimum gives what is left to the one before it; the last takes the
// rest.
void DistributeSplitterLength(std::vector<SplitterTrack>& tracks, int length, int gap);

// Which side folds away: 1 column 0 (left), 2 column 1 (right), 3 row 0 (top), 4 row 1
// (bottom); 0 none.
enum SplitterCollapseSide { kCollapseNone = 0, kCollapseLeft = 1, kCollapseRight = 2, kCollapseTop = 3, kCollapseBottom = 4 };

// Picture of the collapse button, by side and collapsed state.
enum class SplitterArrow { Left, Right, Up, Down };

class SplitterLogic {
 public:
  // Bar width and height 8, gap between panes 9, border 1.
  static constexpr int kGap = 9;
  static constexpr int kBorder = 1;
  static constexpr int kButtonLong = 37;
  static constexpr int kButtonShort = 7;
  static constexpr int kHoverTimerMs = 50;

  SplitterLogic(int rows, int columns);

  int side = kCollapseNone;
  int collapsed = 0;
  int buttonEnabled = 1;

  int RowCount() const { return int(visibleRows_.size()); }
  int ColumnCount() const { return int(visibleColumns_.size()); }
  int MaxRows() const { return int(rows_.size()); }
  int MaxColumns() const { return int(columns_.size()); }
  int HiddenRow() const { return hiddenRow_; }
  int HiddenColumn() const { return hiddenColumn_; }
  int SavedSize() const { return savedSize_; }
  int SavedMinimum() const { return savedMinimum_; }
  bool Hot() const { return hot_ != 0; }
  bool Pressed() const { return pressed_ != 0; }
  bool Tracking() const { return tracking_; }

  // Row and column sizes, by position in the grid as it is now (hidden ones left out).
  SplitterTrack& Row(int row) { return rows_[visibleRows_[row]]; }
  SplitterTrack& Column(int column) { return columns_[visibleColumns_[column]]; }
  const SplitterTrack& Row(int row) const { return rows_[visibleRows_[row]]; }
  const SplitterTrack& Column(int column) const { return columns_[visibleColumns_[column]]; }
  void SetRowInfo(int row, int ideal, int minimum);
  void SetColumnInfo(int column, int ideal, int minimum);

  // Lays the grid out in a client area of `width` x `height`; afterwards PaneRect gives
  // each pane's place.
  void RecalcLayout(int width, int height);
  int ClientWidth() const { return width_; }
  int ClientHeight() const { return height_; }

  // Where the pane first created at (row, column) lies now; false when that row or column
  // is out of the grid. Pane rectangles are grown by 1 on every side (the panes have a
  // border of their own).
  bool PaneRect(int row, int column, SplitterRect& rect) const;
  // Grid position of the pane first created at (row, column), or false when hidden.
  bool PanePosition(int row, int column, int& gridRow, int& gridColumn) const;

  // The strip between the first two panes, filled with the bar colour, and the button.
  SplitterRect BarStrip() const;
  SplitterRect ButtonRect() const;
  bool OnButton(int x, int y) const;
  SplitterArrow ButtonArrow() const;
  // Horizontal offset of the picture inside its two-frame strip (normal, hot).
  int ButtonFrameOffset() const;

  void CollapsePane();
  void ExpandPane();

  int HideColumn();
  int ShowColumn();
  int HideRow();
  int ShowRow();

  // What the control does after a mouse event.
  struct Reply {
    bool redrawButton = false;
    bool handCursor = false;
    bool startHoverTimer = false;
    bool stopHoverTimer = false;
    bool beginTracking = false;  // capture the mouse: a bar drag starts
    bool endTracking = false;    // release the mouse
    bool relayout = false;       // sizes changed: place the panes again
  };

  Reply OnLeftDown(int x, int y);
  Reply OnMouseMove(int x, int y);
  Reply OnLeftUp(int x, int y);
  // Timer 1: the pointer is at (x, y) now.
  Reply OnHoverTimer(int x, int y);
  // True when the split cursor is shown (the pointer is over a bar it may drag).
  bool ShowsSplitCursor(int x, int y) const;

 private:
  bool Vertical() const { return side == kCollapseLeft || side == kCollapseRight; }
  // The point lies on the bar after the first row or column.
  bool OnBar(int x, int y) const;
  void TrackTo(int x, int y);

  std::vector<SplitterTrack> rows_;
  std::vector<SplitterTrack> columns_;
  std::vector<int> visibleRows_;     // indices into rows_, in grid order
  std::vector<int> visibleColumns_;  // indices into columns_
  int hiddenRow_ = -1;
  int hiddenColumn_ = -1;
  int keptRowSize_ = 0;
  int savedSize_ = 10;
  int savedMinimum_ = 0;
  int hot_ = 0;
  int pressed_ = 0;
  bool tracking_ = false;
  bool trackingColumns_ = true;
  int width_ = 0;
  int height_ = 0;
  int cursorX_ = 0;
  int cursorY_ = 0;
};

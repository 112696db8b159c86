// A rectangle of a control's client area in pixels, right and bottom exclusive; the
// splitter, the mini toolbar and the bitmap button lay out and hit-test with it.
#pragma once

struct SplitterRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const SplitterRect&) const = default;
};

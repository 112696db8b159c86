/*
 * Gathers points into the current stroke while the pen is down, and moves the stroke to the
 * finished list when the pen lifts or the pointer leaves the client area; each step also yields a
 * rectangle to repaint.
 */
#include "strokeview/InkRecorder.h"

#include <algorithm>

namespace strokeview {

void InkRecorder::PenDown() {
  penDown_ = true;
  current_.clear();
}

InkRect InkRecorder::Span(InkPoint a, InkPoint b) const {
  const int b2 = HalfWidth();
  const int left = std::min(a.x, b.x) - b2, top = std::min(a.y, b.y) - b2;
  const int right = std::max(a.x, b.x) + b2, bottom = std::max(a.y, b.y) + b2;
  return {left, top, right - left, bottom - top};
}

InkRecorder::MoveResult InkRecorder::Move(int x, int y, int clientWidth, int clientHeight) {
  MoveResult result;
  result.inside = x >= 0 && y >= 0 && x < clientWidth && y < clientHeight;
  if (!result.inside) {
    penDown_ = false;
    if (!current_.empty()) finished_.push_back(std::move(current_));
    current_.clear();
  }
  if (!penDown_) return result;
  const InkPoint p{x, y};
  // The repaint is worked out before the edge test, so a point too near an edge is still
  // repainted. With width 7, a step from (10, 10) to (20, 15) gives {6, 6, 18, 13}.
  result.repaint = current_.empty() ? InkRect{x, y, HalfWidth(), HalfWidth()} : Span(current_.back(), p);
  if (x >= width_ && y >= width_ && x <= clientWidth - width_ && y <= clientHeight - width_) current_.push_back(p);
  return result;
}

std::optional<InkRect> InkRecorder::PenUp() {
  std::optional<InkRect> repaint;
  if (penDown_ && !current_.empty()) {
    repaint = Span(current_.front(), current_.back());
    finished_.push_back(std::move(current_));
  }
  penDown_ = false;
  current_.clear();
  return repaint;
}

}  // namespace strokeview

// The learner's pointer strokes ("ink") on a stroke control, without a window: which
// points are kept, when a stroke ends, and which rectangle to repaint.
#pragma once

#include <optional>
#include <vector>

namespace strokeview {

struct InkPoint {
  int x = 0;
  int y = 0;
  bool operator==(const InkPoint&) const = default;
};
using InkStroke = std::vector<InkPoint>;

struct InkRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const InkRect&) const = default;
};

class InkRecorder {
 public:
  static constexpr int kDefaultWidth = 7;

  void SetWidth(int width) { width_ = width; }
  int Width() const { return width_; }

  // Left button down: the pen goes down on an empty stroke.
  void PenDown();
  struct MoveResult {
    bool inside = false;            // the pointer is over the client area
    std::optional<InkRect> repaint;  // the part of the control to repaint
  };
  // Pointer move in client coordinates. Leaving the client area lifts the pen and ends
  // the stroke; a point closer than the ink width to an edge is not kept.
  MoveResult Move(int x, int y, int clientWidth, int clientHeight);
  // Left button up: ends the stroke; the rectangle spanning its ends to repaint.
  std::optional<InkRect> PenUp();
  // Discards the finished strokes.
  void Clear() { finished_.clear(); }

  bool PenIsDown() const { return penDown_; }
  const InkStroke& Current() const { return current_; }
  const std::vector<InkStroke>& Finished() const { return finished_; }

 private:
  int HalfWidth() const { return (width_ + 1) / 2; }
  InkRect Span(InkPoint a, InkPoint b) const;

  int width_ = kDefaultWidth;
  bool penDown_ = false;
  InkStroke current_;
  std::vector<InkStroke> finished_;
};

}  // namespace strokeview

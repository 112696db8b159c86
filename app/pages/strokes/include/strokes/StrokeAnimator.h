// The stroke animation without a window: which strokes are shown filled, which stroke is
// being written and which of its pieces are visible at a given time. The control drives it
// from a timer and paints what it reports; the frames of each stroke come from the engine.
//
// Next stroke animates the stroke after those shown and wraps to the first after the
// last; play all animates every stroke from the first, pausing 1000 ms after each. A sweep
// step lasts 50 ms; after its last step a stroke is shown filled whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "strokes/StrokeSweep.h"

namespace strokes {

constexpr int kMaxStrokeFigures = 50;

class StrokeClock {
 public:
  virtual ~StrokeClock() = default;
  virtual int64_t NowMs() const = 0;
};

class SteadyStrokeClock : public StrokeClock {
 public:
  int64_t NowMs() const override;
};

// Computes the frames of one stroke for a square control of `side`.
using FrameSource = std::function<StrokeFrames(const Figure& outline, int side, int digit)>;
// The engine's frame source (analysis and sweep with the default limits).
FrameSource EngineFrameSource();

// Direction digit of stroke `index` (0-based): its character read as a number, 0 when it
// is missing or not a digit (0 sweeps top to bottom).
int DirectionDigit(std::string_view directions, int index);
// Em size of the glyph for a control's client width: width - 36 (30 when that is
// negative), at least 20.
int GlyphEmSize(int clientWidth);
// Offset that centres the outline's bounds in a client area of width x height.
void GlyphOffset(const Bounds& bounds, int width, int height, int& dx, int& dy);

class StrokeAnimator {
 public:
  StrokeAnimator(const StrokeClock& clock, FrameSource source);

  // Loads a character: its strokes (closed figures at the control's size; only the first
  // 50 are kept) and its direction digits. Stops a running animation; no stroke is shown.
  void Load(std::vector<Figure> figures, std::string_view directions, int side);
  // A new control size: stops a running animation and keeps the number of strokes shown;
  // `figures` are the same strokes built at the new size.
  void Resize(std::vector<Figure> figures, int side);

  void PlayAll();
  void PlayNextStroke();
  void Stop();
  // Brings the animation up to the clock's time; true when the picture changed.
  bool Tick();

  bool Running() const { return running_; }
  bool PlayingAll() const { return playAll_; }
  int StrokeCount() const { return int(figures_.size()); }
  // Strokes shown filled (1 to this number).
  int CurrentStroke() const { return current_; }
  // The stroke being written (0-based), or -1.
  int AnimatedStroke() const { return running_ && phase_ == Phase::Sweeping ? current_ : -1; }
  // Its pieces visible so far, each painted over the last.
  std::vector<const Piece*> VisiblePieces() const;
  // When Tick next has work (for the timer), or -1 when nothing runs.
  int64_t NextDueMs() const;
  const std::vector<Figure>& Figures() const { return figures_; }
  const std::string& Directions() const { return directions_; }

 private:
  enum class Phase { Sweeping, Pausing };
  void StartStroke(int64_t at);

  const StrokeClock& clock_;
  FrameSource source_;
  std::vector<Figure> figures_;
  std::string directions_;
  int side_ = 0;
  int current_ = 0;
  bool playAll_ = false;
  bool running_ = false;
  Phase phase_ = Phase::Sweeping;
  int64_t strokeStart_ = 0;
  int64_t pauseEnd_ = 0;
  StrokeFrames frames_;
  size_t shownSteps_ = 0;
};

}  // namespace strokes

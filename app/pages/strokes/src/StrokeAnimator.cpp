/*
 * Plays stroke frames against a clock. Each stroke's frames are computed through the FrameSource
 * when it starts, and its steps are revealed one per kSweepStepMs. After that the stroke counts as
 * written (current_ advances), and when playing all a pause of kStrokePauseMs precedes the next
 * stroke. The owner calls Tick, using NextDueMs for the time; Tick, VisiblePieces and NextDueMs
 * share current_, frames_ and shownSteps_.
 */
#include "strokes/StrokeAnimator.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace strokes {

int64_t SteadyStrokeClock::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

FrameSource EngineFrameSource() {
  // Every copy of the returned function shares this one analyser, so its grid buffer is reused
  // across strokes.
  auto analyser = std::make_shared<StrokeAnalyser>();
  return [analyser](const Figure& outline, int side, int digit) {
    return ComputeStrokeFrames(*analyser, outline, side, digit);
  };
}

// For "12a", index 1 gives 2, and index 2 or any index out of range gives 0.
int DirectionDigit(std::string_view directions, int index) {
  if (index < 0 || size_t(index) >= directions.size()) return 0;
  char c = directions[size_t(index)];
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

// Leaves 36 pixels of margin and never goes below 20: width 100 gives 64, width 40 gives 20, width
// 10 gives -26, which becomes 30.
int GlyphEmSize(int clientWidth) {
  int size = clientWidth - 36;
  if (size < 0) size = 30;
  return std::max(20, size);
}

// Centres the bounds: width 100 with bounds x 10 and width 60 gives dx = 20 - 10 = 10, putting the
// glyph's left edge at 20.
void GlyphOffset(const Bounds& bounds, int width, int height, int& dx, int& dy) {
  dx = (width - bounds.width) / 2 - bounds.x;
  dy = (height - bounds.height) / 2 - bounds.y;
}

StrokeAnimator::StrokeAnimator(const StrokeClock& clock, FrameSource source)
    : clock_(clock), source_(std::move(source)) {}

void StrokeAnimator::Load(std::vector<Figure> figures, std::string_view directions, int side) {
  Stop();
  current_ = 0;
  // Strokes beyond kMaxStrokeFigures are dropped, and the directions are cut to the same length.
  if (figures.size() > size_t(kMaxStrokeFigures)) figures.resize(size_t(kMaxStrokeFigures));
  figures_ = std::move(figures);
  directions_ = std::string(directions.substr(0, size_t(kMaxStrokeFigures)));
  side_ = side;
}

// Keeps how many strokes are shown, capped at the new count, but stops any playback.
void StrokeAnimator::Resize(std::vector<Figure> figures, int side) {
  int shown = current_;
  std::string directions = directions_;
  Load(std::move(figures), directions, side);
  current_ = std::min(shown, StrokeCount());
}

void StrokeAnimator::PlayAll() {
  current_ = 0;
  Stop();
  playAll_ = true;
  if (figures_.empty()) return;
  running_ = true;
  StartStroke(clock_.NowMs());
}

void StrokeAnimator::PlayNextStroke() {
  // Once every stroke is written, playback starts again from the first.
  if (current_ == StrokeCount()) current_ = 0;
  Stop();
  playAll_ = false;
  if (figures_.empty()) return;
  running_ = true;
  StartStroke(clock_.NowMs());
}

void StrokeAnimator::Stop() {
  running_ = false;
  frames_ = {};
  shownSteps_ = 0;
}

void StrokeAnimator::StartStroke(int64_t at) {
  phase_ = Phase::Sweeping;
  strokeStart_ = at;
  shownSteps_ = 0;
  const Figure& figure = figures_[size_t(current_)];
  bool points = std::any_of(figure.begin(), figure.end(), [](const PathCommand& c) { return c.op != PathOp::Close; });
  frames_ = points && source_ ? source_(figure, side_, DirectionDigit(directions_, current_)) : StrokeFrames{};
}

bool StrokeAnimator::Tick() {
  if (!running_) return false;
  const int64_t now = clock_.NowMs();
  bool changed = false;
  for (;;) {
    if (phase_ == Phase::Sweeping) {
      // Step i is due at strokeStart_ + i * 50 ms; only steps that carry a figure count as a
      // change.
      while (shownSteps_ < frames_.steps.size() && strokeStart_ + int64_t(shownSteps_) * kSweepStepMs <= now) {
        if (frames_.steps[shownSteps_]) changed = true;
        ++shownSteps_;
      }
      // With 4 steps starting at 0, they show at 0, 50, 100 and 150, the stroke is done at 200 and
      // the pause ends at 1200. A stroke without steps is done at once.
      int64_t done = strokeStart_ + int64_t(frames_.steps.size()) * kSweepStepMs;
      if (shownSteps_ < frames_.steps.size() || done > now) return changed;
      // The stroke is written: shown filled whole from now on.
      ++current_;
      frames_ = {};
      shownSteps_ = 0;
      changed = true;
      if (!playAll_) {
        running_ = false;
        return changed;
      }
      phase_ = Phase::Pausing;
      pauseEnd_ = done + kStrokePauseMs;
    }
    if (now < pauseEnd_) return changed;
    if (current_ >= StrokeCount()) {
      current_ = StrokeCount();
      running_ = false;
      return changed;
    }
    // The next stroke starts at the pause's end, not at now, so a late Tick keeps the schedule,
    // and the loop catches up over several strokes.
    StartStroke(pauseEnd_);
  }
}

// Returns pointers into frames_, which stay valid only until the next StartStroke or Stop.
std::vector<const Piece*> StrokeAnimator::VisiblePieces() const {
  std::vector<const Piece*> out;
  if (AnimatedStroke() < 0) return out;
  for (size_t i = 0; i < shownSteps_ && i < frames_.steps.size(); ++i) {
    if (frames_.steps[i]) out.push_back(&*frames_.steps[i]);
  }
  return out;
}

int64_t StrokeAnimator::NextDueMs() const {
  if (!running_) return -1;
  if (phase_ == Phase::Pausing) return pauseEnd_;
  // While sweeping, this is the time of the next unshown step, or the stroke's completion time
  // once every step is shown.
  return strokeStart_ + int64_t(std::min(shownSteps_, frames_.steps.size())) * kSweepStepMs;
}

}  // namespace strokes

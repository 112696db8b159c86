/*
 * Tests the stroke animator against a fake clock and a fake frame source, so time moves only when
 * a test sets the clock and calls Tick. Each test loads strokes with a string of direction digits
 * and a grid side. It then drives PlayNextStroke, PlayAll, Resize or Load and checks the current
 * stroke, the animated stroke, the visible pieces and the next due time. The fake source records
 * the digit and side of every frame request, which shows what reached the frame computation. The
 * last tests check the direction-digit lookup and the glyph sizing and placing helpers.
 */
#include <gtest/gtest.h>

#include "StrokeTestShapes.h"
#include "strokes/StrokeAnimator.h"

namespace strokes {
namespace {

using test::Rect;

// NowMs returns the public field now, which the tests advance by hand.
class FakeClock : public StrokeClock {
 public:
  int64_t NowMs() const override { return now; }
  int64_t now = 1000;
};

// Frames without the engine: `steps` steps per stroke, every other one a figure; records
// the digits it was asked for.
struct FakeFrames {
  int steps = 4;
  std::vector<int> digits;
  std::vector<int> sides;
  // The returned function captures this, so the FakeFrames must outlive the animator that calls
  // it. Even steps give a small triangle and odd steps no figure: with steps = 4 that is figures
  // at steps 0 and 2.
  FrameSource Source() {
    return [this](const Figure&, int side, int digit) {
      digits.push_back(digit);
      sides.push_back(side);
      StrokeFrames f;
      f.analysis = AnalysisResult::Ok;
      for (int i = 0; i < steps; ++i) {
        if (i % 2 == 0) f.steps.emplace_back(Piece{{0, 0}, {i + 1, 0}, {i + 1, 1}});
        else f.steps.emplace_back(std::nullopt);
      }
      return f;
    };
  }
};

// Gives n rectangles 30 wide and 3 high, stacked 5 apart from y = 10.
std::vector<Figure> Strokes(int n) {
  std::vector<Figure> figures;
  for (int i = 0; i < n; ++i) figures.push_back(Rect(10, 10 + 5 * i, 30, 3));
  return figures;
}

TEST(StrokeAnimatorTest, NextStrokeWrapsToTheFirstAfterTheLast) {
  FakeClock clock;
  FakeFrames frames;
  StrokeAnimator a(clock, frames.Source());
  a.Load(Strokes(3), "121", 220);
  for (int expected = 1; expected <= 3; ++expected) {
    a.PlayNextStroke();
    EXPECT_EQ(a.AnimatedStroke(), expected - 1);
    EXPECT_EQ(a.CurrentStroke(), expected - 1);
    // Four steps of kSweepStepMs each cover the whole stroke, so a single Tick finishes it.
    clock.now += 4 * kSweepStepMs;
    EXPECT_TRUE(a.Tick());
    EXPECT_FALSE(a.Running());
    EXPECT_EQ(a.CurrentStroke(), expected);
  }
  // After the last stroke the next one is the first again, the others no longer filled.
  a.PlayNextStroke();
  EXPECT_EQ(a.CurrentStroke(), 0);
  EXPECT_EQ(a.AnimatedStroke(), 0);
  // There are four requests: the three strokes with the digits of "121", then stroke 0 again with
  // digit 1 after the wrap.
  EXPECT_EQ(frames.digits, (std::vector<int>{1, 2, 1, 1}));
}

TEST(StrokeAnimatorTest, PlayAllShowsEachStepAndPausesAfterEachStroke) {
  FakeClock clock;
  FakeFrames frames;
  StrokeAnimator a(clock, frames.Source());
  a.Load(Strokes(3), "111", 220);
  a.PlayNextStroke();  // one stroke shown; play all starts again from the first
  clock.now += 1000;
  a.Tick();
  ASSERT_EQ(a.CurrentStroke(), 1);
  const int64_t t0 = clock.now;
  a.PlayAll();
  EXPECT_EQ(a.CurrentStroke(), 0);
  EXPECT_TRUE(a.PlayingAll());
  // Stroke 1: figures at 0 and 100 ms (steps at 0, 50, 100, 150); filled whole at 200 ms.
  a.Tick();
  EXPECT_EQ(a.VisiblePieces().size(), 1u);
  clock.now = t0 + 99;
  a.Tick();
  EXPECT_EQ(a.VisiblePieces().size(), 1u);
  clock.now = t0 + 100;
  a.Tick();
  EXPECT_EQ(a.VisiblePieces().size(), 2u);
  // After the figure at 100 ms, the next due time is the empty step at 150 ms.
  EXPECT_EQ(a.NextDueMs(), t0 + 150);
  clock.now = t0 + 199;
  a.Tick();
  EXPECT_EQ(a.CurrentStroke(), 0);
  clock.now = t0 + 200;
  a.Tick();
  EXPECT_EQ(a.CurrentStroke(), 1);
  EXPECT_EQ(a.AnimatedStroke(), -1);
  // The stroke finished at 200 ms, so the next one is due after the 1000 ms pause: 200 + 1000 =
  // 1200.
  EXPECT_EQ(a.NextDueMs(), t0 + 1200);
  // Each stroke: 200 ms of steps and a 1000 ms pause; three strokes end at 3600 ms.
  clock.now = t0 + 1200;
  a.Tick();
  EXPECT_EQ(a.AnimatedStroke(), 1);
  // Three strokes of 1200 ms each end at 3600. At 3599 all three are filled, but the final pause
  // still keeps it running.
  clock.now = t0 + 3599;
  a.Tick();
  EXPECT_TRUE(a.Running());
  EXPECT_EQ(a.CurrentStroke(), 3);
  clock.now = t0 + 3600;
  a.Tick();
  EXPECT_FALSE(a.Running());
  EXPECT_EQ(a.CurrentStroke(), 3);
  // A late tick catches up at once.
  a.PlayAll();
  clock.now += 10000;
  EXPECT_TRUE(a.Tick());
  EXPECT_FALSE(a.Running());
  EXPECT_EQ(a.CurrentStroke(), 3);
}

TEST(StrokeAnimatorTest, ResizeStopsAndKeepsTheStrokesShown) {
  FakeClock clock;
  FakeFrames frames;
  StrokeAnimator a(clock, frames.Source());
  a.Load(Strokes(4), "1111", 220);
  a.PlayNextStroke();
  clock.now += 1000;
  a.Tick();
  a.PlayNextStroke();
  clock.now += 60;
  a.Tick();
  ASSERT_TRUE(a.Running());
  // The resize comes mid-stroke with a new side of 300. Only the first, finished stroke stays
  // counted, and the next request uses side 300.
  a.Resize(Strokes(4), 300);
  EXPECT_FALSE(a.Running());
  EXPECT_EQ(a.CurrentStroke(), 1);
  EXPECT_TRUE(a.VisiblePieces().empty());
  a.PlayNextStroke();
  EXPECT_EQ(a.AnimatedStroke(), 1);
  EXPECT_EQ(frames.sides.back(), 300);
  // Loading another character starts with no stroke shown.
  a.Load(Strokes(2), "11", 300);
  EXPECT_EQ(a.CurrentStroke(), 0);
  EXPECT_FALSE(a.Running());
}

TEST(StrokeAnimatorTest, KeepsAtMostFiftyStrokes) {
  FakeClock clock;
  FakeFrames frames;
  // With no steps, each stroke finishes at its first tick.
  frames.steps = 0;
  StrokeAnimator a(clock, frames.Source());
  a.Load(Strokes(60), std::string(60, '2'), 220);
  EXPECT_EQ(a.StrokeCount(), 50);
  EXPECT_EQ(a.Directions().size(), 50u);
  a.PlayAll();
  clock.now += 100000;
  a.Tick();
  EXPECT_EQ(a.CurrentStroke(), 50);
  EXPECT_EQ(frames.digits.size(), 50u);
  // No strokes: nothing runs.
  a.Load({}, "", 220);
  a.PlayAll();
  a.PlayNextStroke();
  EXPECT_FALSE(a.Running());
  EXPECT_EQ(a.CurrentStroke(), 0);
}

TEST(StrokeAnimatorTest, StrokesWithoutADigitSweepTopToBottom) {
  struct Case {
    const char* directions;
    int index;
    int digit;
  } cases[] = {{"15", 0, 1}, {"15", 1, 5}, {"15", 2, 0}, {"1x3", 1, 0}, {"", 0, 0}, {"9", -1, 0}};
  for (const Case& c : cases) EXPECT_EQ(DirectionDigit(c.directions, c.index), c.digit) << c.directions << c.index;

  FakeClock clock;
  FakeFrames frames;
  frames.steps = 1;
  StrokeAnimator a(clock, frames.Source());
  // Only one digit is given for three strokes, so the second and third ask for digit 0.
  a.Load(Strokes(3), "1", 220);
  a.PlayAll();
  clock.now += 100000;
  a.Tick();
  EXPECT_EQ(frames.digits, (std::vector<int>{1, 0, 0}));
}

TEST(StrokeAnimatorTest, SizesAndPlacesTheGlyph) {
  struct Case {
    int width, em;
  } cases[] = {{220, 184}, {100, 64}, {50, 20}, {36, 20}, {10, 30}};
  for (const Case& c : cases) EXPECT_EQ(GlyphEmSize(c.width), c.em) << c.width;
  int dx = 0, dy = 0;
  // The expected offsets fit centring the bounds on the 220 x 220 box: (220 - 100) / 2 - 10 = 50
  // and (220 - 50) / 2 - 20 = 65.
  GlyphOffset(Bounds{10, 20, 100, 50}, 220, 220, dx, dy);
  EXPECT_EQ(dx, 50);
  EXPECT_EQ(dy, 65);
}

}  // namespace
}  // namespace strokes

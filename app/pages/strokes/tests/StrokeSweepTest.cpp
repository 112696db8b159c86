#include <gtest/gtest.h>

#include <algorithm>

#include "StrokeTestShapes.h"
#include "strokes/StrokeRaster.h"
#include "strokes/StrokeSweep.h"

namespace strokes {
namespace {

using test::Rect;

TEST(StrokeCutLine, CutsAtRightAnglesToTheMovement) {
  struct Case {
    int xp, yp, xc, yc, m;
    CutLine::Kind kind;
    float x0, y0, slope, intercept;
  } cases[] = {
      {10, 5, 13, 5, 20, CutLine::Vertical, 11.5f, 0, 0, 0},       // moving right
      {13, 5, 10, 5, 20, CutLine::Vertical, 11.5f, 0, 0, 0},       // moving left
      {10, 5, 10, 8, 20, CutLine::Horizontal, 0, 13.5f, 0, 0},     // moving down: Y = (40 - 13) / 2
      {10, 5, 13, 8, 20, CutLine::Slanted, 0, 0, 1.0f, 2.0f},      // k = -1; Xm = 11, Ym = 13
      {10, 5, 12, 8, 20, CutLine::Slanted, 0, 0, 2.0f / 3, 13.0f - 11.0f * 2 / 3},
      {-3, 5, 1, 6, 20, CutLine::Slanted, 0, 0, 4.0f, 14.0f - 1.0f * 4},  // |xp + xc| / 2 = 1, 29 / 2 = 14
  };
  for (const Case& c : cases) {
    CutLine line = ComputeCutLine(c.xp, c.yp, c.xc, c.yc, c.m);
    EXPECT_EQ(line.kind, c.kind);
    if (c.kind == CutLine::Vertical) {
      EXPECT_FLOAT_EQ(line.x0, c.x0);
    }
    if (c.kind == CutLine::Horizontal) {
      EXPECT_FLOAT_EQ(line.y0, c.y0);
    }
    if (c.kind == CutLine::Slanted) {
      EXPECT_FLOAT_EQ(line.slope, c.slope) << c.xc << "," << c.yc;
      EXPECT_NEAR(line.intercept, c.intercept, 1e-4) << c.xc << "," << c.yc;
    }
  }
  EXPECT_FLOAT_EQ(CutDistance(ComputeCutLine(10, 5, 13, 5, 20), 11, 0, 20), 0.5f);
  EXPECT_FLOAT_EQ(CutDistance(ComputeCutLine(10, 5, 10, 8, 20), 0, 7, 20), 0.5f);
  // Y = X + 2 in flipped rows; (4, 14) is Y = 6, on the line.
  EXPECT_NEAR(CutDistance(ComputeCutLine(10, 5, 13, 8, 20), 4, 14, 20), 0.0f, 1e-5);
}

struct Swept {
  StrokeFrames frames;
  std::vector<std::vector<uint8_t>> pictures;  // the stroke after each step's figure
  std::vector<uint8_t> stroke;
  int side = 0;
};

int Area(const std::vector<uint8_t>& g) { return int(std::count(g.begin(), g.end(), 1)); }

Swept Sweep(const Figure& f, int digit, int side = 200) {
  Swept s;
  s.side = side;
  StrokeAnalyser analyser;
  s.frames = ComputeStrokeFrames(analyser, f, side, digit);
  s.stroke.assign(size_t(side * side), 0);
  FillFigure(f, s.stroke.data(), side, side, 1);
  std::vector<uint8_t> canvas(size_t(side * side), 0);
  for (const auto& step : s.frames.steps) {
    if (!step) continue;
    FillPiece(*step, canvas.data(), side, side, 1);
    s.pictures.push_back(canvas);
  }
  return s;
}

// Column (or row) of the furthest painted pixel.
int Reach(const std::vector<uint8_t>& g, int side, bool horizontal) {
  int reach = -1;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      if (g[size_t(y * side + x)]) reach = std::max(reach, horizontal ? x : y);
  return reach;
}

void ExpectGrowingSweep(const Figure& bar, int digit, bool horizontal) {
  Swept s = Sweep(bar, digit);
  ASSERT_EQ(s.frames.analysis, AnalysisResult::Ok);
  ASSERT_GE(s.pictures.size(), 5u) << "frames: " << s.frames.steps.size();
  int lastReach = -1, lastArea = 0;
  for (const auto& picture : s.pictures) {
    int reach = Reach(picture, s.side, horizontal);
    EXPECT_GE(reach, lastReach);
    EXPECT_GE(Area(picture), lastArea);
    lastReach = reach, lastArea = Area(picture);
    // Each piece lies on the stroke (its outline pixels at most one pixel off).
    int outside = 0;
    for (size_t i = 0; i < picture.size(); ++i) outside += picture[i] && !s.stroke[i];
    EXPECT_LE(outside, 2 * (horizontal ? 8 : 8) + 4);
  }
  // The sweep starts at the start and ends near the end.
  EXPECT_LT(Area(s.pictures.front()), Area(s.stroke) / 3);
  EXPECT_GT(Area(s.pictures.back()), Area(s.stroke) * 2 / 3);
}

TEST(StrokeSweepTest, SweepsAHorizontalBarFromLeftToRight) {
  ExpectGrowingSweep(Rect(20, 60, 120, 9), 1, true);
}

TEST(StrokeSweepTest, SweepsAVerticalBarFromTopToBottom) {
  ExpectGrowingSweep(Rect(60, 20, 9, 120), 2, false);
}

TEST(StrokeSweepTest, AStrokeThickerThanAnEighthOfTheGridNeverAnimates) {
  // Grid side 220: cuts longer than 27 pixels give no figure. The stroke is then filled
  // whole after the last step.
  Swept s = Sweep(Rect(20, 60, 150, 30), 1);
  ASSERT_EQ(s.frames.analysis, AnalysisResult::Ok);
  EXPECT_TRUE(s.pictures.empty());
  EXPECT_FALSE(s.frames.steps.empty());
  EXPECT_LT(s.frames.steps.size(), size_t(kWalkCapacity));
  // Just below the limit it animates.
  EXPECT_FALSE(Sweep(Rect(20, 60, 150, 24), 1).pictures.empty());
}

TEST(StrokeSweepTest, TheFigureWalkEndsOnAnOpenOutline) {
  // Two parallel lines without ends joining them: the walk round the outline cannot reach
  // the far side point; it goes back once, then closes the figure at A.
  StrokeShape shape;
  for (int x = 0; x <= 30; ++x) shape.contour.push_back({x, 10, 0});
  for (int x = 0; x <= 30; ++x) shape.contour.push_back({x, 14, 0});
  for (int x = 0; x <= 30; ++x) shape.walk.push_back({x, 12, 0});
  shape.start = {0, 12, 0};
  shape.end = {30, 12, 0};
  shape.maxY = 14;
  IndexContour(shape, 40);
  BeginStrokeSweep(shape);
  Piece piece;
  SweepStep r = SweepStep::Nothing;
  for (int calls = 0; r == SweepStep::Nothing; ++calls) {
    ASSERT_LT(calls, 20);
    r = AdvanceStrokeSweep(shape, piece);
  }
  ASSERT_EQ(r, SweepStep::Figure);
  // From A along its line to the dead end, back once, then closed at A: the figure never
  // reaches B on the other line.
  ASSERT_GE(piece.size(), 3u);
  EXPECT_LE(piece.size(), shape.contour.size() + 3);
  for (const PiecePoint& p : piece) EXPECT_EQ(p.y, 10);
  // Later steps go on to the end without hanging.
  int steps = 0;
  while (AdvanceStrokeSweep(shape, piece) != SweepStep::Complete) ASSERT_LT(++steps, 100);
  EXPECT_EQ(shape.cursor, kCursorAtEnd);
  EXPECT_EQ(shape.end.tag, 1);
}

TEST(StrokeSweepTest, ACursorWithNowhereToGoEndsTheStroke) {
  StrokeShape shape;
  shape.contour = {{0, 0, 0}, {1, 0, 0}};
  shape.walk = {{5, 5, 0}};
  shape.start = {20, 20, 0};
  shape.end = {30, 30, 0};
  IndexContour(shape, 40);
  BeginStrokeSweep(shape);
  Piece piece;
  EXPECT_EQ(AdvanceStrokeSweep(shape, piece), SweepStep::Complete);
  EXPECT_TRUE(piece.empty());
  EXPECT_EQ(AdvanceStrokeSweep(shape, piece), SweepStep::Complete);
}

}  // namespace
}  // namespace strokes

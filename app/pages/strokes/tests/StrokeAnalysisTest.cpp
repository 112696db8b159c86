#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "StrokeTestShapes.h"
#include "strokes/StrokeAnalysis.h"
#include "strokes/StrokeRaster.h"
#include "strokes/StrokeSweep.h"

namespace strokes {
namespace {

using test::Polygon;
using test::Rect;

struct Grid {
  int w, h;
  std::vector<uint8_t> bytes;
  Grid(int width, int height, uint8_t fill = 0) : w(width), h(height), bytes(size_t(width * height), fill) {}
  uint8_t& at(int x, int y) { return bytes[size_t(y * w + x)]; }
  void Fill(const Figure& f) { FillFigure(f, bytes.data(), w, h, 1); }
  int Count() const { return int(std::count(bytes.begin(), bytes.end(), 1)); }
};

TEST(StrokeNeighbours, ExaminesTheNeighboursOfEachPosition) {
  // On a full grid k = n, the number of neighbours the position examines.
  Grid full(6, 6, 1);
  struct Case {
    int x, y, n;
  } cases[] = {
      {2, 2, 8},  // inside
      {0, 0, 0},  // top-left corner
      {3, 0, 8},  // top row
      {5, 0, 5},  // top-right corner
      {0, 3, 8},  // left column
      {0, 5, 6},  // bottom-left corner
      {5, 3, 5},  // right column
      {3, 5, 5},  // bottom row
      {5, 5, 3},  // bottom-right corner
  };
  for (const Case& c : cases) {
    Neighbourhood nb = Examine(full.bytes.data(), 6, 6, c.x, c.y);
    EXPECT_EQ(nb.n, c.n) << c.x << "," << c.y;
    EXPECT_EQ(nb.k, c.n) << c.x << "," << c.y;
  }
  // Reaching two pixels along the top row and the left column.
  Grid g(6, 6);
  g.at(2, 2) = 1;  // DD of (2, 0) and UR2 of (0, 3)
  EXPECT_EQ(Examine(g.bytes.data(), 6, 6, 2, 0).k, 1);
  EXPECT_EQ(Examine(g.bytes.data(), 6, 6, 0, 3).k, 1);
  EXPECT_EQ(Examine(g.bytes.data(), 6, 6, 4, 0).k, 0);
}

TEST(StrokeContour, FindsTheOutlinePixelsInScanOrder) {
  Grid g(8, 8);
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 3; ++x) g.at(x, y) = 1;
  g.at(6, 6) = 1;  // isolated: k = 0, no contour point
  std::vector<StrokePoint> contour;
  FindContour(g.bytes.data(), 8, 8, contour);
  std::vector<std::pair<int, int>> got;
  for (const StrokePoint& p : contour) got.push_back({p.x, p.y});
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}));

  // The corner pixel always counts; the last row never; the last column unless it has
  // L, U and D set.
  Grid edge(5, 5);
  edge.at(0, 0) = 1;
  for (int y = 1; y <= 4; ++y) edge.at(4, y) = edge.at(3, y) = 1;
  FindContour(edge.bytes.data(), 5, 5, contour);
  got.clear();
  for (const StrokePoint& p : contour) got.push_back({p.x, p.y});
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 0}, {3, 1}, {4, 1}, {3, 2}, {3, 3}}));

  // The list holds at most 1024 points.
  Grid big(300, 300);
  for (int y = 0; y < 300; y += 2)
    for (int x = 0; x < 300; ++x) big.at(x, y) = 1;
  FindContour(big.bytes.data(), 300, 300, contour);
  EXPECT_EQ(contour.size(), size_t(kContourCapacity));
}

TEST(StrokeThinning, ThinsToAOnePixelLineAndKeepsItsEnds) {
  struct Case {
    const char* name;
    int x, y, w, h;
  } cases[] = {{"horizontal bar", 5, 10, 30, 7}, {"vertical bar", 12, 3, 6, 30}, {"square", 8, 8, 12, 12}};
  for (const Case& c : cases) {
    Grid g(40, 40);
    for (int y = c.y; y < c.y + c.h; ++y)
      for (int x = c.x; x < c.x + c.w; ++x) g.at(x, y) = 1;
    int rounds = ThinBinaryImage(g.bytes.data(), 40, 40);
    EXPECT_GT(rounds, 1) << c.name;
    EXPECT_GT(g.Count(), 0) << c.name;
    // No 2 x 2 block survives, and nothing outside the shape is set.
    for (int y = 0; y + 1 < 40; ++y) {
      for (int x = 0; x + 1 < 40; ++x) {
        EXPECT_FALSE(g.at(x, y) && g.at(x + 1, y) && g.at(x, y + 1) && g.at(x + 1, y + 1)) << c.name << " " << x << "," << y;
        if (g.at(x, y)) {
          EXPECT_TRUE(x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h) << c.name;
        }
      }
    }
  }
  // A long bar keeps most of its length.
  Grid bar(40, 40);
  for (int y = 10; y < 15; ++y)
    for (int x = 5; x < 35; ++x) bar.at(x, y) = 1;
  ThinBinaryImage(bar.bytes.data(), 40, 40);
  int left = 40, right = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (bar.at(x, y)) left = std::min(left, x), right = std::max(right, x);
  EXPECT_LE(left, 8);
  EXPECT_GE(right, 31);

  // A pixel with fewer than two set neighbours stays; an empty grid needs one round; the
  // outer ring is never touched.
  Grid lone(10, 10);
  lone.at(4, 4) = lone.at(5, 5) = 1;
  lone.at(0, 3) = lone.at(0, 4) = lone.at(0, 5) = 1;
  EXPECT_EQ(ThinBinaryImage(lone.bytes.data(), 10, 10), 1);
  EXPECT_EQ(lone.Count(), 5);
  Grid empty(10, 10);
  EXPECT_EQ(ThinBinaryImage(empty.bytes.data(), 10, 10), 1);
}

struct Analysed {
  AnalysisResult result;
  StrokeShape shape;
};

Analysed Analyse(const Figure& f, int digit, int side = 80) {
  StrokeAnalyser analyser;
  Analysed a;
  a.result = analyser.BuildStrokeSkeleton(f, side, side, digit, a.shape);
  return a;
}

bool Connected(const std::vector<StrokePoint>& walk) {
  for (size_t i = 1; i < walk.size(); ++i) {
    if (std::abs(walk[i].x - walk[i - 1].x) > 1 || std::abs(walk[i].y - walk[i - 1].y) > 1) return false;
  }
  return true;
}

TEST(StrokeWalk, OrdersABarByItsDirectionDigit) {
  // Horizontal bar: digit 1 gives left to right; any other digit orders by y, and ends of
  // equal y stay in the order found (left first in scan order).
  for (int digit : {1, 4}) {
    Analysed a = Analyse(Rect(10, 30, 50, 7), digit);
    ASSERT_EQ(a.result, AnalysisResult::Ok);
    EXPECT_LT(a.shape.start.x, 20) << digit;
    EXPECT_GT(a.shape.end.x, 50) << digit;
    EXPECT_NEAR(a.shape.start.y, 33, 2);
    EXPECT_EQ(a.shape.maxY, 36);
    EXPECT_FALSE(a.shape.walk.empty());
    EXPECT_EQ(a.shape.contour.size(), size_t(2 * 50 + 2 * 5));
  }
  // Vertical bar: digit 2 gives top to bottom; digit 1 keeps the order found unless it
  // runs leftwards.
  Analysed down = Analyse(Rect(30, 10, 7, 50), 2);
  ASSERT_EQ(down.result, AnalysisResult::Ok);
  EXPECT_LT(down.shape.start.y, 20);
  EXPECT_GT(down.shape.end.y, 50);
  Analysed across = Analyse(Rect(30, 10, 7, 50), 1);
  EXPECT_LE(across.shape.start.x, across.shape.end.x);
  EXPECT_LT(across.shape.start.y, across.shape.end.y);
}

TEST(StrokeWalk, TakesTheLongestPathThroughAT) {
  // A T: a bar 40 wide on a stem 50 long. The longest walk joins an end of the bar to the
  // foot of the stem, through the junction.
  Figure t = Polygon({{10, 10}, {50, 10}, {50, 16}, {33, 16}, {33, 66}, {27, 66}, {27, 16}, {10, 16}});
  Analysed a = Analyse(t, 2);
  ASSERT_EQ(a.result, AnalysisResult::Ok);
  const StrokeShape& s = a.shape;
  ASSERT_GT(s.walk.size(), 50u);
  EXPECT_TRUE(Connected(s.walk));
  EXPECT_LE(s.start.y, 14);  // the bar's end comes first from the top
  EXPECT_GT(s.end.y, 60);    // the stem's foot
  EXPECT_TRUE(s.start.x < 16 || s.start.x > 44);
  std::set<std::pair<int, int>> walk;
  for (const StrokePoint& p : s.walk) {
    walk.insert({p.x, p.y});
    EXPECT_EQ(p.tag, 0);
  }
  EXPECT_TRUE(walk.count({s.start.x, s.start.y}));
  EXPECT_TRUE(walk.count({s.end.x, s.end.y}));
  for (const StrokePoint& p : s.skeleton) EXPECT_EQ(p.tag, 0);
}

TEST(StrokeWalk, ARingHasNoEnds) {
  Figure ring = Rect(10, 10, 40, 40);
  Figure hole = Rect(18, 18, 24, 24);
  ring.insert(ring.end(), hole.begin(), hole.end());
  Analysed a = Analyse(ring, 1);
  ASSERT_EQ(a.result, AnalysisResult::Ok);
  EXPECT_EQ(a.shape.start.x, 0);
  EXPECT_EQ(a.shape.start.y, 0);
  EXPECT_EQ(a.shape.end.x, 0);
  EXPECT_EQ(a.shape.end.y, 0);
  ASSERT_EQ(a.shape.walk.size(), a.shape.skeleton.size());
  for (size_t i = 0; i < a.shape.walk.size(); ++i) {
    EXPECT_EQ(a.shape.walk[i].x, a.shape.skeleton[i].x);
    EXPECT_EQ(a.shape.walk[i].y, a.shape.skeleton[i].y);
  }
}

TEST(StrokeWalk, RefusesMissingInput) {
  StrokeAnalyser analyser;
  StrokeShape shape;
  EXPECT_EQ(analyser.BuildStrokeSkeleton({}, 80, 80, 1, shape), AnalysisResult::BadInput);
  EXPECT_EQ(analyser.BuildStrokeSkeleton(Rect(1, 1, 5, 5), 0, 80, 1, shape), AnalysisResult::BadInput);
  EXPECT_EQ(analyser.BuildStrokeSkeleton(Rect(1, 1, 5, 5), 80, -3, 1, shape), AnalysisResult::BadInput);
  EXPECT_EQ(FindStrokeCentreLine(nullptr, 10, 10, 1, shape), AnalysisResult::BadInput);
}

// A seeded noisy 60 x 60 blob: its skeleton branches everywhere.
std::vector<uint8_t> NoisyBlob(int side, unsigned seed) {
  std::vector<uint8_t> grid(size_t(side * side), 0);
  std::mt19937 rng(seed);
  std::bernoulli_distribution set(0.55);
  for (int y = 10; y < 70; ++y)
    for (int x = 10; x < 70; ++x) grid[size_t(y * side + x)] = set(rng) ? 1 : 0;
  ThinBinaryImage(grid.data(), side, side);
  return grid;
}

TEST(StrokeWalk, TheBranchSearchKeepsToItsBudget) {
  std::vector<uint8_t> grid = NoisyBlob(80, 20261214);
  StrokeShape shape;
  int64_t work = 0;
  AnalysisLimits limits;
  EXPECT_EQ(FindStrokeCentreLine(grid.data(), 80, 80, 1, shape, limits, &work), AnalysisResult::OutOfBudget);
  EXPECT_GT(work, kDefaultWorkBudget);
  EXPECT_LT(work, kDefaultWorkBudget + 1000);
  EXPECT_TRUE(shape.walk.empty());
  for (const StrokePoint& p : shape.skeleton) EXPECT_EQ(p.tag, 0);

  // A stop request ends it too.
  std::stop_source stop;
  stop.request_stop();
  limits.stop = stop.get_token();
  limits.workBudget = int64_t(1) << 40;
  EXPECT_EQ(FindStrokeCentreLine(grid.data(), 80, 80, 1, shape, limits, &work), AnalysisResult::Stopped);
  EXPECT_LE(work, 1024 + 600);
}

TEST(StrokeWalk, ANoisyStrokeOverBudgetIsFilledWhole) {
  // The same kind of blob as a stroke outline: one square figure per set pixel.
  Figure blob;
  std::mt19937 rng(7);
  std::bernoulli_distribution set(0.55);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) {
      if (!set(rng)) continue;
      Figure pixel = Rect(80 + x, 80 + y, 1, 1);
      blob.insert(blob.end(), pixel.begin(), pixel.end());
    }
  }
  StrokeAnalyser analyser;
  StrokeFrames frames = ComputeStrokeFrames(analyser, blob, 220, 1);
  EXPECT_EQ(frames.analysis, AnalysisResult::OutOfBudget);
  EXPECT_TRUE(frames.steps.empty());
  EXPECT_LE(analyser.LastWork(), kDefaultWorkBudget + 1000);
}

}  // namespace
}  // namespace strokes

// Stroke analysis: from one stroke outline to its contour pixels, its one-pixel centre
// line, the two ends of that line in writing order and the ordered walk along it, which the
// sweep then follows to cut the stroke into growing pieces.
//
// Everything works on a square grid of bytes (1 stroke, 0 background) of the control side
// + 20 pixels, in the outline's own coordinates (x right, y down), and on lists of integer
// points of fixed capacities.
#pragma once

#include <cstdint>
#include <stop_token>
#include <vector>

#include "strokes/StrokeOutline.h"

namespace strokes {

struct StrokePoint {
  int x = 0;
  int y = 0;
  int tag = 0;
};

constexpr int kContourCapacity = 1024;
constexpr int kSkeletonCapacity = 512;
constexpr int kWalkCapacity = 512;
constexpr int kEndPointCapacity = 128;
// Extra rows and columns the grid has beyond the control side.
constexpr int kGridMargin = 20;

// Where the sweep cursor stands.
constexpr int kNoCursor = -2;
constexpr int kCursorAtEnd = -1;

// The analysis record of one stroke.
struct StrokeShape {
  StrokeShape();
  void Clear();

  std::vector<StrokePoint> contour;   // outline pixels in scan order
  std::vector<StrokePoint> skeleton;  // centre-line pixels in scan order
  std::vector<StrokePoint> walk;      // the chosen walk, start to end
  StrokePoint start;
  StrokePoint end;                    // its tag is set when the sweep reaches it
  int cursor = kNoCursor;             // a walk index, kCursorAtEnd or kNoCursor
  int maxY = 0;
  int firstStep = 1;
  int gridSide = 0;                   // rows (= columns) of the analysed grid
  // Contour index by pixel (-1 none), for the sweep's outline steps.
  std::vector<int16_t> contourAt;
};

// The branch search of the centre-line walk can take exponential time on a noisy skeleton:
// it is bounded by a work budget (walk steps) and by a stop request. The most branched
// stroke of the stroke data needs about 6,000 steps at size 220; a noisy 60 x 60 blob
// spends the whole budget in about 5 ms (Release), and its stroke is then filled whole.
constexpr int64_t kDefaultWorkBudget = 200000;
struct AnalysisLimits {
  int64_t workBudget = kDefaultWorkBudget;
  std::stop_token stop;
};

enum class AnalysisResult {
  Ok,
  BadInput,     // no outline points, or a size that is not positive
  OutOfBudget,  // the walk search used up its budget: the stroke is shown filled whole
  Stopped,      // a stop was requested
};

// Neighbours of (x, y) as the contour and end-point tests examine them: n examined, k set;
// u, d, l, r tell whether those neighbours are set.
struct Neighbourhood {
  int n = 0;
  int k = 0;
  bool u = false, d = false, l = false, r = false;
};
Neighbourhood Examine(const uint8_t* grid, int width, int height, int x, int y);

// Contour points of a filled grid, in scan order (at most kContourCapacity).
void FindContour(const uint8_t* grid, int width, int height, std::vector<StrokePoint>& contour);

// Thins the grid in place to its skeleton. Returns the number of rounds run.
int ThinBinaryImage(uint8_t* grid, int rows, int columns);

// Skeleton, end points, the walk and its ends in writing order (digit 1: left to right,
// any other: top to bottom). `work` receives the walk steps used.
AnalysisResult FindStrokeCentreLine(const uint8_t* grid, int columns, int rows, int digit, StrokeShape& shape,
                                    const AnalysisLimits& limits = {}, int64_t* work = nullptr);

// Sets the grid side of the shape and indexes its contour points by pixel.
void IndexContour(StrokeShape& shape, int side);

// Owns the grid of the last analysis (reused from one stroke to the next).
class StrokeAnalyser {
 public:
  // Rasterises the outline (its own coordinates, no offset) into a grid of (width + 20) x
  // (height + 20), then contour, thinning, centre line and the maximum y.
  AnalysisResult BuildStrokeSkeleton(const Figure& outline, int width, int height, int digit, StrokeShape& shape,
                                     const AnalysisLimits& limits = {});
  int64_t LastWork() const { return work_; }
  const std::vector<uint8_t>& Grid() const { return grid_; }

 private:
  std::vector<uint8_t> grid_;
  int64_t work_ = 0;
};

}  // namespace strokes

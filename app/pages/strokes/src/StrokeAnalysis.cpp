/*
 * Rasterises one stroke outline into a byte grid, records its contour pixels, thins the fill to a
 * one-pixel skeleton and picks a centre-line walk through it. BuildStrokeSkeleton fixes the order:
 * FillFigure, FindContour and IndexContour on the filled grid, then ThinBinaryImage, then
 * FindStrokeCentreLine. The contour must be taken before thinning, because thinning overwrites the
 * grid in place. With more than two skeleton ends, SkeletonWalker runs a recursive branch search
 * between every pair of ends under a work budget and a stop token, and the longest completed path
 * becomes the walk.
 */
#include "strokes/StrokeAnalysis.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "strokes/StrokeRaster.h"

namespace strokes {

StrokeShape::StrokeShape() {
  contour.reserve(kContourCapacity);
  skeleton.reserve(kSkeletonCapacity);
  walk.reserve(kWalkCapacity);
}

void StrokeShape::Clear() {
  contour.clear();
  skeleton.clear();
  walk.clear();
  start = end = {};
  cursor = kNoCursor;
  maxY = 0;
  firstStep = 1;
  gridSide = 0;
  contourAt.clear();
}

// Counts in nb.n the positions looked at and in nb.k how many of them are set; u, d, l and r are
// only filled when that direct neighbour is among the positions looked at.
Neighbourhood Examine(const uint8_t* g, int w, int h, int x, int y) {
  auto set = [&](int dx, int dy) {
    int px = x + dx, py = y + dy;
    return px >= 0 && py >= 0 && px < w && py < h && g[size_t(py) * size_t(w) + size_t(px)] != 0;
  };
  Neighbourhood nb;
  auto look = [&](int dx, int dy) {
    ++nb.n;
    bool s = set(dx, dy);
    if (s) ++nb.k;
    if (dx == 0 && dy == -1) nb.u = s;
    if (dx == 0 && dy == 1) nb.d = s;
    if (dx == -1 && dy == 0) nb.l = s;
    if (dx == 1 && dy == 0) nb.r = s;
  };
  // Edge pixels use a shifted window: on the top row, for example, it reaches two rows down
  // instead of one row up. Positions outside the grid count as unset. At the top-left corner
  // nothing is examined, so n and k stay 0.
  bool left = x == 0, right = x == w - 1, top = y == 0, bottom = y == h - 1;
  if (!left && !right && !top && !bottom) {
    look(-1, -1), look(0, -1), look(1, -1), look(-1, 0), look(1, 0), look(-1, 1), look(0, 1), look(1, 1);
  } else if (left && top) {
    // nothing examined
  } else if (top && !right) {
    look(-1, 0), look(-1, 1), look(0, 1), look(-1, 2), look(0, 2), look(1, 0), look(1, 1), look(1, 2);
  } else if (top && right) {
    look(-1, 0), look(-1, 1), look(0, 1), look(-1, 2), look(0, 2);
  } else if (left && !bottom) {
    look(0, -2), look(0, -1), look(1, -1), look(1, 0), look(2, -1), look(2, 0), look(0, 1), look(1, 1);
  } else if (left && bottom) {
    look(0, -2), look(0, -1), look(1, -1), look(1, 0), look(2, -1), look(2, 0);
  } else if (right && !bottom) {
    look(-1, -1), look(0, -1), look(-1, 0), look(-1, 1), look(0, 1);
  } else if (bottom && !right) {
    look(-1, -1), look(0, -1), look(-1, 0), look(1, -1), look(1, 0);
  } else {
    look(-1, -1), look(0, -1), look(-1, 0);
  }
  return nb;
}

// Scans in row-major order, so the contour comes out in scan order with every tag 0; a set pixel
// at (0,0) is always taken.
void FindContour(const uint8_t* g, int w, int h, std::vector<StrokePoint>& contour) {
  contour.clear();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!g[size_t(y) * size_t(w) + size_t(x)]) continue;
      // The capacity test comes before the contour test, so once the list is full the scan ends
      // whatever the remaining pixels are.
      if (int(contour.size()) >= kContourCapacity) return;
      bool point = false;
      if (x == 0 && y == 0) {
        point = true;
      } else {
        Neighbourhood nb = Examine(g, w, h, x, y);
        // A pixel counts only when some but not all examined positions are set: an interior pixel
        // with all eight neighbours set (k = n = 8) is not an edge.
        if (nb.k > 0 && nb.k < nb.n) {
          bool interior = x > 0 && x < w - 1 && y > 0 && y < h - 1;
          bool excluded = false;
          // Interior pixels with all four direct neighbours set are dropped, as are right-column
          // pixels with left, up and down set, and every bottom-row pixel that passes the count
          // test.
          if (interior) excluded = nb.u && nb.d && nb.l && nb.r;
          else if (x == w - 1 && y > 0 && y < h - 1) excluded = nb.l && nb.u && nb.d;
          else if (y == h - 1 && x > 0 && x < w - 1) excluded = true;
          point = !excluded;
        }
      }
      if (point) contour.push_back({x, y, 0});
    }
  }
}

// Thins set pixels in rounds of four directional passes until a round deletes nothing. It returns
// the number of rounds, counting that last empty one, or 0 for a null grid, a grid under 3 by 3,
// or a failed copy.
int ThinBinaryImage(uint8_t* g, int rows, int cols) {
  if (!g || rows < 3 || cols < 3) return 0;
  size_t size = size_t(rows) * size_t(cols);
  std::vector<uint8_t> copy;
  try {
    copy.assign(g, g + size);
  } catch (const std::bad_alloc&) {
    std::fputs("error in alocating mmeory!\n", stdout);
    return 0;
  }
  // Only the box of set pixels can change; pixels outside it are never set.
  int x0 = cols, x1 = -1, y0 = rows, y1 = -1;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      if (g[size_t(y) * size_t(cols) + size_t(x)]) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  // Clamping one pixel in from the border keeps the eight-neighbour reads below inside the grid,
  // so set pixels on the outer ring are never deleted. With no set pixel the box is empty and one
  // round is returned.
  x0 = std::max(x0, 1), y0 = std::max(y0, 1), x1 = std::min(x1, cols - 2), y1 = std::min(y1, rows - 2);
  int rounds = 0;
  const int testX[4] = {0, 0, 1, -1};  // north, south, east, west
  const int testY[4] = {-1, 1, 0, 0};
  for (;;) {
    ++rounds;
    bool deleted = false;
    for (int pass = 0; pass < 4; ++pass) {
      bool passDeleted = false;
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
          const uint8_t* p = g + size_t(y) * size_t(cols) + size_t(x);
          if (!*p) continue;
          // Only pixels whose neighbour in this pass's direction is clear are candidates; pass 0,
          // for example, only removes pixels with nothing above them.
          if (p[testY[pass] * cols + testX[pass]]) continue;
          bool ul = p[-cols - 1], u = p[-cols], ur = p[-cols + 1], l = p[-1], r = p[1], dl = p[cols - 1],
               d = p[cols], dr = p[cols + 1];
          int count = ul + u + ur + l + r + dl + d + dr;
          // End pixels (one neighbour) and isolated pixels are kept.
          if (count < 2) continue;
          // Keeps a pixel that is the only link between two sides, for example u set, l and r
          // clear and something in the row below. It also keeps one that reaches a diagonal
          // neighbour only through its corner.
          bool keep = (u && !l && !r && (dl || d || dr)) || (d && !l && !r && (ul || u || ur)) ||
                      (r && !u && !d && (ul || l || dl)) || (l && !u && !d && (ur || r || dr)) ||
                      (dl && !d && !l) || (dr && !d && !r) || (ur && !u && !r) || (ul && !u && !l);
          if (keep) continue;
          // Deletions go into the copy, so the rest of this pass still sees the pixel set and
          // decides on the grid as it stood when the pass began.
          copy[size_t(y) * size_t(cols) + size_t(x)] = 0;
          passDeleted = true;
        }
      }
      if (passDeleted) {
        // The grid takes the pass's deletions before the next direction is tried.
        std::memcpy(g, copy.data(), size);
        deleted = true;
      }
    }
    if (!deleted) break;
  }
  return rounds;
}

namespace {

// True for points within one pixel of each other in both x and y, equal points included.
bool Near(const StrokePoint& a, const StrokePoint& b) {
  return a.x - b.x <= 1 && b.x - a.x <= 1 && a.y - b.y <= 1 && b.y - a.y <= 1;
}

// The walk along the skeleton with its branch search.
class SkeletonWalker {
 public:
  SkeletonWalker(std::vector<StrokePoint>& skeleton, int columns, int rows, const AnalysisLimits& limits)
      : sk_(skeleton), cols_(columns), rows_(rows), limits_(limits), at_(size_t(columns) * size_t(rows), -1) {
    // Maps each grid cell to the skeleton index at it, -1 for none, so neighbour lookups need no
    // search.
    for (size_t i = 0; i < sk_.size(); ++i) at_[size_t(sk_[i].y) * size_t(cols_) + size_t(sk_[i].x)] = int16_t(i);
  }

  int IndexAt(int x, int y) const { return at_[size_t(y) * size_t(cols_) + size_t(x)]; }
  int64_t Work() const { return work_; }
  AnalysisResult Status() const { return status_; }
  bool Aborted() const { return status_ != AnalysisResult::Ok; }

  // The next point from c towards t at search level m, or -1.
  int Step(int c, int t, int m) {
    // With two or more untagged neighbours, each candidate is tried in index order. The candidate,
    // and every point a deeper search at level m-1 walks through from it, is tagged m-1 so it is
    // not revisited. Those tags are then reset to 0, and the first candidate from which t is
    // reached is returned. The top call passes -1, so branch tags are -2, -3 and so on, and they
    // never clash with tag 1 on the main path.
    if (!Spend(1)) return -1;
    int cand[8];
    int n = Candidates(c, cand);
    if (n > 1) {
      for (int i = 0; i < n; ++i) {
        int b = cand[i];
        sk_[size_t(b)].tag = m - 1;
        int cur = b;
        bool reached = cur == t;
        while (!reached) {
          int s = Step(cur, t, m - 1);
          if (s < 0) break;
          sk_[size_t(s)].tag = m - 1;
          cur = s;
          reached = cur == t;
        }
        if (Aborted()) return -1;
        // Resetting tags scans the whole skeleton, so it is charged size/64 + 1 units; 640 points
        // cost 11.
        if (!Spend(int64_t(sk_.size()) / 64 + 1)) return -1;
        for (StrokePoint& p : sk_) {
          if (p.tag == m - 1) p.tag = 0;
        }
        if (reached) return b;
      }
      return -1;
    }
    // With one candidate or none, a target within one pixel is returned at once, even when the
    // target carries a tag.
    if (Near(sk_[size_t(c)], sk_[size_t(t)])) return t;
    return n == 1 ? cand[0] : -1;
  }

 private:
  // Once a limit is hit the status sticks, so every later call fails and the whole search unwinds.
  // The stop token is only polled when the total crosses a multiple of 1024: going from 1020 to
  // 1030 with 10 units gives 1030 & 1023 = 6 < 10, so it polls.
  bool Spend(int64_t units) {
    if (status_ != AnalysisResult::Ok) return false;
    work_ += units;
    if (work_ > limits_.workBudget) {
      status_ = AnalysisResult::OutOfBudget;
      return false;
    }
    if ((work_ & 1023) < units && limits_.stop.stop_requested()) {
      status_ = AnalysisResult::Stopped;
      return false;
    }
    return true;
  }

  // Skeleton points with tag 0 next to c, other than c, in list order.
  int Candidates(int c, int out[8]) const {
    int n = 0;
    const StrokePoint& p = sk_[size_t(c)];
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (!dx && !dy) continue;
        int x = p.x + dx, y = p.y + dy;
        if (x < 0 || y < 0 || x >= cols_ || y >= rows_) continue;
        int i = IndexAt(x, y);
        if (i < 0 || sk_[size_t(i)].tag != 0) continue;
        // Kept in list order (at most eight).
        int k = n++;
        while (k > 0 && out[k - 1] > i) out[k] = out[k - 1], --k;
        out[k] = i;
      }
    }
    return n;
  }

  std::vector<StrokePoint>& sk_;
  int cols_;
  int rows_;
  const AnalysisLimits& limits_;
  std::vector<int16_t> at_;
  int64_t work_ = 0;
  AnalysisResult status_ = AnalysisResult::Ok;
};

}  // namespace

// Every set pixel of the thinned grid becomes a skeleton point in scan order. Ends are (0,0),
// pixels with exactly one set neighbour among those examined, and one extra point described below.
AnalysisResult FindStrokeCentreLine(const uint8_t* g, int cols, int rows, int digit, StrokeShape& shape,
                                    const AnalysisLimits& limits, int64_t* work) {
  if (work) *work = 0;
  if (!g || cols <= 0 || rows <= 0) return AnalysisResult::BadInput;
  shape.skeleton.clear();
  shape.walk.clear();
  shape.start = shape.end = {};
  std::vector<int> ends;
  bool lastColumnSeen = false, extraTaken = false;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      if (!g[size_t(y) * size_t(cols) + size_t(x)]) continue;
      if (int(shape.skeleton.size()) >= kSkeletonCapacity) break;
      int index = int(shape.skeleton.size());
      shape.skeleton.push_back({x, y, 0});
      Neighbourhood nb = Examine(g, cols, rows, x, y);
      bool end = (x == 0 && y == 0) || nb.k == 1;
      if (x == cols - 1 && y > 0 && y < rows - 1) lastColumnSeen = true;
      // The flag stays set once a right-column pixel off the top and bottom rows has been seen.
      // The extra end is the first pixel from there on, in scan order, with one or two set
      // neighbours; it may be that right-column pixel itself.
      if (lastColumnSeen && !extraTaken && (nb.k == 1 || nb.k == 2)) {
        end = true;
        extraTaken = true;
      }
      if (end) {
        if (int(ends.size()) >= kEndPointCapacity) break;
        ends.push_back(index);
      }
    }
  }

  // For every pair i < j, the walk goes from ends[i] towards ends[j], tagging its points 1 so it
  // never turns back. Three ends give three pairs.
  if (ends.size() > 2) {
    SkeletonWalker walker(shape.skeleton, cols, rows, limits);
    std::vector<int> path, best;
    int bestJ = -1;
    path.reserve(shape.skeleton.size());
    for (size_t i = 0; i < ends.size(); ++i) {
      for (size_t j = i + 1; j < ends.size(); ++j) {
        // Tags are reset per pair, so one pair's path never blocks the next.
        for (size_t s = 0; s < shape.skeleton.size(); ++s) shape.skeleton[s].tag = int(s) == ends[i] ? 1 : 0;
        path.assign(1, ends[i]);
        int cur = ends[i];
        while (cur != ends[j]) {
          int s = walker.Step(cur, ends[j], -1);
          if (s < 0) break;
          shape.skeleton[size_t(s)].tag = 1;
          path.push_back(s);
          cur = s;
        }
        // On budget or stop, tags are cleared and the status returned, with the walk empty and
        // start and end at zero.
        if (walker.Aborted()) {
          if (work) *work = walker.Work();
          for (StrokePoint& p : shape.skeleton) p.tag = 0;
          return walker.Status();
        }
        // The comparison is strict, so among paths of equal length the earliest pair wins; a walk
        // that stalls before its target is never taken.
        if (path.size() > best.size() && cur == ends[j]) {
          best = path;
          bestJ = ends[j];
        }
      }
    }
    for (StrokePoint& p : shape.skeleton) p.tag = 0;
    if (work) *work = walker.Work();
    for (size_t k = 0; k < best.size() && int(k) < kWalkCapacity; ++k) {
      StrokePoint p = shape.skeleton[size_t(best[k])];
      shape.walk.push_back({p.x, p.y, 0});
    }
    // When no pair connects, the walk stays empty and start and end stay at (0,0).
    if (!best.empty()) {
      const StrokePoint& s = shape.skeleton[size_t(best.front())];
      const StrokePoint& e = shape.skeleton[size_t(bestJ)];
      shape.start = {s.x, s.y, 0};
      shape.end = {e.x, e.y, 0};
    }
  } else {
    // With two ends or fewer, no path is traced: the walk is the whole skeleton in scan order, and
    // start and end are the first two ends, or zero points when missing.
    shape.start = ends.size() > 0 ? StrokePoint{shape.skeleton[size_t(ends[0])].x, shape.skeleton[size_t(ends[0])].y, 0}
                                  : StrokePoint{};
    shape.end = ends.size() > 1 ? StrokePoint{shape.skeleton[size_t(ends[1])].x, shape.skeleton[size_t(ends[1])].y, 0}
                                : StrokePoint{};
    for (size_t k = 0; k < shape.skeleton.size() && int(k) < kWalkCapacity; ++k) {
      shape.walk.push_back({shape.skeleton[k].x, shape.skeleton[k].y, 0});
    }
  }
  // Digit 1 orders the ends by x, so the start is the left one; any other digit orders them by y,
  // so the start is the upper one. For example, start (30,5) and end (10,40) with digit 1 are
  // swapped. The walk itself is not reversed.
  bool swap = digit == 1 ? shape.start.x > shape.end.x : shape.start.y > shape.end.y;
  if (swap) std::swap(shape.start, shape.end);
  return AnalysisResult::Ok;
}

// Maps each cell of a side by side grid to the index of the contour point on it, -1 elsewhere;
// points outside the grid are skipped.
void IndexContour(StrokeShape& shape, int side) {
  shape.gridSide = side;
  shape.contourAt.assign(size_t(side) * size_t(side), -1);
  for (size_t i = 0; i < shape.contour.size(); ++i) {
    const StrokePoint& p = shape.contour[i];
    if (p.x >= 0 && p.y >= 0 && p.x < side && p.y < side) shape.contourAt[size_t(p.y) * size_t(side) + size_t(p.x)] = int16_t(i);
  }
}

// Refuses an outline with only Close commands and sizes outside 1 to 8192. The grid is enlarged by
// kGridMargin columns and rows, and a failed allocation releases its memory and also gives
// BadInput.
AnalysisResult StrokeAnalyser::BuildStrokeSkeleton(const Figure& outline, int width, int height, int digit,
                                                    StrokeShape& shape, const AnalysisLimits& limits) {
  work_ = 0;
  bool points = std::any_of(outline.begin(), outline.end(), [](const PathCommand& c) { return c.op != PathOp::Close; });
  if (!points || width <= 0 || height <= 0 || width > 8192 || height > 8192) return AnalysisResult::BadInput;
  int cols = width + kGridMargin, rows = height + kGridMargin;
  try {
    grid_.assign(size_t(cols) * size_t(rows), 0);
    shape.Clear();
  } catch (const std::bad_alloc&) {
    grid_.clear();
    grid_.shrink_to_fit();
    return AnalysisResult::BadInput;
  }
  FillFigure(outline, grid_.data(), cols, rows, 1);
  FindContour(grid_.data(), cols, rows, shape.contour);
  IndexContour(shape, cols);
  ThinBinaryImage(grid_.data(), rows, cols);
  AnalysisResult result = FindStrokeCentreLine(grid_.data(), cols, rows, digit, shape, limits, &work_);
  if (result != AnalysisResult::Ok) return result;
  shape.maxY = 0;
  // maxY is the lowest contour row. It is only set on success, so after a failed walk it keeps the
  // 0 from Clear.
  for (const StrokePoint& p : shape.contour) shape.maxY = std::max(shape.maxY, p.y);
  return AnalysisResult::Ok;
}

}  // namespace strokes

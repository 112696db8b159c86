#include "strokes/StrokeSweep.h"

#include <cmath>
#include <cstdlib>

#include "strokes/StrokeRaster.h"

namespace strokes {

namespace {

constexpr int kMark0 = 85;      // contour walk: was 0
constexpr int kMark1 = 86;      // contour walk: was 1
constexpr int kMarkStep = 255;  // marked during the current step

bool Near(int ax, int ay, int bx, int by) { return std::abs(ax - bx) <= 1 && std::abs(ay - by) <= 1; }

class ContourWalker {
 public:
  explicit ContourWalker(StrokeShape& shape) : s_(shape), c_(shape.contour) {}

  int Count() const { return int(c_.size()); }
  int& Tag(int i) { return c_[size_t(i)].tag; }

  // The contour step from point p towards point t: t when next to p, else the first point
  // in list order, tagged 0 or 1, next to p; -1 for none.
  int Step(int p, int t) const {
    if (p == t) return -1;
    const StrokePoint& a = c_[size_t(p)];
    const StrokePoint& b = c_[size_t(t)];
    if (Near(a.x, a.y, b.x, b.y)) return t;
    int best = -1;
    int side = s_.gridSide;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (!dx && !dy) continue;
        int x = a.x + dx, y = a.y + dy;
        if (x < 0 || y < 0 || x >= side || y >= side) continue;
        int i = s_.contourAt[size_t(y) * size_t(side) + size_t(x)];
        if (i < 0 || (best >= 0 && i > best)) continue;
        int tag = c_[size_t(i)].tag;
        if (tag == 0 || tag == 1) best = i;
      }
    }
    return best;
  }

  // Steps along the outline between q and a, the shorter of two walks (the first walk's
  // marks send the second round the other side).
  int Distance(int q, int a) {
    marked_.clear();
    Mark(a);
    int counts[2] = {0, 0};
    for (int& count : counts) {
      int cur = a;
      for (int guard = 0; guard < Count(); ++guard) {
        int s = Step(cur, q);
        if (s < 0) break;
        Mark(s);
        ++count;
        cur = s;
        if (s == q) break;
      }
    }
    for (int i : marked_) Tag(i) = Tag(i) == kMark1 ? 1 : 0;
    return std::min(counts[0], counts[1]);
  }

 private:
  void Mark(int i) {
    int& tag = Tag(i);
    if (tag == kMark0 || tag == kMark1) return;
    tag = tag == 1 ? kMark1 : kMark0;
    marked_.push_back(i);
  }

  StrokeShape& s_;
  std::vector<StrokePoint>& c_;
  std::vector<int> marked_;
};

// The walk-list step from (x, y): the end point when next to it, else the first walk point
// tagged 0 next to it. -2 for the end point, -1 for none.
int WalkStep(const StrokeShape& s, int x, int y) {
  if (x == s.end.x && y == s.end.y) return -1;
  if (Near(x, y, s.end.x, s.end.y)) return -2;
  for (size_t i = 0; i < s.walk.size(); ++i) {
    const StrokePoint& w = s.walk[i];
    if (w.tag == 0 && Near(x, y, w.x, w.y) && !(w.x == x && w.y == y)) return int(i);
  }
  return -1;
}

}  // namespace

CutLine ComputeCutLine(int xp, int yp, int xc, int yc, int maxY) {
  CutLine line;
  if (yp == yc) {
    line.kind = CutLine::Vertical;
    line.x0 = float(xp + xc) / 2.0f;
  } else if (xp == xc) {
    line.kind = CutLine::Horizontal;
    line.y0 = float(2 * maxY - yp - yc) / 2.0f;
  } else {
    line.kind = CutLine::Slanted;
    float k = float(yc - yp) / float(xp - xc);
    line.slope = -1.0f / k;
    int xm = std::abs(xp + xc) / 2;
    int ym = std::abs(2 * maxY - yp - yc) / 2;
    line.intercept = float(ym) - float(xm) * line.slope;
  }
  return line;
}

float CutDistance(const CutLine& line, int x, int y, int maxY) {
  switch (line.kind) {
    case CutLine::Vertical:
      return std::fabs(float(x) - line.x0);
    case CutLine::Horizontal:
      return std::fabs(float(maxY - y) - line.y0);
    case CutLine::Slanted:
      return std::fabs(line.slope * float(x) - float(maxY - y) + line.intercept) /
             std::sqrt(line.slope * line.slope + 1.0f);
  }
  return 0;
}

void BeginStrokeSweep(StrokeShape& shape) {
  for (StrokePoint& w : shape.walk) w.tag = (w.x == shape.start.x && w.y == shape.start.y) ? 1 : 0;
  shape.cursor = kNoCursor;
  shape.end.tag = 0;
  shape.firstStep = 1;
}

SweepStep AdvanceStrokeSweep(StrokeShape& shape, Piece& piece) {
  auto cursorPoint = [&]() -> StrokePoint {
    return shape.cursor == kCursorAtEnd ? shape.end : shape.walk[size_t(shape.cursor)];
  };
  // 1. Complete once the cursor stands on the end point.
  if (shape.cursor != kNoCursor) {
    StrokePoint c = cursorPoint();
    if (c.x == shape.end.x && c.y == shape.end.y) return SweepStep::Complete;
  }
  // 2. Where this step starts.
  StrokePoint p = shape.start;
  if (shape.cursor == kNoCursor) {
    shape.firstStep = 1;
  } else {
    p = cursorPoint();
  }
  // 3. Advance up to three points.
  int x = p.x, y = p.y, moved = 0;
  for (int i = 0; i < 3; ++i) {
    int next = WalkStep(shape, x, y);
    if (next == -1) break;
    ++moved;
    if (next == -2) {
      shape.end.tag = 1;
      shape.cursor = kCursorAtEnd;
      x = shape.end.x, y = shape.end.y;
      break;
    }
    shape.walk[size_t(next)].tag = 1;
    shape.cursor = next;
    x = shape.walk[size_t(next)].x, y = shape.walk[size_t(next)].y;
  }
  if (moved == 0) {
    // Stuck beside no unvisited walk point: the stroke ends here.
    shape.cursor = kCursorAtEnd;
    shape.end.tag = 1;
    return SweepStep::Complete;
  }
  if (shape.contour.empty() || shape.gridSide <= 0) return SweepStep::Nothing;

  // 4. The cut line.
  const int m = shape.maxY;
  CutLine line = ComputeCutLine(p.x, p.y, x, y, m);
  ContourWalker cw(shape);
  const int count = cw.Count();
  // 5. Leftover marks of an earlier step count as swept.
  for (StrokePoint& c : shape.contour) {
    if (c.tag == kMark1 || c.tag == kMarkStep) c.tag = 1;
  }
  // 6. The two side points.
  int a = -1, b = -1;
  float best = 0;
  for (int i = 0; i < count; ++i) {
    const StrokePoint& q = shape.contour[size_t(i)];
    if (q.tag != 0) continue;
    float d = CutDistance(line, q.x, q.y, m);
    if (d > 1.5f) continue;
    if (a < 0) {
      a = i;
      best = d;
      continue;
    }
    int steps = cw.Distance(i, a);
    if (steps <= 5 && float(steps) < best) {
      a = i;
      best = float(steps);
    } else if (steps > 5) {
      b = i;
      break;
    }
  }
  // 7, 8. Both sides, and a cut no longer than an eighth of the grid side.
  if (a < 0 || b < 0) return SweepStep::Nothing;
  const StrokePoint A = shape.contour[size_t(a)], B = shape.contour[size_t(b)];
  double span = std::sqrt(double(A.x - B.x) * (A.x - B.x) + double(A.y - B.y) * (A.y - B.y));
  if (span > double(shape.gridSide / 8)) return SweepStep::Nothing;

  // 9. Which neighbour of A lies towards the part already swept.
  cw.Tag(a) = kMarkStep;
  std::vector<int> marked, path;
  int firsts[2] = {-1, -1}, counts[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    path.assign(1, a);
    int retries = 0;
    for (int guard = 0; guard < count + 2; ++guard) {
      int s = cw.Step(path.back(), b);
      if (s < 0) {
        if (retries < 2 && path.size() > 1) {
          ++retries;
          path.pop_back();
          continue;
        }
        break;
      }
      if (cw.Tag(s) == 1) break;
      if (cw.Tag(s) != kMark0) {
        cw.Tag(s) = kMark0;
        marked.push_back(s);
      }
      ++counts[k];
      if (firsts[k] < 0) firsts[k] = s;
      path.push_back(s);
      if (s == b) break;
    }
  }
  for (int i : marked) cw.Tag(i) = 0;
  int h = counts[1] < counts[0] ? firsts[1] : firsts[0];
  if (h < 0) {
    cw.Tag(a) = 1;
    return SweepStep::Nothing;
  }

  // 10. After the first step, the outline from H round to B may only pass short unswept
  // stretches on either side of the part already swept.
  if (!shape.firstStep) {
    int e = 1, d = 0;
    bool sawSwept = false, backed = false;
    std::vector<std::pair<int, int>> saved{{h, cw.Tag(h)}};
    cw.Tag(h) = kMarkStep;
    path.assign(1, h);
    for (int guard = 0; guard < count + 2; ++guard) {
      int s = cw.Step(path.back(), b);
      if (s < 0) {
        if (!backed && path.size() > 1) {
          backed = true;
          path.pop_back();
          continue;
        }
        break;
      }
      saved.push_back({s, cw.Tag(s)});
      if (cw.Tag(s) == 1) {
        sawSwept = true;
        cw.Tag(s) = kMark1;
      } else {
        (sawSwept ? d : e) += 1;
        cw.Tag(s) = kMarkStep;
      }
      path.push_back(s);
      if (s == b) break;
    }
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) cw.Tag(it->first) = it->second;
    bool accepted = (d > 0 || sawSwept) && e <= count / 8 && d <= count / 8;
    if (!accepted) {
      cw.Tag(a) = 0;
      return SweepStep::Nothing;
    }
  }

  // 11. The figure: across the cut from A to H, round the swept side to B, back to A. The
  // walk is bounded by the outline's length; a walk that cannot reach B closes at A.
  shape.firstStep = 0;
  cw.Tag(a) = kMarkStep;
  cw.Tag(h) = kMarkStep;
  piece.clear();
  piece.push_back({A.x, A.y});
  piece.push_back({shape.contour[size_t(h)].x, shape.contour[size_t(h)].y});
  path.assign(1, h);
  int failures = 0;
  for (int guard = 0; guard < count + 2; ++guard) {
    int s = cw.Step(path.back(), b);
    if (s < 0) {
      if (++failures == 1 && path.size() > 1) {
        path.pop_back();
        const StrokePoint& back = shape.contour[size_t(path.back())];
        piece.push_back({back.x, back.y});
        continue;
      }
      break;
    }
    const StrokePoint& q = shape.contour[size_t(s)];
    piece.push_back({q.x, q.y});
    cw.Tag(s) = kMarkStep;
    path.push_back(s);
    if (s == b) break;
  }
  // 12. Everything marked in this step is swept now.
  for (StrokePoint& c : shape.contour) {
    if (c.tag == kMarkStep) c.tag = 1;
  }
  return SweepStep::Figure;
}

StrokeFrames ComputeStrokeFrames(StrokeAnalyser& analyser, const Figure& outline, int side, int digit,
                                 const AnalysisLimits& limits) {
  StrokeFrames frames;
  StrokeShape shape;
  frames.analysis = analyser.BuildStrokeSkeleton(outline, side, side, digit, shape, limits);
  if (frames.analysis != AnalysisResult::Ok) return frames;
  BeginStrokeSweep(shape);
  Piece piece;
  // Every step advances the cursor along the walk or ends the stroke; the bound is a guard.
  for (int guard = 0; guard < 2 * kWalkCapacity + 2; ++guard) {
    if (limits.stop.stop_requested()) {
      frames.analysis = AnalysisResult::Stopped;
      frames.steps.clear();
      break;
    }
    piece.clear();
    SweepStep r = AdvanceStrokeSweep(shape, piece);
    if (r == SweepStep::Complete) break;
    if (r == SweepStep::Figure && shape.cursor == kCursorAtEnd) break;
    if (r == SweepStep::Figure) frames.steps.emplace_back(piece);
    else frames.steps.emplace_back(std::nullopt);
  }
  return frames;
}

void FillPiece(const Piece& piece, uint8_t* grid, int width, int height, uint8_t value, double dx, double dy) {
  // Through the pixel centres, so that the piece covers the pixels it runs along.
  std::vector<std::vector<PointF>> polys(1);
  for (const PiecePoint& p : piece) polys[0].push_back({p.x + 0.5 + dx, p.y + 0.5 + dy});
  FillPolygons(polys, grid, width, height, value);
}

}  // namespace strokes

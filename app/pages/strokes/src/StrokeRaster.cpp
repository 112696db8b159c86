/*
 * Fills polygons into a row-major byte grid, one byte per pixel, by scanlines with the even-odd
 * rule; FillFigure flattens and shifts a Figure before filling it.
 */
#include "strokes/StrokeRaster.h"

#include <algorithm>
#include <cmath>

namespace strokes {

// Samples each row at its centre, then sorts the crossings and fills them in pairs, so overlapping
// polygons cancel out. Horizontal and non-finite edges are dropped, and the half-open test on y
// counts a shared vertex only once.
void FillPolygons(const std::vector<std::vector<PointF>>& polygons, uint8_t* grid, int width, int height,
                  uint8_t value) {
  if (!grid || width <= 0 || height <= 0) return;
  struct Edge {
    double x0, y0, x1, y1;
  };
  std::vector<Edge> edges;
  double top = 1e300, bottom = -1e300;
  for (const auto& poly : polygons) {
    for (size_t i = 0; i < poly.size(); ++i) {
      const PointF& a = poly[i];
      const PointF& b = poly[(i + 1) % poly.size()];
      if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
      if (a.y == b.y) continue;
      edges.push_back({a.x, a.y, b.x, b.y});
      top = std::min({top, a.y, b.y});
      bottom = std::max({bottom, a.y, b.y});
    }
  }
  if (edges.empty()) return;
  // Rows outside the grid are skipped; a shape lying wholly above or below the grid leaves lastRow
  // below firstRow.
  int firstRow = int(std::clamp(std::floor(top), 0.0, double(height)));
  int lastRow = int(std::clamp(std::ceil(bottom), -1.0, double(height - 1)));
  std::vector<double> xs;
  for (int row = firstRow; row <= lastRow; ++row) {
    double yc = row + 0.5;
    xs.clear();
    for (const Edge& e : edges) {
      if ((e.y0 <= yc && yc < e.y1) || (e.y1 <= yc && yc < e.y0))
        xs.push_back(e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0));
    }
    std::sort(xs.begin(), xs.end());
    uint8_t* line = grid + size_t(row) * size_t(width);
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      // Sets a pixel when its centre lies inside: crossings 2.3 and 5.7 give pixels 2 to 5, whose
      // centres 2.5 to 5.5 fall between them.
      double from = std::ceil(xs[i] - 0.5), to = std::ceil(xs[i + 1] - 0.5);
      int a = int(std::clamp(from, 0.0, double(width)));
      int b = int(std::clamp(to, 0.0, double(width)));
      for (int x = a; x < b; ++x) line[x] = value;
    }
  }
}

void FillFigure(const Figure& figure, uint8_t* grid, int width, int height, uint8_t value, double dx, double dy) {
  auto polys = Flatten(figure);
  for (auto& poly : polys) {
    for (PointF& p : poly) p.x += dx, p.y += dy;
  }
  FillPolygons(polys, grid, width, height, value);
}

}  // namespace strokes

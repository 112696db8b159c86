// The one rasteriser of the stroke engine: fills closed outlines with the even-odd rule and
// without anti-aliasing into a grid of bytes (a pixel is inside when its centre is).
#pragma once

#include <cstdint>
#include <vector>

#include "strokes/StrokeOutline.h"

namespace strokes {

// Sets every pixel inside the polygons (each implicitly closed) to `value`.
void FillPolygons(const std::vector<std::vector<PointF>>& polygons, uint8_t* grid, int width, int height,
                  uint8_t value);

// The same for a figure, moved by (dx, dy) first.
void FillFigure(const Figure& figure, uint8_t* grid, int width, int height, uint8_t value, double dx = 0,
                double dy = 0);

}  // namespace strokes

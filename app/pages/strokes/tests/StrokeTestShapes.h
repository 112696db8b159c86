// Shapes shared by the stroke engine's tests.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "strokes/StrokeOutline.h"

namespace strokes::test {

// A closed polygon as a figure.
inline Figure Polygon(std::initializer_list<std::pair<double, double>> points) {
  Figure f;
  bool first = true;
  for (auto [x, y] : points) {
    f.push_back(PathCommand{first ? PathOp::Move : PathOp::Line, {{x, y}}});
    first = false;
  }
  f.push_back(PathCommand{PathOp::Close, {}});
  return f;
}

inline Figure Rect(double x, double y, double w, double h) {
  return Polygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

}  // namespace strokes::test

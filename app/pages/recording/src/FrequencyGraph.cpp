#include "recording/FrequencyGraph.h"

#include <algorithm>
#include <cmath>

namespace recording {

void FrequencyGraphModel::SetRange(int minimum, int maximum) {
  if (maximum <= minimum) return;
  minimum_ = minimum;
  maximum_ = maximum;
}

void FrequencyGraphModel::SetData(const double* spectrum) {
  if (!spectrum) return;
  std::copy(spectrum, spectrum + kValueCount, values_.begin());
  count_ = kValueCount;
}

GraphDrawing FrequencyGraphModel::Draw(int width, int height) const {
  GraphDrawing d;
  d.width = width;
  d.height = height;
  d.half = height / 2;
  // A value as large as the range rises half of the space above the line, less a border;
  // a field too low for that border draws the trace flat rather than upside down.
  const int rise = std::max(0, (d.half - 10) / 2);
  d.scale = double(rise) / double(maximum_ - minimum_);
  d.trace.push_back({0, d.half});
  const int count = std::max(count_, 1);
  const double step = double(width) / double(count);
  for (int j = 0; j < count - 1; j += 2) {
    double y = double(d.half) - (values_[size_t(j)] - minimum_) * d.scale;
    if (!(std::fabs(y) < 1e6)) y = y < 0 ? -1e6 : 1e6;  // no value draws off any screen
    d.trace.push_back({int(double(j) * step), int(std::trunc(y))});
  }
  return d;
}

}  // namespace recording

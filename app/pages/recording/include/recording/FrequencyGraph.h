// The live spectrum display without its window: the values it holds, their range, and
// what one paint draws (the black field with its white outline, the blue centre line and
// the trace). The wx control `CFrequencyGraph` only draws what `Draw` returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace recording {

struct GraphPoint {
  int x = 0;
  int y = 0;
  bool operator==(const GraphPoint&) const = default;
};

struct GraphColour {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const GraphColour&) const = default;
};

// One paint of a client area of width x height.
struct GraphDrawing {
  int width = 0;
  int height = 0;
  GraphColour field{0, 0, 0};        // filled over the whole area
  GraphColour outline{255, 255, 255};  // one pixel around it
  GraphColour pen{0, 0, 255};        // centre line and trace, one pixel wide
  int half = 0;                      // row of the centre line
  double scale = 0;                  // pixels per value above the range minimum
  std::vector<GraphPoint> trace;     // polyline; starts at (0, half)
};

class FrequencyGraphModel {
 public:
  static constexpr int kValueCount = 512;

  // The range is applied only when it is not empty (maximum above minimum); an empty
  // range would give no scale.
  void SetRange(int minimum, int maximum);
  int RangeMinimum() const { return minimum_; }
  int RangeMaximum() const { return maximum_; }

  // Keeps the first 512 values of a recorder's spectrum (1,024 values).
  void SetData(const double* spectrum);
  int ValueCount() const { return count_; }
  double Value(int i) const { return values_[size_t(i)]; }

  GraphDrawing Draw(int width, int height) const;

 private:
  int count_ = 0;
  std::array<double, kValueCount> values_{};
  int minimum_ = 0;
  int maximum_ = 10;
};

}  // namespace recording

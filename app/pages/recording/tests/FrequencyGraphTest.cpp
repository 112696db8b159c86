// What the frequency graph draws for synthetic spectra.
#include <gtest/gtest.h>

#include <vector>

#include "recording/FrequencyGraph.h"

namespace recording {
namespace {

TEST(FrequencyGraph, BeforeAnyDataOnlyTheFieldAndTheCentreLine) {
  FrequencyGraphModel g;
  GraphDrawing d = g.Draw(300, 101);
  EXPECT_EQ(d.half, 50);
  EXPECT_EQ(d.trace, (std::vector<GraphPoint>{{0, 50}}));
  EXPECT_EQ(d.field, (GraphColour{0, 0, 0}));
  EXPECT_EQ(d.outline, (GraphColour{255, 255, 255}));
  EXPECT_EQ(d.pen, (GraphColour{0, 0, 255}));
}

TEST(FrequencyGraph, TracePointsOfASyntheticSpectrum) {
  double spectrum[1024];
  for (int i = 0; i < 1024; ++i) spectrum[i] = i < 512 ? (i == 100 ? 256 : i % 4 == 0 ? 128 : 0) : 9999;
  FrequencyGraphModel g;
  g.SetRange(0, 256);
  g.SetData(spectrum);
  EXPECT_EQ(g.ValueCount(), 512);
  GraphDrawing d = g.Draw(512, 200);
  // half 100; a value of the range width rises (100 - 10) / 2 = 45 pixels.
  EXPECT_DOUBLE_EQ(d.scale, 45.0 / 256);
  ASSERT_EQ(d.trace.size(), 1u + 256);  // the start and every second value
  EXPECT_EQ(d.trace[0], (GraphPoint{0, 100}));
  EXPECT_EQ(d.trace[1], (GraphPoint{0, 77}));  // value 0 of 128: 22.5 pixels up, cut to whole
  EXPECT_EQ(d.trace[2], (GraphPoint{2, 100}));        // value 2 of 0: on the line
  EXPECT_EQ(d.trace[51], (GraphPoint{100, 55}));      // value 100 of 256: 45 pixels up
  EXPECT_EQ(d.trace.back(), (GraphPoint{510, 100}));  // the last value drawn is 510
  // The samples beyond the first 512 values are never drawn.
  for (const GraphPoint& p : d.trace) EXPECT_GE(p.y, 55);

  // Spread over a narrower field: x is the value's share of the width.
  d = g.Draw(256, 200);
  EXPECT_EQ(d.trace[51], (GraphPoint{50, 55}));
  EXPECT_EQ(d.trace.back(), (GraphPoint{255, 100}));
}

TEST(FrequencyGraph, SilenceLiesOnTheCentreLineAndTheRangeNeverEmpties) {
  const std::vector<double> silence(1024, 0.0);
  FrequencyGraphModel g;
  g.SetRange(0, 256);
  g.SetRange(5, 5);  // empty: ignored
  g.SetRange(9, 1);
  EXPECT_EQ(g.RangeMinimum(), 0);
  EXPECT_EQ(g.RangeMaximum(), 256);
  g.SetData(silence.data());
  for (const GraphPoint& p : g.Draw(400, 90).trace) EXPECT_EQ(p.y, 45);
  // A field too low for the border draws flat, never upside down or off the screen.
  std::vector<double> loud(1024, 1e300);
  g.SetData(loud.data());
  for (const GraphPoint& p : g.Draw(400, 12).trace) EXPECT_EQ(p.y, 6);
}

}  // namespace
}  // namespace recording

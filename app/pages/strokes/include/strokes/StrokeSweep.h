// One step of a stroke being written: the sweep cursor moves up to three points along the
// centre-line walk, the stroke is cut across at right angles to that movement, and the
// part of the stroke from its start up to the cut becomes one closed figure.
//
// Then the frames of a whole stroke, as the animation shows them: one sweep step every
// 50 ms, each step's figure (or nothing) painted over the last, and the stroke filled whole
// at the end.
#pragma once

#include <optional>
#include <vector>

#include "strokes/StrokeAnalysis.h"

namespace strokes {

struct PiecePoint {
  int x = 0;
  int y = 0;
  bool operator==(const PiecePoint&) const = default;
};
// A closed figure of line segments through pixel positions.
using Piece = std::vector<PiecePoint>;

// The cut line in flipped rows (Y = maximum y - y, growing upwards).
struct CutLine {
  enum Kind { Vertical, Horizontal, Slanted } kind = Vertical;
  float x0 = 0;         // Vertical: X = x0
  float y0 = 0;         // Horizontal: Y = y0
  float slope = 0;      // Slanted: Y = slope * X + intercept
  float intercept = 0;
};
CutLine ComputeCutLine(int xp, int yp, int xc, int yc, int maxY);
// Distance of the pixel (x, y) to the cut line.
float CutDistance(const CutLine& line, int x, int y, int maxY);

enum class SweepStep {
  Complete,  // the cursor was already at the end point: the stroke is complete
  Figure,    // a new, larger piece of the stroke
  Nothing,   // no figure this time; the cursor may have advanced all the same
};

// Before the first step: tags the walk's start point 1, every other walk point 0.
void BeginStrokeSweep(StrokeShape& shape);
// One step; `piece` receives the figure when the step gives one. Needs the shape's contour
// index (BuildStrokeSkeleton or IndexContour makes it).
SweepStep AdvanceStrokeSweep(StrokeShape& shape, Piece& piece);

constexpr int kSweepStepMs = 50;
constexpr int kStrokePauseMs = 1000;

// The frames of one stroke: the analysis outcome and one entry per sweep step before the
// stroke is complete (a figure, or nothing for a step that gave none). After the last
// step the stroke is filled whole; a stroke whose analysis failed has no steps.
struct StrokeFrames {
  AnalysisResult analysis = AnalysisResult::BadInput;
  std::vector<std::optional<Piece>> steps;
};

// Analysis and every sweep step of one stroke outline for a square control of `side`.
StrokeFrames ComputeStrokeFrames(StrokeAnalyser& analyser, const Figure& outline, int side, int digit,
                                 const AnalysisLimits& limits = {});

// Fills a piece (pixel positions, moved by dx, dy) into a grid.
void FillPiece(const Piece& piece, uint8_t* grid, int width, int height, uint8_t value, double dx = 0, double dy = 0);

}  // namespace strokes

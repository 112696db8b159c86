/*
 * Draws the message box icons in memory. MakeMessageIcon clears a square image to full
 * transparency, then hands Paint a body shape and a mark shape. Each shape is a test of whether a
 * point lies inside it, on a 32-unit design grid. Paint supersamples every pixel: the alpha gives
 * the share of the pixel that the body covers, and the colour blends from the body colour toward
 * the mark colour by the share of covered samples that also fall inside the mark.
 */
#include "shellui/MessageIcons.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

struct Rgb {
  unsigned char r, g, b;
};

// Paints a shape given as "is this point inside" with 4 × 4 samples a pixel, so that the
// edges come out smooth; a point inside `mark` takes the mark colour.
void Paint(wxImage& image, const std::function<bool(double, double)>& shape, Rgb fill,
           const std::function<bool(double, double)>& mark, Rgb markColour) {
  // Only the width is read, so the image is taken as square; each pixel maps onto the 32 × 32
  // design grid, e.g. at size 16 one pixel spans two grid units.
  const int size = image.GetWidth();
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int inShape = 0, inMark = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          // Sample centres sit at 1/8, 3/8, 5/8 and 7/8 of the pixel, scaled to the grid: at size
          // 32 the first sample of pixel (0, 0) is (0.125, 0.125).
          const double px = (x + (sx + 0.5) / 4) * 32.0 / size, py = (y + (sy + 0.5) / 4) * 32.0 / size;
          if (shape(px, py)) {
            ++inShape;
            if (mark(px, py)) ++inMark;
          }
        }
      if (!inShape) continue;
      const double m = inShape ? double(inMark) / inShape : 0;
      auto mix = [&](unsigned char a, unsigned char b) { return static_cast<unsigned char>(std::lround(a * (1 - m) + b * m)); };
      image.SetRGB(x, y, mix(fill.r, markColour.r), mix(fill.g, markColour.g), mix(fill.b, markColour.b));
      // Coverage becomes alpha by integer division: 16 of 16 samples gives 255, 8 gives 127, 1
      // gives 15.
      image.SetAlpha(x, y, static_cast<unsigned char>(inShape * 255 / 16));
    }
  }
}

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  // t is the point's projection onto the segment, clamped so that a point beyond either end is
  // measured to that end.
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

}  // namespace

wxImage MakeMessageIcon(MessageKind kind, int size) {
  wxImage image(size, size);
  image.InitAlpha();
  // Pixels that Paint skips because no sample falls inside the body keep this zero alpha.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) image.SetAlpha(x, y, 0);
  // A disc of radius 15 centred on the grid's middle, leaving one unit of margin on each side.
  auto circle = [](double x, double y) { return std::hypot(x - 16, y - 16) <= 15; };
  const Rgb white{255, 255, 255};
  switch (kind) {
    case MessageKind::Error:
      Paint(image, circle, {204, 30, 30},
            [](double x, double y) {
              // Two strokes 2.2 units either side of the diagonals (10,10)–(22,22) and
              // (22,10)–(10,22) form a white cross.
              return DistanceToSegment(x, y, 10, 10, 22, 22) <= 2.2 || DistanceToSegment(x, y, 22, 10, 10, 22) <= 2.2;
            },
            white);
      break;
    case MessageKind::Information:
      Paint(image, circle, {30, 90, 200},
            [](double x, double y) {
              // A dot of radius 2.4 above a bar 4 units wide, running from y 13 to y 25.
              return std::hypot(x - 16, y - 9) <= 2.4 || (std::fabs(x - 16) <= 2.0 && y >= 13 && y <= 25);
            },
            white);
      break;
    case MessageKind::Warning:
      Paint(image,
            [](double x, double y) {
              // A triangle with its point at the top.
              return y >= 2 && y <= 30 && std::fabs(x - 16) <= (y - 2) * 15.0 / 28.0;
            },
            {245, 180, 0},
            [](double x, double y) {
              // A bar 3.6 units wide from y 11 to y 22 above a dot of radius 2 at y 26, in dark
              // grey on the yellow.
              return (std::fabs(x - 16) <= 1.8 && y >= 11 && y <= 22) || std::hypot(x - 16, y - 26) <= 2.0;
            },
            {40, 40, 40});
      break;
  }
  return image;
}

// morlune-strokes: writes the stroke animation of one character as PNG frames, through
// the same engine as the stroke control.
//
//   morlune-strokes CHAR --size N --frames DIR [--home DIR]
//
// N is the control's side in pixels; the program folder (--home, else MORLUNE_HOME, else
// the executable's folder) gives the stroke outlines (data/strokeoutlines.dat) and the
// direction digits (the stroke file, through Lexmora). Frames are named
// <stroke>-<frame>.png, both numbered from 1 with three digits: white ink on black, the
// strokes written so far, then each figure of the stroke's sweep, the last frame of a
// stroke being that stroke filled whole. A character without stroke data is drawn from a
// font's contours, which the output says. The last line is "strokes: <count>".
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "Lexmora.h"
#include "platform/ProgramFolder.h"
#include "platform/TextCodec.h"
#include "strokes/StrokeAnimator.h"
#include "strokes/StrokeGlyphs.h"
#include "strokes/StrokeRaster.h"
#include "strokes/StrokeSweep.h"
#include "strokeview/StrokeRecord.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxSide = 4096;

int Usage() {
  std::cerr << "usage: morlune-strokes CHAR --size N --frames DIR [--home DIR]\n";
  return 2;
}

bool WritePng(const fs::path& path, const std::vector<uint8_t>& pixels, int side) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(side);
  image.height = png_uint_32(side);
  image.format = PNG_FORMAT_GRAY;
  return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), side, nullptr) != 0;
}

// The direction digits of the character's stroke record; empty without one.
std::string Directions(const fs::path& home, const std::wstring& character) {
  CZYDicFileManage store;
  std::wstring folder = platform::Utf8ToWideOrEmpty(home.string());
  if (store.SetCurrentPath(folder.c_str()) != 1) return {};
  return strokeview::StrokeDirections(store, character[0]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string text = argv[1];
  int side = 0;
  fs::path frames, home;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    if (arg == "--size") {
      char* end = nullptr;
      long v = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || v < 1 || v > kMaxSide) {
        std::cerr << "morlune-strokes: the size must be a number from 1 to " << kMaxSide << "\n";
        return 2;
      }
      side = int(v);
    } else if (arg == "--frames") {
      frames = argv[++i];
    } else if (arg == "--home") {
      home = argv[++i];
    } else {
      return Usage();
    }
  }
  if (side == 0 || frames.empty()) return Usage();
  std::wstring character;
  if (!platform::DecodeUtf8(text, character) || character.size() != 1) {
    std::cerr << "morlune-strokes: give exactly one character\n";
    return 2;
  }
  if (home.empty()) home = platform::ProgramFolder();

  strokes::StrokeGlyphs glyphs;
  std::string error;
  fs::path dataPath = strokes::StrokeOutlinePath(home);
  if (!glyphs.OpenData(dataPath, &error))
    std::cerr << "morlune-strokes: no stroke outlines (" << dataPath.string() << ": " << error << ")\n";
  const int em = strokes::GlyphEmSize(side);
  strokes::CharacterStrokes chosen;
  if (!glyphs.Get(char32_t(character[0]), em, chosen)) {
    std::cerr << "morlune-strokes: neither the stroke data nor an installed font has " << text << "\n";
    return 1;
  }
  if (chosen.fromFont)
    std::cout << "no stroke data for " << text << ": drawn from the contours of the font \"" << chosen.fontName
              << "\" (contours, not strokes)\n";
  if (chosen.figures.size() > size_t(strokes::kMaxStrokeFigures)) chosen.figures.resize(strokes::kMaxStrokeFigures);
  const std::string directions = Directions(home, character);

  std::error_code ec;
  fs::create_directories(frames, ec);
  if (ec) {
    std::cerr << "morlune-strokes: cannot create " << frames.string() << ": " << ec.message() << "\n";
    return 1;
  }
  int dx = 0, dy = 0;
  strokes::GlyphOffset(strokes::OutlineBounds(chosen.figures), side, side, dx, dy);

  strokes::StrokeAnalyser analyser;
  std::vector<uint8_t> done(size_t(side) * size_t(side), 0);  // the strokes written so far
  for (size_t s = 0; s < chosen.figures.size(); ++s) {
    const strokes::Figure& figure = chosen.figures[s];
    const int digit = strokes::DirectionDigit(directions, int(s));
    strokes::StrokeFrames result = strokes::ComputeStrokeFrames(analyser, figure, side, digit);
    std::vector<uint8_t> canvas = done;
    int frame = 0;
    auto write = [&]() {
      char name[32];
      std::snprintf(name, sizeof name, "%03d-%03d.png", int(s + 1), ++frame);
      if (!WritePng(frames / name, canvas, side)) {
        std::cerr << "morlune-strokes: cannot write " << (frames / name).string() << "\n";
        return false;
      }
      return true;
    };
    for (const auto& step : result.steps) {
      if (!step) continue;
      strokes::FillPiece(*step, canvas.data(), side, side, 255, dx, dy);
      if (!write()) return 1;
    }
    const int pieces = frame;
    strokes::FillFigure(figure, canvas.data(), side, side, 255, dx, dy);
    if (!write()) return 1;
    done = canvas;
    std::cout << "stroke " << s + 1 << ": direction " << digit << ", " << frame << " frames";
    if (result.analysis == strokes::AnalysisResult::OutOfBudget) std::cout << " (analysis over budget: filled whole)";
    else if (pieces == 0) std::cout << " (no sweep figure: filled whole)";
    std::cout << "\n";
  }
  std::cout << "strokes: " << chosen.figures.size() << "\n";
  return 0;
}

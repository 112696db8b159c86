// The stroke engine on untrusted input: the first byte chooses between the compact
// stroke-outline file (every record read back) and the stroke data's JSON, whose strokes
// then go through the analysis and the sweep on a small control.
#include <cstdint>
#include <string_view>
#include <vector>

#include "strokes/StrokeOutline.h"
#include "strokes/StrokeSweep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::vector<strokes::Figure> figures;
  if (mode % 2 == 0) {
    strokes::StrokeOutlineFile file;
    if (!file.Load(std::vector<uint8_t>(data + 1, data + size))) return 0;
    for (size_t i = 0; i < file.CharacterCount() && i < 64; ++i) file.Find(file.CharacterAt(i), figures);
  } else {
    std::string_view json(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!strokes::ParseStrokeJson(json, figures)) return 0;
  }
  strokes::StrokeAnalyser analyser;
  for (const strokes::Figure& f : strokes::ScaleToEm(figures, 40)) {
    strokes::ComputeStrokeFrames(analyser, f, 60, 1);
  }
  return 0;
}

// The stroke reader on arbitrary bytes, as given and padded to a whole table.
#include <cstdint>

#include "Formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<_Character_Stroke_Info> strokes;
  std::wstring error;
  lexmora::ParseStrokeFile(std::span<const uint8_t>(data, size), strokes, error);
  std::vector<uint8_t> whole(data, data + size);
  whole.resize(std::max<size_t>(size, 180 + size_t(kGb2312Positions) * 58), 0);
  if (lexmora::ParseStrokeFile(whole, strokes, error)) {
    for (const auto& s : strokes)
      if (s.directions[sizeof s.directions - 1] != 0) __builtin_trap();
  }
  return 0;
}

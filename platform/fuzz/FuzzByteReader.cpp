// Reads a little record format driven by the input itself: counts, fixed texts and
// UTF-16 runs, the way the data-file readers use the byte reader.
#include <cstdint>
#include <string>

#include "platform/ByteIO.h"
#include "platform/TextCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::ByteReader r(data, size);
  uint32_t count = 0;
  if (!r.ReadCount(count, 6)) return 0;
  for (uint32_t i = 0; i < count && !r.Failed(); ++i) {
    uint16_t len = 0;
    std::u16string u;
    std::string s;
    if (!r.ReadU16(len)) break;
    if (!r.ReadUtf16Le(len, u)) break;
    platform::Utf16ToWide(u);
    if (!r.ReadFixedText(4, s)) break;
    std::wstring w;
    platform::DecodeGbk(s, w);
    platform::GbkToWideLossy(s);
  }
  return 0;
}

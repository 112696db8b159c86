// Feeds bytes from memory to one decoder (chosen at build time): open, decode, seek,
// decode again. Whatever the bytes, the decoder must neither crash nor run away.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const extension =
      std::strcmp(TONVALE_FUZZ_FORMAT, "wav") == 0 ? "WAV" : std::strcmp(TONVALE_FUZZ_FORMAT, "mpeg") == 0 ? "MP3" : "OGG";
  tonvale::SoundSource source;
  source.memory = true;
  source.bytes = std::span<const uint8_t>(data, size);
  auto decoder = tonvale::OpenDecoder(extension, source);
  if (!decoder) return 0;
  tonvale::SoundFormatInfo info = decoder->Info();
  if (info.sampleRate <= 0 || info.FrameBytes() == 0) __builtin_trap();
  std::vector<uint8_t> block(32768);
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 64; ++i) {
      size_t written = 0;
      bool more = decoder->Decode(block.data(), block.size(), written);
      if (written > block.size() || written % info.FrameBytes() != 0) __builtin_trap();
      if (!more) break;
    }
    decoder->Seek(1, 3);
    decoder->Info();
  }
  return 0;
}

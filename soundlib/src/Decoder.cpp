// Choosing a decoder by extension, and the ID3 tag that may precede WAV and MPEG data.
#include "Decoder.h"

#include "platform/TextCodec.h"

namespace tonvale {

std::string_view ExtensionOf(std::string_view path) {
  size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
}

std::unique_ptr<Decoder> OpenDecoder(std::string_view extension, const SoundSource& source) {
  using platform::EqualsNoCaseAscii;
  std::unique_ptr<Decoder> decoder;
  if (EqualsNoCaseAscii(extension, "WAV")) {
    decoder = CreateWavDecoder();
  } else if (EqualsNoCaseAscii(extension, "MP3") || EqualsNoCaseAscii(extension, "MP2") ||
             EqualsNoCaseAscii(extension, "MP1")) {
    decoder = CreateMpegDecoder();
  } else if (EqualsNoCaseAscii(extension, "OGG")) {
    decoder = CreateOggDecoder();
  } else {
    return nullptr;
  }
  std::unique_ptr<InputStream> input = OpenInputStream(source);
  if (!input || !decoder->Open(std::move(input))) return nullptr;
  return decoder;
}

bool SkipId3Tag(InputStream& input, std::vector<uint8_t>& head, uint64_t& tagLength) {
  tagLength = 0;
  head.assign(10, 0);
  size_t got = 0;
  ReadFully(input, head.data(), head.size(), &got);
  head.resize(got);
  bool tag = got == 10 && head[0] == 'I' && head[1] == 'D' && head[2] == '3' && !(head[6] & 0x80) &&
             !(head[7] & 0x80) && !(head[8] & 0x80) && !(head[9] & 0x80);
  if (!tag) {
    if (input.Seekable() && input.Seek(0, SeekOrigin::Begin)) head.clear();
    return true;
  }
  uint64_t size = (uint64_t(head[6]) << 21) | (uint64_t(head[7]) << 14) | (uint64_t(head[8]) << 7) | head[9];
  head.clear();
  tagLength = 10 + size;
  return SkipForward(input, size);
}

}  // namespace tonvale

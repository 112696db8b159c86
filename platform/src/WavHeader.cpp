/*
 * Builds the header of a PCM WAV file, or a whole mono 16-bit image, using ByteWriter.
 */
#include "platform/WavHeader.h"

#include "platform/ByteIO.h"

namespace platform {

std::vector<uint8_t> WavHeader(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample, uint32_t dataBytes,
                               bool extensionSize) {
  const uint32_t formatBytes = extensionSize ? 18 : 16;
  // For example, 2 channels of 16 bits give a 4-byte frame, and 44100 Hz then gives a byte rate of
  // 176400.
  const uint16_t frameBytes = uint16_t(channels * bitsPerSample / 8);
  ByteWriter w;
  w.WriteBytes("RIFF", 4);
  // The RIFF size counts everything after itself: "WAVE" (4), the fmt header (8), the format body
  // and the data header (8), giving 20 + formatBytes + dataBytes.
  w.WriteU32(20 + formatBytes + dataBytes);
  w.WriteBytes("WAVEfmt ", 8);
  w.WriteU32(formatBytes);
  w.WriteU16(1);  // PCM
  w.WriteU16(channels);
  w.WriteU32(sampleRate);
  w.WriteU32(sampleRate * frameBytes);
  w.WriteU16(frameBytes);
  w.WriteU16(bitsPerSample);
  if (extensionSize) w.WriteU16(0);
  w.WriteBytes("data", 4);
  w.WriteU32(dataBytes);
  return w.Take();
}

std::vector<uint8_t> MonoWav16Image(const std::vector<int16_t>& samples, uint32_t sampleRate) {
  ByteWriter w;
  w.Bytes() = WavHeader(1, sampleRate, 16, uint32_t(samples.size() * 2));
  w.Bytes().reserve(w.Size() + samples.size() * 2);
  for (const int16_t s : samples) w.WriteI16(s);
  return w.Take();
}

// Patches the two sizes once the final length is known. `headerBytes` must end just after the data
// chunk's size field, and `image` must hold at least that many bytes; a 44-byte header with 1044
// bytes in all gets 1036 at offset 4 and 1000 at offset 40.
void WriteWavSizes(uint8_t* image, size_t length, size_t headerBytes) {
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put(4, uint32_t(length - 8));
  put(headerBytes - 4, uint32_t(length - headerBytes));
}

}  // namespace platform

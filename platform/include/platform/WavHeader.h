// The head of a PCM WAV file, as the sound library's file output, its recorder, the voice
// and the developer tools write it: the "RIFF" chunk's head, the "fmt " chunk and the head
// of the "data" chunk, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// The head for `dataBytes` bytes of samples: 44 bytes; 46 with `extensionSize`, whose
// format chunk of 18 bytes ends with an extension size of 0 (the recorder's images).
std::vector<uint8_t> WavHeader(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample, uint32_t dataBytes,
                               bool extensionSize = false);

// A whole WAV image of 16-bit mono `samples` (at most 0x7FFFFFEE of them, so the sizes fit).
std::vector<uint8_t> MonoWav16Image(const std::vector<int16_t>& samples, uint32_t sampleRate);

// Writes the RIFF size and the data size into a WAV image of `length` bytes whose head is
// `headerBytes` long and ends with the data size (`length` at least `headerBytes`).
void WriteWavSizes(uint8_t* image, size_t length, size_t headerBytes);

}  // namespace platform

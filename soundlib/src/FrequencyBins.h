// The recorder's spectrum of one captured block of 16-bit stereo samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tonvale {

constexpr size_t kSpectrumSize = 1024;

// out[0..511]: magnitude of the frequencies k × rate ÷ 1024 of the left channel of the
// block's first 1024 frames (Hann window, missing frames as silence), on a logarithmic
// scale clamped to 0 (90 dB below full scale, or silence) to 255 (full scale);
// out[512..1023]: the left samples 512 to 1023 themselves.
void ComputeSpectrum(const uint8_t* block, size_t bytes, double out[kSpectrumSize]);

}  // namespace tonvale

#include "FrequencyBins.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace tonvale {
namespace {

constexpr double kFloorDb = 90.0;

// In-place radix-2 decimation-in-time FFT: input in bit-reversed order, twiddle factors by
// the sine and cosine recurrence.
void Fft(std::vector<std::complex<double>>& x) {
  const size_t n = x.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * M_PI / double(len);
    const double sinHalf = std::sin(angle / 2);
    const std::complex<double> step(-2.0 * sinHalf * sinHalf, std::sin(angle));
    std::complex<double> w(1.0, 0.0);
    for (size_t k = 0; k < len / 2; ++k) {
      for (size_t i = k; i < n; i += len) {
        std::complex<double> t = w * x[i + len / 2];
        x[i + len / 2] = x[i] - t;
        x[i] += t;
      }
      w += w * step;
    }
  }
}

}  // namespace

void ComputeSpectrum(const uint8_t* block, size_t bytes, double out[kSpectrumSize]) {
  const size_t frames = std::min(bytes / 4, kSpectrumSize);
  std::vector<double> left(kSpectrumSize, 0.0);
  for (size_t i = 0; i < frames; ++i) left[i] = int16_t(uint16_t(block[4 * i] | block[4 * i + 1] << 8));

  std::vector<std::complex<double>> x(kSpectrumSize);
  for (size_t i = 0; i < kSpectrumSize; ++i) {
    double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(kSpectrumSize));
    x[i] = left[i] * hann;
  }
  Fft(x);
  // A full-scale sine on a bin gives 32768 × 1024 ÷ 4 through the window: 0 dB.
  const double fullScale = 32768.0 * kSpectrumSize / 4.0;
  for (size_t k = 0; k < kSpectrumSize / 2; ++k) {
    double magnitude = std::abs(x[k]) / fullScale;
    double value = 0;
    if (magnitude > 0) value = 255.0 * (1.0 + 20.0 * std::log10(magnitude) / kFloorDb);
    out[k] = std::clamp(std::floor(value), 0.0, 255.0);
  }
  for (size_t k = kSpectrumSize / 2; k < kSpectrumSize; ++k) out[k] = left[k];
}

}  // namespace tonvale

// Choosing the backend, and the process volume applied as samples go to a device.
#include "AudioBackend.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "FakeBackend.h"

namespace tonvale {
namespace {

// The process volume, full at start, read with relaxed order on each device write.
std::atomic<int> g_volume{100};

}  // namespace

std::shared_ptr<AudioBackend> CreateBackend(std::string_view backendName, std::string& error) {
  auto rest = [&](std::string_view prefix) { return backendName.substr(prefix.size()); };
  // An unset or empty TONVALE_AUDIO, or plain "alsa", means ALSA's "default" device. "alsa:" or
  // "file:" with nothing after them fall through to the error.
  if (backendName.empty() || backendName == "alsa") return CreateAlsaBackend("default");
  if (backendName.starts_with("alsa:") && backendName.size() > 5) return CreateAlsaBackend(std::string(rest("alsa:")));
  if (backendName == "null") return CreateNullBackend();
  if (backendName.starts_with("file:") && backendName.size() > 5) return CreateFileBackend(std::filesystem::path(std::string(rest("file:"))));
  if (backendName == "fake") return FakeBackend::Shared();
  error = "TONVALE_AUDIO: unknown backend \"" + std::string(backendName) +
          "\" (use alsa[:DEVICE], null, file:DIR or fake)";
  return nullptr;
}

std::shared_ptr<AudioBackend> BackendFromEnvironment(std::string& error) {
  const char* backendName = std::getenv("TONVALE_AUDIO");
  return CreateBackend(backendName ? std::string_view(backendName) : std::string_view(), error);
}

int ProcessVolume() { return g_volume.load(std::memory_order_relaxed); }

void SetProcessVolume(int volume) { g_volume.store(std::clamp(volume, 0, 100), std::memory_order_relaxed); }

uint32_t VolumeLevel(int volume) {
  // Example: volume 50 gives 32,800; volume 100 gives 65,600, above 65,520, hence 65,535, which
  // ApplyVolume leaves unscaled.
  uint32_t level = uint32_t(std::clamp(volume, 0, 100)) * 656;
  return level > 65520 ? 65535 : level;
}

void ApplyVolume(std::span<uint8_t> samples, uint16_t bitsPerSample, int volume) {
  const int32_t level = int32_t(VolumeLevel(volume));
  if (level == 65535) return;
  if (bitsPerSample == 8) {
    // Scaled about the centre: 255 at level 32,800 gives 127 × 32,800 ÷ 65,535 = 63, plus 128, so
    // 191.
    for (uint8_t& s : samples) s = uint8_t((int32_t(s) - 128) * level / 65535 + 128);
    return;
  }
  // Samples are read and written little-endian, and division truncates toward zero; an odd last
  // byte is left as it is.
  for (size_t i = 0; i + 1 < samples.size(); i += 2) {
    int32_t v = int16_t(uint16_t(samples[i] | samples[i + 1] << 8));
    v = v * level / 65535;
    samples[i] = uint8_t(uint16_t(v) & 0xFF);
    samples[i + 1] = uint8_t(uint16_t(v) >> 8);
  }
}

}  // namespace tonvale

// "null": sound goes nowhere and the microphone hears silence, both at the pace of a real
// device.
#include <cstring>

#include "ClockedDevice.h"

namespace tonvale {
namespace {

class SilentCapture final : public ClockedCapture {
 public:
  using ClockedCapture::ClockedCapture;

 protected:
  void Produce(uint8_t* out, size_t frames) override { std::memset(out, 0, frames * Format().FrameBytes()); }
};

class NullBackend final : public AudioBackend {
 public:
  std::unique_ptr<PlaybackDevice> OpenPlayback(const PcmFormat& format, std::function<void()>, std::string&) override {
    return std::make_unique<ClockedPlayback>(format);
  }
  std::unique_ptr<CaptureDevice> OpenCapture(const PcmFormat& format, std::string&) override {
    return std::make_unique<SilentCapture>(format);
  }
};

}  // namespace

std::shared_ptr<AudioBackend> CreateNullBackend() { return std::make_shared<NullBackend>(); }

}  // namespace tonvale

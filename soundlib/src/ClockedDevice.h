// Devices without a sound card behind them ("null" and "file"): a clock stands in for the
// card's, so that sound takes as long to play or to record as it would on a real device.
#pragma once

#include <atomic>
#include <chrono>
#include <vector>

#include "AudioBackend.h"

namespace tonvale {

// Frames that have come due at a fixed rate since the clock was last restarted.
class FrameClock {
 public:
  explicit FrameClock(uint32_t rate) : rate_(rate ? rate : 1) {}
  void Restart(uint64_t atFrame);
  uint64_t Due() const;
  // Time until `frame` is due (zero when it already is).
  std::chrono::nanoseconds Until(uint64_t frame) const;

 private:
  uint32_t rate_;
  uint64_t startFrame_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class ClockedPlayback : public PlaybackDevice {
 public:
  explicit ClockedPlayback(const PcmFormat& format) : format_(format), clock_(format.sampleRate) {}

  bool Queue(std::span<const uint8_t> frames) override;
  void SetPaused(bool paused) override;
  void Flush() override;
  uint64_t Service() override;
  std::chrono::milliseconds Interval() override;

 protected:
  // The frames that have just been "heard", in order.
  virtual void Heard(std::span<uint8_t> frames) { (void)frames; }
  const PcmFormat& Format() const { return format_; }

 private:
  void Advance();
  uint64_t Pending() const { return (pending_.size() - offset_) / format_.FrameBytes(); }

  PcmFormat format_;
  FrameClock clock_;
  std::vector<uint8_t> pending_;
  size_t offset_ = 0;
  uint64_t played_ = 0;
  bool paused_ = false;
};

class ClockedCapture : public CaptureDevice {
 public:
  explicit ClockedCapture(const PcmFormat& format) : format_(format), clock_(format.sampleRate) {}

  bool Start() override;
  bool Stop() override;
  size_t Read(uint8_t* buffer, size_t capacity, std::chrono::milliseconds timeout) override;
  uint64_t Position() override { return delivered_.load(); }

 protected:
  // Fills `frames` frames of captured sound.
  virtual void Produce(uint8_t* out, size_t frames) = 0;
  const PcmFormat& Format() const { return format_; }

 private:
  PcmFormat format_;
  FrameClock clock_;
  std::atomic<uint64_t> delivered_{0};
  uint64_t stoppedAt_ = 0;
  bool running_ = false;
};

}  // namespace tonvale

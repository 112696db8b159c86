/*
 * Simulates output and capture devices that keep time with a steady clock instead of hardware.
 * FrameClock turns the time since its last Restart into a frame count at its rate, and a frame
 * number back into a wait. ClockedPlayback hands pending frames to Heard as the clock makes them
 * due. ClockedCapture lets Read take as many frames from Produce as the clock has made due. Every
 * playback call runs Advance first, so the heard count is current before the call changes any
 * state.
 */
#include "ClockedDevice.h"

#include <algorithm>
#include <thread>

namespace tonvale {

using std::chrono::steady_clock;

void FrameClock::Restart(uint64_t atFrame) {
  startFrame_ = atFrame;
  start_ = steady_clock::now();
}

uint64_t FrameClock::Due() const {
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(steady_clock::now() - start_).count();
  // Example: 250,000 µs at 44,100 frames a second gives 11,025 frames past startFrame_.
  return startFrame_ + uint64_t(elapsed) * rate_ / 1000000;
}

std::chrono::nanoseconds FrameClock::Until(uint64_t frame) const {
  if (frame <= startFrame_) return std::chrono::nanoseconds(0);
  auto at = start_ + std::chrono::nanoseconds((frame - startFrame_) * 1000000000ull / rate_);
  auto now = steady_clock::now();
  return at > now ? at - now : std::chrono::nanoseconds(0);
}

bool ClockedPlayback::Queue(std::span<const uint8_t> frames) {
  Advance();
  if (offset_ > 0 && offset_ * 2 > pending_.size()) {
    pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(offset_));
    offset_ = 0;
  }
  pending_.insert(pending_.end(), frames.begin(), frames.end());
  return true;
}

void ClockedPlayback::SetPaused(bool paused) {
  Advance();
  paused_ = paused;
  // Restarting at played_ keeps time spent paused from counting as played.
  clock_.Restart(played_);
}

void ClockedPlayback::Flush() {
  Advance();
  pending_.clear();
  offset_ = 0;
}

uint64_t ClockedPlayback::Service() {
  Advance();
  return played_;
}

std::chrono::milliseconds ClockedPlayback::Interval() {
  if (paused_ || Pending() == 0) return std::chrono::milliseconds(1000);
  // Waits until everything pending is due, but never less than 1 ms nor more than 50 ms.
  auto until = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Until(played_ + Pending()));
  return std::clamp(until, std::chrono::milliseconds(1), std::chrono::milliseconds(50));
}

// The clock runs only while something waits to be played and the device is not paused,
// so that an idle spell does not count as sound heard.
void ClockedPlayback::Advance() {
  if (paused_ || Pending() == 0) {
    clock_.Restart(played_);
    return;
  }
  // The heard count never passes the frames actually pending.
  uint64_t target = std::min(clock_.Due(), played_ + Pending());
  if (target <= played_) return;
  size_t bytes = size_t(target - played_) * format_.FrameBytes();
  // Heard gets the frames' bytes before offset_ moves past them.
  Heard(std::span<uint8_t>(pending_.data() + offset_, bytes));
  offset_ += bytes;
  played_ = target;
}

bool ClockedCapture::Start() {
  // Numbering continues from where Stop froze it, so time spent stopped produces no frames.
  clock_.Restart(stoppedAt_);
  running_ = true;
  return true;
}

bool ClockedCapture::Stop() {
  if (running_) stoppedAt_ = clock_.Due();
  running_ = false;
  return true;
}

size_t ClockedCapture::Read(uint8_t* buffer, size_t capacity, std::chrono::milliseconds timeout) {
  const size_t frameBytes = format_.FrameBytes();
  const uint64_t want = capacity / frameBytes;
  if (want == 0) return 0;
  auto deadline = steady_clock::now() + timeout;
  for (;;) {
    uint64_t delivered = delivered_.load();
    // Once stopped, due is frozen at stoppedAt_, so what remains drains and then Read returns 0.
    uint64_t due = running_ ? clock_.Due() : stoppedAt_;
    uint64_t ready = due > delivered ? due - delivered : 0;
    if (ready >= want || (!running_ && ready > 0)) {
      size_t frames = size_t(std::min(ready, want));
      Produce(buffer, frames);
      delivered_.store(delivered + frames);
      return frames * frameBytes;
    }
    if (!running_) return 0;
    auto now = steady_clock::now();
    if (now >= deadline) return 0;
    // Sleeps until the wanted frames are due or the deadline comes, whichever is first, and at
    // least 1 ms.
    auto wait = std::min<steady_clock::duration>(deadline - now, clock_.Until(delivered + want));
    std::this_thread::sleep_for(std::max<steady_clock::duration>(wait, std::chrono::milliseconds(1)));
  }
}

}  // namespace tonvale

// A backend that tests drive: queued blocks are played only when the test says so, and
// the microphone hears what the test pushes. TONVALE_AUDIO=fake selects the shared one.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "AudioBackend.h"

namespace tonvale {

class FakeBackend final : public AudioBackend, public std::enable_shared_from_this<FakeBackend> {
 public:
  static std::shared_ptr<FakeBackend> Shared();

  std::unique_ptr<PlaybackDevice> OpenPlayback(const PcmFormat& format, std::function<void()> wake,
                                               std::string& error) override;
  std::unique_ptr<CaptureDevice> OpenCapture(const PcmFormat& format, std::string& error) override;

  // --- test side ---
  // Opens fail (as a missing card would) while set.
  void SetFailOpens(bool fail);
  // Output devices opened so far, and the format of the last one.
  int PlaybackOpens() const;
  PcmFormat LastFormat() const;
  bool PlaybackOpen() const;
  bool Paused() const;
  // Blocks queued at the open output and not yet played.
  size_t QueuedBlocks() const;
  // Plays the oldest queued block (refused while paused or with nothing queued); `heard`
  // receives its samples with the volume applied. Wakes the player.
  bool CompleteBlock(std::vector<uint8_t>* heard = nullptr);
  // Waits until at least `count` blocks are queued; false after `timeout`.
  bool WaitForQueued(size_t count, std::chrono::milliseconds timeout) const;
  // Waits until the output is closed; false after `timeout`.
  bool WaitForClosed(std::chrono::milliseconds timeout) const;
  // Bytes the microphone will hear next.
  void PushInput(std::span<const uint8_t> bytes);
  bool CaptureOpen() const;
  // Back to the state of a new backend (between tests).
  void Reset();

 private:
  friend class FakePlayback;
  friend class FakeCapture;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool failOpens_ = false;
  int playbackOpens_ = 0;
  PcmFormat lastFormat_;
  // The open output (one at a time is all a test needs; a newer one replaces it).
  uint64_t playbackId_ = 0;
  bool playbackOpen_ = false;
  bool paused_ = false;
  std::deque<std::vector<uint8_t>> blocks_;
  uint64_t played_ = 0;
  std::function<void()> wake_;
  // The microphone.
  uint64_t captureId_ = 0;
  bool captureOpen_ = false;
  bool capturing_ = false;
  std::vector<uint8_t> input_;
  uint64_t captured_ = 0;
};

}  // namespace tonvale

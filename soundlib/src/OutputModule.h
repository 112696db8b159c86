// The player's output: up to sixteen blocks of 32 KB queued at a device ahead of what is
// heard, refilled from the current decoder as the device plays them. Each block remembers
// which frames of its sound it holds, so that the output can tell what the learner hears
// now, which lags behind the decoder by whatever is queued.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioBackend.h"
#include "Decoder.h"

namespace tonvale {

class OutputModule {
 public:
  static constexpr size_t kBlockBytes = 32768;
  static constexpr size_t kBlocks = 16;

  static PcmFormat FormatOf(const SoundFormatInfo& info);

  // Opens a device for the decoder's format; `heardFrame` is where the sound starts.
  bool Open(AudioBackend& backend, const SoundFormatInfo& info, uint64_t heardFrame, std::function<void()> wake,
            std::string& error);
  void Close();
  bool IsOpen() const { return device_ != nullptr; }
  const PcmFormat& Format() const { return format_; }

  // Decodes into every free block and queues it. False once the decoder reached the end
  // of its sound (what came before the end is queued).
  bool Refill(Decoder& decoder);
  void SetPaused(bool paused);
  bool Paused() const { return paused_; }
  // Drops every queued block; what is heard next starts at `heardFrame` of the sound.
  void Flush(uint64_t heardFrame);
  // Learns from the device what has been heard; blocks heard in full become free.
  void Service();
  bool AllPlayed() const { return blocks_.empty(); }
  size_t QueuedBlocks() const { return blocks_.size(); }
  // The frame of the sound that the learner hears now.
  uint64_t HeardFrame() const;
  std::chrono::milliseconds Interval();

 private:
  struct Block {
    uint64_t deviceStart;  // device frame of its first frame
    uint64_t frames;
    uint64_t soundStart;  // frame of the sound it starts with
  };

  std::unique_ptr<PlaybackDevice> device_;
  PcmFormat format_;
  bool paused_ = false;
  std::deque<Block> blocks_;
  uint64_t queuedFrames_ = 0;
  uint64_t heardDevice_ = 0;
  uint64_t heardFrame_ = 0;
  std::vector<uint8_t> scratch_;
};

}  // namespace tonvale

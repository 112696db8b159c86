/*
 * Feeds decoded sound to a playback device and tracks which sound frame is being heard. Refill
 * decodes blocks into scratch_, queues them, and records for each the device frame where it starts
 * and the sound frame it came from. Service reads the device's count of played frames and retires
 * the blocks fully heard, and HeardFrame maps that count back to a sound position. Refill, Flush
 * and Service do nothing until Open has given a device.
 */
#include "OutputModule.h"

namespace tonvale {

PcmFormat OutputModule::FormatOf(const SoundFormatInfo& info) {
  PcmFormat f;
  f.sampleRate = uint32_t(info.sampleRate);
  f.channels = info.stereo ? 2 : 1;
  f.bitsPerSample = info.bits16 ? 16 : 8;
  return f;
}

bool OutputModule::Open(AudioBackend& backend, const SoundFormatInfo& info, uint64_t heardFrame,
                        std::function<void()> wake, std::string& error) {
  Close();
  format_ = FormatOf(info);
  device_ = backend.OpenPlayback(format_, std::move(wake), error);
  if (!device_) return false;
  heardFrame_ = heardFrame;
  scratch_.resize(kBlockBytes);
  return true;
}

void OutputModule::Close() {
  device_.reset();
  blocks_.clear();
  paused_ = false;
  queuedFrames_ = heardDevice_ = heardFrame_ = 0;
}

bool OutputModule::Refill(Decoder& decoder) {
  if (!device_) return false;
  const size_t frameBytes = format_.FrameBytes();
  while (blocks_.size() < kBlocks) {
    uint64_t soundStart = decoder.PositionFrames();
    size_t written = 0;
    // The capacity is cut to whole frames, so a block never ends inside a frame.
    bool more = decoder.Decode(scratch_.data(), kBlockBytes - kBlockBytes % frameBytes, written);
    uint64_t frames = written / frameBytes;
    if (frames > 0) {
      device_->Queue(std::span<const uint8_t>(scratch_.data(), size_t(frames) * frameBytes));
      blocks_.push_back({queuedFrames_, frames, soundStart});
      queuedFrames_ += frames;
    }
    if (!more) return false;
    if (frames == 0) break;  // nothing decodable yet; try again on the next round
  }
  return true;
}

void OutputModule::SetPaused(bool paused) {
  paused_ = paused;
  if (device_) device_->SetPaused(paused);
}

void OutputModule::Flush(uint64_t heardFrame) {
  if (!device_) return;
  device_->Flush();
  heardDevice_ = device_->Service();
  // New blocks then start at the device's own count, which Service compares them against.
  queuedFrames_ = heardDevice_;
  blocks_.clear();
  heardFrame_ = heardFrame;
}

void OutputModule::Service() {
  if (!device_) return;
  heardDevice_ = device_->Service();
  // A block is fully heard once the device has played past its last frame.
  while (!blocks_.empty() && blocks_.front().deviceStart + blocks_.front().frames <= heardDevice_) {
    heardFrame_ = blocks_.front().soundStart + blocks_.front().frames;
    blocks_.pop_front();
  }
}

uint64_t OutputModule::HeardFrame() const {
  // Inside a partly heard block the position is interpolated: deviceStart 1000, heardDevice 1300
  // and soundStart 44100 give 44400.
  if (!blocks_.empty() && heardDevice_ > blocks_.front().deviceStart)
    return blocks_.front().soundStart + (heardDevice_ - blocks_.front().deviceStart);
  return heardFrame_;
}

std::chrono::milliseconds OutputModule::Interval() {
  return device_ ? device_->Interval() : std::chrono::milliseconds(1000);
}

}  // namespace tonvale

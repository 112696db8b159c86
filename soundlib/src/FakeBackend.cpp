#include "FakeBackend.h"

#include <algorithm>

namespace tonvale {

class FakePlayback final : public PlaybackDevice {
 public:
  FakePlayback(std::shared_ptr<FakeBackend> owner, uint64_t id, PcmFormat format)
      : owner_(std::move(owner)), id_(id), format_(format) {}

  ~FakePlayback() override {
    {
      std::lock_guard<std::mutex> lock(owner_->mutex_);
      if (!Current()) return;
      owner_->playbackOpen_ = false;
      owner_->blocks_.clear();
      owner_->wake_ = nullptr;
    }
    owner_->changed_.notify_all();
  }

  bool Queue(std::span<const uint8_t> frames) override {
    {
      std::lock_guard<std::mutex> lock(owner_->mutex_);
      if (!Current()) return false;
      owner_->blocks_.emplace_back(frames.begin(), frames.end());
    }
    owner_->changed_.notify_all();
    return true;
  }

  void SetPaused(bool paused) override {
    std::lock_guard<std::mutex> lock(owner_->mutex_);
    if (Current()) owner_->paused_ = paused;
  }

  void Flush() override {
    std::lock_guard<std::mutex> lock(owner_->mutex_);
    if (Current()) owner_->blocks_.clear();
  }

  uint64_t Service() override {
    std::lock_guard<std::mutex> lock(owner_->mutex_);
    return Current() ? owner_->played_ / format_.FrameBytes() : 0;
  }

  std::chrono::milliseconds Interval() override { return std::chrono::milliseconds(1000); }

 private:
  bool Current() const { return owner_->playbackOpen_ && owner_->playbackId_ == id_; }

  std::shared_ptr<FakeBackend> owner_;
  uint64_t id_;
  PcmFormat format_;
};

class FakeCapture final : public CaptureDevice {
 public:
  FakeCapture(std::shared_ptr<FakeBackend> owner, uint64_t id, PcmFormat format)
      : owner_(std::move(owner)), id_(id), format_(format) {}

  ~FakeCapture() override {
    std::lock_guard<std::mutex> lock(owner_->mutex_);
    if (Current()) owner_->captureOpen_ = owner_->capturing_ = false;
  }

  bool Start() override {
    std::lock_guard<std::mutex> lock(owner_->mutex_);
    if (!Current()) return false;
    owner_->capturing_ = true;
    return true;
  }

  bool Stop() override {
    {
      std::lock_guard<std::mutex> lock(owner_->mutex_);
      if (Current()) owner_->capturing_ = false;
    }
    owner_->changed_.notify_all();
    return true;
  }

  size_t Read(uint8_t* buffer, size_t capacity, std::chrono::milliseconds timeout) override {
    capacity -= capacity % format_.FrameBytes();
    std::unique_lock<std::mutex> lock(owner_->mutex_);
    owner_->changed_.wait_for(lock, timeout, [&] {
      return !Current() || !owner_->capturing_ || owner_->input_.size() >= capacity;
    });
    if (!Current()) return 0;
    auto& input = owner_->input_;
    size_t n = std::min(capacity, input.size());
    if (n < capacity && owner_->capturing_) return 0;  // a whole block, or the rest after Stop
    n -= n % format_.FrameBytes();
    std::copy(input.begin(), input.begin() + ptrdiff_t(n), buffer);
    input.erase(input.begin(), input.begin() + ptrdiff_t(n));
    owner_->captured_ += n / format_.FrameBytes();
    return n;
  }

  uint64_t Position() override {
    std::lock_guard<std::mutex> lock(owner_->mutex_);
    return owner_->captured_;
  }

 private:
  bool Current() const { return owner_->captureOpen_ && owner_->captureId_ == id_; }

  std::shared_ptr<FakeBackend> owner_;
  uint64_t id_;
  PcmFormat format_;
};

std::shared_ptr<FakeBackend> FakeBackend::Shared() {
  static std::shared_ptr<FakeBackend> shared = std::make_shared<FakeBackend>();
  return shared;
}

std::unique_ptr<PlaybackDevice> FakeBackend::OpenPlayback(const PcmFormat& format, std::function<void()> wake,
                                                          std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failOpens_) {
    error = "fake output refuses to open";
    return nullptr;
  }
  ++playbackOpens_;
  lastFormat_ = format;
  playbackOpen_ = true;
  paused_ = false;
  blocks_.clear();
  played_ = 0;
  wake_ = std::move(wake);
  auto device = std::make_unique<FakePlayback>(shared_from_this(), ++playbackId_, format);
  changed_.notify_all();
  return device;
}

std::unique_ptr<CaptureDevice> FakeBackend::OpenCapture(const PcmFormat& format, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failOpens_) {
    error = "fake microphone refuses to open";
    return nullptr;
  }
  captureOpen_ = true;
  capturing_ = false;
  captured_ = 0;
  return std::make_unique<FakeCapture>(shared_from_this(), ++captureId_, format);
}

void FakeBackend::SetFailOpens(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  failOpens_ = fail;
}

int FakeBackend::PlaybackOpens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playbackOpens_;
}

PcmFormat FakeBackend::LastFormat() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastFormat_;
}

bool FakeBackend::PlaybackOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playbackOpen_;
}

bool FakeBackend::Paused() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playbackOpen_ && paused_;
}

size_t FakeBackend::QueuedBlocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playbackOpen_ ? blocks_.size() : 0;
}

bool FakeBackend::CompleteBlock(std::vector<uint8_t>* heard) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!playbackOpen_ || paused_ || blocks_.empty()) return false;
    std::vector<uint8_t> block = std::move(blocks_.front());
    blocks_.pop_front();
    played_ += block.size();
    if (heard) {
      ApplyVolume(block, lastFormat_.bitsPerSample, ProcessVolume());
      *heard = std::move(block);
    }
    wake = wake_;
  }
  if (wake) wake();
  return true;
}

bool FakeBackend::WaitForQueued(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return playbackOpen_ && blocks_.size() >= count; });
}

bool FakeBackend::WaitForClosed(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return !playbackOpen_; });
}

void FakeBackend::PushInput(std::span<const uint8_t> bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    input_.insert(input_.end(), bytes.begin(), bytes.end());
  }
  changed_.notify_all();
}

bool FakeBackend::CaptureOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return captureOpen_;
}

void FakeBackend::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  failOpens_ = false;
  playbackOpens_ = 0;
  lastFormat_ = PcmFormat();
  playbackOpen_ = false;
  paused_ = false;
  blocks_.clear();
  played_ = 0;
  wake_ = nullptr;
  captureOpen_ = capturing_ = false;
  input_.clear();
  captured_ = 0;
}

}  // namespace tonvale

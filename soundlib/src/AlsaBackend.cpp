// "alsa[:DEVICE]": the sound card through ALSA. The player thread writes to the device
// without blocking whenever it services the output; the device's delay tells what has
// really been heard.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

#include "AudioBackend.h"
#include "platform/Trace.h"

namespace tonvale {
namespace {

// Latencies in microseconds for snd_pcm_set_params: 200 ms of buffer for output and 500 ms for
// capture.
constexpr unsigned kPlaybackLatencyUs = 200000;
constexpr unsigned kCaptureLatencyUs = 500000;

// ALSA's own messages go to the trace with ours instead of straight to standard error.
void AlsaMessage(const char* file, int line, const char* function, int err, const char* format, ...) {
  (void)file;
  (void)line;
  (void)err;
  // When tracing is off nothing is formatted; longer messages are cut to 511 characters.
  if (!platform::TraceEnabled()) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  platform::Trace(L"tonvale: ALSA %s: %s", function ? function : "", text);
}

// Any depth other than 8 bits goes to ALSA as signed 16-bit little-endian, the only other encoding
// PcmFormat describes.
snd_pcm_format_t AlsaFormat(const PcmFormat& f) { return f.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE; }

// Opens the device nonblocking, so reads and writes return -EAGAIN instead of waiting. On failure
// it returns null with the reason in `error`, and a handle whose parameters were refused is closed
// first.
snd_pcm_t* OpenPcm(const std::string& device, snd_pcm_stream_t stream, const PcmFormat& format, unsigned latencyUs,
                   std::string& error) {
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, device.c_str(), stream, SND_PCM_NONBLOCK);
  if (err < 0) {
    error = "cannot open ALSA device \"" + device + "\": " + snd_strerror(err);
    return nullptr;
  }
  // Interleaved frames, software resampling allowed (the 1), and the latency in microseconds.
  err = snd_pcm_set_params(pcm, AlsaFormat(format), SND_PCM_ACCESS_RW_INTERLEAVED, format.channels, format.sampleRate,
                           1, latencyUs);
  if (err < 0) {
    error = "ALSA device \"" + device + "\" refuses " + std::to_string(format.sampleRate) + " Hz, " +
            std::to_string(format.bitsPerSample) + " bits, " + std::to_string(format.channels) +
            " channels: " + snd_strerror(err);
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

// After an underrun or a suspend the device is prepared again; false when it cannot be.
bool Recover(snd_pcm_t* pcm, int err) {
  // -ESTRPIPE means suspended: resume is tried up to 10 times, 10 ms apart, while it answers
  // -EAGAIN. Any other error, or a resume that still fails, falls through to prepare.
  if (err == -ESTRPIPE) {
    for (int i = 0; i < 10 && (err = snd_pcm_resume(pcm)) == -EAGAIN; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (err == 0) return true;
  }
  return snd_pcm_prepare(pcm) == 0;
}

// Holds the queued bytes in pending_ from offset_ on. written_ counts frames handed to ALSA and
// played_ counts frames heard, taken as written_ minus the device's delay.
class AlsaPlayback final : public PlaybackDevice {
 public:
  AlsaPlayback(snd_pcm_t* pcm, const PcmFormat& format) : pcm_(pcm), format_(format) {
    snd_pcm_uframes_t buffer = 0, period = 0;
    // If the parameters cannot be read, bufferFrames_ keeps 8192, the size recent_ is trimmed to.
    if (snd_pcm_get_params(pcm_, &buffer, &period) == 0) bufferFrames_ = buffer;
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    canPause_ = snd_pcm_hw_params_current(pcm_, hw) == 0 && snd_pcm_hw_params_can_pause(hw);
  }

  ~AlsaPlayback() override {
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
  }

  bool Queue(std::span<const uint8_t> frames) override {
    // The used front is erased only once it is more than half the vector, so bytes are not moved
    // on every call. Example: 10,000 bytes with offset_ 6,000 shrink to 4,000 before the append.
    if (offset_ > 0 && offset_ * 2 > pending_.size()) {
      pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(offset_));
      offset_ = 0;
    }
    pending_.insert(pending_.end(), frames.begin(), frames.end());
    return true;
  }

  void SetPaused(bool paused) override {
    if (paused == paused_) return;
    if (paused) {
      // Service runs first so written_ and played_ are current before the choice of pause.
      Service();
      if (canPause_ && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING && snd_pcm_pause(pcm_, 1) == 0) {
        hardwarePause_ = true;
      } else {
        // Without pause in the device: drop what it holds and queue the unheard part again.
        uint64_t unheard = written_ - played_;
        // Capped by recent_, which holds at most about two device buffers. Example: 4-byte frames
        // with 1,000 unheard give 4,000 bytes, put back in front of the unwritten bytes so they
        // play again first.
        size_t bytes = size_t(std::min<uint64_t>(unheard * format_.FrameBytes(), recent_.size()));
        pending_.insert(pending_.begin() + ptrdiff_t(offset_), recent_.end() - ptrdiff_t(bytes), recent_.end());
        // The dropped frames no longer count as written, so the delay arithmetic in Service
        // restarts from what was heard.
        written_ = played_;
        recent_.clear();
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
        hardwarePause_ = false;
      }
      paused_ = true;
    } else {
      // If the hardware will not resume, Recover prepares the device again (-EPIPE takes its
      // prepare path).
      if (hardwarePause_ && snd_pcm_pause(pcm_, 0) != 0) Recover(pcm_, -EPIPE);
      hardwarePause_ = false;
      paused_ = false;
    }
  }

  // Service runs before the drop so everything heard up to now is counted. Setting written_ to
  // played_ keeps frames dropped unplayed from ever counting as heard.
  void Flush() override {
    Service();
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
    pending_.clear();
    offset_ = 0;
    recent_.clear();
    written_ = played_;
  }

  uint64_t Service() override {
    if (failed_) return played_ = written_ + PendingFrames();  // a dead device counts all as heard
    // While paused nothing is written and the count stands still.
    if (paused_) return played_;
    WriteWhatFits();
    snd_pcm_state_t state = snd_pcm_state(pcm_);
    // Less than the start threshold left to write: start the device by hand.
    if (state == SND_PCM_STATE_PREPARED && PendingFrames() == 0 && written_ > played_) snd_pcm_start(pcm_);
    snd_pcm_sframes_t delay = 0;
    uint64_t heard = written_;
    // The delay is frames written but not yet heard. Example: written_ 48,000 with delay 8,820
    // gives heard 39,180. In XRUN, or when the delay is unknown or not positive, everything
    // written counts as heard.
    if (state != SND_PCM_STATE_XRUN && snd_pcm_delay(pcm_, &delay) == 0 && delay > 0)
      heard = written_ - std::min<uint64_t>(uint64_t(delay), written_);
    // max keeps the result from going down even if the reported delay grows, as
    // PlaybackDevice::Service requires.
    played_ = std::max(played_, heard);
    return played_;
  }

  std::chrono::milliseconds Interval() override {
    // One second when paused or when nothing is left to write or hear, otherwise 20 ms, well
    // inside the 200 ms latency.
    if (paused_ || (PendingFrames() == 0 && played_ == written_)) return std::chrono::milliseconds(1000);
    return std::chrono::milliseconds(20);
  }

 private:
  // Only whole frames count; a trailing partial frame stays pending.
  uint64_t PendingFrames() const { return (pending_.size() - offset_) / format_.FrameBytes(); }

  void WriteWhatFits() {
    const size_t frameBytes = format_.FrameBytes();
    while (PendingFrames() > 0) {
      snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
      if (avail < 0) {
        if (!RecoverOrFail(int(avail))) return;
        continue;
      }
      if (avail == 0) return;
      // At most the device's free room is copied into scratch_, so the volume changes a copy and
      // pending_ keeps the original samples for Remember.
      size_t frames = size_t(std::min<uint64_t>(uint64_t(avail), PendingFrames()));
      scratch_.assign(pending_.begin() + ptrdiff_t(offset_), pending_.begin() + ptrdiff_t(offset_ + frames * frameBytes));
      // The volume is read at each write, so a change reaches the next chunk but not what the
      // device already holds.
      ApplyVolume(scratch_, format_.bitsPerSample, ProcessVolume());
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, scratch_.data(), frames);
      if (n == -EAGAIN) return;
      if (n < 0) {
        if (!RecoverOrFail(int(n))) return;
        continue;
      }
      // An underrun before this write means everything written before was heard.
      if (snd_pcm_state(pcm_) == SND_PCM_STATE_XRUN) played_ = written_;
      // Remember reads from pending_ at offset_, so it has to run before offset_ moves on.
      Remember(size_t(n) * frameBytes);
      offset_ += size_t(n) * frameBytes;
      written_ += uint64_t(n);
    }
  }

  // Keeps the last device buffer's worth of samples (before the volume), for a pause on a
  // device that cannot pause.
  void Remember(size_t bytes) {
    const uint8_t* from = pending_.data() + offset_;
    recent_.insert(recent_.end(), from, from + bytes);
    size_t keep = size_t(bufferFrames_) * format_.FrameBytes();
    // Example: 8,820 buffer frames of 4 bytes keep 35,280 bytes; recent_ is cut back to that only
    // once it passes 70,560, not on every write.
    if (recent_.size() > 2 * keep) recent_.erase(recent_.begin(), recent_.end() - ptrdiff_t(keep));
  }

  bool RecoverOrFail(int err) {
    if (err == -EPIPE) played_ = written_;  // underrun: the device played all it had
    if (Recover(pcm_, err)) return true;
    // With failed_ set, Service from now on reports every queued frame as heard.
    platform::Trace(L"tonvale: ALSA output failed: %s", snd_strerror(err));
    failed_ = true;
    return false;
  }

  snd_pcm_t* pcm_;
  PcmFormat format_;
  snd_pcm_uframes_t bufferFrames_ = 8192;
  bool canPause_ = false;
  bool hardwarePause_ = false;
  bool paused_ = false;
  bool failed_ = false;
  std::vector<uint8_t> pending_;
  size_t offset_ = 0;
  std::vector<uint8_t> recent_;
  std::vector<uint8_t> scratch_;
  uint64_t written_ = 0;
  uint64_t played_ = 0;
};

class AlsaCapture final : public CaptureDevice {
 public:
  AlsaCapture(snd_pcm_t* pcm, const PcmFormat& format) : pcm_(pcm), format_(format) {}
  ~AlsaCapture() override {
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
  }

  bool Start() override {
    snd_pcm_state_t state = snd_pcm_state(pcm_);
    // A stopped device is left in its setup state by the drop and must be prepared before it can
    // start.
    if (state != SND_PCM_STATE_PREPARED && snd_pcm_prepare(pcm_) < 0) return false;
    running_ = snd_pcm_start(pcm_) == 0;
    return running_;
  }

  bool Stop() override {
    if (!running_) return true;
    // What the device holds is part of the recording.
    snd_pcm_sframes_t avail = snd_pcm_avail(pcm_);
    // Bytes the device still holds are added to those already captured, so Read can hand them out
    // after Stop.
    if (avail > 0) Pull(captured_.size() + size_t(avail) * format_.FrameBytes());
    running_ = false;
    return snd_pcm_drop(pcm_) == 0;
  }

  size_t Read(uint8_t* buffer, size_t capacity, std::chrono::milliseconds timeout) override {
    // Capacity is rounded down to whole frames; below one frame it becomes 0, and the check below
    // then returns 0 at once.
    capacity -= capacity % format_.FrameBytes();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (running_) Pull(capacity);
      // Returns once the capacity is filled, or after a stop with whatever is left, possibly less.
      if (captured_.size() >= capacity || (!running_ && !captured_.empty())) {
        size_t n = std::min(capacity, captured_.size());
        std::copy(captured_.begin(), captured_.begin() + ptrdiff_t(n), buffer);
        captured_.erase(captured_.begin(), captured_.begin() + ptrdiff_t(n));
        return n;
      }
      if (!running_) {
        if (failed_) std::this_thread::sleep_for(timeout);  // a dead microphone delivers nothing, slowly
        return 0;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return 0;
      // Waits at most 100 ms at a time, so the deadline is checked again before the next Pull.
      snd_pcm_wait(pcm_, int(std::min<int64_t>(left.count(), 100)));
    }
  }

  uint64_t Position() override { return position_.load(); }

 private:
  // Takes what the device has captured, without waiting, until `want` bytes are held.
  void Pull(size_t want) {
    uint8_t chunk[16384];
    const size_t frameBytes = format_.FrameBytes();
    while (captured_.size() < want) {
      // Each read takes at most 16,384 bytes, in whole frames; 0 frames when less than one frame
      // is still wanted.
      size_t frames = std::min(sizeof chunk, want - captured_.size()) / frameBytes;
      if (frames == 0) return;
      snd_pcm_sframes_t n = snd_pcm_readi(pcm_, chunk, frames);
      if (n == -EAGAIN || n == 0) return;
      if (n < 0) {
        // After an overrun the device must be prepared and also started again; if either fails,
        // capturing ends.
        if (!Recover(pcm_, int(n)) || snd_pcm_start(pcm_) < 0) {
          platform::Trace(L"tonvale: ALSA capture failed: %s", snd_strerror(int(n)));
          running_ = false;
          failed_ = true;
          return;
        }
        continue;
      }
      captured_.insert(captured_.end(), chunk, chunk + size_t(n) * frameBytes);
      // Atomic, so Position reads the count without a lock.
      position_.fetch_add(uint64_t(n));
    }
  }

  snd_pcm_t* pcm_;
  PcmFormat format_;
  bool running_ = false;
  bool failed_ = false;
  std::vector<uint8_t> captured_;
  std::atomic<uint64_t> position_{0};
};

class AlsaBackend final : public AudioBackend {
 public:
  explicit AlsaBackend(std::string device) : device_(std::move(device)) {}

  // The wake callback is ignored; the player polls at the pace Interval gives.
  std::unique_ptr<PlaybackDevice> OpenPlayback(const PcmFormat& format, std::function<void()>, std::string& error) override {
    snd_pcm_t* pcm = OpenPcm(device_, SND_PCM_STREAM_PLAYBACK, format, kPlaybackLatencyUs, error);
    return pcm ? std::make_unique<AlsaPlayback>(pcm, format) : nullptr;
  }

  std::unique_ptr<CaptureDevice> OpenCapture(const PcmFormat& format, std::string& error) override {
    snd_pcm_t* pcm = OpenPcm(device_, SND_PCM_STREAM_CAPTURE, format, kCaptureLatencyUs, error);
    return pcm ? std::make_unique<AlsaCapture>(pcm, format) : nullptr;
  }

 private:
  std::string device_;
};

}  // namespace

std::shared_ptr<AudioBackend> CreateAlsaBackend(std::string device) {
  static std::once_flag once;
  // The error handler is installed once for the process, however many backends are created.
  std::call_once(once, [] { snd_lib_error_set_handler(&AlsaMessage); });
  return std::make_shared<AlsaBackend>(std::move(device));
}

}  // namespace tonvale

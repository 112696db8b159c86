/*
 * Builds a WAV image in memory from a capture device. Open gets the device, NewImage starts a
 * fresh image, Continue starts the device and a capture thread, and Stop asks the thread to end
 * and joins it. The thread reads blocks, and Store appends each one and replaces the shared
 * spectrum. The image is appended to without a lock, so the owner touches it only between Stop and
 * Continue.
 */
#include "Recorder.h"

#include <climits>
#include <cstring>

#include "platform/WavHeader.h"
#include "platform/Trace.h"

namespace tonvale {

WavImage WavImage::Fresh(const PcmFormat& format) {
  WavImage image;
  // The sizes are written again once the recording is known.
  image.bytes = platform::WavHeader(format.channels, format.sampleRate, format.bitsPerSample, 0, true);
  // The capacity starts at kInitialBytes of zeroes, while length counts only the header, so the
  // first append lands right after it.
  image.bytes.resize(kInitialBytes, 0);
  image.length = kHeaderBytes;
  return image;
}

bool WavImage::Append(const uint8_t* data, size_t n) {
  // length is an int, so a block that would take the image past INT_MAX bytes is refused.
  if (n > size_t(INT_MAX) - size_t(length)) return false;
  if (size_t(length) + n > bytes.size()) {
    // Grows by ten times the block, not just enough to fit: a full 20526-byte image receiving 8192
    // bytes grows to 102446.
    size_t grown = bytes.size() + 10 * n;
    if (grown > size_t(INT_MAX)) return false;
    // A failed allocation becomes a false return instead of an exception escaping the capture
    // thread.
    try {
      bytes.resize(grown, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  std::memcpy(bytes.data() + length, data, n);
  length += int(n);
  return true;
}

void WavImage::WriteSizes() {
  // Skips an image too short to hold a header, such as a default-constructed one.
  if (bytes.size() >= size_t(kHeaderBytes) && length >= kHeaderBytes) WriteRecordSizes(bytes.data(), length);
}

void WriteRecordSizes(uint8_t* image, int length) {
  platform::WriteWavSizes(image, size_t(length), WavImage::kHeaderBytes);
}

Recorder::Recorder(std::shared_ptr<AudioBackend> backend) : backend_(std::move(backend)) {}

Recorder::~Recorder() { Close(); }

bool Recorder::Open() {
  if (open_.load()) return true;
  if (!backend_) return false;
  std::string error;
  std::unique_ptr<CaptureDevice> device = backend_->OpenCapture(kFormat, error);
  if (!device) {
    platform::Trace(L"tonvale: %s", error);
    return false;
  }
  // Set under the lock that Position takes from other threads.
  std::lock_guard<std::mutex> lock(deviceMutex_);
  device_ = std::move(device);
  open_.store(true);
  return true;
}

void Recorder::Close() {
  Stop();
  std::lock_guard<std::mutex> lock(deviceMutex_);
  device_.reset();
  open_.store(false);
}

void Recorder::NewImage() {
  Stop();
  image_ = WavImage::Fresh(kFormat);
}

bool Recorder::Continue() {
  if (recording_.load()) return true;
  if (!open_.load() || !device_->Start()) return false;
  // Cleared before the thread starts; a true left from the last Stop would end the new thread at
  // once.
  stopRequested_.store(false);
  recording_.store(true);
  thread_ = std::thread([this] { Run(); });
  return true;
}

bool Recorder::Stop() {
  // When not recording, the result only tells whether a device is open.
  if (!recording_.load()) return open_.load();
  stopRequested_.store(true);
  // Joined before recording_ is cleared, so IsRecording stays true until the final blocks are
  // stored.
  thread_.join();
  recording_.store(false);
  return true;
}

int64_t Recorder::Position() {
  std::lock_guard<std::mutex> lock(deviceMutex_);
  return device_ ? int64_t(device_->Position()) : -1;
}

void Recorder::CopySpectrum(double out[kSpectrumSize]) {
  std::lock_guard<std::mutex> lock(spectrumMutex_);
  std::memcpy(out, spectrum_, sizeof spectrum_);
}

// Runs until asked to stop; then stops the device and stores what it had captured, so
// that no block is lost at the end.
void Recorder::Run() {
  std::vector<uint8_t> block(kBlockBytes);
  for (;;) {
    if (stopRequested_.load()) {
      device_->Stop();
      while (size_t n = device_->Read(block.data(), block.size(), std::chrono::milliseconds(0))) Store(block.data(), n);
      return;
    }
    // The 100 ms wait bounds how late a stop request is noticed.
    size_t n = device_->Read(block.data(), block.size(), std::chrono::milliseconds(100));
    if (n) Store(block.data(), n);
  }
}

void Recorder::Store(const uint8_t* block, size_t n) {
  if (!image_.Append(block, n)) return;  // no room: the block is dropped, the spectrum stays
  double spectrum[kSpectrumSize];
  // The spectrum is computed outside the lock, and only the copy into spectrum_ is guarded.
  ComputeSpectrum(block, n, spectrum);
  std::lock_guard<std::mutex> lock(spectrumMutex_);
  std::memcpy(spectrum_, spectrum, sizeof spectrum_);
}

}  // namespace tonvale

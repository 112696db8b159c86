// The recorder's device work: the capture device, a capture thread that stores each
// captured block in the WAV image and computes its spectrum. The image belongs to the
// capture thread while it runs; the owner reads it only when the thread has ended.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioBackend.h"
#include "FrequencyBins.h"

namespace tonvale {

// The growing WAV image: a 46-byte header, then the samples.
struct WavImage {
  static constexpr int kHeaderBytes = 46;
  static constexpr int kInitialBytes = 20526;

  std::vector<uint8_t> bytes;  // its size is the capacity
  int length = 0;              // bytes used, header included

  // A new image with the header for `format` and room for the initial 20,480 samples bytes.
  static WavImage Fresh(const PcmFormat& format);
  // Appends, growing by ten times the block when full; false (nothing stored) when the
  // image cannot grow.
  bool Append(const uint8_t* data, size_t n);
  // Writes the RIFF and data sizes into the header.
  void WriteSizes();
};

// Writes the RIFF size and the data size into a recorded image of `length` bytes (46 or more).
void WriteRecordSizes(uint8_t* image, int length);

class Recorder {
 public:
  static constexpr PcmFormat kFormat{44100, 2, 16};
  static constexpr size_t kBlockBytes = 8192;

  explicit Recorder(std::shared_ptr<AudioBackend> backend);
  ~Recorder();

  bool Open();
  void Close();
  bool IsOpen() const { return open_.load(); }
  bool IsRecording() const { return recording_.load(); }
  // Stops any recording and starts a new, empty image.
  void NewImage();
  // Records (on) into the image.
  bool Continue();
  // Stops capturing; returns once every captured block is in the image.
  bool Stop();
  // Frames captured since Open; -1 without a device.
  int64_t Position();

  // Only while not recording.
  WavImage& Image() { return image_; }
  // The spectrum of the latest stored block.
  void CopySpectrum(double out[kSpectrumSize]);

 private:
  bool StartThread();
  void Run();
  void Store(const uint8_t* block, size_t n);

  std::shared_ptr<AudioBackend> backend_;
  std::mutex deviceMutex_;  // the device pointer, for Position from other threads
  std::unique_ptr<CaptureDevice> device_;
  std::atomic<bool> open_{false};
  std::atomic<bool> recording_{false};
  std::atomic<bool> stopRequested_{false};
  std::thread thread_;
  WavImage image_;
  std::mutex spectrumMutex_;
  double spectrum_[kSpectrumSize] = {};
};

}  // namespace tonvale

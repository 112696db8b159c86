// Where sound goes to and comes from: our own output and capture interfaces with one
// backend each for ALSA, nothing ("null"), WAV files ("file") and a test-driven fake,
// chosen by the variable TONVALE_AUDIO ("alsa[:DEVICE]" by default, "null", "file:DIR",
// "fake").
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WavHeader.h"

namespace tonvale {

struct PcmFormat {
  uint32_t sampleRate = 44100;
  uint16_t channels = 2;
  uint16_t bitsPerSample = 16;  // 16: signed little-endian; 8: unsigned

  size_t FrameBytes() const { return size_t(channels) * bitsPerSample / 8; }
  bool operator==(const PcmFormat&) const = default;
};

// One open output. Every call comes from the player thread; the device plays the queued
// frames in order and counts what has been heard.
class PlaybackDevice {
 public:
  virtual ~PlaybackDevice() = default;  // drops what is still queued
  // Queues whole frames after those queued before (the device keeps its own copy).
  virtual bool Queue(std::span<const uint8_t> frames) = 0;
  virtual void SetPaused(bool paused) = 0;
  // Drops every queued frame unplayed.
  virtual void Flush() = 0;
  // Moves the sound along and returns the frames heard since the device opened; never
  // more than were queued, and never less than the last call returned.
  virtual uint64_t Service() = 0;
  // How long the player may wait before Service is due again.
  virtual std::chrono::milliseconds Interval() = 0;
};

// One open input, used by the recorder's capture thread.
class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  virtual bool Start() = 0;
  // Stops capturing; what was captured before stays readable.
  virtual bool Stop() = 0;
  // Waits up to `timeout` until `capacity` bytes (whole frames) are captured and takes
  // them. After Stop it returns what is left, then 0. Returns the bytes taken.
  virtual size_t Read(uint8_t* buffer, size_t capacity, std::chrono::milliseconds timeout) = 0;
  // Frames captured since the device opened.
  virtual uint64_t Position() = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // Null with a reason in `error` when the device cannot be opened. `wake` may be called
  // from any thread when the player should call Service early.
  virtual std::unique_ptr<PlaybackDevice> OpenPlayback(const PcmFormat& format, std::function<void()> wake,
                                                       std::string& error) = 0;
  virtual std::unique_ptr<CaptureDevice> OpenCapture(const PcmFormat& format, std::string& error) = 0;
};

// The 44-byte header of a PCM WAV file of this format whose data chunk holds `dataBytes`.
inline std::vector<uint8_t> WavHeader(const PcmFormat& format, uint32_t dataBytes) {
  return platform::WavHeader(format.channels, format.sampleRate, format.bitsPerSample, dataBytes);
}

// A backend from its TONVALE_AUDIO form; null with a reason for an unknown form.
std::shared_ptr<AudioBackend> CreateBackend(std::string_view backendName, std::string& error);
std::shared_ptr<AudioBackend> BackendFromEnvironment(std::string& error);

std::shared_ptr<AudioBackend> CreateAlsaBackend(std::string device);
std::shared_ptr<AudioBackend> CreateNullBackend();
// Each sound played becomes DIR/play-N.wav (N one above the highest already there); the
// microphone reads DIR/input.wav.
std::shared_ptr<AudioBackend> CreateFileBackend(std::filesystem::path dir);

// The volume, one value (0 to 100) for the whole process, applied to the samples as they
// are handed to the device.
int ProcessVolume();
void SetProcessVolume(int volume);
// The device level of a volume: volume × 656, full (65,535) above 65,520.
uint32_t VolumeLevel(int volume);
// Scales samples in place by the level of `volume` (8-bit samples about their centre 128).
void ApplyVolume(std::span<uint8_t> samples, uint16_t bitsPerSample, int volume);

}  // namespace tonvale

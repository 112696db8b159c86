// Speech heard through Tonvale: the samples become a WAV image played by a player of the
// voice's own, so recordings and speech share one output layer (and TONVALE_AUDIO=file:DIR
// captures both).
#include <chrono>

#include "Tonvale.h"
#include "platform/WavHeader.h"
#include "shellspeech/TtsEngine.h"

namespace shellspeech {

namespace {

class TonvaleSpeechOutput final : public ISpeechOutput {
 public:
  bool Start(const std::vector<int16_t>& samples, int sampleRate) override {
    if (!initialised_) initialised_ = sound_.Initial(nullptr, 0) == 1;
    if (!initialised_ || samples.empty() || sampleRate <= 0 || samples.size() > 0x3FFFFFFF) return false;
    std::vector<uint8_t> image = platform::MonoWav16Image(samples, uint32_t(sampleRate));
    if (!sound_.PlayStream(image.data(), "WAV", int(image.size()))) return false;
    seenPlaying_ = false;
    // The player takes the sound up on its own thread: until it has, it still says
    // "stopped". Allow the sound's length and a second for that.
    auto length = std::chrono::milliseconds(samples.size() * 1000 / size_t(sampleRate));
    deadline_ = std::chrono::steady_clock::now() + length + std::chrono::seconds(1);
    return true;
  }

  bool Playing() override {
    _CPe_PlayerState state = sound_.GetStatus();
    if (state == CPE_STATE_PLAYING || state == CPE_STATE_PAUSED) {
      seenPlaying_ = true;
      return true;
    }
    return !seenPlaying_ && std::chrono::steady_clock::now() < deadline_;
  }

  void Stop() override {
    if (initialised_) sound_.Stop();
  }

 private:
  CZy_Sound sound_;
  bool initialised_ = false;
  bool seenPlaying_ = false;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace

std::unique_ptr<ISpeechOutput> CreateTonvaleSpeechOutput() { return std::make_unique<TonvaleSpeechOutput>(); }

}  // namespace shellspeech

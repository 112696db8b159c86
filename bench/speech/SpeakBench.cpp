// SpeakText to the first sample at the output (Tonvale's file backend, which writes what
// is heard as it is heard): a word with a recording (an Ogg sound from the store) and a
// word without one (espeak-ng through the speech worker). And the synthesiser alone:
// requests of one voice in a row, and requests whose voice changes each time.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "Tonvale.h"
#include "shellspeech/SpeakAdapters.h"
#include "shellspeech/SpeakOperation.h"
#include "shellspeech/TtsEngine.h"

using namespace shellspeech;
namespace fs = std::filesystem;

namespace {

// A store with one recording, "ni3hao3", held in memory.
class MemoryStore final : public ISpeakSoundStore {
 public:
  explicit MemoryStore(std::vector<unsigned char> sound) : sound_(std::move(sound)) {}
  bool FindSound(const std::string& name, SpeakSound& sound) override {
    if (name != "ni3hao3") return false;
    sound.package = this;
    sound.item = this;
    sound.type = "ogg";
    return true;
  }
  bool CharacterReading(const std::string&, std::string&) override { return false; }
  int LoadSoundBuf(const SpeakSound&, unsigned char** buffer) override {
    *buffer = new unsigned char[sound_.size()];
    std::copy(sound_.begin(), sound_.end(), *buffer);
    return int(sound_.size());
  }
  void FreeSoundFile(unsigned char* buffer) override { delete[] buffer; }

 private:
  std::vector<unsigned char> sound_;
};

class NoHint final : public ISpeakHint {
 public:
  void ShowHint(const std::wstring&, MessageKind, bool) override {}
};

struct Output {
  fs::path dir;
  int next = 1;
  Output() {
    dir = fs::temp_directory_path() / ("morlune-speak-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string backend = "file:" + dir.string();
    ::setenv("TONVALE_AUDIO", backend.c_str(), 1);
  }
  ~Output() { fs::remove_all(dir); }
  // Waits until the next play-N.wav holds a sample beyond its header.
  bool WaitForFirstSample() {
    std::string path = (dir / ("play-" + std::to_string(next) + ".wav")).string();
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    struct stat st{};
    while (std::chrono::steady_clock::now() < give_up) {
      if (::stat(path.c_str(), &st) == 0 && st.st_size > 44) {
        ++next;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }
};

void Speak(benchmark::State& state, bool recorded) {
  Output output;
  std::ifstream in(std::string(TONVALE_BENCH_SOUNDS) + "/sweep.ogg", std::ios::binary);
  MemoryStore store(std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  CZy_Sound sound;
  TtsEngine engine;
  if (!sound.Initial(nullptr, 0) || !TtsInit(engine)) {
    state.SkipWithError("no player or no voice");
    return;
  }
  TonvaleSpeakPlayer player(sound);
  TtsSpeakVoice voice(engine);
  NoHint hint;
  SpeakOperation speak(&store, player, voice, hint);
  const std::wstring word = recorded ? L"ni3hao3" : L"你好";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    speak.SpeakText(word, 0);
    if (!output.WaitForFirstSample()) {
      state.SkipWithError("no sample reached the output");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Let the sound end before the next one, so every round opens its own output.
    sound.Stop();
    while (TtsIsSpeaking(engine) || sound.GetStatus() != CPE_STATE_STOPPED)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  speak.ReleaseHeldSound();
}

// Synthesize of a short word, the voice the same each time or changing each time.
void Synthesize(benchmark::State& state, bool changing) {
  TtsEngine engine;
  if (!TtsInit(engine)) {
    state.SkipWithError("no voice");
    return;
  }
  const TtsVoice chinese = engine.chineseVoice, other = engine.otherVoice;
  TtsRelease(engine);
  std::unique_ptr<ISpeechSynth> synth = CreateEspeakSynth();
  if (!synth->Open()) return state.SkipWithError("espeak-ng did not start");
  const std::string niHao = "\xE4\xBD\xA0\xE5\xA5\xBD", hello = "hello";
  std::vector<int16_t> samples;
  int round = 0;
  for (auto _ : state) {
    const bool english = changing && round++ % 2 == 1;
    samples.clear();
    if (!synth->Synthesize(english ? other : chinese, 175, english ? hello : niHao, samples))
      return state.SkipWithError("the voice did not speak");
  }
}

}  // namespace

BENCHMARK_CAPTURE(Synthesize, same_voice, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Synthesize, changing_voice, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Speak, recorded_word, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(Speak, voiced_word, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

BENCHMARK_MAIN();

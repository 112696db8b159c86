// The decoders alone: each format decoded from memory, as a real-time factor (seconds of
// sound decoded per second of decoding), with no file, no process and no output. For the
// comparison with other decoders, which can only be timed as whole processes, see
// decode-vs-peers.sh: it times tonvale-decode beside them.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Decoder.h"

namespace {

std::string Sound(const char* name) { return std::string(TONVALE_BENCH_SOUNDS) + "/" + name; }

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Decode(benchmark::State& state, const char* name) {
  std::vector<uint8_t> bytes = ReadAll(Sound(name));
  std::vector<uint8_t> block(32768);
  double seconds = 0;
  for (auto _ : state) {
    tonvale::SoundSource source;
    source.memory = true;
    source.bytes = bytes;
    auto decoder = tonvale::OpenDecoder(tonvale::ExtensionOf(name), source);
    if (!decoder) {
      state.SkipWithError("does not open");
      return;
    }
    size_t written = 0;
    while (decoder->Decode(block.data(), block.size(), written)) benchmark::DoNotOptimize(block.data());
    seconds += double(decoder->PositionFrames()) / decoder->Info().sampleRate;
  }
  state.counters["realtime_x"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(Decode, wav, "sweep.wav")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Decode, mp3, "sweep.mp3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Decode, ogg, "sweep.ogg")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

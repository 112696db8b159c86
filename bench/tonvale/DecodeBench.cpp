// Decoding each format from memory, as a real-time factor (seconds of sound decoded per
// second), beside the reference command-line decoders on the same files (mpg123 -w and
// oggdec, whose times include starting the process and writing the WAV file).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs a reference decoder over the same file; the sweep is 30 seconds long.
void Reference(benchmark::State& state, std::vector<std::string> args) {
  char tmpl[] = "/tmp/tonvale-bench-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  std::string out = dir + "/out.wav";
  for (auto& a : args) {
    if (a == "OUT") a = out;
    if (a.starts_with("SOUND:")) a = Sound(a.c_str() + 6);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  double seconds = 0;
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("reference decoder missing");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("reference decoder failed");
      break;
    }
    seconds += 30;
  }
  ::unlink(out.c_str());
  ::rmdir(dir.c_str());
  state.counters["realtime_x"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(Decode, wav, "sweep.wav")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Decode, mp3, "sweep.mp3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Reference, mp3_mpg123, std::vector<std::string>{"mpg123", "-q", "-w", "OUT", "SOUND:sweep.mp3"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Decode, ogg, "sweep.ogg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Reference, ogg_oggdec, std::vector<std::string>{"oggdec", "-Q", "-o", "OUT", "SOUND:sweep.ogg"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();

// Time to first sound: from CZy_Sound::Play to the first block handed to the device (the
// fake one, which tells when a block arrives), for a WAV, an MP3 and an Ogg file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "FakeBackend.h"
#include "Tonvale.h"

namespace {

void FirstSound(benchmark::State& state, const char* name) {
  ::setenv("TONVALE_AUDIO", "fake", 1);
  auto fake = tonvale::FakeBackend::Shared();
  fake->Reset();
  std::string path = std::string(TONVALE_BENCH_SOUNDS) + "/" + name;
  CZy_Sound player;
  if (!player.Initial(nullptr, 1)) {
    state.SkipWithError("no player");
    return;
  }
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    player.Play(path.c_str());
    if (!fake->WaitForQueued(1, std::chrono::seconds(5))) {
      state.SkipWithError("no block reached the device");
      break;
    }
    auto first = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(first - start).count());
    player.Stop();
    fake->WaitForClosed(std::chrono::seconds(5));
  }
}

}  // namespace

BENCHMARK_CAPTURE(FirstSound, wav, "sweep.wav")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FirstSound, mp3, "sweep.mp3")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FirstSound, ogg, "sweep.ogg")->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

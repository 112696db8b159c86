// morlune-fetch (three ranges) against curl for one file served by nginx on loopback.
// The file's size in MB comes from MORLUNE_BENCH_FETCH_MB (default 200). Each run is
// checked byte for byte before it counts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "TestServers.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
  nettest::TempDir root;
  nettest::TempDir out;
  nettest::NginxServer nginx;
  std::string md5;
  int64_t size = 0;
  bool ready = false;
};

Fixture& Shared() {
  static std::unique_ptr<Fixture> f = [] {
    auto fixture = std::make_unique<Fixture>();
    const char* mb = std::getenv("MORLUNE_BENCH_FETCH_MB");
    fixture->size = int64_t(mb ? std::atoi(mb) : 200) * 1024 * 1024;
    std::string content = nettest::RandomBytes(static_cast<size_t>(fixture->size), 7);
    fixture->md5 = nettest::Md5Hex(content);
    nettest::WriteFile(fixture->root.Path() / "big.bin", content);
    fixture->ready = nettest::NginxServer::Available() && fixture->nginx.Start(fixture->root.Path());
    return fixture;
  }();
  return *f;
}

void Run(benchmark::State& state, bool ours) {
  Fixture& f = Shared();
  if (!f.ready) {
    state.SkipWithError("nginx did not start");
    return;
  }
  std::string url = "http://127.0.0.1:" + std::to_string(f.nginx.Port()) + "/big.bin";
  fs::path target = f.out.Path() / (ours ? "fetch.bin" : "curl.bin");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(target);
    state.ResumeTiming();
    nettest::ChildProcess p;
    bool started = ours ? p.Start({MORLUNE_FETCH_TOOL, url, target.string(), "--threads", "3"})
                        : p.Start({"curl", "-s", "-f", "-o", target.string(), url});
    if (!started || p.Wait(600000) != 0) {
      state.SkipWithError("download failed");
      return;
    }
    state.PauseTiming();
    if (nettest::Md5Hex(nettest::ReadFile(target)) != f.md5) {
      state.SkipWithError("downloaded file differs");
      return;
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * f.size);
}

void BM_MorluneFetch3Ranges(benchmark::State& state) { Run(state, true); }
void BM_Curl(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MorluneFetch3Ranges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

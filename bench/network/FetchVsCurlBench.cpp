// morlune-fetch (three ranges) beside curl (one connection) and aria2c (three connections,
// the like-for-like peer) for one file served by nginx on loopback, over HTTP and over
// HTTPS with a test certificate. The sides run in turn, round after round, and the
// figures are the medians of the rounds' ratios (bench/common/PairedRuns.h): ratio_curl is
// curl's time over morlune-fetch's, so above 1 morlune-fetch is the faster. The file's size
// in MiB comes from MORLUNE_BENCH_FETCH_MB (default 200). Every download is checked byte
// for byte before it counts. Without aria2c on PATH (Debian's aria2) its side is left out.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "../common/PairedRuns.h"
#include "TestServers.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
  nettest::TempDir root;
  nettest::TempDir out;
  nettest::NginxServer nginx;
  fs::path cert, key;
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
    fs::create_directories(fixture->root.Path() / "www");
    nettest::WriteFile(fixture->root.Path() / "www" / "big.bin", content);
    fixture->ready = nettest::NginxServer::Available() &&
                     nettest::MakeTestCertificate(fixture->root.Path(), "localhost", fixture->cert, fixture->key) &&
                     fixture->nginx.Start(fixture->root.Path() / "www", fixture->cert, fixture->key);
    return fixture;
  }();
  return *f;
}

bool OnPath(const char* program) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
    if (access((std::string(dir) + program).c_str(), X_OK) == 0) return true;
  return false;
}

bool RunToEnd(const std::vector<std::string>& argv) {
  nettest::ChildProcess p;
  return p.Start(argv) && p.Wait(600000) == 0;
}

void Compare(benchmark::State& state, bool tls) {
  Fixture& f = Shared();
  if (!f.ready) {
    state.SkipWithError("nginx (with a test certificate) did not start");
    return;
  }
  const std::string url = tls ? "https://localhost:" + std::to_string(f.nginx.TlsPort()) + "/big.bin"
                              : "http://127.0.0.1:" + std::to_string(f.nginx.Port()) + "/big.bin";
  const fs::path dir = f.out.Path();
  auto side = [&](const std::string& name, std::vector<std::string> argv) {
    const fs::path target = dir / (name + ".bin");
    return benchpair::Side{name,
                           [target] {
                             fs::remove(target);
                             fs::remove(target.string() + ".aria2");
                           },
                           [argv] { return RunToEnd(argv); },
                           [target, &f, name] {
                             return nettest::Md5Hex(nettest::ReadFile(target)) == f.md5 ? std::string()
                                                                                         : name + ": the file differs";
                           }};
  };
  std::vector<std::string> fetch = {MORLUNE_FETCH_TOOL, url, (dir / "fetch.bin").string(), "--threads", "3"};
  std::vector<std::string> curl = {"curl", "-s", "-f", "-o", (dir / "curl.bin").string(), url};
  std::vector<std::string> aria2c = {"aria2c", "-q", "-x3", "-s3", "--file-allocation=none", "--allow-overwrite=true",
                                     "--auto-file-renaming=false", "-d", dir.string(), "-o", "aria2c.bin", url};
  if (tls) {
    fetch.insert(fetch.end(), {"--ca-file", f.cert.string()});
    curl.insert(curl.begin() + 1, {"--cacert", f.cert.string()});
    aria2c.insert(aria2c.begin() + 1, "--ca-certificate=" + f.cert.string());
  }
  std::vector<benchpair::Side> sides = {side("fetch", fetch), side("curl", curl)};
  if (OnPath("aria2c")) sides.push_back(side("aria2c", aria2c));
  if (!benchpair::RunInTurn(state, sides)) return;
  state.SetBytesProcessed(state.iterations() * f.size);
}

BENCHMARK_CAPTURE(Compare, http, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK_CAPTURE(Compare, https, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

BENCHMARK_MAIN();

// The update program against nginx over verified HTTPS on loopback (a test certificate
// the program folder trusts), as whole processes:
// - BM_UpdateBesideCurlMd5sumExtract: one package of MORLUNE_BENCH_UPDATE_MB MiB (default
//   50), which also brings a library of the program (so that the restart renames it in under
//   its plan, flushes included), downloaded, verified and unpacked by the update program, and,
//   in turn with it round after round, the same file fetched with curl, digested with md5sum
//   and unpacked with lexmora-tool pkg-extract; ratio_update is the median of the rounds'
//   ratios of the update program's time to theirs (bench/common/PairedRuns.h);
// - BM_TwelvePackages: twelve small packages in one update, five runs in a row, each run
//   checked: all installed, recorded, and Morlune told "finished".
// Every run is checked before it counts; a run that fails stops the benchmark.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <chrono>
#include <utility>
#include <vector>

#include "../common/PairedRuns.h"
#include "Lexmora.h"
#include "TestServers.h"
#include "updatelogic/UpdateMode.h"

namespace {

namespace fs = std::filesystem;

struct Package {
  std::string name;      // served and local name
  std::string entity;    // the file it unpacks to
  std::string content;   // the entity's bytes
  std::string library;   // the program's library it also brings (empty: none), 64 KiB
  std::string md5;       // of the package file
  size_t size = 0;
};

// The library of the program a package may bring: staged and renamed in at the restart.
constexpr const char* kLibrary = "libTonvale.so";

void MakeContainer(const fs::path& path, const Package& p) {
  CLexmora writer;
  writer.CreateDicPackage();
  std::vector<std::pair<std::string, std::string>> entities = {{p.entity, p.content}};
  if (!p.library.empty()) entities.push_back({kLibrary, p.library});
  int n = 0;
  for (const auto& [name, content] : entities) {
    fs::path source = path.string() + ".src" + std::to_string(n++);
    nettest::WriteFile(source, content);
    writer.DJDicItem(source.c_str(), name.c_str(), 0);
  }
  writer.BCDicPackage(path.c_str(), 1);
  for (int i = 0; i < n; ++i) fs::remove(path.string() + ".src" + std::to_string(i));
}

struct Road {
  nettest::TempDir dir;
  fs::path program, root, served, cert;
  nettest::NginxServer nginx;
  std::string base;  // the service's base address
  std::vector<Package> packages;
  bool ready = false;

  explicit Road(const std::vector<std::pair<std::string, size_t>>& sizes, bool library = false) {
    program = dir.Path() / "prog";
    root = dir.Path() / "www";
    served = root / "zymanage" / "pkgs";
    fs::create_directories(program / "data");
    fs::create_directories(served);
    // Morlune stands in as a script that writes its arguments.
    std::ofstream(program / "Morlune") << "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/Morlune.ran\"\n";
    fs::permissions(program / "Morlune", fs::perms(0755));
    fs::path key;
    if (!nettest::NginxServer::Available() || !nettest::MakeTestCertificate(dir.Path(), "localhost", cert, key))
      return;
    int seed = 1;
    for (const auto& [name, size] : sizes) {
      Package p;
      p.name = name + ".vqp";
      p.entity = name + ".bin";
      p.content = nettest::RandomBytes(size, seed++);
      if (library) p.library = nettest::RandomBytes(64 * 1024, 100 + seed);
      MakeContainer(served / p.name, p);
      std::string bytes = nettest::ReadFile(served / p.name);
      p.md5 = nettest::Md5Hex(bytes);
      p.size = bytes.size();
      packages.push_back(std::move(p));
    }
    if (!nginx.Start(root, cert, key)) return;
    base = "https://localhost:" + std::to_string(nginx.TlsPort()) + "/";
    std::ofstream(program / "config.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><BasicSet><Service BaseAddress=\"" << base
        << "\" CaFile=\"" << cert.string() << "\"/></BasicSet></Settings>\n";
    ready = true;
  }

  // A fresh program folder state and the update list, as Morlune's check leaves them.
  void Prepare() {
    for (const auto& p : packages) fs::remove(program / p.entity);
    fs::remove(program / "update.xml");
    fs::remove(program / "Morlune.ran");
    std::ofstream list(program / "update.dat");
    list << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UpdateList><dataver>1300</dataver>";
    for (const auto& p : packages)
      list << "<file file_pkg_name=\"" << p.name << "\" file_name=\"" << p.name << "\" file_path=\"pkgs/\" md5=\""
           << p.md5 << "\" file=\"" << p.name << "\" file_size=\"" << p.size
           << "\" file_version=\"1\" type=\"2\" producttype=\"1\"/>";
    // Morlune's mark of a list that came over verified HTTPS: without it only data packages come.
    list << "<transport>https-verified</transport></UpdateList>\n";
  }

  // The update program's run, whole, without a display.
  bool RunUpdate() {
    setenv("MORLUNE_HOME", program.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    nettest::ChildProcess p;
    if (!p.Start({UPDATE_PROGRAM, std::string(update::kLaunchCode), (program / "update.dat").string()},
                 dir.Path() / "update.log"))
      return false;
    return p.Wait(600000) == 0;
  }

  // What a run must have done: every entity in place, and Morlune told "finished".
  std::string Check() {
    for (const auto& p : packages) {
      if (nettest::ReadFile(program / p.entity) != p.content) return p.entity + " not installed";
      if (!p.library.empty() && nettest::ReadFile(program / kLibrary) != p.library)
        return std::string(kLibrary) + " not installed";
    }
    // The stand-in creates its file before it writes the line: wait for the line.
    std::string ran;
    for (int i = 0; i < 1000 && (ran = nettest::ReadFile(program / "Morlune.ran")).find('\n') == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ran.rfind("finished 1300", 0) != 0) return "Morlune got: " + ran + nettest::ReadFile(dir.Path() / "update.log");
    return {};
  }
};

size_t LargeSize() {
  const char* mb = std::getenv("MORLUNE_BENCH_UPDATE_MB");
  return size_t(mb ? std::atoi(mb) : 50) * 1024 * 1024;
}

Road& Large() {
  static Road road({{"large", LargeSize()}}, true);
  return road;
}

// Times the update program over `road`, each run from a fresh program folder and checked
// (neither part timed); false when a run failed (the state then holds the error).
bool TimeUpdateRuns(benchmark::State& state, Road& road) {
  if (!road.ready) {
    state.SkipWithError("nginx over HTTPS did not start");
    return false;
  }
  for (auto _ : state) {
    state.PauseTiming();
    road.Prepare();
    state.ResumeTiming();
    if (!road.RunUpdate()) {
      state.SkipWithError("the update program failed");
      return false;
    }
    state.PauseTiming();
    std::string wrong = road.Check();
    if (!wrong.empty()) {
      state.SkipWithError(wrong.c_str());
      return false;
    }
    state.ResumeTiming();
  }
  return true;
}

void BM_UpdateBesideCurlMd5sumExtract(benchmark::State& state) {
  Road& road = Large();
  if (!road.ready) return state.SkipWithError("nginx over HTTPS did not start");
  const Package& p = road.packages[0];
  const fs::path file = road.dir.Path() / "curl.vqp", out = road.dir.Path() / "extracted";
  const std::string url = road.base + "zymanage/pkgs/" + p.name;
  benchpair::Side update{"update", [&road] { road.Prepare(); }, [&road] { return road.RunUpdate(); },
                         [&road] { return road.Check(); }};
  benchpair::Side peers{"curl_md5sum_extract",
                        [&] {
                          fs::remove(file);
                          fs::remove_all(out);
                          fs::create_directories(out);
                        },
                        [&] {
                          nettest::ChildProcess curl, md5, extract;
                          return curl.Start({"curl", "-s", "-f", "--cacert", road.cert.string(), "-o", file.string(),
                                             url}) &&
                                 curl.Wait(600000) == 0 &&
                                 md5.Start({"md5sum", file.string()}, road.dir.Path() / "md5.txt") &&
                                 md5.Wait(600000) == 0 &&
                                 extract.Start({LEXMORA_TOOL, "pkg-extract", file.string(), out.string()}) &&
                                 extract.Wait(600000) == 0;
                        },
                        [&] {
                          return nettest::ReadFile(road.dir.Path() / "md5.txt").rfind(p.md5, 0) == 0
                                     ? std::string()
                                     : std::string("md5sum: the digest differs");
                        }};
  if (!benchpair::RunInTurn(state, {update, peers}, 1)) return;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.size));
}

void BM_TwelvePackages(benchmark::State& state) {
  static Road road([] {
    std::vector<std::pair<std::string, size_t>> sizes;
    for (int i = 0; i < 12; ++i) sizes.push_back({"small" + std::to_string(i), size_t(20000 + 7000 * i)});
    return sizes;
  }());
  if (!TimeUpdateRuns(state, road)) return;
  state.counters["packages_installed"] = benchmark::Counter(double(state.iterations() * 12));
}

BENCHMARK(BM_UpdateBesideCurlMd5sumExtract)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_TwelvePackages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

// The character page of 学 in the running program: from the click on its link until the
// content view reports the page loaded (its five pictures in it, the stroke pane beside
// it), on a copy of the demo folder, driven by MORLUNE_AUTOMATE. Needs an X display (run
// under xvfb-run -a). Each iteration is one program run:
//  - fresh: the first show of 学 in the run: the fonts are opened, the five pictures drawn
//    into an empty "Temp" and served to the page;
//  - cached: the later shows of the run, the page of 字 in between: the pictures are drawn
//    again, and the web engine takes them from its memory cache.
// Each trace line is stamped with the monotonic clock as it arrives on the pipe.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/ProgramRun.h"

namespace {

namespace fs = std::filesystem;
using namespace benchrun;

constexpr const char* kXue = "app://gotochar?data=%E5%AD%A6";  // 学
constexpr const char* kZi = "app://gotochar?data=%E5%AD%97";   // 字
constexpr int kShows = 4;  // of 学 in each run

// The pictures of 学 (U+5B66) in the folder's "Temp".
void RemoveXuePictures(const fs::path& temp) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(temp, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find("-5b66.png") != std::string::npos) fs::remove(entry.path(), ec);
  }
}

void CharacterClickToLoaded(benchmark::State& state) {
  if (!HasDisplay(state)) return;
  if (!fs::exists(DemoFolder() / "data" / "dicdata.mg")) {
    state.SkipWithError("no demo folder: build it first");
    return;
  }
  DemoCopy demo("morlune-character-gui-bench");
  const std::string script = (demo.folder / "automate.txt").string();
  {
    std::ofstream out(script);
    out << "wait 2000\n";
    for (int show = 0; show < kShows; ++show) out << kXue << "\nwait 900\n" << kZi << "\nwait 900\n";
    out << "close\n";
  }
  std::vector<double> fresh, cached;
  for (auto _ : state) {
    RemoveXuePictures(demo.folder / "Temp");
    double clickAt = -1;
    int clicks = 0;
    RunFollowing(MORLUNE_PROGRAM, MorluneEnvironment(demo.folder, "null", script),
                 [&](const std::string& line, double now) {
                   if (line == std::string("Automate: ") + kXue) {
                     clickAt = now;
                   } else if (line.rfind("Page loaded: ", 0) == 0 && clickAt >= 0) {
                     (clicks == 0 ? fresh : cached).push_back(now - clickAt);
                     ++clicks;
                     clickAt = -1;
                   }
                   return false;
                 }, {}, 120);
    if (clicks == 0) {
      state.SkipWithError("the character page never loaded");
      break;
    }
    state.SetIterationTime(fresh.back());
  }
  state.counters["fresh_median_ms"] = Median(fresh) * 1000;
  state.counters["fresh_max_ms"] = Max(fresh) * 1000;
  state.counters["cached_median_ms"] = Median(cached) * 1000;
  state.counters["cached_max_ms"] = Max(cached) * 1000;
  state.counters["shows"] = double(fresh.size() + cached.size());
}
BENCHMARK(CharacterClickToLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

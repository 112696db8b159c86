// A long session in the real program: a thousand page switches by the course tree in
// course 5048 (its two sorts and four texts in turn, each until its page has loaded), with
// Morlune's resident memory (VmRSS) read after 100, 500 and 1,000 switches, once the page
// has loaded and the program has had a moment. Goal: at 500 and 1,000 within 10 % of the
// figure at 100, by when the page history holds all it keeps (100 pages).
// MORLUNE_DEMO names the demo folder; MORLUNE_BENCH_PROGRAM another build of Morlune.
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <string>

#include "../common/ProgramRun.h"

namespace {

using namespace benchrun;

const char* Program() {
  const char* other = std::getenv("MORLUNE_BENCH_PROGRAM");
  return other && *other ? other : MORLUNE_PROGRAM;
}

// The resident memory of process `pid` in MB, 0 when it cannot be read.
double ResidentMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

void HistoryMemory(benchmark::State& state) {
  if (!HasDisplay(state)) return;
  constexpr int kSwitches = 1000;
  const int samples[] = {100, 500, 1000};
  // A marker line after a sampled switch: its own wait, which the trace names.
  auto marker = [](int switches) { return "wait " + std::to_string(3000 + switches); };
  const char* nodes[] = {"Short texts", "Spring", "My family", "Picture stories", "The kitten", "The big tree"};
  DemoCopy demo("morlune-history-bench");
  const std::string script = (demo.folder / "automate.txt").string();
  {
    std::ofstream out(script);
    out << "wait 1500\ncommand frame:5048\nwait-page\nwait 1000\n";
    for (int i = 1; i <= kSwitches; ++i) {
      out << "tree " << nodes[i % 6] << "\nwait-page\n";
      for (int s : samples)
        if (s == i) out << marker(s) << "\n";
    }
    out << "close\n";
  }
  std::map<int, double> rss;
  int pagesLoaded = 0;
  for (auto _ : state) {
    pid_t pid = -1;
    int pending = 0;
    double sampleAt = -1;
    const auto start = std::chrono::steady_clock::now();
    RunFollowing(
        Program(), MorluneEnvironment(demo.folder, "null", script),
        [&](const std::string& text, double now) {
          if (text.rfind("Page loaded: ", 0) == 0) ++pagesLoaded;
          for (int s : samples)
            if (text == "Automate: " + marker(s)) pending = s, sampleAt = now + 1.5;
          return text == "Automate: close";
        },
        [&](double now) {
          if (pending && now >= sampleAt) {
            rss[pending] = ResidentMb(pid);
            pending = 0;
          }
          return false;
        },
        1800, {}, &pid);
    state.SetIterationTime(SecondsSince(start));
  }
  if (rss.size() != 3 || rss[100] <= 0) {
    state.SkipWithError("the session did not reach 1,000 switches");
    return;
  }
  state.counters["pages_loaded"] = pagesLoaded;
  for (int s : samples) state.counters["rss_mb_at_" + std::to_string(s)] = rss[s];
  state.counters["growth_500"] = rss[500] / rss[100] - 1;
  state.counters["growth_1000"] = rss[1000] / rss[100] - 1;
}
BENCHMARK(HistoryMemory)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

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
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kXue = "app://gotochar?data=%E5%AD%A6";  // 学
constexpr const char* kZi = "app://gotochar?data=%E5%AD%97";   // 字
constexpr int kShows = 4;  // of 学 in each run

fs::path DemoFolder() {
  const char* demo = std::getenv("MORLUNE_DEMO");
  return demo && *demo ? fs::path(demo) : fs::path(MORLUNE_DEMO_FOLDER);
}

// The pictures of 学 (U+5B66) in the folder's "Temp".
void RemoveXuePictures(const fs::path& temp) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(temp, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find("-5b66.png") != std::string::npos) fs::remove(entry.path(), ec);
  }
}

double Milliseconds(const std::vector<double>& sorted, double part) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * part))] * 1000;
}

void CharacterClickToLoaded(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs an X display (run under xvfb-run -a)");
    return;
  }
  if (!fs::exists(DemoFolder() / "data" / "dicdata.mg")) {
    state.SkipWithError("no demo folder: build it first");
    return;
  }
  const fs::path folder = fs::temp_directory_path() / ("morlune-character-gui-bench-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::copy(DemoFolder(), folder, fs::copy_options::recursive);
  const std::string script = (folder / "automate.txt").string();
  {
    std::ofstream out(script);
    out << "wait 2000\n";
    for (int show = 0; show < kShows; ++show) out << kXue << "\nwait 900\n" << kZi << "\nwait 900\n";
    out << "close\n";
  }
  std::vector<double> fresh, cached;
  for (auto _ : state) {
    RemoveXuePictures(folder / "Temp");
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
      state.SkipWithError("pipe");
      break;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(pipeEnds[1], STDERR_FILENO);
      ::close(pipeEnds[0]);
      ::setenv("MORLUNE_HOME", folder.c_str(), 1);
      ::setenv("MORLUNE_TRACE", "1", 1);
      ::setenv("TONVALE_AUDIO", "null", 1);
      ::setenv("MORLUNE_AUTOMATE", script.c_str(), 1);
      ::execl(MORLUNE_PROGRAM, MORLUNE_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeEnds[1]);
    std::string pending;
    char buffer[4096];
    double clickAt = -1;
    int clicks = 0;
    for (;;) {
      const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      pending.append(buffer, size_t(n));
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line == std::string("Automate: ") + kXue) {
          clickAt = now;
        } else if (line.rfind("Page loaded: ", 0) == 0 && clickAt >= 0) {
          (clicks == 0 ? fresh : cached).push_back(now - clickAt);
          ++clicks;
          clickAt = -1;
        }
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipeEnds[0]);
    if (clicks == 0) {
      state.SkipWithError("the character page never loaded");
      break;
    }
    state.SetIterationTime(fresh.back());
  }
  fs::remove_all(folder);
  std::sort(fresh.begin(), fresh.end());
  std::sort(cached.begin(), cached.end());
  state.counters["fresh_median_ms"] = Milliseconds(fresh, 0.5);
  state.counters["fresh_max_ms"] = fresh.empty() ? 0 : fresh.back() * 1000;
  state.counters["cached_median_ms"] = Milliseconds(cached, 0.5);
  state.counters["cached_max_ms"] = cached.empty() ? 0 : cached.back() * 1000;
  state.counters["shows"] = double(fresh.size() + cached.size());
}
BENCHMARK(CharacterClickToLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

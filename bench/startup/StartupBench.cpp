// Start-up on the demo program folder (MORLUNE_DEMO overrides the build's own):
//  - LoadingThread: the loading sequence alone (every bulk loader, the course sums and
//    the learning statistics), on a fresh file store each time; the goal is under one
//    second on the full demo data;
//  - ProcessToMainWindow: from starting the program until it reports its main window
//    shown (and, as a counter, until the first page is loaded). Needs an X display;
//  - CourseCommandToFirstPage: a course command until its page has loaded (goal under
//    100 ms). Needs an X display.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "LoadingAdapters.h"
#include "Lexmora.h"
#include "platform/TextCodec.h"

namespace {

namespace fs = std::filesystem;

fs::path DemoFolder() {
  const char* demo = std::getenv("MORLUNE_DEMO");
  return demo && *demo ? fs::path(demo) : fs::path(MORLUNE_DEMO_FOLDER);
}

// A scratch copy of the demo folder for one benchmark run.
struct DemoCopy {
  DemoCopy() {
    folder = fs::temp_directory_path() / ("morlune-startup-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::copy(DemoFolder(), folder, fs::copy_options::recursive);
  }
  ~DemoCopy() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path folder;
};

struct NoProgress : ILoadingProgress {
  void OnLoadingStep(int, const std::wstring&) override {}
  void OnLoadingFinished() override {}
};

void LoadingThread(benchmark::State& state) {
  if (!fs::exists(DemoFolder() / "data" / "dicdata.mg")) {
    state.SkipWithError("no demo folder: build it first");
    return;
  }
  const fs::path folder = DemoFolder();
  LoadFlags flags;
  for (auto _ : state) {
    CZYDicFileManage store;
    store.SetCurrentPath(platform::Utf8ToWideOrEmpty(folder.string()).c_str());
    LearningStatistics statistics{};
    std::mutex lock;
    DicFileStoreLoader loader(store);
    StatisticsLoader block(statistics);
    NoProgress progress;
    LoadingSequence sequence(loader, lock, block, progress, folder);
    sequence.SetFinishDelay(std::chrono::milliseconds(0));
    flags = sequence.Run();
    benchmark::DoNotOptimize(flags);
  }
  state.counters["all_flags"] = flags.m_bSoundLoaded && flags.m_bCharacterLoaded && flags.m_bStrokeLoaded &&
                                flags.m_bCourseSortLoaded;
}
BENCHMARK(LoadingThread)->Unit(benchmark::kMillisecond)->Iterations(5);

// Starts the program with its trace on a pipe; returns the time until each line shows.
void ProcessToMainWindow(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs an X display (run under xvfb-run -a)");
    return;
  }
  DemoCopy demo;
  double firstPage = 0;
  for (auto _ : state) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(pipeEnds[1], STDERR_FILENO);
      ::close(pipeEnds[0]);
      ::setenv("MORLUNE_HOME", demo.folder.c_str(), 1);
      ::setenv("MORLUNE_TRACE", "1", 1);
      ::setenv("TONVALE_AUDIO", "null", 1);
      ::execl(MORLUNE_PROGRAM, MORLUNE_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeEnds[1]);
    std::string trace;
    char buffer[4096];
    double shown = -1;
    firstPage = -1;
    while (shown < 0 || firstPage < 0) {
      const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      trace.append(buffer, size_t(n));
      const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (shown < 0 && trace.find("Main window shown") != std::string::npos) shown = now;
      if (firstPage < 0 && trace.find("Page loaded: res://Halvane.dll/BLACK.HTML") != std::string::npos) firstPage = now;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(pipeEnds[0]);
    if (shown < 0) {
      state.SkipWithError("the main window never showed");
      return;
    }
    state.SetIterationTime(shown);
  }
  state.counters["first_page_s"] = firstPage;
}
BENCHMARK(ProcessToMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A course command from the frame (as the system menu or a page link gives it) until the
// course's page has loaded in the content view, on the demo data: one program run, the
// commands driven by MORLUNE_AUTOMATE. Each command's time ends with the last page that
// loads before the next command (the loading page comes first, then the course's own).
void CourseCommandToFirstPage(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs an X display (run under xvfb-run -a)");
    return;
  }
  const int courses[] = {5048, 5035, 5039, 5037};
  constexpr int kRounds = 5;
  DemoCopy demo;
  const std::string script = (demo.folder / "automate.txt").string();
  {
    std::ofstream out(script);
    out << "wait 2000\n";
    for (int round = 0; round < kRounds; ++round)
      for (int course : courses) out << "command frame:" << course << "\nwait 700\n";
    out << "close\n";
  }
  std::vector<double> times;
  for (auto _ : state) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(pipeEnds[1], STDERR_FILENO);
      ::close(pipeEnds[0]);
      ::setenv("MORLUNE_HOME", demo.folder.c_str(), 1);
      ::setenv("MORLUNE_TRACE", "1", 1);
      ::setenv("TONVALE_AUDIO", "null", 1);
      ::setenv("MORLUNE_AUTOMATE", script.c_str(), 1);
      ::execl(MORLUNE_PROGRAM, MORLUNE_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeEnds[1]);
    // Each trace line with the time it arrived.
    std::string pending;
    char buffer[4096];
    double commandAt = -1, lastPage = -1;
    auto finish = [&] {
      if (commandAt >= 0 && lastPage >= commandAt) times.push_back(lastPage - commandAt);
      commandAt = lastPage = -1;
    };
    for (;;) {
      const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      pending.append(buffer, size_t(n));
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.rfind("Automate: command frame:", 0) == 0) {
          finish();
          commandAt = now;
        } else if (line.rfind("Page loaded: res:", 0) == 0 && commandAt >= 0) {
          lastPage = now;
        } else if (line.rfind("Automate: close", 0) == 0) {
          finish();
        }
      }
    }
    ::waitpid(pid, nullptr, 0);
    ::close(pipeEnds[0]);
    if (times.empty()) {
      state.SkipWithError("no course page loaded");
      return;
    }
    double sum = 0;
    for (double t : times) sum += t;
    state.SetIterationTime(sum / double(times.size()));
  }
  std::sort(times.begin(), times.end());
  state.counters["commands"] = double(times.size());
  state.counters["median_ms"] = times.empty() ? 0 : times[times.size() / 2] * 1000;
  state.counters["max_ms"] = times.empty() ? 0 : times.back() * 1000;
}
BENCHMARK(CourseCommandToFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

// Start-up on the demo program folder (MORLUNE_DEMO overrides the build's own):
//  - LoadingThread: the loading sequence alone (every bulk loader, the course sums and
//    the learning statistics), on a fresh file store each time; the goal is under one
//    second on the full demo data;
//  - ProcessToMainWindow: from starting the program until it reports its main window
//    shown (and, as a counter, until the first page is loaded). Needs an X display;
//  - CourseCommandToFirstPage: a course command until its page has loaded (goal under
//    100 ms). Needs an X display;
//  - StartupBesideBareWebView: from process start until the main page has loaded in the
//    shown main window, and, in turn in the same run, a bare wxWidgets window with a web
//    view from process start until its small page has loaded (goal: Morlune at most twice
//    the bare window). Needs an X display;
//  - ClickToFirstSound: the click on the lesson "Spring" of course 5048 until the first
//    sound block of its recording reaches Tonvale's file output (goal under 150 ms), the
//    real program and its web view on the demo data. Needs an X display.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../common/ProgramRun.h"
#include "LoadingAdapters.h"
#include "Lexmora.h"
#include "platform/TextCodec.h"

namespace {

namespace fs = std::filesystem;
using namespace benchrun;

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
  if (!HasDisplay(state)) return;
  DemoCopy demo("morlune-startup-bench");
  double firstPage = 0;
  for (auto _ : state) {
    double shown = -1;
    firstPage = -1;
    RunFollowing(MORLUNE_PROGRAM, MorluneEnvironment(demo.folder), [&](const std::string& text, double now) {
      if (shown < 0 && text == "Main window shown") shown = now;
      if (firstPage < 0 && text.rfind("Page loaded: res://Halvane.dll/BLACK.HTML", 0) == 0) firstPage = now;
      return shown >= 0 && firstPage >= 0;
    });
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
  if (!HasDisplay(state)) return;
  const int courses[] = {5048, 5035, 5039, 5037};
  constexpr int kRounds = 5;
  DemoCopy demo("morlune-startup-bench");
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
    // Each command's time ends with the last page loaded before the next command.
    double commandAt = -1, lastPage = -1;
    auto finish = [&] {
      if (commandAt >= 0 && lastPage >= commandAt) times.push_back(lastPage - commandAt);
      commandAt = lastPage = -1;
    };
    RunFollowing(MORLUNE_PROGRAM, MorluneEnvironment(demo.folder, "null", script),
                 [&](const std::string& line, double now) {
                   if (line.rfind("Automate: command frame:", 0) == 0) {
                     finish();
                     commandAt = now;
                   } else if (line.rfind("Page loaded: res:", 0) == 0 && commandAt >= 0) {
                     lastPage = now;
                   } else if (line.rfind("Automate: close", 0) == 0) {
                     finish();
                   }
                   return false;
                 }, {}, 120);
    if (times.empty()) {
      state.SkipWithError("no course page loaded");
      return;
    }
    double sum = 0;
    for (double t : times) sum += t;
    state.SetIterationTime(sum / double(times.size()));
  }
  state.counters["commands"] = double(times.size());
  state.counters["median_ms"] = Median(times) * 1000;
  state.counters["max_ms"] = Max(times) * 1000;
}
BENCHMARK(CourseCommandToFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Morlune: until the main window has shown and the main page (the first page the start
// course command loads) has loaded in it. The bare window: until its page has loaded.
void StartupBesideBareWebView(benchmark::State& state) {
  if (!HasDisplay(state)) return;
  DemoCopy demo("morlune-startup-bench");
  const Environment environment = MorluneEnvironment(demo.folder);
  std::vector<double> morlune, bare;
  for (auto _ : state) {
    double shown = -1, loaded = -1;
    bool mainCourse = false;
    RunFollowing(MORLUNE_PROGRAM, environment, [&](const std::string& text, double now) {
      if (text == "Main window shown") shown = now;
      if (text.rfind("Course command 5035", 0) == 0) mainCourse = true;
      if (mainCourse && loaded < 0 && text.rfind("Page loaded: ", 0) == 0) loaded = now;
      return shown >= 0 && loaded >= 0;
    });
    double bareLoaded = -1;
    RunFollowing(BARE_WEBVIEW_PROGRAM, {}, [&](const std::string& text, double now) {
      if (text.rfind("Page loaded: ", 0) == 0) bareLoaded = now;
      return bareLoaded >= 0;
    });
    if (shown < 0 || loaded < 0 || bareLoaded < 0) {
      state.SkipWithError("a page never loaded");
      return;
    }
    morlune.push_back(std::max(shown, loaded));
    bare.push_back(bareLoaded);
    state.SetIterationTime(morlune.back());
  }
  state.counters["morlune_s"] = Median(morlune);
  state.counters["bare_webview_s"] = Median(bare);
  state.counters["ratio"] = Median(bare) > 0 ? Median(morlune) / Median(bare) : 0;
}
BENCHMARK(StartupBesideBareWebView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

// The size of each file in `folder`.
std::map<fs::path, uintmax_t> FileSizes(const fs::path& folder) {
  std::map<fs::path, uintmax_t> sizes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    struct stat st{};
    if (::stat(entry.path().c_str(), &st) == 0) sizes[entry.path()] = uintmax_t(st.st_size);
  }
  return sizes;
}

// Whether the file output has written sound since `before` was taken: a file has grown,
// or a new one holds more than its WAV header.
bool SoundWrittenSince(const fs::path& folder, const std::map<fs::path, uintmax_t>& before) {
  for (const auto& [path, size] : FileSizes(folder)) {
    auto old = before.find(path);
    if (old == before.end() ? size > 44 : size > old->second) return true;
  }
  return false;
}

// One program run opens the list of short texts and clicks "Spring" again and again (the
// course command between the rounds stops the recording and resets the tree); each click
// counts from the arrival of its trace line ("Automate: click Spring", written just before
// the click runs) to the first sound written to the output folder after it.
void ClickToFirstSound(benchmark::State& state) {
  if (!HasDisplay(state)) return;
  constexpr int kClicks = 8;
  DemoCopy demo("morlune-startup-bench");
  const fs::path audio = demo.folder / "audio";
  fs::create_directories(audio);
  const std::string script = (demo.folder / "automate.txt").string();
  {
    std::ofstream out(script);
    out << "wait 1500\n";
    for (int i = 0; i < kClicks; ++i)
      out << "command frame:5048\nwait-page\nwait 1000\ntree Short texts\nwait-page\nwait 1000\n"
             "click Spring\nwait-page\nwait 1000\n";
    out << "close\n";
  }
  const Environment environment = MorluneEnvironment(demo.folder, "file:" + audio.string(), script);
  std::vector<double> times;
  for (auto _ : state) {
    double clickAt = -1;
    std::map<fs::path, uintmax_t> before;
    bool closing = false;
    RunFollowing(MORLUNE_PROGRAM, environment, [&](const std::string& text, double now) {
      if (text == "Automate: click Spring") {
        before = FileSizes(audio);
        clickAt = now;
      }
      if (text == "Automate: close") closing = true;
      return false;
    }, [&](double now) {
      if (clickAt >= 0 && SoundWrittenSince(audio, before)) {
        times.push_back(now - clickAt);
        clickAt = -1;
      }
      return closing;
    }, 120);
    if (times.empty()) {
      state.SkipWithError("no sound reached the output");
      return;
    }
    state.SetIterationTime(Median(times));
  }
  state.counters["clicks"] = double(times.size());
  state.counters["median_ms"] = Median(times) * 1000;
  state.counters["max_ms"] = Max(times) * 1000;
}
BENCHMARK(ClickToFirstSound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

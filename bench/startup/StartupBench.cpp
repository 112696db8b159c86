// Start-up on the demo program folder (MORLUNE_DEMO overrides the build's own):
//  - LoadingThread: the loading sequence alone (every bulk loader, the course sums and
//    the learning statistics), on a fresh file store each time; the goal is under one
//    second on the full demo data;
//  - ProcessToMainWindow: from starting the program until it reports its main window
//    shown (and, as a counter, until the first page is loaded). Needs an X display;
//  - CourseCommandToFirstPage: a course command until its page has loaded (goal under
//    100 ms). Needs an X display;
//  - StartupBesideBareWebView: from process start until the main page has loaded in the
//    shown main window (the loading dialog's pause left out), and a bare wxWidgets window
//    with a web view from process start until the same page has loaded in it, in
//    alternating pairs; the median of the pairs' ratios (goal: the bare window's time at
//    least 0.85 of Morlune's, "speed"). Needs an X display;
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

// MORLUNE_BENCH_PROGRAM when set (another build of Morlune, to compare), else the build's.
const char* Program() {
  const char* other = std::getenv("MORLUNE_BENCH_PROGRAM");
  return other && *other ? other : MORLUNE_PROGRAM;
}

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
    RunFollowing(Program(), MorluneEnvironment(demo.folder), [&](const std::string& text, double now) {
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
    RunFollowing(Program(), MorluneEnvironment(demo.folder, "null", script),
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
// course command loads) has loaded in it, the loading dialog's pause left out: the time
// the window thread, with the main window built ("Main window built"), still waited for
// the dialog to announce the end ("Loading finished") is taken off the moment it showed.
// The bare window: until the same main page, as Morlune handed it over (a first run's page
// dump), has loaded in it. The two run in alternating pairs (each pair in the other order
// than the last), so that the machine's drift weighs on both sides of each ratio alike.
bool IsPageLoaded(const std::string& text) {
  return text.rfind("Page loaded: ", 0) == 0 && text.find(" in place of ") == std::string::npos;
}

void StartupBesideBareWebView(benchmark::State& state) {
  if (!HasDisplay(state)) return;
  DemoCopy demo("morlune-startup-bench");
  const Environment environment = MorluneEnvironment(demo.folder);
  const std::string mainPage = (demo.folder / "main-page.html").string();
  {
    const fs::path pages = demo.folder / "pages";
    fs::create_directories(pages);
    Environment dumping = environment;
    dumping.emplace_back("MORLUNE_PAGE_DUMP", pages.string());
    bool mainCourse = false;
    std::string dumped;
    RunFollowing(Program(), dumping, [&](const std::string& text, double) {
      if (text.rfind("Course command 5035", 0) == 0) mainCourse = true;
      const std::string kDumped = "Page dumped: ", kHistory = " History";
      if (mainCourse && dumped.empty() && text.rfind(kDumped, 0) == 0 && text.ends_with(kHistory))
        dumped = text.substr(kDumped.size(), text.size() - kDumped.size() - kHistory.size());
      return mainCourse && IsPageLoaded(text);
    });
    std::error_code ec;
    if (dumped.empty() || !fs::copy_file(dumped, mainPage, fs::copy_options::overwrite_existing, ec)) {
      state.SkipWithError("Morlune's main page was not dumped");
      return;
    }
  }
  std::vector<double> morlune, raw, held, bare, ratios;
  auto runMorlune = [&] {
    double shown = -1, loaded = -1, built = -1, finished = -1;
    bool mainCourse = false;
    RunFollowing(Program(), environment, [&](const std::string& text, double now) {
      if (text == "Main window built") built = now;
      if (text == "Loading finished") finished = now;
      if (text == "Main window shown") shown = now;
      if (text.rfind("Course command 5035", 0) == 0) mainCourse = true;
      if (mainCourse && loaded < 0 && IsPageLoaded(text)) loaded = now;
      return shown >= 0 && loaded >= 0;
    });
    if (shown < 0 || loaded < 0 || built < 0 || finished < built) return false;
    const double pause = finished - built;
    raw.push_back(std::max(shown, loaded));
    held.push_back(pause);
    morlune.push_back(std::max(shown - pause, loaded));
    return true;
  };
  auto runBare = [&] {
    double loaded = -1;
    RunFollowing(BARE_WEBVIEW_PROGRAM, {}, [&](const std::string& text, double now) {
      if (text.rfind("Page loaded: ", 0) == 0) loaded = now;
      return loaded >= 0;
    }, {}, 60, {"--page", mainPage});
    if (loaded < 0) return false;
    bare.push_back(loaded);
    return true;
  };
  for (auto _ : state) {
    const bool morluneFirst = ratios.size() % 2 == 0;
    const bool ran = morluneFirst ? runMorlune() && runBare() : runBare() && runMorlune();
    if (!ran) {
      state.SkipWithError("a page never loaded");
      return;
    }
    ratios.push_back(morlune.back() / bare.back());
    state.SetIterationTime(morlune.back());
  }
  std::vector<double> speeds;
  for (double r : ratios) speeds.push_back(r > 0 ? 1 / r : 0);
  state.counters["morlune_s"] = Median(morlune);
  state.counters["morlune_with_pause_s"] = Median(raw);
  state.counters["pause_s"] = Median(held);
  state.counters["bare_webview_s"] = Median(bare);
  state.counters["ratio"] = Median(ratios);
  state.counters["speed"] = Median(speeds);
}
BENCHMARK(StartupBesideBareWebView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);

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
    RunFollowing(Program(), environment, [&](const std::string& text, double now) {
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

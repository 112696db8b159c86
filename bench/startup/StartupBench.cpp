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
//    least 0.85 of Morlune's, "speed"). Both run the web engine alike (its settings from
//    one place). Needs an X display;
//  - MemoryBesideBareWebView: the private memory (USS) of every process of each program's
//    tree, 5 s after the main page has loaded, the two in turn. Needs an X display;
//  - ClickToFirstSound: the click on the lesson "Spring" of course 5048 until the first
//    sound block of its recording reaches Tonvale's file output (goal under 150 ms), the
//    real program and its web view on the demo data. Needs an X display.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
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

// What both programs write when they have chosen to draw pages without compositing (the
// shared engine settings); a run whose two sides differ here compares nothing.
bool IsEngineModeLine(const std::string& text) { return text.rfind("Pages drawn without compositing", 0) == 0; }

// Morlune's main page as Morlune hands it to the engine, from a run with the page dump
// on, copied to `mainPage`. False when no main page was dumped.
bool DumpMainPage(const Environment& environment, const fs::path& folder, const std::string& mainPage) {
  const fs::path pages = folder / "pages";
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
  return !dumped.empty() && fs::copy_file(dumped, mainPage, fs::copy_options::overwrite_existing, ec);
}

void StartupBesideBareWebView(benchmark::State& state) {
  if (!HasDisplay(state)) return;
  DemoCopy demo("morlune-startup-bench");
  const Environment environment = MorluneEnvironment(demo.folder);
  const std::string mainPage = (demo.folder / "main-page.html").string();
  if (!DumpMainPage(environment, demo.folder, mainPage)) {
    state.SkipWithError("Morlune's main page was not dumped");
    return;
  }
  std::vector<double> morlune, raw, held, bare, ratios;
  // Runs whose figure the deduction changed (the page had loaded before the window showed).
  int deducted = 0;
  // Whether each side drew pages without compositing (-1: not known yet).
  int morluneMode = -1, bareMode = -1;
  auto runMorlune = [&] {
    double shown = -1, loaded = -1, built = -1, finished = -1;
    bool mainCourse = false, modeLine = false;
    RunFollowing(Program(), environment, [&](const std::string& text, double now) {
      if (IsEngineModeLine(text)) modeLine = true;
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
    if (morlune.back() < raw.back()) ++deducted;
    morluneMode = modeLine ? 1 : 0;
    return true;
  };
  auto runBare = [&] {
    double loaded = -1;
    bool modeLine = false;
    RunFollowing(BARE_WEBVIEW_PROGRAM, {}, [&](const std::string& text, double now) {
      if (IsEngineModeLine(text)) modeLine = true;
      if (text.rfind("Page loaded: ", 0) == 0) loaded = now;
      return loaded >= 0;
    }, {}, 60, {"--page", mainPage});
    if (loaded < 0) return false;
    bare.push_back(loaded);
    bareMode = modeLine ? 1 : 0;
    return true;
  };
  for (auto _ : state) {
    const bool morluneFirst = ratios.size() % 2 == 0;
    const bool ran = morluneFirst ? runMorlune() && runBare() : runBare() && runMorlune();
    if (!ran) {
      state.SkipWithError("a page never loaded");
      return;
    }
    if (morluneMode != bareMode) {
      state.SkipWithError("the two sides ran the web engine in different modes");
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
  state.counters["deducted_runs"] = deducted;
  state.counters["without_compositing"] = morluneMode;
}
BENCHMARK(StartupBesideBareWebView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);

// The private memory of a process from its smaps_rollup, in bytes: Private_Clean and
// Private_Dirty (zeros when it cannot be read).
struct PrivateMemory {
  double clean = 0, dirty = 0;
};

PrivateMemory PrivateBytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  double kib = 0;
  PrivateMemory memory;
  while (in >> key) {
    if (key == "Private_Clean:" && in >> kib) memory.clean += kib * 1024;
    if (key == "Private_Dirty:" && in >> kib) memory.dirty += kib * 1024;
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return memory;
}

// `root` and every process below it, with their names (comm).
std::vector<std::pair<pid_t, std::string>> ProcessTree(pid_t root) {
  std::map<pid_t, std::pair<pid_t, std::string>> all;  // pid: parent, name
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold spaces and parentheses.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char processState;
    pid_t parent = 0;
    rest >> processState >> parent;
    all[pid_t(std::stol(name))] = {parent, line.substr(open + 1, close - open - 1)};
  }
  std::vector<std::pair<pid_t, std::string>> tree;
  if (all.count(root)) tree.emplace_back(root, all[root].second);
  for (size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, info] : all)
      if (info.first == tree[i].first) tree.emplace_back(pid, info.second);
  return tree;
}

// The private memory of a program's tree by part: its own process, the engine's web and
// network processes, anything else, in MiB (USS: clean and dirty), and the dirty part of
// the whole tree. The clean part is code and files that no other process maps: it
// depends on what else runs on the machine (a library that another program has loaded
// is shared, not private); the dirty part does not.
struct TreeMemory {
  double main = 0, web = 0, network = 0, other = 0, dirty = 0, mainDirty = 0;
  double Total() const { return main + web + network + other; }
};

TreeMemory MeasureTree(pid_t root) {
  constexpr double kMiB = 1024.0 * 1024.0;
  TreeMemory memory;
  for (const auto& [pid, name] : ProcessTree(root)) {
    const PrivateMemory bytes = PrivateBytes(pid);
    const double mib = (bytes.clean + bytes.dirty) / kMiB;
    memory.dirty += bytes.dirty / kMiB;
    if (pid == root) {
      memory.main += mib;
      memory.mainDirty += bytes.dirty / kMiB;
    } else if (name.rfind("WebKitWebProces", 0) == 0) {
      memory.web += mib;
    } else if (name.rfind("WebKitNetworkPr", 0) == 0) {
      memory.network += mib;
    } else {
      memory.other += mib;
    }
  }
  return memory;
}

// Morlune and the bare window each until their main page has loaded, then 5 s more, when
// the private memory of every process of the tree is summed; in turn, three rounds,
// medians. Counters in MiB: each part of each tree, both trees, and Morlune's excess; the
// same for the dirty part alone.
void MemoryBesideBareWebView(benchmark::State& state) {
  if (!HasDisplay(state)) return;
  DemoCopy demo("morlune-memory-bench");
  const Environment environment = MorluneEnvironment(demo.folder);
  const std::string mainPage = (demo.folder / "main-page.html").string();
  if (!DumpMainPage(environment, demo.folder, mainPage)) {
    state.SkipWithError("Morlune's main page was not dumped");
    return;
  }
  constexpr double kSettle = 5.0;
  std::vector<TreeMemory> morlune, bare;
  // Follows `program` until its main page loaded and `kSettle` seconds more, then
  // measures its tree.
  auto measure = [&](const char* program, const Environment& env, const std::vector<std::string>& arguments,
                     bool isMorlune, std::vector<TreeMemory>& into) {
    pid_t pid = 0;
    double loaded = -1;
    bool mainCourse = !isMorlune, measured = false;
    RunFollowing(program, env, [&](const std::string& text, double now) {
      if (text.rfind("Course command 5035", 0) == 0) mainCourse = true;
      if (mainCourse && loaded < 0 && IsPageLoaded(text)) loaded = now;
      return false;
    }, [&](double now) {
      if (loaded < 0 || now < loaded + kSettle) return false;
      into.push_back(MeasureTree(pid));
      measured = true;
      return true;
    }, 60, arguments, &pid);
    return measured;
  };
  for (auto _ : state) {
    const bool ran = measure(Program(), environment, {}, true, morlune) &&
                     measure(BARE_WEBVIEW_PROGRAM, {}, {"--page", mainPage, "--stay", "60000"}, false, bare);
    if (!ran) {
      state.SkipWithError("a page never loaded");
      return;
    }
  }
  auto median = [](const std::vector<TreeMemory>& runs, double TreeMemory::*part) {
    std::vector<double> values;
    for (const TreeMemory& run : runs) values.push_back(run.*part);
    return Median(values);
  };
  auto total = [](const std::vector<TreeMemory>& runs) {
    std::vector<double> values;
    for (const TreeMemory& run : runs) values.push_back(run.Total());
    return Median(values);
  };
  for (auto [name, runs] : {std::pair<const char*, const std::vector<TreeMemory>*>{"morlune", &morlune},
                            {"bare", &bare}}) {
    state.counters[std::string(name) + "_main_mib"] = median(*runs, &TreeMemory::main);
    state.counters[std::string(name) + "_web_mib"] = median(*runs, &TreeMemory::web);
    state.counters[std::string(name) + "_network_mib"] = median(*runs, &TreeMemory::network);
    state.counters[std::string(name) + "_other_mib"] = median(*runs, &TreeMemory::other);
    state.counters[std::string(name) + "_tree_mib"] = total(*runs);
    state.counters[std::string(name) + "_main_dirty_mib"] = median(*runs, &TreeMemory::mainDirty);
    state.counters[std::string(name) + "_tree_dirty_mib"] = median(*runs, &TreeMemory::dirty);
  }
  std::vector<double> excess, excessDirty;
  for (size_t i = 0; i < morlune.size() && i < bare.size(); ++i) {
    excess.push_back(morlune[i].Total() - bare[i].Total());
    excessDirty.push_back(morlune[i].dirty - bare[i].dirty);
  }
  state.counters["excess_mib"] = Median(excess);
  state.counters["excess_dirty_mib"] = Median(excessDirty);
}
BENCHMARK(MemoryBesideBareWebView)->Unit(benchmark::kSecond)->Iterations(3);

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

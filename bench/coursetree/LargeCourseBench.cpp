// Large courses in the running program: course 5048 rebuilt with N texts in its sort
// "Short texts" (10, 100, 1,000 and 5,000, written with `lexmora-tool make-course`), then,
// in five rounds of one program run, the course command until its page has loaded and a
// click on the sort until its list page has loaded; each time ends with the last page
// loaded before the next action. Each N also gets one run with its pages dumped, for the
// list page's size. Needs an X display (run under xvfb-run -a); goals at 5,000 texts:
// the course command under 300 ms, the list page under 500 ms, and each tenfold step in
// texts at most about tenfold in time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/ProgramRun.h"

namespace {

namespace fs = std::filesystem;
using namespace benchrun;

constexpr int kRounds = 5;
constexpr const char* kSort = "Short texts";

// Course 5048 of `folder` replaced by `texts` texts in its first sort.
bool WriteCourse(const fs::path& folder, int texts) {
  const fs::path description = folder / "large-course.txt";
  {
    std::ofstream out(description);
    out << "description = Short texts\n";
    for (int i = 1; i <= texts; ++i) {
      out << "[item]\ntype = 0\nname = Text " << i << "\nsecond = Text " << i
          << "\ncourse-type = 504801\nnumber = " << 1 + (i - 1) % 255
          << "\ndescription = \xE6\x9D\x8E\xE6\x98\x8E\xE8\xAF\xB4\xE4\xBB\x96\xE7\x9A\x84\xE5\xAE\xB6\xE3\x80\x82"  // 李明说他的家。
          << "\nenglish = Li Ming talks about his family, text " << i << ".\ncontent = <Root><Title>Text " << i
          << "</Title></Root>\n";
    }
  }
  const std::string data = (folder / "data" / "course5048.dat").string(), text = description.string();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
    ::execl(MORLUNE_LEXMORA_TOOL, MORLUNE_LEXMORA_TOOL, "make-course", data.c_str(), "5048", text.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Times {
  std::vector<double> course, list;
  uintmax_t listBytes = 0;
};

// One program run of `rounds` rounds; with `dump`, the pages go to `dump` and the list
// page's size is kept.
bool RunRounds(const fs::path& folder, int rounds, const fs::path& dump, Times& times) {
  const std::string script = (folder / "automate.txt").string();
  {
    std::ofstream out(script);
    out << "wait 1500\n";
    for (int round = 0; round < rounds; ++round) {
      out << "command frame:5035\nwait-page\nwait 500\n";
      out << "command frame:5048\nwait-page\nwait 2500\n";
      out << "tree " << kSort << "\nwait-page\nwait 2500\n";
    }
    out << "close\n";
  }
  Environment environment = MorluneEnvironment(folder, "null", script);
  if (!dump.empty()) environment.emplace_back("MORLUNE_PAGE_DUMP", dump.string());
  enum { kNone, kCourse, kList } measuring = kNone;
  double startAt = -1, lastPage = -1;
  std::string lastDump;
  bool ended = false;
  auto finish = [&] {
    if (measuring != kNone && lastPage >= startAt) (measuring == kCourse ? times.course : times.list).push_back(lastPage - startAt);
    if (measuring == kList && !lastDump.empty()) {
      std::error_code ec;
      times.listBytes = fs::file_size(lastDump, ec);
    }
    measuring = kNone;
  };
  const bool started = RunFollowing(MORLUNE_PROGRAM, environment, [&](const std::string& line, double now) {
    if (line.rfind("Automate: ", 0) == 0 && line.rfind("Automate: wait", 0) != 0) {
      finish();
      startAt = now;
      lastPage = -1;
      lastDump.clear();
      if (line == "Automate: command frame:5048") measuring = kCourse;
      if (line == std::string("Automate: tree ") + kSort) measuring = kList;
      ended = line == "Automate: close";
      return ended;
    }
    if (line.rfind("Page loaded: ", 0) == 0) lastPage = now;
    if (line.rfind("Page dumped: ", 0) == 0) lastDump = line.substr(13, line.find(' ', 13) - 13);
    return false;
  }, {}, 600);
  return started && ended;
}

void CourseAndListPage(benchmark::State& state) {
  if (!HasDisplay(state)) return;
  if (!fs::exists(DemoFolder() / "data" / "dicdata.mg")) return state.SkipWithError("no demo folder: build it first");
  const int texts = int(state.range(0));
  DemoCopy demo("morlune-large-course-bench-" + std::to_string(texts));
  if (!WriteCourse(demo.folder, texts)) return state.SkipWithError("the course could not be written");
  Times times;
  for (auto _ : state) {
    Times sized;
    if (!RunRounds(demo.folder, 1, demo.folder / "pages", sized) || !RunRounds(demo.folder, kRounds, {}, times))
      return state.SkipWithError("the program did not run its script to the end");
    times.listBytes = sized.listBytes;
    state.SetIterationTime(Median(times.course));
  }
  if (times.course.size() != kRounds || times.list.size() != kRounds)
    return state.SkipWithError("a page did not load");
  state.counters["course_median_ms"] = Median(times.course) * 1000;
  state.counters["course_max_ms"] = Max(times.course) * 1000;
  state.counters["list_median_ms"] = Median(times.list) * 1000;
  state.counters["list_max_ms"] = Max(times.list) * 1000;
  state.counters["list_page_kb"] = double(times.listBytes) / 1024;
}
BENCHMARK(CourseAndListPage)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

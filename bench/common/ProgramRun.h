// What the benchmarks that run the real program share: the demo folder and a scratch copy
// of it, and a run of a program whose trace lines are followed as they arrive.
// A benchmark that includes this defines MORLUNE_DEMO_FOLDER (the build's demo folder).
#pragma once

#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace benchrun {

namespace fs = std::filesystem;

// MORLUNE_DEMO when set, else the build's demo folder.
inline fs::path DemoFolder() {
  const char* demo = std::getenv("MORLUNE_DEMO");
  return demo && *demo ? fs::path(demo) : fs::path(MORLUNE_DEMO_FOLDER);
}

// A scratch copy of the demo folder for one benchmark run.
struct DemoCopy {
  explicit DemoCopy(const std::string& name) {
    folder = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::copy(DemoFolder(), folder, fs::copy_options::recursive);
  }
  ~DemoCopy() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  DemoCopy(const DemoCopy&) = delete;
  DemoCopy& operator=(const DemoCopy&) = delete;
  fs::path folder;
};

// False, with the benchmark skipped, when there is no X display.
inline bool HasDisplay(benchmark::State& state) {
  if (std::getenv("DISPLAY")) return true;
  state.SkipWithError("needs an X display (run under xvfb-run -a)");
  return false;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// The environment of Morlune on `folder` with its trace on, sound to `audio`, and the
// automation script `script` when one is given.
inline Environment MorluneEnvironment(const fs::path& folder, const std::string& audio = "null",
                                      const std::string& script = {}) {
  Environment environment = {{"MORLUNE_HOME", folder.string()}, {"MORLUNE_TRACE", "1"}, {"TONVALE_AUDIO", audio}};
  if (!script.empty()) environment.emplace_back("MORLUNE_AUTOMATE", script);
  return environment;
}

// Starts `program` with `arguments` and `environment` added and its standard error on a
// pipe, then hands each line to `line` with the seconds since the start, and calls `tick`
// at least every millisecond; either one returning true ends the run (as does the pipe's
// end, or `limit` seconds). The program is killed at the end. False when it could not start.
// `started`, when given, holds the program's process id while it runs.
inline bool RunFollowing(const char* program, const Environment& environment,
                         const std::function<bool(const std::string&, double)>& line,
                         const std::function<bool(double)>& tick = {}, double limit = 60,
                         const std::vector<std::string>& arguments = {}, pid_t* started = nullptr) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return false;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return false;
  }
  if (pid == 0) {
    ::dup2(pipeEnds[1], STDERR_FILENO);
    ::close(pipeEnds[0]);
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  if (started) *started = pid;
  std::string pending;
  char buffer[4096];
  for (bool done = false; !done;) {
    pollfd p{pipeEnds[0], POLLIN, 0};
    if (::poll(&p, 1, 1) > 0) {
      const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      const double now = SecondsSince(start);
      pending.append(buffer, size_t(n));
      size_t end;
      while (!done && (end = pending.find('\n')) != std::string::npos) {
        done = line(pending.substr(0, end), now);
        pending.erase(0, end + 1);
      }
    }
    const double now = SecondsSince(start);
    if (!done) done = (tick && tick(now)) || now > limit;
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(pipeEnds[0]);
  return true;
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline double Max(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace benchrun

// crash_probe MODE REPORT_FOLDER REPORTER: installs the crash handler with its reports in
// REPORT_FOLDER and REPORTER as the crash-report program, then crashes the way MODE
// says: null-write, null-read, divide, stack-overflow, exception, abort, thread.
// Built without sanitizers: theirs would see the faults before the handler.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "shellcrash/CrashHandler.h"

namespace {

volatile int* volatile g_null = nullptr;
volatile int g_zero = 0;
volatile int g_seven = 7;  // both operands unknown: no folding of the division
volatile int g_sink = 0;

__attribute__((noinline)) int Recurse(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  if (depth < 0) return 0;  // never: the recursion runs until the stack ends
  return Recurse(depth + 1) + pad[0];
}

__attribute__((noinline)) void Crash(const std::string& mode) {
  if (mode == "null-write") *g_null = 1;
  else if (mode == "null-read") g_sink = *g_null;
  else if (mode == "divide") g_sink = g_seven / g_zero;
  else if (mode == "stack-overflow") g_sink = Recurse(0);
  else if (mode == "exception") throw std::runtime_error("probe: nobody catches this");
  else if (mode == "abort") std::abort();
  else if (mode == "thread") {
    std::thread worker([] {
      crashreport::PrepareThread();
      *g_null = 2;
    });
    worker.join();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: crash_probe MODE REPORT_FOLDER REPORTER\n");
    return 2;
  }
  crashreport::CrashSetup setup;
  setup.programPath = "/proc/self/exe";
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) setup.programPath.assign(path, static_cast<size_t>(n));
  setup.programFolder = argv[2];
  setup.reporterPath = argv[3];
  if (crashreport::InstallCrashHandler(setup) != argv[2]) {
    std::fprintf(stderr, "crash_probe: the reports would not go to %s\n", argv[2]);
    return 2;
  }
  Crash(argv[1]);
  std::fprintf(stderr, "crash_probe: mode %s did not crash\n", argv[1]);
  return 3;
}

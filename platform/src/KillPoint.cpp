#include "platform/KillPoint.h"

#ifdef MORLUNE_TEST_HOOKS

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

// The program and each shared library that links this layer (the data library) hold a copy
// of it of their own, and the Nth step is counted over all of them: the first copy to start
// publishes its count in the environment, under the process id (a program started with this
// environment counts on its own), and every other copy takes that count.
constexpr char kCountVariable[] = "MORLUNE_TEST_KILL_COUNT";

std::atomic<long>* ProcessCount() {
  char self[32];
  std::snprintf(self, sizeof self, "%ld:", long(::getpid()));
  const size_t selfLength = std::strlen(self);
  const char* published = std::getenv(kCountVariable);
  if (published && std::strncmp(published, self, selfLength) == 0) {
    const uintptr_t address = std::strtoumax(published + selfLength, nullptr, 16);
    if (address != 0) return reinterpret_cast<std::atomic<long>*>(address);
  }
  auto* count = new std::atomic<long>(0);
  char text[64];
  std::snprintf(text, sizeof text, "%s%" PRIxPTR, self, reinterpret_cast<uintptr_t>(count));
  ::setenv(kCountVariable, text, 1);
  return count;
}

struct KillPlan {
  std::string step;  // empty: no kill planned for this program
  long at = 0;
  std::atomic<long>* seen = nullptr;
};

KillPlan& Plan() {
  static KillPlan* plan = [] {
    auto* p = new KillPlan;
    const char* spec = std::getenv("MORLUNE_TEST_KILL_AT");
    if (!spec) return p;
    std::string s(spec);
    size_t first = s.find(':');
    size_t second = first == std::string::npos ? std::string::npos : s.find(':', first + 1);
    if (second == std::string::npos) return p;
    if (s.substr(0, first) != program_invocation_short_name) return p;
    long at = std::strtol(s.c_str() + second + 1, nullptr, 10);
    if (at <= 0) return p;
    p->step = s.substr(first + 1, second - first - 1);
    p->at = at;
    p->seen = ProcessCount();
    return p;
  }();
  return *plan;
}

// Each copy finds its plan while the program loads, before any thread of its own runs, so
// that the copies agree on one count.
[[maybe_unused]] const bool kPlanFound = (Plan(), true);

}  // namespace

void KillPoint(const char* step) {
  KillPlan& plan = Plan();
  if (plan.step.empty() || plan.step != step) return;
  if (plan.seen->fetch_add(1) + 1 == plan.at) ::kill(::getpid(), SIGKILL);
}

}  // namespace platform

#endif

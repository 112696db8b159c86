#include "platform/KillPoint.h"

#ifdef MORLUNE_TEST_HOOKS

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

struct KillPlan {
  std::string step;  // empty: no kill planned for this program
  long at = 0;
  std::atomic<long> seen{0};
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
    return p;
  }();
  return *plan;
}

}  // namespace

void KillPoint(const char* step) {
  KillPlan& plan = Plan();
  if (plan.step.empty() || plan.step != step) return;
  if (plan.seen.fetch_add(1) + 1 == plan.at) ::kill(::getpid(), SIGKILL);
}

}  // namespace platform

#endif

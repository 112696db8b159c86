#include "updatelogic/Restart.h"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Lexmora.h"
#include "platform/Trace.h"
#include "updatelogic/EntityTable.h"
#include "updatelogic/PackageInstall.h"
#include "updatelogic/RestartPlan.h"

extern char** environ;

namespace update {

PlanResult SettleKilledRun(const std::filesystem::path& programFolder) {
  PlanResult plan = SettleRestartPlan(programFolder);
  if (!plan.keepAllTemporaries) RemoveNotedTemporaries(programFolder, plan.keep);
  RemoveReplacedDataFiles(programFolder);
  CZYDicFileManage store;
  if (AimStoreAt(store, programFolder) && store.SettleLeftovers() != 1)
    platform::Trace(L"The data folder's leftovers wait for its next writer: %s", std::wstring(store.GetLastError()));
  return plan;
}

std::vector<std::string> OutcomeArguments(bool finished, int dataVersion) {
  return {finished ? "finished" : "failed", std::to_string(dataVersion)};
}

RestartResult RestartMainProgram(const std::filesystem::path& programFolder, const std::vector<std::string>& staged,
                                 const std::vector<std::string>& arguments, TemporaryLedger* ledger) {
  RestartResult result;
  std::filesystem::path folder = std::filesystem::absolute(programFolder);
  std::vector<std::string> args = arguments;
  // The new program files go in together or not at all, by the plan the installs that
  // staged them committed to: Morlune never starts beside a library of another version.
  // Without staged names a plan there is none of this run's (one the start could not
  // settle) and stays as it is.
  if (!staged.empty() && RestartPlanPresent(folder)) {
    PlanResult renamed = SettleRestartPlan(folder);
    result.errors = renamed.errors;
    if (ledger && renamed.outcome != PlanOutcome::kKept) ledger->PlanSettled();
    if (renamed.outcome != PlanOutcome::kFinished && !args.empty()) args[0] = "failed";
  }

  std::string path = (folder / std::string(kMainProgramName)).string();
  std::vector<char*> argv;
  argv.push_back(path.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int r = posix_spawn(&result.pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (r != 0) {
    result.errors.push_back("cannot start " + path + ": " + std::strerror(r));
    result.pid = -1;
    return result;
  }
  result.started = true;
  return result;
}

}  // namespace update

// The restart of Morlune at the end of an update: the staged program files are renamed
// over the old ones (a rename replaces a running program or a mapped library safely)
// under the plan their install committed to, which a kill cannot leave half done
// (RestartPlan.h), then Morlune is started by its absolute path with an argument array:
// no shell, no script.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace update {

class TemporaryLedger;
struct PlanResult;

struct RestartResult {
  bool started = false;
  pid_t pid = -1;
  std::vector<std::string> errors;  // renames that failed, or why Morlune did not start
};

// `staged`: program names (kStagedProgramNames) whose "new_" file this run's installs
// wrote and committed to the restart's plan (CommitTogether); that plan is finished now, all
// its files going in or, when one cannot, none (Morlune is then told "failed"). Without
// staged names nothing is renamed. `arguments`: what Morlune gets after its own path
// ("finished", the data version). `ledger` is the one the installs noted the plan's
// second names in.
RestartResult RestartMainProgram(const std::filesystem::path& programFolder, const std::vector<std::string>& staged,
                                 const std::vector<std::string>& arguments, TemporaryLedger* ledger = nullptr);

// What a killed run of ours left, settled by every start of the update program before it
// does anything else, whether it has work or not, holding the program folder's lock
// (ProgramFolderLock): the plan of renames (SettleRestartPlan, whose result this is), the
// temporaries the ledger notes but those a kept plan names (RemoveNotedTemporaries), the
// data files a replace journal proves replaced (RemoveReplacedDataFiles: never without a
// readable catalogue), and the data library's own leftovers of a killed import (its stage
// folders and journal, CZYDicFileManage::SettleLeftovers: under the data folder's lock
// when no writer holds it now, never waited for). Each step removes what it proves its own
// before the record that names it, so a kill during the settle leaves the next start the
// rest to settle.
PlanResult SettleKilledRun(const std::filesystem::path& programFolder);

// The outcome arguments Morlune gets: "finished" or "failed", and the data version.
std::vector<std::string> OutcomeArguments(bool finished, int dataVersion);

}  // namespace update

// The restart's renames under a plan. Before the first rename, the plan (which program
// files go in from their staged "new_" files, the second name each old file keeps
// meanwhile, and the identity of every file involved) is written to "update.plan" in the
// program folder and flushed to disk; the renames then follow it, and the plan goes only
// once the folder holds one set of program files again. Every start of the update program
// settles a plan that a kill left behind before it changes anything else, so that no kill
// leaves old and new program files side by side.
//
// Settling a plan looks at each program file of it: its new file is there when the
// staged name or the program name holds the new file (the same file: the plan keeps its
// inode, size and time of change); its old file is there when the program name or the second name holds
// the old file, or, when it had none, when the program name is empty or holds the new one.
// - Finish, when every new file is there and every program name holds the old file, the
//   new one or nothing: the staged files still waiting are renamed in (each old file first
//   given its second name), then the second names go. A kill during the renames leaves
//   every new file there, so the next start finishes what was begun.
// - Otherwise undo, when every old file is there: the second names are renamed back (a
//   program file that had no old file goes) and the staged files go. Undoing overwrites
//   new files, so a kill during an undo leads to an undo again.
// - Otherwise (a file the plan names was replaced by something that is neither, or is
//   gone) neither set can be made: the plan is kept, with the old files it names, nothing
//   is renamed, and every start says so.
// A plan is read only as a regular file of at most 64 KiB, never through a link; anything
// else under its name (a link, a pipe, an empty folder) is no plan of ours and is removed.
// A plan that does not read whole (a line out of form, a name that is not one of the staged
// program names, a second name that is not one of the writer's temporaries, a wrong
// checksum) is kept as it is and reported, and no temporary is removed while it lies
// there: what it names cannot be known.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shellcommon/RestartHandOver.h"

namespace update {

class TemporaryLedger;

// Which file a name holds: a rename or a second name keeps all three, another file of the
// name does not.
struct FileIdentity {
  uint64_t inode = 0, size = 0, modifiedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct RestartPlanEntry {
  std::string name;    // a staged program name (kStagedProgramNames), spelt as there
  std::string backup;  // the old file's second name while the plan runs; empty: none was there
  FileIdentity oldFile, newFile;
  bool operator==(const RestartPlanEntry&) const = default;
};

struct RestartPlan {
  // What Morlune gets once the new files are in: "finished" or "failed", the data version.
  std::vector<std::string> arguments;
  std::vector<RestartPlanEntry> entries;
  bool operator==(const RestartPlan&) const = default;
};

// The plan as its file holds it: text lines, the last one the MD5 of all before it.
std::string FormatRestartPlan(const RestartPlan& plan);
// Reads a plan strictly (see above); false with the reason.
bool ParseRestartPlan(std::string_view text, RestartPlan& plan, std::string* error);

enum class PlanOutcome {
  kNone,      // there was no plan; nothing was renamed
  kFinished,  // every new program file is in place
  kUndone,    // every old program file is in place (nothing was renamed, or it was put back)
  kKept,      // the plan stays, with the old files it names; nothing more was renamed
};

struct PlanResult {
  PlanOutcome outcome = PlanOutcome::kNone;
  // What Morlune gets: the plan's arguments when finished, with "failed" otherwise.
  std::vector<std::string> arguments;
  // The second names a kept plan names (no clean-up removes them), and whether a kept plan
  // could not be read, so that nothing it may name can be known.
  std::vector<std::string> keep;
  bool keepAllTemporaries = false;
  std::vector<std::string> errors;  // for the trace and the user
};

// Renames the staged program files (names of kStagedProgramNames whose "new_" file this
// update wrote) in, under a new plan; `arguments` are Morlune's when all went in. Names
// outside the table are refused (an error each) and the others go on. `ledger` also notes
// the old files' second names, so that a kill after the plan has gone leaves none for good.
PlanResult RenameWithPlan(const std::filesystem::path& programFolder, const std::vector<std::string>& staged,
                          const std::vector<std::string>& arguments, TemporaryLedger* ledger = nullptr);

// Settles the plan a kill left in the program folder (see above). Call it first at every
// start, holding the program folder's lock.
PlanResult SettleRestartPlan(const std::filesystem::path& programFolder);

// True when anything lies at the plan's name (not followed).
bool RestartPlanPresent(const std::filesystem::path& programFolder);

}  // namespace update

// Renames that go in together under a plan: the restart's (the staged "new_" program files
// renamed over the old ones) and an install's (a package's program files, staged as
// temporaries beside their places, renamed into them: CommitTogether). Before the first
// rename, the plan (which files go in from which staged file, the second name each old
// file keeps meanwhile, and the identity of every file involved) is written to
// "update.plan" in the program folder and flushed to disk; the renames then follow it, and
// the plan goes only once the folder holds one set of files again. Every start of the
// update program settles a plan that a kill left behind before it changes anything else,
// so that no kill leaves old and new files side by side. One plan at a time.
//
// An install that stages "new_" program files commits the restart to them: once its own
// renames are done, its plan is replaced (one rename) by the restart's plan for those
// files, which stays while the run goes on (other packages downloaded and installed,
// "update.xml" written) and is finished by the restart at its end, or by the next start
// after a kill. From the instant the install's plan is replaced, what the package brings
// is all new: its pages, language files and plug-ins are in, and its program files are
// bound to follow. A later install that writes program files first finishes the restart
// committed before it (one plan at a time), and commits its own.
//
// Settling a plan looks at each file of it: its new file is there when the staged name or
// the file's own name holds the new file (the same file: the plan keeps its inode, size
// and time of change); its old file is there when the name or the second name holds the
// old file, or, when it had none, when the name is empty or holds the new one.
// - Finish, when every new file is there and every name holds the old file, the new one or
//   nothing: the staged files still waiting are renamed in (each old file first given its
//   second name), then the second names go. A kill during the renames leaves every new
//   file there, so the next start can finish what was begun.
// - Undo, when every old file is there: the second names are renamed back (a file that
//   had no old file goes) and the staged files go. Undoing overwrites new files, so a kill
//   during an undo leads to an undo again.
// The restart's plan is finished when it can be (the update is over, or the install that
// committed it is in), else undone. An install's plan left by a kill is undone when it can
// be, else finished: the run that wrote it did not end, its package is not recorded, and
// the folder goes back to the one set of files that was there before the install, the
// program files the package staged included (Morlune is told "failed").
// Otherwise (a file the plan names was replaced by something that is neither, or is gone)
// neither set can be made: the plan is kept, with the old and staged files it names,
// nothing is renamed, and every start says so.
// A plan is read only as a regular file of at most 1 MiB, never through a link; anything
// else under its name (a link, a pipe, an empty folder) is no plan of ours and is removed.
// A plan that does not read whole (a line out of form, a name the plan may not hold, a
// second name or staged file that is not one of the writer's temporaries, a wrong
// checksum) is kept as it is and reported, and no temporary is removed while it lies
// there: what it names cannot be known. A restart plan may name only the staged program
// names, spelt as the table spells them; an install plan only program files an install
// may write (DestinationRefusal, IsProgramFile), each with its temporaries in its folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shellcommon/RestartHandOver.h"

namespace update {

// Which file a name holds: a rename or a second name keeps all three, another file of the
// name does not.
struct FileIdentity {
  uint64_t inode = 0, size = 0, modifiedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

enum class PlanKind { kRestart, kInstall };

struct RestartPlanEntry {
  // Restart: a staged program name (kStagedProgramNames), spelt as there. Install: the
  // file's path below the program folder (UTF-8, "/" between its parts).
  std::string name;
  // Install: the writer's temporary beside the file that holds its new content. Restart:
  // empty, the staged name is "new_<name>".
  std::string staged;
  // The old file's second name beside it while the plan runs; empty: none was there.
  std::string backup;
  FileIdentity oldFile, newFile;
  bool operator==(const RestartPlanEntry&) const = default;
};

struct RestartPlan {
  PlanKind kind = PlanKind::kRestart;
  // What Morlune gets once the plan is settled: "finished" or "failed", the data version.
  std::vector<std::string> arguments;
  std::vector<RestartPlanEntry> entries;
  bool operator==(const RestartPlan&) const = default;
};

// The plan as its file holds it: text lines, the last one the MD5 of all before it.
std::string FormatRestartPlan(const RestartPlan& plan);
// The checksum line's value for the lines before it: their MD5, in lower-case hex.
std::string PlanChecksum(std::string_view lines);
// Reads a plan strictly (see above); false with the reason.
bool ParseRestartPlan(std::string_view text, RestartPlan& plan, std::string* error);

enum class PlanOutcome {
  kNone,      // there was no plan; nothing was renamed
  kFinished,  // every new file is in place
  kUndone,    // every old file is in place (nothing was renamed, or it was put back)
  kKept,      // the plan stays, with the files it names; nothing more was renamed
};

struct PlanResult {
  PlanOutcome outcome = PlanOutcome::kNone;
  // What Morlune gets: the plan's arguments when finished, with "failed" otherwise.
  std::vector<std::string> arguments;
  // The temporaries a kept plan names (paths below the program folder, which no clean-up
  // removes), and whether a kept plan could not be read, so that nothing it may name can
  // be known.
  std::vector<std::string> keep;
  bool keepAllTemporaries = false;
  std::vector<std::string> errors;  // for the trace and the user
};

// What Morlune is told once the restart's plan that this run's installs committed to is
// settled (the run's outcome, set before the run records it in "update.xml"): the plan on
// disk is written again with `arguments`, naming the same files. False with the reason
// when no restart plan reads whole there or the arguments are out of form.
bool SetRestartArguments(const std::filesystem::path& programFolder, const std::vector<std::string>& arguments,
                         std::string* error);

// Settles the plan in the program folder (see above): the one a kill left (call it first
// at every start, holding the program folder's lock), or the restart's that this run's
// installs committed to (at the restart).
PlanResult SettleRestartPlan(const std::filesystem::path& programFolder);

// True when anything lies at the plan's name (not followed).
bool RestartPlanPresent(const std::filesystem::path& programFolder);

}  // namespace update

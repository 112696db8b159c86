// How the update program runs, chosen by its command line: one online update in its
// dialog (the launch code and an update list), nothing, the offline package that lies in
// the program folder, or, for Morlune that found a restart plan a kill left, only the
// settling of that plan and Morlune's start.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// The text a program starting an online update passes first: the update program's only
// check of its caller (exact, case-sensitive). Morlune uses the same constant.
inline constexpr std::string_view kLaunchCode = "MorluneUpdate18chr";
static_assert(kLaunchCode.size() == 18);

inline constexpr std::string_view kOfflinePackageName = "offlinepackage.vqp";

enum class UpdateMode { kOnline, kNothing, kOffline, kFinishRestart };

struct ModeChoice {
  UpdateMode mode = UpdateMode::kOffline;
  std::string listPath;  // kOnline: the update list
};

// `args` as the program got them, the program path first. `fileExists` tells whether the
// update list file is there. A single argument equal to the hand-over argument
// (restartplan::kFinishRestartArgument, exact) is kFinishRestart; any other one or none is
// the offline install.
ModeChoice ChooseMode(const std::vector<std::string>& args, const std::function<bool(const std::string&)>& fileExists);

// One update program at a time per program folder: each holds an advisory lock on
// "update.lock" there from before it changes anything until it has restarted Morlune
// (two at once would each keep only their own records in "update.xml", clean up each
// other's partial files and restart Morlune while the other still works).
inline constexpr std::string_view kUpdateLockName = "update.lock";
class ProgramFolderLock {
 public:
  ProgramFolderLock() = default;
  ~ProgramFolderLock();
  ProgramFolderLock(const ProgramFolderLock&) = delete;
  ProgramFolderLock& operator=(const ProgramFolderLock&) = delete;
  // Takes the lock without waiting (a link at the lock file's name is not followed). False
  // with the text for the user when another update program holds it or it cannot be
  // taken: this one then ends, changing nothing and starting nothing.
  bool Take(const std::filesystem::path& programFolder, std::string* message);

 private:
  int fd_ = -1;
};

}  // namespace update

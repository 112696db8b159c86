// How the update program runs, chosen by its command line: one online update in its
// dialog (the launch code and an update list), nothing, or the offline package that lies
// in the program folder.
#pragma once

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

enum class UpdateMode { kOnline, kNothing, kOffline };

struct ModeChoice {
  UpdateMode mode = UpdateMode::kOffline;
  std::string listPath;  // kOnline: the update list
};

// `args` as the program got them, the program path first. `fileExists` tells whether the
// update list file is there.
ModeChoice ChooseMode(const std::vector<std::string>& args, const std::function<bool(const std::string&)>& fileExists);

}  // namespace update

// What Morlune and the update program share about the update's renames: the plan the
// update program writes in the program folder before it renames new program files over
// the old ones (at the restart, and when an install puts a package's page store, language
// files and plug-ins in place), and the argument with which Morlune, finding such a plan
// left by a kill, starts the update program to settle it.
#pragma once

#include <string_view>

namespace restartplan {

// The plan of the renames; present only from just before the first rename until the
// program folder holds one set of program files again (from an install that staged new
// program files, through the rest of its run, until the restart has renamed them in).
inline constexpr std::string_view kPlanName = "update.plan";
// The update program's name in the program folder.
inline constexpr std::string_view kUpdateProgramName = "update";
// The update program's only argument when Morlune hands a plan over to it: it settles the
// plan, starts Morlune again and does nothing else.
inline constexpr std::string_view kFinishRestartArgument = "--finish-restart";

}  // namespace restartplan

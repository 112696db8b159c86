// The crash handler as the programs install it: reports in the program folder when it
// is writable, else in the user's state folder ($XDG_STATE_HOME/Morlune, by default
// ~/.local/state/Morlune); the crash-report program "Faultline" beside the executable.
#pragma once

#include <filesystem>

namespace crashreport {

// Installs the handler for the whole process and traces where the reports go. Returns
// that folder (empty when none can be written).
std::filesystem::path InstallProgramCrashHandler();

}  // namespace crashreport

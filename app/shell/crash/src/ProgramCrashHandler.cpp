/*
 * Builds the crash setup from the running program's path and folder, a per-user state folder and a
 * reporter named Faultline beside the executable. It then installs the handler and traces where
 * reports will go. An empty folder back from InstallCrashHandler means a crash leaves no report.
 */
#include "shellcrash/ProgramCrashHandler.h"

#include <cstdlib>

#include "platform/ProgramFolder.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "shellcrash/CrashHandler.h"

namespace crashreport {

namespace {

// Uses XDG_STATE_HOME, then HOME/.local/state, each only when it is an absolute path; a relative
// or unset value is skipped, and with neither the path is empty.
std::filesystem::path StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/') return std::filesystem::path(state) / "Morlune";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home) / ".local" / "state" / "Morlune";
  return {};
}

}  // namespace

std::filesystem::path InstallProgramCrashHandler() {
  CrashSetup setup;
  setup.programPath = platform::ExecutablePath().string();
  setup.programFolder = platform::ProgramFolder().string();
  setup.stateFolder = StateFolder().string();
  setup.reporterPath = (platform::ExecutableFolder() / "Faultline").string();
  // The caller gets this folder unchanged, empty included.
  const std::filesystem::path folder = InstallCrashHandler(setup);
  if (folder.empty())
    platform::Trace(L"Crash reports: no writable folder, a crash ends without reports");
  else
    platform::Trace(L"Crash reports go to: %s", platform::Utf8ToWideOrEmpty(folder.string()));
  return folder;
}

}  // namespace crashreport

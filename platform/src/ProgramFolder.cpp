/*
 * Finds the program's folder: MORLUNE_HOME when set and non-empty, else the folder of the
 * /proc/self/exe link.
 */
#include "platform/ProgramFolder.h"

#include <cstdlib>
#include <system_error>

namespace platform {

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An unreadable link gives an empty path, and so an empty ExecutableFolder.
  return ec ? std::filesystem::path() : p;
}

std::filesystem::path ExecutableFolder() { return ExecutablePath().parent_path(); }

std::filesystem::path ProgramFolder() {
  const char* home = std::getenv("MORLUNE_HOME");
  if (home && *home) return std::filesystem::path(home);
  return ExecutableFolder();
}

}  // namespace platform

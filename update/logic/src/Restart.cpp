#include "updatelogic/Restart.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "updatelogic/EntityTable.h"

extern char** environ;

namespace update {

std::vector<std::string> OutcomeArguments(bool finished, int dataVersion) {
  return {finished ? "finished" : "failed", std::to_string(dataVersion)};
}

RestartResult RestartMainProgram(const std::filesystem::path& programFolder, const std::vector<std::string>& staged,
                                 const std::vector<std::string>& arguments) {
  RestartResult result;
  std::filesystem::path folder = std::filesystem::absolute(programFolder);
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const auto& name : staged) {
    std::string_view program = StagedProgramName(name);
    if (program.empty()) {
      result.errors.push_back("not a program file: " + name);
      continue;
    }
    std::string from = std::string(kStagedPrefix) + std::string(program);
    if (dir < 0 || renameat(dir, from.c_str(), dir, std::string(program).c_str()) != 0)
      result.errors.push_back("cannot rename " + from + " over " + std::string(program) + ": " + std::strerror(errno));
  }
  if (dir >= 0) close(dir);

  std::string path = (folder / std::string(kMainProgramName)).string();
  std::vector<char*> argv;
  argv.push_back(path.data());
  std::vector<std::string> copies(arguments);
  for (auto& a : copies) argv.push_back(a.data());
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

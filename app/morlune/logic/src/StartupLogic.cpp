/*
 * Startup decisions that need no window: whether a restart plan should be handed to the update
 * program, starting that program, reading its command line, and the sizes for the loading bar and
 * the content rows.
 */
#include "framelogic/StartupLogic.h"

#include <spawn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/TextCodec.h"
#include "shellcommon/RestartHandOver.h"
#include "shellcommon/TextHelpers.h"

extern char** environ;

bool ShouldHandOverRestart(const std::filesystem::path& programFolder, const std::vector<std::string>& arguments) {
  // The update program's own return call, with "finished" or "failed" and one more argument, means
  // the restart has already settled.
  if (arguments.size() == 3 && (arguments[1] == "finished" || arguments[1] == "failed")) return false;
  struct stat st {};
  // lstat does not follow links, so only a regular file at the plan's name counts.
  return lstat((programFolder / std::string(restartplan::kPlanName)).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool StartUpdateToSettleRestart(const std::filesystem::path& programFolder, std::string* error) {
  // posix_spawn does not search PATH, so the program gets an absolute path. The child is started
  // and not waited for.
  std::string path = (std::filesystem::absolute(programFolder) / std::string(restartplan::kUpdateProgramName)).string();
  std::string argument(restartplan::kFinishRestartArgument);
  char* argv[] = {path.data(), argument.data(), nullptr};
  pid_t pid = -1;
  int r = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
  if (r != 0) {
    if (error) *error = "cannot start " + path + ": " + std::strerror(r);
    return false;
  }
  return true;
}

UpdateCommandLine ParseUpdateCommandLine(const std::vector<std::wstring>& arguments) {
  UpdateCommandLine c;
  if (arguments.size() == 3 && arguments[1] == L"finished") {
    c.m_bUpdateFinished = 1;
    std::string digits;
    platform::EncodeUtf8(arguments[2], digits);
    c.m_nUpdateDataVersion = ParseDecimal(digits);
  }
  return c;
}

std::wstring LowerLanguageName(std::wstring name) {
  for (wchar_t& c : name)
    if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
  return name;
}

int LoadingBarRight(int progress) {
  progress = std::clamp(progress, 0, 100);
  // Progress 0 to 100 maps to 20 to 470: for example, 50 * 144 >> 5 = 225, and 225 + 20 = 245.
  return ((progress * 144) >> 5) + 20;
}

ContentRows ComputeContentRows(int clientHeight, bool messageBarVisible, bool bottomCollapsed) {
  // Example: a height of 700 with the bar hidden leaves 500. Collapsed, the content row gets all
  // 500; otherwise it gets 300 and the sub view gets 200. When nothing is left, the row is -1.
  const int space = clientHeight - (messageBarVisible ? 240 : 200);
  ContentRows r;
  if (bottomCollapsed) {
    r.contentRow = space > 0 ? space : -1;
    r.subViewRow = 0;
  } else {
    r.contentRow = space - 200 > 0 ? space - 200 : -1;
    r.subViewRow = 200;
  }
  return r;
}

#include "updatelogic/UpdateMode.h"

namespace update {

ModeChoice ChooseMode(const std::vector<std::string>& args, const std::function<bool(const std::string&)>& fileExists) {
  ModeChoice choice;
  if (args.size() < 3) return choice;  // program path and at most one argument: offline
  choice.mode = UpdateMode::kNothing;
  if (args[1] != kLaunchCode) return choice;
  if (!fileExists(args[2])) return choice;
  choice.mode = UpdateMode::kOnline;
  choice.listPath = args[2];
  return choice;
}

}  // namespace update

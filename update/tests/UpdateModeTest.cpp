/*
 * Checks how ChooseMode turns the command-line arguments, plus whether the list file exists, into
 * a run mode. Each table row gives the arguments, what the existence callback answers and the mode
 * expected.
 */
#include <gtest/gtest.h>

#include "updatelogic/UpdateMode.h"

using update::ChooseMode;
using update::UpdateMode;

TEST(UpdateMode, CommandLineTable) {
  const std::string code(update::kLaunchCode);
  std::string other = code;
  // Lowering the first character gives a code that differs only in case; the assertion below fails
  // unless that character is an uppercase letter, so the case-sensitivity row always tests
  // something.
  other[0] = char(std::tolower(other[0]));
  ASSERT_NE(other, code);
  struct Case {
    std::vector<std::string> args;
    bool listExists;
    UpdateMode mode;
  } cases[] = {
      {{"update", code, "/tmp/list.dat"}, true, UpdateMode::kOnline},
      {{"update", code, "/tmp/list.dat", "extra", "more"}, true, UpdateMode::kOnline},
      {{"update", other, "/tmp/list.dat"}, true, UpdateMode::kNothing},   // case matters
      {{"update", code + "x", "/tmp/list.dat"}, true, UpdateMode::kNothing},
      {{"update", code, "/tmp/list.dat"}, false, UpdateMode::kNothing},   // no list file
      {{"update"}, true, UpdateMode::kOffline},
      {{"update", code}, true, UpdateMode::kOffline},
      {{"update", "anything"}, false, UpdateMode::kOffline},
      // Morlune handing over a restart plan a kill left: no offline install.
      {{"update", "--finish-restart"}, false, UpdateMode::kFinishRestart},
      {{"update", "--finish-restart", "x"}, false, UpdateMode::kNothing},
      {{"update", "--FINISH-restart"}, false, UpdateMode::kOffline},
  };
  for (const auto& c : cases) {
    // Any path ChooseMode asks about must be the third argument; rows where it never asks skip
    // this check.
    auto choice = ChooseMode(c.args, [&](const std::string& path) {
      EXPECT_EQ(path, "/tmp/list.dat");
      return c.listExists;
    });
    EXPECT_EQ(choice.mode, c.mode) << c.args.size() << " arguments";
    // The list path comes back only for online mode and is empty for every other mode.
    EXPECT_EQ(choice.listPath, c.mode == UpdateMode::kOnline ? "/tmp/list.dat" : "");
  }
}

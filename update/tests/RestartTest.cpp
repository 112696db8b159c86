#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "updatelogic/Restart.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

TEST(Restart, RenamesStagedFilesThenStartsMorluneWithoutShell) {
  char tmpl[] = "/tmp/update-restart-XXXXXX";
  fs::path base = mkdtemp(tmpl);
  // A folder name a shell would split and expand.
  fs::path folder = base / "prog dir; $(touch pwned) 'q'";
  fs::create_directories(folder);
  fs::copy_file(UPDATE_DUMMY_PROGRAM, folder / "Morlune");
  std::ofstream(folder / "update") << "old";
  std::ofstream(folder / "new_update") << "new";
  std::ofstream(folder / "libLexmora.so") << "old lib";
  std::ofstream(folder / "new_libLexmora.so") << "new lib";

  auto r = update::RestartMainProgram(folder, {"update", "libLexmora.so", "../etc"},
                                      update::OutcomeArguments(true, 1205));
  ASSERT_TRUE(r.started);
  int status = 0;
  ASSERT_EQ(waitpid(r.pid, &status, 0), r.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(r.errors.size(), 1u);  // the name outside the table is refused
  EXPECT_NE(r.errors[0].find("../etc"), std::string::npos);

  EXPECT_EQ(Lines(folder / "update"), std::vector<std::string>{"new"});
  EXPECT_EQ(Lines(folder / "libLexmora.so"), std::vector<std::string>{"new lib"});
  EXPECT_FALSE(fs::exists(folder / "new_update"));
  EXPECT_FALSE(fs::exists(folder / "new_libLexmora.so"));

  auto ran = Lines(folder / "Morlune.ran");
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[0], (folder / "Morlune").string());        // absolute path
  EXPECT_EQ(ran[1], std::to_string(getpid()));              // our child: no shell between
  EXPECT_EQ(ran[2], "finished");
  EXPECT_EQ(ran[3], "1205");
  EXPECT_FALSE(fs::exists(folder / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  fs::remove_all(base);
}

TEST(Restart, MissingProgramIsReported) {
  char tmpl[] = "/tmp/update-restart-XXXXXX";
  fs::path folder = mkdtemp(tmpl);
  auto r = update::RestartMainProgram(folder, {"update"}, update::OutcomeArguments(false, 7));
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.errors.size(), 2u);  // no new_update, no Morlune
  EXPECT_EQ(update::OutcomeArguments(false, 7), (std::vector<std::string>{"failed", "7"}));
  fs::remove_all(folder);
}

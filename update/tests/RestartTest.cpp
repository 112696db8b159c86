/*
 * Checks that the restart puts the staged program files in and starts Morlune directly with the
 * outcome arguments, and that a folder without Morlune is reported rather than started. The first
 * test stages and commits files as an install does, restarts, waits for the child, then checks the
 * file contents and the four lines in Morlune.ran: the program path, the parent process id and the
 * two arguments.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "updatelogic/EntityTable.h"
#include "updatelogic/Restart.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty list, since the first getline fails.
std::vector<std::string> Lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

TEST(Restart, RenamesStagedFilesThenStartsMorluneWithoutShell) {
  // mkdtemp fills in the X's in place, so the template must be a writable array and not a string
  // literal.
  char tmpl[] = "/tmp/update-restart-XXXXXX";
  fs::path base = mkdtemp(tmpl);
  // A folder name a shell would split and expand.
  fs::path folder = base / "prog dir; $(touch pwned) 'q'";
  fs::create_directories(folder);
  fs::copy_file(UPDATE_DUMMY_PROGRAM, folder / "Morlune");
  std::ofstream(folder / "update") << "old";
  std::ofstream(folder / "libLexmora.so") << "old lib";
  // Staged and committed to the restart as an install does.
  std::vector<update::StagedFile> files;
  for (const auto& staged : {std::pair<std::string, std::string>{"new_update", "new"}, {"new_libLexmora.so", "new lib"}}) {
    const std::string text = staged.second;
    update::StagedFile f;
    std::string error;
    ASSERT_TRUE(f.Stage(folder, staged.first, 0755,
                        [&](const update::ByteSink& sink) {
                          return sink(reinterpret_cast<const uint8_t*>(text.data()), text.size());
                        },
                        nullptr, &error))
        << error;
    files.push_back(std::move(f));
  }
  std::string error;
  ASSERT_TRUE(update::CommitTogether(files, &error, {"update", "libLexmora.so"})) << error;
  // Committing only records the restart; the old program file stays until RestartMainProgram
  // renames the staged one in.
  EXPECT_EQ(Lines(folder / "update"), std::vector<std::string>{"old"});

  auto r = update::RestartMainProgram(folder, {"update", "libLexmora.so"}, update::OutcomeArguments(true, 1205));
  ASSERT_TRUE(r.started);
  int status = 0;
  // Waiting for the child means Morlune.ran is complete before it is read.
  ASSERT_EQ(waitpid(r.pid, &status, 0), r.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(r.errors, std::vector<std::string>{});

  EXPECT_EQ(Lines(folder / "update"), std::vector<std::string>{"new"});
  EXPECT_EQ(Lines(folder / "libLexmora.so"), std::vector<std::string>{"new lib"});
  EXPECT_FALSE(fs::exists(folder / "new_update"));
  EXPECT_FALSE(fs::exists(folder / "new_libLexmora.so"));
  EXPECT_FALSE(fs::exists(folder / "update.plan"));

  auto ran = Lines(folder / "Morlune.ran");
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[0], (folder / "Morlune").string());        // absolute path
  EXPECT_EQ(ran[1], std::to_string(getpid()));              // our child: no shell between
  EXPECT_EQ(ran[2], "finished");
  EXPECT_EQ(ran[3], "1205");
  // Neither the folder nor the working directory gains the file that the folder name's embedded
  // command would make if a shell ran it.
  EXPECT_FALSE(fs::exists(folder / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  fs::remove_all(base);
}

TEST(Restart, MissingProgramIsReported) {
  char tmpl[] = "/tmp/update-restart-XXXXXX";
  fs::path folder = mkdtemp(tmpl);
  // The fresh folder holds no Morlune, so nothing can be started.
  auto r = update::RestartMainProgram(folder, {"update"}, update::OutcomeArguments(false, 7));
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.errors.size(), 1u);  // no Morlune
  EXPECT_EQ(update::OutcomeArguments(false, 7), (std::vector<std::string>{"failed", "7"}));
  fs::remove_all(folder);
}

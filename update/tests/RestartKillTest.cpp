// A kill at each rename and flush of a program update, by the test builds' kill points:
// the offline package brings a new update program, Lexmora and Morlune. After each kill,
// the next start of the update program leaves the three program files all old or all new
// (compared by digest), and Morlune then starts; when Morlune is started first, it hands
// its start over to the update program, which puts the files in order and starts it
// again. The update program and Morlune are the real ones; Morlune in the folder is the
// dummy, which notes its start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ContainerSupport.h"
#include "ProgramRunSupport.h"
#include "TestServers.h"

namespace fs = std::filesystem;

namespace {

using updatetest::Quote;
using updatetest::RunCommand;

const char* const kFiles[] = {"update", "libLexmora.so", "Morlune"};

struct Versions {
  std::vector<std::string> oldFiles, newFiles;
};

// The program folder before the update: the update program (a script of a few bytes that
// runs the one built, whose program folder MORLUNE_HOME names), a stand-in library and the
// dummy Morlune; the offline package holds the new three (the dummy with bytes added at its
// end, which runs it just the same).
Versions MakeFolder(const fs::path& folder) {
  fs::create_directories(folder / "data");
  Versions v;
  const std::string update = "#!/bin/sh\nexec " + Quote(UPDATE_PROGRAM) + " \"$@\"\n";
  v.oldFiles = {update + "# old\n", "the old library\n", nettest::ReadFile(UPDATE_DUMMY_PROGRAM)};
  v.newFiles = {update + "# new\n", "the new library\n", v.oldFiles[2] + "\nnew Morlune\n"};
  for (size_t i = 0; i < 3; ++i) {
    nettest::WriteFile(folder / kFiles[i], v.oldFiles[i]);
    fs::permissions(folder / kFiles[i], fs::perms(0755));
  }
  updatetest::MakeContainer(folder / "offlinepackage.vqp", {{kFiles[0], v.newFiles[0]},
                                                              {kFiles[1], v.newFiles[1]},
                                                              {kFiles[2], v.newFiles[2]}});
  return v;
}

// "old" or "new" when the three program files are all of one version, else which is which.
std::string Set(const fs::path& folder, const Versions& v) {
  int olds = 0, news = 0;
  std::string each;
  for (size_t i = 0; i < 3; ++i) {
    const std::string digest = nettest::Md5Hex(nettest::ReadFile(folder / kFiles[i]));
    const bool isOld = digest == nettest::Md5Hex(v.oldFiles[i]), isNew = digest == nettest::Md5Hex(v.newFiles[i]);
    olds += isOld;
    news += isNew;
    each += std::string(kFiles[i]) + (isOld ? " old " : isNew ? " new " : " neither ");
  }
  return olds == 3 ? "old" : news == 3 ? "new" : each;
}

// Starts `command` in the folder's environment, without a display; its exit status.
int RunIn(const fs::path& folder, const std::string& command, const std::string& environment = {}) {
  std::string out = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" + Quote(folder) + " " + environment +
                               " timeout 120 " + command + " > /dev/null 2>&1; echo $?");
  return std::stoi(out);
}

constexpr int kKilled = 128 + 9;

// What the dummy Morlune was started with ("finished"), or "" when it was not.
std::string MorluneStart(const fs::path& folder) {
  if (!updatetest::WaitForFile(folder / "Morlune.ran", 30)) return "";
  std::ifstream in(folder / "Morlune.ran");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  fs::remove(folder / "Morlune.ran");
  return lines.size() == 4 ? lines[2] : "started with " + std::to_string(lines.size()) + " lines";
}

// A fresh folder whose update program was killed at its `n`th step of kind `step`; false
// when the run ended before that step.
bool KilledAt(const fs::path& folder, Versions& v, const std::string& step, int n) {
  fs::remove_all(folder);
  v = MakeFolder(folder);
  const int status = RunIn(folder, Quote(folder / "update"), "MORLUNE_TEST_KILL_AT=update:" + step + ":" + std::to_string(n));
  if (status != kKilled) {
    EXPECT_EQ(status, 0) << step << " " << n;
    return false;
  }
  // The learner's next start has no package placed: only what the kill left is settled.
  fs::remove(folder / "offlinepackage.vqp");
  return true;
}

}  // namespace

TEST(RestartKill, EveryKillLeavesOneSetAndMorluneStarts) {
  nettest::TempDir dir;
  const fs::path folder = dir.Path() / "prog";
  Versions v;
  int plans = 0;
  for (const std::string step : {"rename", "fsync"}) {
    int n = 1;
    for (; n < 60 && KilledAt(folder, v, step, n); ++n) {
      SCOPED_TRACE(step + " " + std::to_string(n));
      const bool plan = fs::exists(folder / "update.plan");
      plans += plan;
      if (!plan) {
        // Killed before the plan was written, or after it went: one set already.
        const std::string set = Set(folder, v);
        EXPECT_TRUE(set == "old" || set == "new") << set;
        EXPECT_EQ(RunIn(folder, Quote(folder / "update")), 0);
        EXPECT_EQ(Set(folder, v), set);
        continue;
      }
      // The next start of the update program, itself killed at its first rename, then
      // started again: the new set, and Morlune started as after the update.
      const int status = RunIn(folder, Quote(folder / "update"), "MORLUNE_TEST_KILL_AT=update:rename:1");
      EXPECT_TRUE(status == kKilled || status == 0) << status;
      if (status == 0) {
        EXPECT_EQ(MorluneStart(folder), "finished");
      }
      EXPECT_EQ(RunIn(folder, Quote(folder / "update")), 0);
      if (status == kKilled) {
        EXPECT_EQ(MorluneStart(folder), "finished");
      }
      EXPECT_EQ(Set(folder, v), "new");
      EXPECT_FALSE(fs::exists(folder / "update.plan"));
      EXPECT_EQ(updatetest::WriterTemporaries(folder), std::vector<std::string>{});
      // The same kill, then Morlune started first: it hands over and ends; the update
      // program settles the plan and starts it again.
      ASSERT_TRUE(KilledAt(folder, v, step, n));
      ASSERT_TRUE(fs::exists(folder / "update.plan"));
      EXPECT_EQ(RunIn(folder, MORLUNE_PROGRAM), 0);
      EXPECT_EQ(MorluneStart(folder), "finished");
      EXPECT_EQ(Set(folder, v), "new");
      EXPECT_FALSE(fs::exists(folder / "update.plan"));
    }
    // The steps ran out: the run without a kill installed the new set and started Morlune.
    EXPECT_GT(n, 1) << step;
    EXPECT_EQ(Set(folder, v), "new");
    EXPECT_EQ(MorluneStart(folder), "finished");
  }
  // The renames of the restart were among the steps killed at.
  EXPECT_GE(plans, 3);
}

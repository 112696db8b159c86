/*
 * Tests the startup decisions made before the main window opens. They cover how the update
 * program's arguments are read, when a restart plan in the program's folder hands the start over,
 * how the update program is launched, the lower-casing of the settings language name, and the
 * sizes of the loading bar and content rows. The hand-over test builds its files in a fresh
 * temporary folder and removes it at the end.
 */
#include "framelogic/StartupLogic.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

// Only exactly three arguments with a lower-case "finished" count; the number is read from its
// leading digits, so "12ab" gives 12 and "abc" gives 0.
TEST(StartupLogic, CommandLineOfTheUpdateProgram) {
  struct Case {
    std::vector<std::wstring> args;
    UpdateCommandLine expected;
  } cases[] = {
      {{L"Morlune", L"finished", L"1205"}, {1, 1205}},
      {{L"Morlune", L"finished", L"abc"}, {1, 0}},
      {{L"Morlune", L"finished", L"12ab"}, {1, 12}},
      {{L"Morlune", L"finished"}, {0, 0}},
      {{L"Morlune", L"Finished", L"1205"}, {0, 0}},
      {{L"Morlune", L"failed", L"1205"}, {0, 0}},
      {{L"Morlune", L"finished", L"1205", L"x"}, {0, 0}},
      {{L"Morlune", L"lesson.doc"}, {0, 0}},
      {{}, {0, 0}},
  };
  // The argument count streamed after the check tells which case failed.
  for (const auto& c : cases) EXPECT_EQ(ParseUpdateCommandLine(c.args), c.expected) << c.args.size();
}

// Morlune hands its start over only for a plan of the restart's renames (a regular file)
// and only when the update program did not start it: the two never start each other in a
// circle, whatever the update program could not settle.
TEST(StartupLogic, HandsOverOnlyAnUnfinishedRestartPlan) {
  namespace fs = std::filesystem;
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a literal.
  char tmpl[] = "/tmp/startup-handover-XXXXXX";
  const fs::path folder = mkdtemp(tmpl);
  const fs::path plan = folder / "update.plan";
  const std::vector<std::string> plain = {"Morlune"};
  struct Case {
    const char* what;
    void (*make)(const fs::path& plan);
    std::vector<std::string> args;
    bool handOver;
  } cases[] = {
      {"no plan", [](const fs::path&) {}, plain, false},
      {"a plan", [](const fs::path& p) { std::ofstream(p) << "plan"; }, plain, true},
      {"a plan, Morlune of any other arguments", [](const fs::path& p) { std::ofstream(p) << "plan"; },
       {"Morlune", "lesson.doc"}, true},
      {"a plan, started by the update program", [](const fs::path& p) { std::ofstream(p) << "plan"; },
       {"Morlune", "finished", "1205"}, false},
      {"a plan, started by the update program that failed", [](const fs::path& p) { std::ofstream(p) << "plan"; },
       {"Morlune", "failed", "1205"}, false},
      {"a link to a plan",
       [](const fs::path& p) {
         // The link's target is a real regular file, so this case differs from "a plan" only by
         // the link.
         std::ofstream(p.parent_path() / "elsewhere") << "plan";
         fs::create_symlink(p.parent_path() / "elsewhere", p);
       },
       plain, false},
      {"a pipe", [](const fs::path& p) { mkfifo(p.c_str(), 0644); }, plain, false},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, plain, false},
  };
  for (const Case& c : cases) {
    // Clears what the last case made (a folder, a link or a pipe), so each case starts with no
    // plan.
    fs::remove_all(plan);
    c.make(plan);
    EXPECT_EQ(ShouldHandOverRestart(folder, c.args), c.handOver) << c.what;
  }
  // The update program is started by its absolute path, with the hand-over argument alone.
  fs::remove_all(plan);
  // The script writes its own path, its argument count and its first argument beside itself, for
  // the check below.
  std::ofstream(folder / "update") << "#!/bin/sh\necho \"$0 $# $1\" > \"$(dirname \"$0\")/update.ran\"\n";
  fs::permissions(folder / "update", fs::perms(0755));
  std::string error;
  ASSERT_TRUE(StartUpdateToSettleRestart(folder, &error)) << error;
  // The program starts asynchronously: this polls for up to 200 × 50 ms = 10 s, then waits a
  // little longer because the shell creates the file before echo writes to it.
  for (int i = 0; i < 200 && !fs::exists(folder / "update.ran"); ++i) usleep(50000);
  usleep(100000);
  std::ifstream ran(folder / "update.ran");
  std::string line;
  std::getline(ran, line);
  EXPECT_EQ(line, (folder / "update").string() + " 1 --finish-restart");
  fs::remove(folder / "update");
  // Once the program is removed, starting it fails and the error says so.
  EXPECT_FALSE(StartUpdateToSettleRestart(folder, &error));
  EXPECT_NE(error.find("cannot start"), std::string::npos);
  fs::remove_all(folder);
}

TEST(StartupLogic, SettingsLanguageNameIsLowerCased) {
  EXPECT_EQ(LowerLanguageName(L"English"), L"english");
  EXPECT_EQ(LowerLanguageName(L"\u4e2d\u6587"), L"\u4e2d\u6587");
}

TEST(StartupLogic, LoadingBarAndContentRows) {
  // The bar runs from 20 to 470, at 4.5 pixels a percent: 50 gives 20 + 225 = 245, and values
  // above 100 stay at 470.
  EXPECT_EQ(LoadingBarRight(0), 20);
  EXPECT_EQ(LoadingBarRight(50), 245);
  EXPECT_EQ(LoadingBarRight(100), 470);
  EXPECT_EQ(LoadingBarRight(250), 470);

  EXPECT_EQ(ComputeContentRows(650, false, false), (ContentRows{250, 200}));
  // The message bar takes 40 pixels from the content row.
  EXPECT_EQ(ComputeContentRows(650, true, false), (ContentRows{210, 200}));
  // The third flag gives the second row's 200 pixels to the first: 250 + 200 = 450.
  EXPECT_EQ(ComputeContentRows(650, false, true), (ContentRows{450, 0}));
  // A height too small for the rows gives -1 as the first row.
  EXPECT_EQ(ComputeContentRows(300, false, false), (ContentRows{-1, 200}));
  EXPECT_EQ(ComputeContentRows(150, false, true), (ContentRows{-1, 0}));
}

}  // namespace

#include "framelogic/StartupLogic.h"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace {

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
  for (const auto& c : cases) EXPECT_EQ(ParseUpdateCommandLine(c.args), c.expected) << c.args.size();
}

TEST(StartupLogic, LanguageChoice) {
  const std::filesystem::path a = "a.lang", b = "b.lang", c = "c.lang";
  struct Case {
    const char* what;
    std::vector<LanguageFile> files;
    std::wstring name;
    int index;
    std::wstring expectedName;
    int expectedIndex;
    size_t entries;
  } cases[] = {
      // The first file matches by index; the second no longer equals the current name.
      {"index wins first", {{L"\u4e2d\u6587", a}, {L"english", b}}, L"english", 0, L"\u4e2d\u6587", 0, 2},
      {"name wins", {{L"\u4e2d\u6587", a}, {L"english", b}}, L"english", 3, L"english", 1, 2},
      {"unnamed file is not counted", {{L"\u4e2d\u6587", a}, {L"", b}, {L"english", c}}, L"x", 1, L"english", 1, 2},
      {"no match keeps the settings", {{L"english", a}}, L"deutsch", 5, L"deutsch", 5, 1},
      {"no files", {}, L"english", 0, L"english", 0, 0},
  };
  for (const auto& c : cases) {
    const StartupLanguage s = ChooseStartupLanguage(c.files, c.name, c.index);
    EXPECT_EQ(s.name, c.expectedName) << c.what;
    EXPECT_EQ(s.index, c.expectedIndex) << c.what;
    EXPECT_EQ(s.tableEntries.size(), c.entries) << c.what;
  }
  EXPECT_EQ(LowerLanguageName(L"English"), L"english");
  EXPECT_EQ(LowerLanguageName(L"\u4e2d\u6587"), L"\u4e2d\u6587");
}

TEST(StartupLogic, LanguageFilesAreListedSortedByName) {
  const auto dir = std::filesystem::path(testing::TempDir()) / ("langfiles-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "dir.lang");
  for (const char* name : {"zh.lang", "en.LANG", "notes.txt", "b.lang"}) std::ofstream(dir / name) << "x";
  std::vector<std::string> names;
  for (const auto& p : ListLanguageFiles(dir)) names.push_back(p.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"b.lang", "en.LANG", "zh.lang"}));
  EXPECT_TRUE(ListLanguageFiles(dir / "missing").empty());
  std::filesystem::remove_all(dir);
}

TEST(StartupLogic, LoadingBarAndContentRows) {
  EXPECT_EQ(LoadingBarRight(0), 20);
  EXPECT_EQ(LoadingBarRight(50), 245);
  EXPECT_EQ(LoadingBarRight(100), 470);
  EXPECT_EQ(LoadingBarRight(250), 470);

  EXPECT_EQ(ComputeContentRows(650, false, false), (ContentRows{250, 200}));
  // The message bar takes 40 pixels from the content row.
  EXPECT_EQ(ComputeContentRows(650, true, false), (ContentRows{210, 200}));
  EXPECT_EQ(ComputeContentRows(650, false, true), (ContentRows{450, 0}));
  EXPECT_EQ(ComputeContentRows(300, false, false), (ContentRows{-1, 200}));
  EXPECT_EQ(ComputeContentRows(150, false, true), (ContentRows{-1, 0}));
}

}  // namespace

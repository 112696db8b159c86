/*
 * Tests the start-up helpers on fixed cases: the update program's command line, lower-casing of
 * language names, the loading bar's right edge and the content rows.
 */
#include "framelogic/StartupLogic.h"

#include <gtest/gtest.h>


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
  // Only exactly three arguments with a lower-case "finished" set the flag; a version of "12ab"
  // gives 12 and "abc" gives 0.
  for (const auto& c : cases) EXPECT_EQ(ParseUpdateCommandLine(c.args), c.expected) << c.args.size();
}

TEST(StartupLogic, SettingsLanguageNameIsLowerCased) {
  EXPECT_EQ(LowerLanguageName(L"English"), L"english");
  EXPECT_EQ(LowerLanguageName(L"\u4e2d\u6587"), L"\u4e2d\u6587");
}

TEST(StartupLogic, LoadingBarAndContentRows) {
  EXPECT_EQ(LoadingBarRight(0), 20);
  EXPECT_EQ(LoadingBarRight(50), 245);
  EXPECT_EQ(LoadingBarRight(100), 470);
  EXPECT_EQ(LoadingBarRight(250), 470);

  // 650 less 200 leaves 450; the shown sub-view row takes 200, so the content row gets 250.
  EXPECT_EQ(ComputeContentRows(650, false, false), (ContentRows{250, 200}));
  // The message bar takes 40 pixels from the content row.
  EXPECT_EQ(ComputeContentRows(650, true, false), (ContentRows{210, 200}));
  EXPECT_EQ(ComputeContentRows(650, false, true), (ContentRows{450, 0}));
  // 300 less 200 leaves 100, and taking the 200-pixel row from that goes negative, so the content
  // row is -1.
  EXPECT_EQ(ComputeContentRows(300, false, false), (ContentRows{-1, 200}));
  // 150 less 200 leaves no room: -1 even with the sub-view row collapsed.
  EXPECT_EQ(ComputeContentRows(150, false, true), (ContentRows{-1, 0}));
}

}  // namespace

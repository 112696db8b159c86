// Decisions of the start-up sequence and the main frame's layout that need no window:
// the command line left by the update program, the settings' language name, the
// loading bar's width and the content rows' heights.
#pragma once

#include <string>
#include <vector>

// "PROGRAM finished VERSION" (exactly three arguments, the word compared exactly): the
// update program has finished and the data now has that version. Anything else changes
// nothing.
struct UpdateCommandLine {
  int m_bUpdateFinished = 0;
  int m_nUpdateDataVersion = 0;
  bool operator==(const UpdateCommandLine&) const = default;
};
UpdateCommandLine ParseUpdateCommandLine(const std::vector<std::wstring>& arguments);

// The settings' language name as the start-up compares it (ASCII letters lower-cased).
std::wstring LowerLanguageName(std::wstring name);

// Right end of the loading bar, 20 (0 %) to 470 (100 %) pixels.
int LoadingBarRight(int progress);

// Ideal heights of the content row and the sub-view row of the right splitter for a
// frame client height. A row height of -1 leaves that row's ideal as it is.
struct ContentRows {
  int contentRow = -1;
  int subViewRow = 0;
  bool operator==(const ContentRows&) const = default;
};
ContentRows ComputeContentRows(int clientHeight, bool messageBarVisible, bool bottomCollapsed);

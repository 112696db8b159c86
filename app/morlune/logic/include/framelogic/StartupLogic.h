// Decisions of the start-up sequence and the main frame's layout that need no window:
// the hand-over of a restart that a kill left half done, the command line left by the
// update program, the settings' language name, the loading bar's width and the content
// rows' heights.
#pragma once

#include <filesystem>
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

// Whether Morlune hands its start over to the update program before anything else: a
// kill during an update's renames (its restart's, or an install's of the page store,
// language files, plug-ins and staged program files) left their plan in the program folder
// (a regular file; anything else planted at the name is no plan), so the program files, the
// pages and plug-ins Morlune would load among them, may be of two versions; the update
// program settles the plan and starts Morlune again. A
// Morlune that the update program started (with its outcome arguments, "finished" or
// "failed" and the data version) never hands over: the update program has done what it
// could, and the two never start each other in a circle. `arguments` as the program got
// them, its path first.
bool ShouldHandOverRestart(const std::filesystem::path& programFolder, const std::vector<std::string>& arguments);
// Starts the update program of the program folder with the hand-over argument, by its
// absolute path and without a shell; false with the reason.
bool StartUpdateToSettleRestart(const std::filesystem::path& programFolder, std::string* error);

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

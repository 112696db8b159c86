// Decisions of the start-up sequence and the main frame's layout that need no window:
// the command line left by the update program, the language files and the choice of
// the interface language, the loading bar's width and the content rows' heights.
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

// The language files "*.lang" (the extension in any case) of `folder`, regular files
// only, sorted by file name; none when the folder is missing.
std::vector<std::filesystem::path> ListLanguageFiles(const std::filesystem::path& folder);

struct LanguageFile {
  std::wstring name;  // the language's name read from the file; empty skips the file
  std::filesystem::path path;
};

struct StartupLanguage {
  std::vector<LanguageFile> tableEntries;  // in the order they go into both tables
  std::wstring name;
  int index = 0;
};

// Walks the files in order with a counter of the named ones; a file whose name equals
// the current name, or whose count equals the current index, becomes the choice (the
// last such file wins). `name` and `index` come from the settings.
StartupLanguage ChooseStartupLanguage(const std::vector<LanguageFile>& files, std::wstring name, int index);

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

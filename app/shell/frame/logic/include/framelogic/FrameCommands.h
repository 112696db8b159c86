// The main frame's command table (what each command number does), the state of its
// menu items, where the docking panes float, the help file and the first window size:
// decisions of the frame that need no window.
#pragma once

#include <filesystem>
#include <optional>

enum class FrameAction {
  None,
  CourseCommand,   // 5031-5070: switch the course category
  MainPage,        // 1052: the main page (course 5035)
  Options,         // 32773
  Update,          // 32774
  Help,            // 32789, 32816
  HomePage,        // 32790
  Feedback,        // 32791
  About,           // 57664
  Exit,            // 57665
  DownloadTts,     // 35001
  ToolPlugin,      // 1093-1102; 1103-1140 do nothing
  StrokeWidth,     // 32807-32814
  Role,            // 32795, 32796: no role-play pane exists
  RibbonCombo,     // 32778
};

FrameAction ClassifyFrameCommand(int command);

// Tool plug-in slot of a command, or -1 (ids 1093-1102 run slots 0-9).
int ToolPluginSlot(int command);
// Ink width of a stroke-width command (32803-32814 stand for widths 1-12), or 0.
int StrokeWidthOfCommand(int command);

// State of a menu item as its update handler gives it.
struct CommandUiState {
  bool enabled = false;
  bool checked = false;
  bool handled = false;  // false: the command has no update handler
  bool operator==(const CommandUiState&) const = default;
};
// `strokeInkWidth` is the stroke view's ink width, or nullopt without a stroke view.
CommandUiState FrameCommandUiState(int command, std::optional<int> strokeInkWidth);

// A screen rectangle.
struct PaneRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PaneRect&) const = default;
};
// Where a floating pane of `width` goes, against the frame's client area (screen
// coordinates): at its right edge, 50 pixels down, 260 high.
PaneRect FloatPaneRect(const PaneRect& client, int width);
// Width of the stroke pane: wider while the stroke view is in writing mode.
inline int StrokePaneWidth(bool writingMode) { return writingMode ? 445 : 220; }
constexpr int kRecordPaneWidth = 220;

// The help file of a program folder, or nullopt when it is missing.
constexpr const char* kHelpFileName = "help.html";
std::optional<std::filesystem::path> FindHelpFile(const std::filesystem::path& programFolder);

// The first window: the size asked for, made to fit the work area (the screen less its
// panels) with the frame's decorations, and centred in it.
struct WindowPlacement {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowPlacement&) const = default;
};
// `decoration`: the width and height the window manager adds around the window.
WindowPlacement FitWindowToWorkArea(int width, int height, const PaneRect& workArea, int decorationWidth,
                                    int decorationHeight);

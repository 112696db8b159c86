// The main frame's command table (what each command number does), the state of its
// menu items, where the docking panes float, the help file and the first window size:
// decisions of the frame that need no window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "shellcore/DesktopOpen.h"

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
// Where a floating pane of `width` first opens when the frame's window (`window`, screen
// coordinates) stands in `workArea`: beside the window, not over its page: on its right
// where the work area has room, else on its left; 50 pixels below the client area's top
// and 260 high, kept on the work area. Where neither side has room, on the roomier side
// against the work area's edge, so that it covers as little of the window as it can.
PaneRect FloatPaneBeside(const PaneRect& window, const PaneRect& client, const PaneRect& workArea, int width);
// Width of the stroke pane: wider while the stroke view is in writing mode.
inline int StrokePaneWidth(bool writingMode) { return writingMode ? 445 : 220; }
constexpr int kRecordPaneWidth = 220;

// The interface texts the frame's captions take: the system menu's commands, the Help
// button's tool tip (32789) and description, the window title.
constexpr int kHelpButtonDescriptionTextId = 327890;
// The panes' titles and the status bar's tips (the main page button shares the page
// links' text).
constexpr int kStrokePaneTitleTextId = 0x100031;
constexpr int kRecordPaneTitleTextId = 0x100032;
constexpr int kMainPageTipTextId = 0x10e001;
constexpr int kNetworkStatusTipTextId = 0x10e105;
constexpr int kFrameCaptionTextIds[] = {32790, 32774, 32791, 57664, 32816, 32773, 57665,
                                        32789, kHelpButtonDescriptionTextId, 3};

// The help file of a program folder, or nullopt when it is missing.
constexpr const char* kHelpFileName = "help.html";
std::optional<std::filesystem::path> FindHelpFile(const std::filesystem::path& programFolder);

// The first executable file `name` in the folders of `pathVariable` (PATH's form, ':'
// between folders; an empty entry is the current folder), or nullopt.
std::optional<std::filesystem::path> FindProgramInPath(const std::string& name, const std::string& pathVariable);
// What the learner reads when the help file could not be opened (in English).
inline std::wstring HelpOpenFailureText(const std::wstring& helpFile, int openerStatus) {
  return OpenFailureText(OpenTarget::HelpFile, helpFile, openerStatus);
}

// The first window: the size asked for, made to fit the work area (the screen less its
// panels) with the frame's decorations, and centred in it. A work area not larger than
// that size is filled: the window opens maximised, since a window manager may place a
// window as large as the screen where it likes (openbox puts one asked for at 0,0 under
// the pointer, most of it off the screen), but keeps a maximised one on it.
struct WindowPlacement {
  int x = 0, y = 0, width = 0, height = 0;
  bool maximise = false;
  bool operator==(const WindowPlacement&) const = default;
};
// `decoration`: the width and height the window manager adds around the window.
WindowPlacement FitWindowToWorkArea(int width, int height, const PaneRect& workArea, int decorationWidth,
                                    int decorationHeight);

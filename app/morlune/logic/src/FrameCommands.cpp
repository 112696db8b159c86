/*
 * Sorts frame command ids into actions and menu states, and works out where windows and panes go
 * and which help file or opener program to use. ClassifyFrameCommand checks id ranges first, then
 * single ids. ToolPluginSlot and StrokeWidthOfCommand turn an id inside a range into a slot or a
 * width, and FrameCommandUiState uses that width to check the menu entry that matches the stroke
 * view. The placement functions are plain arithmetic on PaneRect values. The two finders only look
 * at the file system and keep no state.
 */
#include "framelogic/FrameCommands.h"

#include <algorithm>
#include <system_error>

FrameAction ClassifyFrameCommand(int command) {
  // The ranges are tested before the switch, so an id inside one of them never reaches the single
  // cases.
  if (command >= 5031 && command <= 5070) return FrameAction::CourseCommand;
  if (command >= 1093 && command <= 1140) return FrameAction::ToolPlugin;
  if (command >= 32807 && command <= 32814) return FrameAction::StrokeWidth;
  switch (command) {
    case 1052: return FrameAction::MainPage;
    case 32773: return FrameAction::Options;
    case 32774: return FrameAction::Update;
    case 32789:
    case 32816: return FrameAction::Help;
    case 32790: return FrameAction::HomePage;
    case 32791: return FrameAction::Feedback;
    case 57664: return FrameAction::About;
    case 57665: return FrameAction::Exit;
    case 35001: return FrameAction::DownloadTts;
    case 32795:
    case 32796: return FrameAction::Role;
    case 32778: return FrameAction::RibbonCombo;
    default: return FrameAction::None;
  }
}

// Only the first ten ids of the tool range have a slot: 1093 gives 0 and 1102 gives 9, while 1103
// to 1140 still classify as ToolPlugin but give -1.
int ToolPluginSlot(int command) { return command >= 1093 && command <= 1102 ? command - 1093 : -1; }

// The width is the id less 32802, so 32807 gives 5 and 32814 gives 12; anything outside 32803 to
// 32814 gives 0.
int StrokeWidthOfCommand(int command) { return command >= 32803 && command <= 32814 ? command - 32802 : 0; }

CommandUiState FrameCommandUiState(int command, std::optional<int> strokeInkWidth) {
  // A width entry is checked only when the view reports a width equal to its own. With 8, 32810 is
  // checked and 32811 is not; with no width, none is.
  if (command >= 32807 && command <= 32814)
    return {true, strokeInkWidth && *strokeInkWidth == StrokeWidthOfCommand(command), true};
  if (command == 32795 || command == 32796) return {true, false, true};
  if (command == 32778 || command == 32779) return {true, false, true};
  // Any other id gets the default state, which is not handled.
  return {};
}

PaneRect FloatPaneBeside(const PaneRect& window, const PaneRect& client, const PaneRect& workArea, int width) {
  constexpr int kHeight = 260;
  // Room is the free space between the window's outer edges and the work area's edges on each
  // side.
  const int roomRight = workArea.right - window.right, roomLeft = window.left - workArea.left;
  int left;
  if (roomRight >= width) left = window.right;
  else if (roomLeft >= width) left = window.left - width;
  else if (roomRight >= roomLeft) left = workArea.right - width;
  else left = workArea.left;
  // The pane starts 50 below the client top but is pulled up so that the 260-high pane ends on the
  // area. For example, a client top of 930 on a 1080-high area gives min(980, 820) = 820.
  left = std::max(left, workArea.left);
  int top = std::min(client.top + 50, workArea.bottom - kHeight);
  top = std::max(top, workArea.top);
  return {left, top, left + width, top + kHeight};
}

std::optional<std::filesystem::path> FindHelpFile(const std::filesystem::path& programFolder) {
  std::error_code ec;
  std::filesystem::path file = programFolder / kHelpFileName;
  // A folder of that name, or a check that fails, gives no file.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

std::optional<std::filesystem::path> FindProgramInPath(const std::string& name, const std::string& pathVariable) {
  // A name with a folder in it is no name to look up.
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  size_t start = 0;
  for (;;) {
    const size_t colon = pathVariable.find(':', start);
    // The last entry runs to the end of the string. An empty entry, including a wholly empty
    // variable, is searched as the current folder ".".
    const std::string folder = pathVariable.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::error_code ec;
    const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
    // status follows links, so a link to an executable counts. Any error skips the entry and moves
    // on.
    const auto status = std::filesystem::status(candidate, ec);
    if (!ec && std::filesystem::is_regular_file(status) &&
        (status.permissions() & (std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                 std::filesystem::perms::others_exec)) != std::filesystem::perms::none)
      return candidate;
    if (colon == std::string::npos) return std::nullopt;
    start = colon + 1;
  }
}

WindowPlacement FitWindowToWorkArea(int width, int height, const PaneRect& workArea, int decorationWidth,
                                    int decorationHeight) {
  // A floor of 1 keeps the clamp bounds below valid on an empty or inverted work area.
  const int areaWidth = std::max(workArea.right - workArea.left, 1);
  const int areaHeight = std::max(workArea.bottom - workArea.top, 1);
  WindowPlacement p;
  p.width = std::clamp(width, 1, std::max(areaWidth - decorationWidth, 1));
  p.height = std::clamp(height, 1, std::max(areaHeight - decorationHeight, 1));
  // Centring leaves room for the decorations. For 885 wide on 1280 with 10 of decorations: (1280 -
  // 885 - 10) / 2 = 192.
  p.x = workArea.left + std::max((areaWidth - p.width - decorationWidth) / 2, 0);
  p.y = workArea.top + std::max((areaHeight - p.height - decorationHeight) / 2, 0);
  // This compares the size asked for, not the clamped size, so a window that only just fills the
  // area opens maximised.
  p.maximise = areaWidth <= width + decorationWidth || areaHeight <= height + decorationHeight;
  return p;
}

/*
 * Turns command numbers into frame actions and menu-item states, and computes pane, help-file and
 * window placements, all without a window. Ranges are tested before single ids, so they take
 * precedence.
 */
#include "framelogic/FrameCommands.h"

#include <algorithm>
#include <system_error>

FrameAction ClassifyFrameCommand(int command) {
  if (command >= 5031 && command <= 5070) return FrameAction::CourseCommand;
  // All of 1093-1140 classify as ToolPlugin, but ToolPluginSlot gives a slot only to 1093-1102;
  // 1103-1140 get -1.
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

int ToolPluginSlot(int command) { return command >= 1093 && command <= 1102 ? command - 1093 : -1; }

// Example: 32807 gives 5 and 32814 gives 12; 32803-32806 give 1-4 but ClassifyFrameCommand maps
// them to None.
int StrokeWidthOfCommand(int command) { return command >= 32803 && command <= 32814 ? command - 32802 : 0; }

CommandUiState FrameCommandUiState(int command, std::optional<int> strokeInkWidth) {
  // Checked only with a stroke view whose ink width equals the command's width, e.g. 32809 at
  // width 7.
  if (command >= 32807 && command <= 32814)
    return {true, strokeInkWidth && *strokeInkWidth == StrokeWidthOfCommand(command), true};
  if (command == 32795 || command == 32796) return {true, false, true};
  // 32779 has an update handler although ClassifyFrameCommand maps it to None.
  if (command == 32778 || command == 32779) return {true, false, true};
  // Any other command: all false, handled false included.
  return {};
}

PaneRect FloatPaneRect(const PaneRect& client, int width) {
  // Example: client right 1000, top 100, width 220 gives left 780, top 150, right 990, bottom 410.
  return {client.right - width, client.top + 50, client.right - 10, client.top + 310};
}

std::optional<std::filesystem::path> FindHelpFile(const std::filesystem::path& programFolder) {
  std::error_code ec;
  std::filesystem::path file = programFolder / kHelpFileName;
  // The error_code overload makes a missing or unreadable folder yield nullopt instead of
  // throwing.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

WindowPlacement FitWindowToWorkArea(int width, int height, const PaneRect& workArea, int decorationWidth,
                                    int decorationHeight) {
  // Each bound is kept at least 1, so std::clamp's upper bound never falls below its lower one.
  const int areaWidth = std::max(workArea.right - workArea.left, 1);
  const int areaHeight = std::max(workArea.bottom - workArea.top, 1);
  WindowPlacement p;
  p.width = std::clamp(width, 1, std::max(areaWidth - decorationWidth, 1));
  p.height = std::clamp(height, 1, std::max(areaHeight - decorationHeight, 1));
  // Example: area 0-1920, width 1600, decoration 20: the width stays 1600 and x = (1920 - 1600 -
  // 20) / 2 = 150.
  p.x = workArea.left + std::max((areaWidth - p.width - decorationWidth) / 2, 0);
  p.y = workArea.top + std::max((areaHeight - p.height - decorationHeight) / 2, 0);
  return p;
}

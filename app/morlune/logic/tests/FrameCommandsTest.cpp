/*
 * Unit tests for the frame command table and menu states, pane and window placement, the help-file
 * and opener lookups, the message bar's buttons and time-out, and the parsing and running of
 * automation scripts. Time and page counts are passed in by the tests, so every wait is checked at
 * exact millisecond edges without any sleeping.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "framelogic/Automate.h"
#include "framelogic/FrameCommands.h"
#include "framelogic/MessageBar.h"
#include "shellcore/MarkupHtml.h"

TEST(FrameCommandsTest, CommandTable) {
  // Each range is probed just inside and just outside both ends.
  const std::pair<int, FrameAction> table[] = {
      {5030, FrameAction::None},         {5031, FrameAction::CourseCommand}, {5070, FrameAction::CourseCommand},
      {5071, FrameAction::None},         {1052, FrameAction::MainPage},      {32773, FrameAction::Options},
      {32774, FrameAction::Update},      {32789, FrameAction::Help},         {32816, FrameAction::Help},
      {32790, FrameAction::HomePage},    {32791, FrameAction::Feedback},     {57664, FrameAction::About},
      {57665, FrameAction::Exit},        {35001, FrameAction::DownloadTts},  {1093, FrameAction::ToolPlugin},
      {1140, FrameAction::ToolPlugin},   {1141, FrameAction::None},          {32806, FrameAction::None},
      {32807, FrameAction::StrokeWidth}, {32814, FrameAction::StrokeWidth},  {32815, FrameAction::None},
      {32795, FrameAction::Role},        {32796, FrameAction::Role},         {32778, FrameAction::RibbonCombo},
  };
  for (const auto& [command, action] : table) EXPECT_EQ(ClassifyFrameCommand(command), action) << command;
  EXPECT_EQ(ToolPluginSlot(1093), 0);
  EXPECT_EQ(ToolPluginSlot(1102), 9);
  // 1103 is still a ToolPlugin command, but it maps to no slot.
  EXPECT_EQ(ToolPluginSlot(1103), -1);  // a button id without a plug-in slot does nothing
  // The width is the id less 32802; 32802 itself lies below the width range and gives 0.
  EXPECT_EQ(StrokeWidthOfCommand(32807), 5);
  EXPECT_EQ(StrokeWidthOfCommand(32814), 12);
  EXPECT_EQ(StrokeWidthOfCommand(32802), 0);
}

TEST(FrameCommandsTest, UpdateHandlersCheckTheStrokeViewsWidth) {
  // 32810 stands for width 8, so it is checked when the view reports 8. 32811 stands for 9 and is
  // not checked.
  EXPECT_EQ(FrameCommandUiState(32810, 8), (CommandUiState{true, true, true}));
  EXPECT_EQ(FrameCommandUiState(32811, 8), (CommandUiState{true, false, true}));
  EXPECT_EQ(FrameCommandUiState(32810, std::nullopt), (CommandUiState{true, false, true}));
  EXPECT_EQ(FrameCommandUiState(32795, 8), (CommandUiState{true, false, true}));
  // 32779 is handled even though ClassifyFrameCommand gives it no action.
  EXPECT_EQ(FrameCommandUiState(32779, std::nullopt), (CommandUiState{true, false, true}));
  // An id with no state of its own is left to other handlers.
  EXPECT_FALSE(FrameCommandUiState(32773, 8).handled);
}

// A caption whose text id the language file lacks shows "Not found" (the Help button's
// description did, over the status bar).
TEST(FrameCommandsTest, EveryCaptionTextIsInBothLanguages) {
  for (const char* file : {"english.txt", "chinese.txt"}) {
    std::ifstream in(std::filesystem::path(MORLUNE_SOURCE_DIR) / "resources" / "lang" / file);
    ASSERT_TRUE(in) << file;
    std::string line, section;
    std::vector<std::string> keys;
    while (std::getline(in, line)) {
      // Only lines of the form key=value inside the [Language] section count as text ids.
      if (!line.empty() && line.front() == '[') section = line;
      else if (section == "[Language]" && line.find('=') != std::string::npos) keys.push_back(line.substr(0, line.find('=')));
    }
    for (int id : kFrameCaptionTextIds) {
      char key[16];
      // A key is the id written as eight lowercase hex digits.
      std::snprintf(key, sizeof key, "%08x", unsigned(id));
      EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << file << " lacks " << key << " (" << id << ")";
    }
  }
}

TEST(FrameCommandsTest, AFloatingPaneOpensBesideTheWindow) {
  const PaneRect area{0, 0, 1920, 1080};
  // Room on the right: beside the window's right edge, 50 below the client area's top.
  EXPECT_EQ(FloatPaneBeside({100, 100, 985, 750}, {100, 130, 985, 750}, area, 220), (PaneRect{985, 180, 1205, 440}));
  // Only the left has room.
  EXPECT_EQ(FloatPaneBeside({1000, 100, 1885, 750}, {1000, 130, 1885, 750}, area, 445),
            (PaneRect{555, 180, 1000, 440}));
  // No room on either side (885 centred on 1280): against the roomier side's edge.
  const PaneRect narrow{0, 0, 1280, 800};
  // roomRight 198 is at least roomLeft 197, so the pane sits against the right edge at 1280 - 220
  // = 1060.
  EXPECT_EQ(FloatPaneBeside({197, 75, 1082, 725}, {197, 100, 1082, 725}, narrow, 220), (PaneRect{1060, 150, 1280, 410}));
  // Here roomLeft 200 exceeds roomRight 195, so the pane goes to the area's left edge.
  EXPECT_EQ(FloatPaneBeside({200, 75, 1085, 725}, {200, 100, 1085, 725}, narrow, 220), (PaneRect{0, 150, 220, 410}));
  // A window low on the screen: the pane stays on the work area.
  EXPECT_EQ(FloatPaneBeside({0, 900, 885, 1550}, {0, 930, 885, 1550}, area, 220), (PaneRect{885, 820, 1105, 1080}));
}

TEST(FrameCommandsTest, HelpFileIsFoundOnlyWhenItIsAFile) {
  const auto dir = std::filesystem::temp_directory_path() / "framelogic-help-test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  EXPECT_FALSE(FindHelpFile(dir));
  // A folder with the help file's name must not count as the file.
  std::filesystem::create_directories(dir / kHelpFileName);  // a folder of that name is no help file
  EXPECT_FALSE(FindHelpFile(dir));
  std::filesystem::remove(dir / kHelpFileName);
  std::ofstream(dir / kHelpFileName) << "<html></html>";
  ASSERT_TRUE(FindHelpFile(dir));
  EXPECT_EQ(*FindHelpFile(dir), dir / kHelpFileName);
  std::filesystem::remove_all(dir);
}

TEST(FrameCommandsTest, TheOpenerIsFoundOnlyWhereThePathLeads) {
  const auto dir = std::filesystem::temp_directory_path() / "framelogic-opener-test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::create_directories(dir / "plain");
  std::ofstream(dir / "bin" / kDesktopOpener) << "#!/bin/sh\n";
  std::ofstream(dir / "plain" / kDesktopOpener) << "not a program\n";
  // One copy can be run and the other only read, so the lookup must check the execute bits.
  std::filesystem::permissions(dir / "bin" / kDesktopOpener, std::filesystem::perms::owner_all);
  std::filesystem::permissions(dir / "plain" / kDesktopOpener, std::filesystem::perms::owner_read);
  const std::string bin = (dir / "bin").string(), plain = (dir / "plain").string();
  // An empty variable is searched as the current folder ".".
  EXPECT_FALSE(FindProgramInPath(kDesktopOpener, ""));
  EXPECT_FALSE(FindProgramInPath(kDesktopOpener, plain));  // not executable
  EXPECT_EQ(FindProgramInPath(kDesktopOpener, plain + ":" + bin), dir / "bin" / kDesktopOpener);
  // The missing folder and the empty entry between the two colons are both passed over before bin
  // is searched.
  EXPECT_EQ(FindProgramInPath(kDesktopOpener, "/nonexistent::" + bin), dir / "bin" / kDesktopOpener);
  // A name that contains a slash is refused before any folder is searched.
  EXPECT_FALSE(FindProgramInPath("bin/" + std::string(kDesktopOpener), dir.string()));
  std::filesystem::remove_all(dir);
}

TEST(FrameCommandsTest, AHelpThatDoesNotOpenSaysWhy) {
  const std::pair<int, const wchar_t*> table[] = {
      {kNoOpener, L"no program to open it was found (xdg-open is not installed)"},
      {kOpenerNotStarted, L"xdg-open could not be started"},
      {3, L"xdg-open found no program for this kind of file"},
      {4, L"xdg-open could not open it"},
      {9, L"xdg-open ended with status 9"},
  };
  // Each status has its own reason, and an unlisted one such as 9 is given by its number.
  for (const auto& [status, reason] : table)
    EXPECT_EQ(HelpOpenFailureText(L"/p/help.html", status),
              L"The help file /p/help.html could not be opened: " + std::wstring(reason) + L".");
}

TEST(FrameCommandsTest, FirstWindowFitsTheWorkArea) {
  // 1280x800 with a 30-pixel panel: the 885x650 window and its decorations fit.
  EXPECT_EQ(FitWindowToWorkArea(885, 650, {0, 30, 1280, 800}, 10, 37), (WindowPlacement{192, 71, 885, 650}));
  // A work area lower than the window: the height shrinks so the title bar stays on it,
  // and the window opens maximised, where no window manager places it off the screen.
  EXPECT_EQ(FitWindowToWorkArea(885, 650, {0, 0, 1024, 600}, 10, 37), (WindowPlacement{64, 0, 885, 563, true}));
  // 800x600, the sizes holding the decorations (the toolkit's): the whole screen, maximised.
  EXPECT_EQ(FitWindowToWorkArea(885, 650, {0, 0, 800, 600}, 0, 0), (WindowPlacement{0, 0, 800, 600, true}));
  // Just as large as the window: filled as well; a pixel more in each way is room.
  EXPECT_EQ(FitWindowToWorkArea(885, 650, {0, 0, 885, 650}, 0, 0), (WindowPlacement{0, 0, 885, 650, true}));
  EXPECT_EQ(FitWindowToWorkArea(885, 650, {0, 0, 886, 651}, 0, 0), (WindowPlacement{0, 0, 885, 650, false}));
  // x = (1024 - 885) / 2 = 69. The height fits with one pixel to spare, so y is 0.
  EXPECT_EQ(FitWindowToWorkArea(885, 650, {0, 0, 1024, 651}, 0, 0), (WindowPlacement{69, 0, 885, 650, false}));
  // A large screen keeps the size asked for.
  EXPECT_EQ(FitWindowToWorkArea(885, 650, {0, 0, 1920, 1080}, 0, 0), (WindowPlacement{517, 215, 885, 650}));
}

TEST(MessageBarModelTest, KindsAndButtons) {
  EXPECT_STREQ(MessageKindCaption(MessageKind::Error), L"Error");
  EXPECT_STREQ(MessageKindCaption(MessageKind::Information), L"Information");
  EXPECT_STREQ(MessageKindCaption(MessageKind::Warning), L"Warning");
  MessageBarModel bar;
  bar.Show(L"voice missing", MessageKind::Error, true, 0);
  ASSERT_EQ(bar.Buttons().size(), 2u);
  EXPECT_EQ(bar.Buttons()[0].id, MessageBarModel::kDownloadButton);
  EXPECT_EQ(bar.Buttons()[0].text, L"Download");
  EXPECT_EQ(bar.Buttons()[1].id, MessageBarModel::kCloseButton);
  bar.Show(L"again", MessageKind::Warning, false, 0);
  EXPECT_EQ(bar.Kind(), MessageKind::Warning);
  // Each Show rebuilds the buttons, so a download button from an earlier message does not stay.
  ASSERT_EQ(bar.Buttons().size(), 1u);  // the download button goes with its message
  EXPECT_EQ(bar.Buttons()[0].tip, L"Close Message Bar");
}

TEST(MessageBarModelTest, EachMessageRestartsTheEightSecondTimeOut) {
  MessageBarModel bar;
  // A bar that was never shown reports nothing to expire.
  EXPECT_FALSE(bar.Expire(100000));  // hidden: nothing to hide
  bar.Show(L"first", MessageKind::Information, false, 1000);
  EXPECT_TRUE(bar.Visible());
  EXPECT_FALSE(bar.Expire(8999));
  bar.Show(L"second", MessageKind::Error, false, 5000);  // within 8 s of the first
  // The second Show moves the deadline to 5000 + 8000, so 9000 no longer expires the bar.
  EXPECT_FALSE(bar.Expire(9000));       // the first message's time-out no longer holds
  EXPECT_FALSE(bar.Expire(12999));
  EXPECT_TRUE(bar.Expire(13000));
  EXPECT_FALSE(bar.Visible());
  // Expiry hides the bar but keeps the last text.
  EXPECT_EQ(bar.Text(), L"second");
}

TEST(AutomateTest, ParsesEveryLineKind) {
  using Kind = AutomateStep::Kind;
  struct Case {
    const wchar_t* line;
    Kind kind;
    const wchar_t* text;
    const wchar_t* target;
    int id;
    int64_t ms;
  };
  // Fields: the line, the kind expected, and the text, target, id and milliseconds expected.
  // Leading and trailing spaces are trimmed, and a keyword missing the argument it needs, or with
  // one it forbids, gives Invalid.
  const Case cases[] = {
      {L"app://opencourse/?id=5048", Kind::Address, L"app://opencourse/?id=5048", L"", 0, 0},
      {L"APP://gotosort?data=1", Kind::Address, L"APP://gotosort?data=1", L"", 0, 0},
      {L"click Short texts", Kind::Click, L"Short texts", L"", 0, 0},
      {L"click-last ⟳", Kind::ClickLast, L"⟳", L"", 0, 0},
      {L"click-last", Kind::Invalid, L"", L"", 0, 0},
      {L"dblclick 我的家", Kind::DoubleClick, L"我的家", L"", 0, 0},
      {L"dblclick", Kind::Invalid, L"", L"", 0, 0},
      {L"tree  我的家 ", Kind::Tree, L"我的家", L"", 0, 0},
      {L"command frame:5048", Kind::Command, L"", L"frame", 5048, 0},
      {L"command content:1007", Kind::Command, L"", L"content", 1007, 0},
      {L"command window:1", Kind::Invalid, L"", L"", 0, 0},
      {L"command frame:", Kind::Invalid, L"", L"", 0, 0},
      {L"command frame:12x", Kind::Invalid, L"", L"", 0, 0},
      {L"press OK", Kind::Press, L"OK", L"", 0, 0},
      {L"choose 中文", Kind::Choose, L"中文", L"", 0, 0},
      {L"locate About Morlune", Kind::Locate, L"About Morlune", L"", 0, 0},
      {L"locate", Kind::Invalid, L"", L"", 0, 0},
      {L"wait 250", Kind::Wait, L"", L"", 0, 250},
      {L"wait -1", Kind::Invalid, L"", L"", 0, 0},
      {L"wait", Kind::Invalid, L"", L"", 0, 0},
      {L"wait-page", Kind::WaitPage, L"", L"", 0, 0},
      {L"wait-idle", Kind::WaitIdle, L"", L"", 0, 0},
      {L"wait-idle 5", Kind::Invalid, L"", L"", 0, 0},
      {L"close", Kind::Close, L"", L"", 0, 0},
      {L"during-script ShowMapSwf", Kind::DuringScript, L"ShowMapSwf", L"", 0, 0},
      {L"during-script", Kind::Invalid, L"", L"", 0, 0},
      {L"probe  document.body.scrollWidth ", Kind::Probe, L"document.body.scrollWidth", L"", 0, 0},
      {L"probe", Kind::Invalid, L"", L"", 0, 0},
      {L"during-check click ◀◀", Kind::DuringCheck, L"click ◀◀", L"", 0, 0},
      {L"during-check tree Short texts", Kind::Invalid, L"", L"", 0, 0},
      {L"during-check", Kind::Invalid, L"", L"", 0, 0},
      {L"click", Kind::Invalid, L"", L"", 0, 0},
      {L"dance", Kind::Invalid, L"", L"", 0, 0},
  };
  for (const Case& c : cases) {
    // Each field is checked separately, and the line is printed with any failure.
    const AutomateStep step = ParseAutomateLine(c.line);
    EXPECT_EQ(step.kind, c.kind) << c.line;
    EXPECT_EQ(step.text, c.text) << c.line;
    EXPECT_EQ(step.target, c.target) << c.line;
    EXPECT_EQ(step.id, c.id) << c.line;
    EXPECT_EQ(step.ms, c.ms) << c.line;
  }
}

TEST(AutomateTest, RunnerHoldsStepsBehindWaits) {
  // The comment line, the blank line and the trailing \r give no steps; the script yields command,
  // wait-page, wait and close.
  AutomateRunner runner(ParseAutomateScript(L"# a comment\ncommand frame:5048\nwait-page\n\nwait 100\nclose\r\n"));
  const AutomateStep* step = runner.Next(0, 0);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->kind, AutomateStep::Kind::Command);
  // The wait-page step is handed out once when it starts, and then holds the steps after it.
  ASSERT_TRUE(runner.Next(10, 0));  // wait-page, traced
  EXPECT_FALSE(runner.Next(20, 0));  // no page yet
  step = runner.Next(30, 1);         // a page loaded after the command
  // The page count rising from 0 to 1 releases the hold.
  ASSERT_TRUE(step);
  EXPECT_EQ(step->kind, AutomateStep::Kind::Wait);
  // The wait began at 30, so the close step comes at 130 and not at 129.
  EXPECT_FALSE(runner.Next(129, 1));
  step = runner.Next(130, 1);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->kind, AutomateStep::Kind::Close);
  // After close, the runner has nothing more to give and reports that it is finished.
  EXPECT_FALSE(runner.Next(200, 1));
  EXPECT_TRUE(runner.Finished());
}

TEST(AutomateTest, WaitIdleHoldsTheNextStepWhileCommandsOrScriptsRun) {
  AutomateRunner runner(ParseAutomateScript(L"wait-idle\nwait 50\nwait-idle\nclose"));
  ASSERT_TRUE(runner.Next(0, 0, false));  // wait-idle, traced
  // However long it lasts, wait-idle holds as long as the third argument is false.
  EXPECT_FALSE(runner.Next(10000, 0, false));
  const AutomateStep* step = runner.Next(10001, 0, true);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->kind, AutomateStep::Kind::Wait);
  // A time wait ignores business, and a later wait-idle holds again.
  ASSERT_TRUE(runner.Next(10051, 0, false));
  EXPECT_FALSE(runner.Next(10052, 0, false));
  step = runner.Next(10053, 0, true);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->kind, AutomateStep::Kind::Close);
}

TEST(AutomateTest, DuringScriptHoldsTheNextStepUntilTheScriptIsCalled) {
  AutomateRunner runner(ParseAutomateScript(L"during-script ShowMapSwf\ntree Short texts\nclose"));
  const AutomateStep* step = runner.Next(0, 0);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->kind, AutomateStep::Kind::DuringScript);
  // Neither time nor new pages release a during-script hold; only ScriptCalled does.
  EXPECT_EQ(runner.Next(100000, 9), nullptr);
  runner.ScriptCalled();
  step = runner.Next(100000, 9);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->kind, AutomateStep::Kind::Tree);
}

TEST(AutomateTest, WaitPageCountsAPageThatLoadedBeforeItsLineRan) {
  AutomateRunner runner(ParseAutomateScript(L"command frame:5048\nwait-page\nclose"));
  ASSERT_TRUE(runner.Next(0, 3));
  // The count went from 3 to 4 between the command and the wait-page, and that still counts as the
  // awaited page.
  ASSERT_TRUE(runner.Next(10, 4));  // the page loaded between the two lines
  const AutomateStep* step = runner.Next(20, 4);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->kind, AutomateStep::Kind::Close);
}

TEST(AutomateTest, WaitPageGivesUpWithAnErrorNamingTheLineBeforeIt) {
  // Events after the script's lines up to its "wait-page" (from 1,000 ms, 10 ms a line, 4
  // pages loaded): "t=MS" the runner asked at MS (pages as last set), "pages=N",
  // "failed:LINE" the driver's word that LINE found nothing to act on. The result: when
  // the line after the wait came, and the error traced before it.
  struct Case {
    // what names the case for failure messages.
    const char* what;
    const wchar_t* script;
    std::vector<std::string> events;
    // The expected error, or null when none should be traced.
    int64_t nextAt;  // -1: still waiting after the events
    const wchar_t* error;
  } cases[] = {
      {"a page loads in time", L"click Spring\nwait-page\nclose", {"t=5000", "pages=5", "t=6000"}, 6000, nullptr},
      {"no page within the limit", L"click Spring\nwait-page\nclose", {"t=121009", "t=121010"}, 121010,
       L"wait-page: no page loaded within 120 s after \"click Spring\""},
      {"a tree click that changed nothing", L"tree Short texts\nwait 10\nwait-page\nclose",
       {"t=1030", "t=121019", "t=121020"}, 121020,
       L"wait-page: no page loaded within 120 s after \"tree Short texts\""},
      {"its line found nothing, answered while the wait runs", L"click Spring\nwait-page\nclose",
       {"t=2000", "failed:click Spring", "t=2050"}, 2050,
       L"wait-page: no page will load: \"click Spring\" found nothing to act on"},
      {"an answer on an earlier line says nothing of this one", L"click Spring\nwait-page\nclose",
       {"failed:click Summer", "t=60000", "pages=5", "t=60050"}, 60050, nullptr},
      {"still waiting below the limit", L"press Play\nwait-page\nclose", {"t=100000"}, -1, nullptr},
  };
  for (const Case& c : cases) {
    AutomateRunner runner(ParseAutomateScript(c.script));
    uint64_t pages = 4;
    int64_t now = 1000;
    // The lines up to the first wait-page.
    for (const AutomateStep* step = runner.Next(now, pages);; step = runner.Next(now, pages)) {
      ASSERT_TRUE(step) << c.what;
      if (step->kind == AutomateStep::Kind::WaitPage) break;
      now += 10;
    }
    const AutomateStep* next = nullptr;
    int64_t nextAt = -1;
    std::optional<std::wstring> error;
    for (const std::string& event : c.events) {
      if (event.starts_with("t=")) {
        now = std::stoll(event.substr(2));
        // Any step that comes out of the runner takes the error traced before it, so an error that
        // is traced and then taken does not leak into the next case.
        if ((next = runner.Next(now, pages))) {
          error = runner.TakeError();
          if (next->kind == AutomateStep::Kind::Close) {
            nextAt = now;
            break;
          }
        }
      } else if (event.starts_with("pages=")) {
        pages = std::stoull(event.substr(6));
      } else {
        // The 7 characters of "failed:" are skipped, which leaves the line that the driver says
        // found nothing.
        runner.ActionFailed(std::wstring(event.begin() + 7, event.end()));
      }
    }
    // nextAt stays -1 when no close step came during the events.
    EXPECT_EQ(nextAt, c.nextAt) << c.what;
    EXPECT_EQ(error, c.error ? std::optional<std::wstring>(c.error) : std::nullopt) << c.what;
  }
}

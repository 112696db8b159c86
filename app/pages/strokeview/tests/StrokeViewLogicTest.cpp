// The stroke view's layout, commands, writing mode and ink settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strokeview/StrokeViewLogic.h"

namespace strokeview {
namespace {

using L = StrokeViewLogic;

// Records each action StrokeViewLogic asks of the view as a string in calls, so tests can check
// their order; colour and width go into padInk and padWidth instead, and hasPane sets what
// ResizePane answers.
struct FakeTarget : StrokeViewLogic::Target {
  void PlayAll() override { calls.push_back("playall"); }
  void PlayNextStroke() override { calls.push_back("next"); }
  void SetAnimationOutline(bool show) override { calls.push_back(show ? "outline on" : "outline off"); }
  void SetPadOutline(bool show) override { calls.push_back(show ? "pad outline on" : "pad outline off"); }
  void ClearPadInk() override { calls.push_back("clear"); }
  void SetPadInkColour(Rgb colour) override { padInk = colour; }
  Rgb PadInkColour() const override { return padInk; }
  void SetPadInkWidth(int width) override { padWidth = width; }
  void Speak() override { calls.push_back("speak"); }
  bool ResizePane(bool on) override {
    calls.push_back(on ? "pane wide" : "pane narrow");
    return hasPane;
  }
  void ShowWritingMode(bool on) override { calls.push_back(on ? "writing on" : "writing off"); }
  void OpenColourPopup(Rgb initial) override {
    calls.push_back("popup");
    popupInitial = initial;
  }
  void ShowWidthMenu() override { calls.push_back("widths"); }

  std::vector<std::string> calls;
  Rgb padInk = kWhite;
  Rgb popupInitial = 0;
  // Starts at 7 so the width test can see that rejected widths never reach SetPadInkWidth.
  int padWidth = 7;
  bool hasPane = true;
};

// Expected rects follow the shown numbers: 300x200 leaves 292 wide (8 for margins) and
// 200-24-8=168 high, so the 168 square sits at x=4+(292-168)/2=66; in writing mode two squares
// with a 5-pixel gap share the spare width, e.g. 445x240 gives x=(437-416)/3=7 and the pad at
// 7+213=220.
TEST(StrokeViewLayout, SquareCentredOrPadBesideOrBelow) {
  struct Case {
    int w, h;
    bool writing;
    ViewRect animation, pad;
  } cases[] = {
      // Wide pane: centred horizontally; tall: vertically.
      {300, 200, false, {4 + (292 - 168) / 2, 4, 168, 168}, {}},
      {200, 300, false, {4, 4 + (268 - 192) / 2, 192, 192}, {}},
      // Writing mode, wider than tall: the pad to the right.
      {445, 240, true, {(437 - 416) / 3, 4, 208, 208}, {(437 - 416) / 3 + 213, 4, 208, 208}},
      {400, 240, true, {5, (208 - 188) / 2, 188, 188}, {198, (208 - 188) / 2, 188, 188}},
      {600, 200, true, {(592 - 336) / 3, 4, 168, 168}, {(592 - 336) / 3 + 173, 4, 168, 168}},
      // Writing mode, tall: the pad below.
      {220, 460, true, {(212 - 206) / 2, 5, 206, 206}, {(212 - 206) / 2, 216, 206, 206}},
      {200, 700, true, {4, (668 - 384) / 3, 192, 192}, {4, (668 - 384) / 3 + 197, 192, 192}},
  };
  for (const Case& c : cases) {
    const StrokeViewLayout l = L::LayoutFor(c.w, c.h, c.writing);
    // Whatever the size or mode, the toolbar spans the full width and takes the bottom 24 pixels.
    EXPECT_EQ(l.toolbar, (ViewRect{0, c.h - 24, c.w, 24}));
    EXPECT_EQ(l.animation, c.animation) << c.w << "x" << c.h << " writing " << c.writing;
    EXPECT_EQ(l.pad, c.pad) << c.w << "x" << c.h;
  }
}

// The second call starts from the widened left edge 275 and gives back the narrow floating rect
// and docked sizes; StrokePaneWidth gives the docked widths for each mode.
TEST(StrokeViewLayout, PaneSizeForTheWritingMode) {
  // A floating view of 200 pixels at (500, 300) - (700, 540).
  WritingPaneSize on = PaneSizeForWritingMode(true, 500, 300, 700, 540);
  EXPECT_EQ(on.floating, (ViewRect{700 - 425, 280, 415, 260}));
  EXPECT_EQ(on.dockedWidth, 280);
  WritingPaneSize off = PaneSizeForWritingMode(false, 275, 300, 700, 540);
  EXPECT_EQ(off.floating, (ViewRect{700 - 187, 280, 177, 260}));
  EXPECT_EQ(off.dockedWidth, 210);
  EXPECT_EQ(off.dockedHeight, 240);
  EXPECT_EQ(StrokePaneWidth(true), 445);
  EXPECT_EQ(StrokePaneWidth(false), 220);
}

TEST(StrokeViewCommands, ButtonsAndWritingMode) {
  std::vector<int> base;
  for (const auto& b : L::BaseButtons()) base.push_back(b.command);
  // The base buttons carry commands 1007 to 1011, and the writing buttons 1020 down to 1017, each
  // right-aligned.
  EXPECT_EQ(base, (std::vector<int>{1007, 1008, 1009, 1010, 1011}));
  std::vector<int> writing;
  for (const auto& b : L::WritingButtons()) {
    writing.push_back(b.command);
    EXPECT_EQ(b.rightAligned, 1);
  }
  EXPECT_EQ(writing, (std::vector<int>{1020, 1019, 1018, 1017}));

  StrokeViewLogic logic;
  FakeTarget t;
  EXPECT_EQ(logic.OnCommand(L::kPlayAll, t), 1);
  EXPECT_EQ(logic.OnCommand(L::kNextStroke, t), 1);
  // From the default settings kOutline yields "outline off" and leaves showOutline at 0.
  EXPECT_EQ(logic.OnCommand(L::kOutline, t), 1);
  EXPECT_EQ(logic.OnCommand(L::kSpeak, t), 1);
  EXPECT_EQ(t.calls, (std::vector<std::string>{"playall", "next", "outline off", "speak"}));
  EXPECT_EQ(logic.Settings().showOutline, 0);
  // The writing buttons do nothing outside writing mode.
  t.calls.clear();
  // Outside writing mode each writing command, and the unknown id 4242, answers 0 and reaches no
  // target method.
  for (int id : writing) EXPECT_EQ(logic.OnCommand(id, t), 0) << id;
  EXPECT_EQ(logic.OnCommand(4242, t), 0);
  EXPECT_TRUE(t.calls.empty());
  // Without a stroke pane the writing mode does not change.
  t.hasPane = false;
  // ResizePane is still asked ("pane wide"), but its false answer leaves writing mode off and
  // ShowWritingMode is never called.
  EXPECT_EQ(logic.OnCommand(L::kWritingMode, t), 0);
  EXPECT_FALSE(logic.WritingMode());
  EXPECT_EQ(t.calls, (std::vector<std::string>{"pane wide"}));
  t.hasPane = true;
  t.calls.clear();
  EXPECT_EQ(logic.OnCommand(L::kWritingMode, t), 1);
  EXPECT_TRUE(logic.WritingMode());
  EXPECT_EQ(logic.OnCommand(L::kPadOutline, t), 1);
  EXPECT_EQ(logic.OnCommand(L::kClearInk, t), 1);
  EXPECT_EQ(logic.OnCommand(L::kInkWidth, t), 1);
  EXPECT_EQ(logic.OnCommand(L::kWritingMode, t), 1);
  EXPECT_FALSE(logic.WritingMode());
  // Entering resizes the pane before showing the pad, and leaving narrows it before hiding; the
  // pad outline starts on, so the first press turns it off.
  EXPECT_EQ(t.calls, (std::vector<std::string>{"pane wide", "writing on", "pad outline off", "clear", "widths",
                                               "pane narrow", "writing off"}));
}

TEST(StrokeViewInk, MissingColourIsWhiteAndWidthsAreChecked) {
  // With the "has colour" flag false the stored value is ignored and the ink is white, even for 0.
  EXPECT_EQ(InkColourFromSetting(0, false), kWhite);
  EXPECT_EQ(InkColourFromSetting(0x0000FF, true), 0x0000FFu);
  EXPECT_EQ(StrokeViewSettings{}.inkColour, kWhite);
  StrokeViewLogic logic;
  FakeTarget t;
  // Widths 0, -1 and 13 are refused and leave the pad at 7, while 12 is taken and stored in the
  // settings.
  for (int bad : {0, -1, 13}) EXPECT_FALSE(logic.SetInkWidth(bad, t));
  EXPECT_EQ(t.padWidth, 7);
  EXPECT_TRUE(logic.SetInkWidth(12, t));
  EXPECT_EQ(t.padWidth, 12);
  EXPECT_EQ(logic.Settings().inkWidth, 12);
}

// A preview changes pad and setting at once, cancel restores the colour held when the popup
// opened, and accept uses the colour passed to OnColourAccepted rather than the last preview
// (0xABCDEF, not 0x123456).
TEST(StrokeViewInk, PopupPreviewCancelAndAccept) {
  StrokeViewLogic logic({1, 1, 0x00FF00, 7});
  FakeTarget t;
  t.padInk = 0x00FF00;
  ASSERT_EQ(logic.OnCommand(L::kWritingMode, t), 1);
  t.calls.clear();
  EXPECT_EQ(logic.OnCommand(L::kInkColour, t), 1);
  EXPECT_EQ(t.popupInitial, 0x00FF00u);
  // A second press while it is open opens no second popup.
  EXPECT_EQ(logic.OnCommand(L::kInkColour, t), 1);
  EXPECT_EQ(t.calls, (std::vector<std::string>{"popup"}));
  logic.OnColourChanged(0x0000FF, t);
  EXPECT_EQ(t.padInk, 0x0000FFu);
  EXPECT_EQ(logic.Settings().inkColour, 0x0000FFu);
  // Cancelling after a preview leaves the pad and the setting as before.
  logic.OnColourCancelled(t);
  EXPECT_EQ(t.padInk, 0x00FF00u);
  EXPECT_EQ(logic.Settings().inkColour, 0x00FF00u);
  EXPECT_FALSE(logic.PopupOpen());
  // The next popup opens; accepting keeps the colour.
  EXPECT_EQ(logic.OnCommand(L::kInkColour, t), 1);
  // A second "popup" entry shows that cancelling closed the popup, so the next press may open one
  // again.
  EXPECT_EQ(t.calls.size(), 2u);
  logic.OnColourChanged(0x123456, t);
  logic.OnColourAccepted(0xABCDEF, t);
  EXPECT_EQ(t.padInk, 0xABCDEFu);
  EXPECT_EQ(logic.Settings().inkColour, 0xABCDEFu);
  EXPECT_FALSE(logic.PopupOpen());
}

}  // namespace
}  // namespace strokeview

/*
 * Checks the splitter's layout arithmetic against worked numbers: the free function that shares a
 * length among tracks, and SplitterLogic's pane, bar and button rectangles, folding, dragging,
 * hovering and hiding. Each SplitterLogic test builds its splitter, sets the first track's ideal
 * and minimum, and calls RecalcLayout before reading any rectangle, since the rectangles come from
 * that layout. Pointer tests feed coordinates to OnLeftDown, OnMouseMove and OnLeftUp and read the
 * reply flags a host window would act on.
 */
#include "viewlogic/SplitterLogic.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One table row: the tracks given, the total length, and each track's current size expected after
// the share.
struct DistributionCase {
  const char* what;
  std::vector<SplitterTrack> tracks;  // ideal and minimum
  int length;
  std::vector<int> expected;
};

// With the gap of SplitterLogic::kGap (9 in these numbers): 500 - 200 - 9 = 291 for the last
// track, and 400 - 100 - 100 - 9 - 9 = 182 with three tracks. Where the last track gets nothing,
// the first is expected to take the length less 7 (350 to 343, 205 to 198).
TEST(SplitterDistribution, SharesTheLengthByIdealsAndMinimums) {
  const DistributionCase cases[] = {
      {"first takes its ideal, last the rest", {{200, 0}, {0, 0}}, 500, {200, 291}},
      {"ideal below minimum keeps the minimum", {{50, 100}, {0, 0}}, 400, {100, 291}},
      {"negative length counts as zero", {{200, 0}, {0, 0}}, -5, {0, 0}},
      {"second below its minimum gives the rest back", {{300, 0}, {0, 100}}, 350, {343, 0}},
      {"no room for the bar: the pane takes it", {{200, 0}, {0, 0}}, 205, {198, 0}},
      {"a folded pane takes nothing", {{0, 0}, {0, 0}}, 500, {0, 491}},
      {"one track takes everything", {{10, 0}}, 300, {300}},
      {"three tracks", {{100, 0}, {100, 0}, {0, 0}}, 400, {100, 100, 182}},
  };
  for (const auto& c : cases) {
    // Each case works on its own copy, because the function resizes the tracks in place.
    std::vector<SplitterTrack> tracks = c.tracks;
    DistributeSplitterLength(tracks, c.length, SplitterLogic::kGap);
    std::vector<int> got;
    for (const auto& t : tracks) got.push_back(t.current);
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// The main splitter: course tree at the left (side 1), 800 x 600.
SplitterLogic MainSplitter() {
  // One row and two columns; column 0 gets ideal 200 and minimum 200, in an 800 x 600 window.
  SplitterLogic s(1, 2);
  s.side = kCollapseLeft;
  s.SetColumnInfo(0, 200, 200);
  s.RecalcLayout(800, 600);
  return s;
}

TEST(SplitterLogic, PanesAreGrownByOneAroundTheirShare) {
  SplitterLogic s = MainSplitter();
  SplitterRect left, right;
  ASSERT_TRUE(s.PaneRect(0, 0, left));
  ASSERT_TRUE(s.PaneRect(0, 1, right));
  // Inside the 1-pixel border, column 0 runs from 1 to 201; grown by one on each side, that gives
  // 0 to 202.
  EXPECT_EQ(left, (SplitterRect{0, 0, 202, 600}));
  // 798 inside the borders: 200, the gap of 9, then 589.
  EXPECT_EQ(right, (SplitterRect{209, 0, 800, 600}));
}

TEST(SplitterLogic, ButtonSitsOnTheBarMiddle) {
  SplitterLogic s = MainSplitter();
  // Across, the button covers the bar strip from 202 to 209: the 9-pixel gap from 201 to 210, less
  // the pixel each pane grows into it. It is 37 high and centred, so (600 - 37) / 2 rounds down to
  // 281.
  EXPECT_EQ(s.ButtonRect(), (SplitterRect{202, 281, 209, 318}));
  SplitterLogic r(2, 1);
  r.side = kCollapseBottom;
  r.SetRowInfo(0, 300, 0);
  r.RecalcLayout(600, 500);
  // With rows the button lies across the bar: its top is 1 + 300 + 1 = 302, and it is centred at
  // 281 along the 600 width.
  EXPECT_EQ(r.ButtonRect(), (SplitterRect{281, 302, 318, 309}));
  EXPECT_EQ(r.BarStrip(), (SplitterRect{0, 302, 600, 309}));
}

TEST(SplitterLogic, ClickOnTheButtonFoldsAndUnfolds) {
  SplitterLogic s = MainSplitter();
  auto click = [&s] {
    const SplitterRect b = s.ButtonRect();
    // A press and a release at the same point on the button make the click; the reply of the
    // release is what the lambda returns.
    s.OnLeftDown(b.left + 3, b.top + 10);
    return s.OnLeftUp(b.left + 3, b.top + 10);
  };
  auto reply = click();
  EXPECT_TRUE(reply.relayout);
  EXPECT_EQ(s.collapsed, 1);
  // Folding zeroes both the size and the minimum of column 0, and column 1 takes 798 - 9 = 789;
  // unfolding restores 200 to both.
  EXPECT_EQ(s.Column(0).current, 0);
  EXPECT_EQ(s.Column(0).minimum, 0);
  EXPECT_EQ(s.Column(1).current, 789);
  EXPECT_EQ(s.ButtonArrow(), SplitterArrow::Right);

  click();
  EXPECT_EQ(s.collapsed, 0);
  EXPECT_EQ(s.Column(0).current, 200);
  EXPECT_EQ(s.Column(0).minimum, 200);
  EXPECT_EQ(s.ButtonArrow(), SplitterArrow::Left);
}

TEST(SplitterLogic, BottomSideFoldsTheLowerRowAway) {
  SplitterLogic s(2, 1);
  s.side = kCollapseBottom;
  s.SetRowInfo(0, 300, 0);
  s.RecalcLayout(600, 500);
  // Row 1 takes what is left of the 498 pixels inside the borders.
  EXPECT_EQ(s.Row(1).current, 498 - 300 - 9);
  s.CollapsePane();
  EXPECT_EQ(s.Row(1).current, 0);
  s.CollapsePane();  // already folded: nothing
  s.ExpandPane();
  EXPECT_EQ(s.Row(0).current, 300);
}

TEST(SplitterLogic, DraggingTheBarOfAFoldedSideUnfoldsIt) {
  SplitterLogic s = MainSplitter();
  s.CollapsePane();
  // On the bar, away from the button.
  auto down = s.OnLeftDown(5, 10);
  // Once column 0 is folded, a press at x = 5 starts tracking.
  EXPECT_TRUE(down.beginTracking);
  auto move = s.OnMouseMove(40, 10);
  EXPECT_EQ(s.collapsed, 0);
  EXPECT_TRUE(move.relayout);
  EXPECT_TRUE(move.endTracking);
  // The first move unfolds column 0 to its remembered 200, not to the pointer's x, and ends the
  // drag.
  EXPECT_EQ(s.Column(0).current, 200);
}

TEST(SplitterLogic, DraggingTheBarResizesTheFirstColumn) {
  SplitterLogic s = MainSplitter();
  s.SetColumnInfo(0, 200, 0);
  s.RecalcLayout(800, 600);
  ASSERT_TRUE(s.OnLeftDown(205, 10).beginTracking);
  s.OnMouseMove(305, 10);
  // The column grows by the pointer's 100-pixel move.
  EXPECT_EQ(s.Column(0).current, 300);
  EXPECT_TRUE(s.OnLeftUp(305, 10).endTracking);
  EXPECT_FALSE(s.Tracking());
}

TEST(SplitterLogic, DisabledButtonIgnoresClicksAndDrags) {
  SplitterLogic s = MainSplitter();
  // Clearing the flag blocks bar drags, button clicks and the split cursor alike.
  s.buttonEnabled = 0;
  EXPECT_FALSE(s.OnLeftDown(205, 10).beginTracking);
  EXPECT_FALSE(s.OnMouseMove(305, 10).relayout);
  EXPECT_EQ(s.Column(0).current, 200);
  const SplitterRect b = s.ButtonRect();
  s.OnLeftDown(b.left + 1, b.top + 1);
  s.OnLeftUp(b.left + 1, b.top + 1);
  EXPECT_EQ(s.collapsed, 0);
  EXPECT_FALSE(s.ShowsSplitCursor(205, 10));
}

TEST(SplitterLogic, HoverMakesTheButtonHotUntilThePointerLeaves) {
  SplitterLogic s = MainSplitter();
  const SplitterRect b = s.ButtonRect();
  auto enter = s.OnMouseMove(b.left + 1, b.top + 1);
  EXPECT_TRUE(s.Hot());
  EXPECT_TRUE(enter.startHoverTimer);
  EXPECT_TRUE(enter.handCursor);
  EXPECT_EQ(s.ButtonFrameOffset(), 7);
  // Still over it: the timer keeps running.
  EXPECT_FALSE(s.OnHoverTimer(b.left + 1, b.top + 1).stopHoverTimer);
  // The timer, not a move event, notices that the pointer has left the button.
  auto left = s.OnHoverTimer(100, 100);
  EXPECT_TRUE(left.stopHoverTimer);
  EXPECT_TRUE(left.redrawButton);
  EXPECT_FALSE(s.Hot());
}

TEST(SplitterLogic, HidingRowOneKeepsItsHeightForTheReturn) {
  SplitterLogic s(2, 1);
  s.side = kCollapseBottom;
  s.SetRowInfo(0, 300, 0);
  s.RecalcLayout(800, 600);
  const int lower = s.Row(1).current;
  EXPECT_EQ(s.ShowRow(), 0);  // nothing hidden
  // HideRow answers 1 when it hides and 0 when the row is already hidden; ShowRow answers the same
  // way.
  EXPECT_EQ(s.HideRow(), 1);
  EXPECT_EQ(s.HideRow(), 0);
  EXPECT_EQ(s.RowCount(), 1);
  SplitterRect r;
  EXPECT_FALSE(s.PaneRect(1, 0, r));
  EXPECT_EQ(s.ShowRow(), 1);
  EXPECT_EQ(s.Row(1).ideal, lower);

  s.SetRowInfo(0, 200, 0);
  s.RecalcLayout(800, 600);
  const int newLower = s.Row(1).current;
  EXPECT_NE(newLower, lower);
  EXPECT_EQ(s.HideRow(), 1);
  EXPECT_EQ(s.ShowRow(), 1);
  // The height kept is the one from the latest hiding, not the first.
  EXPECT_EQ(s.Row(1).ideal, newLower);
}

TEST(SplitterLogic, HidingColumnZeroGivesTheRestTheWholeWidth) {
  SplitterLogic s = MainSplitter();
  EXPECT_EQ(s.HideColumn(), 1);
  EXPECT_EQ(s.HideColumn(), 0);
  EXPECT_EQ(s.ColumnCount(), 1);
  SplitterRect r;
  EXPECT_FALSE(s.PaneRect(0, 0, r));
  ASSERT_TRUE(s.PaneRect(0, 1, r));
  // Alone, column 1 covers the whole window, borders included.
  EXPECT_EQ(r, (SplitterRect{0, 0, 800, 600}));
  // No bar, so no button.
  EXPECT_FALSE(s.OnButton(202 + 3, 290));
  EXPECT_EQ(s.ShowColumn(), 1);
  EXPECT_EQ(s.ShowColumn(), 0);
  EXPECT_EQ(s.Column(0).current, 200);
}

}  // namespace

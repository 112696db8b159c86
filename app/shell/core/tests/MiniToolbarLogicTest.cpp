/*
 * Tests the mini toolbar's logic without any window. Buttons go in with AddButton(id, separator
 * flag, right-aligned flag, own picture width). Layout places them in a given width and height.
 * Each slot's rectangle, the edge line and the separator lines are then read back. Further tests
 * cover list images assigned by slot position, the rule that ID operations act on the first
 * matching slot, and which command IDs ForwardCommand passes to the owner.
 */
#include "shellcore/MiniToolbarLogic.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps each forwarded command ID in order, so a test can compare the whole posted sequence.
struct RecordingOwner : IMiniToolbarOwner {
  std::vector<int> posted;
  void PostToolbarCommand(int commandId) override { posted.push_back(commandId); }
};

TEST(MiniToolbarLogic, LaysSlotsOutFromBothEnds) {
  MiniToolbarLogic bar;
  bar.AddButton(1007, 0, 0, std::nullopt);
  bar.AddButton(0, 1, 0, std::nullopt);  // separator
  bar.AddButton(1008, 0, 0, 24);         // own 24-pixel picture
  bar.AddButton(1012, 0, 1, std::nullopt);
  bar.Layout(300, 24);
  const auto& s = bar.Slots();
  // Left-aligned slots start at x=10 with the default width 18, so the first spans 10 to 28. The
  // next cursor is 28 + 5 = 33. In a height of 24 the buttons take rows 2 to 21.
  EXPECT_EQ(s[0].rect, (SplitterRect{10, 2, 28, 21}));
  // A separator spans 6 pixels and moves the cursor by 11.
  EXPECT_EQ(s[1].rect, (SplitterRect{33, 2, 39, 21}));
  // An own 24-pixel picture makes the slot 28 wide (24 + 4). It starts at 44, which is 33 + 11
  // after the separator.
  EXPECT_EQ(s[2].rect, (SplitterRect{44, 2, 72, 21}));
  // A right-aligned slot is laid from the right end: 300 − 10 = 290, minus the default 18, gives
  // 272.
  EXPECT_EQ(s[3].rect, (SplitterRect{272, 2, 290, 21}));
  // With the edge at the bottom, the line sits on the last row, height − 1 = 23.
  EXPECT_EQ(bar.EdgeLineY(24), 23);
  // The separator at 33 draws two lines, at x = 35 and 36. The second is shifted one pixel down
  // (5..19 against 4..18).
  EXPECT_EQ(bar.SeparatorLines(),
            (std::vector<MiniToolbarLogic::Line>{{35, 4, 35, 18}, {36, 5, 36, 19}}));
}

TEST(MiniToolbarLogic, EdgeAtTheTopMovesTheButtonsOneRowDown) {
  MiniToolbarLogic bar;
  bar.edgeAtBottom = 0;
  bar.AddButton(1007, 0, 0, std::nullopt);
  bar.Layout(200, 24);
  // With the edge at the top, the edge takes row 0 and the button rows move from 2..21 to 3..22.
  EXPECT_EQ(bar.Slots()[0].rect, (SplitterRect{10, 3, 28, 22}));
  EXPECT_EQ(bar.EdgeLineY(24), 0);
}

TEST(MiniToolbarLogic, ListIconsFollowTheSlotPosition) {
  MiniToolbarLogic bar;
  bar.AddButton(0, 1, 0, std::nullopt);  // separator at 0
  std::vector<int> assigned;
  bar.AddButton(1007, 0, 0, std::nullopt, &assigned);
  // No images are loaded before LoadButtonImages, so AddButton leaves the vector empty.
  EXPECT_TRUE(assigned.empty());  // no images yet
  bar.AddButton(1008, 0, 0, 30);  // takes its own picture
  bar.Layout(200, 24);
  EXPECT_EQ(bar.Slots()[1].width, 18);

  // With 4 images, the slot at position 1 takes image 1. The separator at 0 counts for the
  // position, and the own-picture slot at 2 takes none.
  assigned = bar.LoadButtonImages(4);
  EXPECT_EQ(assigned, std::vector<int>{1});
  EXPECT_EQ(bar.Slots()[1].listImage, 1);  // the position counts the separator
  EXPECT_EQ(bar.Slots()[2].listImage, -1);
  EXPECT_EQ(bar.Slots()[2].width, 34);
  // The new width shows at the next layout.
  EXPECT_EQ(bar.Slots()[1].rect.Width(), 18);
  bar.Layout(200, 24);
  // After the image is assigned, the slot's laid-out width grows from 18 to 20, but only once
  // Layout runs again.
  EXPECT_EQ(bar.Slots()[1].rect.Width(), 20);

  // A slot past the last image keeps the default width.
  bar.AddButton(1009, 0, 0, std::nullopt);
  bar.AddButton(1010, 0, 0, std::nullopt, &assigned);
  // Position 3 is within the 4 loaded images (0..3), so that slot gets image 3. Position 4 gets -1
  // and keeps width 18.
  EXPECT_EQ(bar.Slots()[3].listImage, 3);
  EXPECT_EQ(bar.Slots()[4].listImage, -1);
  EXPECT_EQ(bar.Slots()[4].width, 18);
}

TEST(MiniToolbarLogic, OperationsActOnTheFirstSlotOfAnId) {
  MiniToolbarLogic bar;
  bar.AddButton(1007, 0, 0, std::nullopt);
  bar.AddButton(1020, 0, 0, std::nullopt);
  bar.AddButton(1020, 0, 1, std::nullopt);
  bar.Layout(300, 24);

  // An unknown ID makes every operation report failure and leaves the three slots untouched.
  EXPECT_FALSE(bar.EnableButton(1999, false));
  EXPECT_FALSE(bar.RemoveButton(1999));
  EXPECT_FALSE(bar.FindButton(1999).has_value());
  EXPECT_EQ(bar.Slots().size(), 3u);

  EXPECT_TRUE(bar.EnableButton(1020, false));
  EXPECT_FALSE(bar.Slots()[1].enabled);
  EXPECT_TRUE(bar.Slots()[2].enabled);
  EXPECT_EQ(*bar.FindButton(1020), bar.Slots()[1].rect);

  EXPECT_TRUE(bar.RemoveButton(1020));
  ASSERT_EQ(bar.Slots().size(), 2u);
  // Removing 1020 drops the first slot with that ID. The right-aligned one moves up to index 1.
  EXPECT_EQ(bar.Slots()[1].rightAligned, 1);
}

TEST(MiniToolbarLogic, PostsOnlyCommandsOfItsRange) {
  RecordingOwner owner;
  // Of these IDs, only 1007 through 1047 are posted. 1006, 1048 and 2000 fall outside and are
  // dropped.
  for (int id : {1006, 1007, 1030, 1047, 1048, 2000}) MiniToolbarLogic::ForwardCommand(id, owner);
  EXPECT_EQ(owner.posted, (std::vector<int>{1007, 1030, 1047}));
}

}  // namespace

/*
 * Tests BitmapButtonLogic, which cuts a bitmap strip into four equal frames and picks one from the
 * button's mouse state. It also maps style bits to a caption format. The tests drive it through
 * OnMotion, OnLeftDown, OnLeave and OnLeftUp, then check the frame index, state, capture and the
 * rectangle SourceRect returns.
 */
#include "shellcore/BitmapButtonLogic.h"

#include <gtest/gtest.h>

namespace {

TEST(BitmapButtonLogic, StatesPickTheirFrames) {
  BitmapButtonLogic b(true, 100, 20);
  EXPECT_EQ(b.FrameWidth(), 25);
  EXPECT_EQ(b.FrameHeight(), 20);
  SplitterRect r;
  ASSERT_TRUE(b.SourceRect(r));
  EXPECT_EQ(r, (SplitterRect{0, 0, 25, 20}));
  // Hovering moves from frame 0 to frame 1.
  b.OnMotion();
  EXPECT_EQ(b.FrameIndex(), 1);
  b.OnLeftDown();
  EXPECT_EQ(b.GetState(), BitmapButtonLogic::kPressed);
  ASSERT_TRUE(b.SourceRect(r));
  // Pressed shows frame 2, so the rectangle runs from 2 × 25 = 50 to 75; the last two values are
  // right and bottom edges, not sizes.
  EXPECT_EQ(r, (SplitterRect{50, 0, 75, 20}));
  // Leaving while the button is held shows frame 0, though the capture stays, as the next test
  // shows.
  b.OnLeave();
  EXPECT_EQ(b.FrameIndex(), 0);
}

TEST(BitmapButtonLogic, ReleaseOffTheButtonStillClicksOnce) {
  BitmapButtonLogic b(true, 100, 20);
  b.OnLeftDown();
  EXPECT_TRUE(b.Captured());
  b.OnLeave();  // dragged off with the button held
  // OnLeftUp still reports one click after the pointer left, releases the capture and returns to
  // kNormal.
  EXPECT_TRUE(b.OnLeftUp());
  EXPECT_FALSE(b.Captured());
  EXPECT_EQ(b.GetState(), BitmapButtonLogic::kNormal);
}

TEST(BitmapButtonLogic, StripSizes) {
  // A width that is no multiple of 4 uses the whole quotient.
  EXPECT_EQ(BitmapButtonLogic(true, 103, 20).FrameWidth(), 25);
  // With the first argument false, both frame sizes are zero and SourceRect returns false.
  BitmapButtonLogic missing(false, 100, 20);
  EXPECT_EQ(missing.FrameWidth(), 0);
  EXPECT_EQ(missing.FrameHeight(), 0);
  SplitterRect r;
  EXPECT_FALSE(missing.SourceRect(r));
}

TEST(BitmapButtonLogic, CaptionPlacementFollowsTheStyle) {
  using A = BitmapButtonLogic::Align;
  struct Case {
    int style;
    BitmapButtonLogic::TextFormat expected;
  } cases[] = {
      {0, {true, A::Center, A::Center}},
      {kButtonStyleLeft | kButtonStyleTop, {true, A::Start, A::Start}},
      {kButtonStyleRight | kButtonStyleBottom, {true, A::End, A::End}},
      {kButtonStyleCenter | kButtonStyleVCenter, {true, A::Center, A::Center}},
      {kButtonStyleMultiLine | kButtonStyleLeft, {false, A::Start, A::Center}},
  };
  // Left and Top map to Start, Right and Bottom to End, and no bits or explicit centering to
  // Center. MultiLine clears the first TextFormat member while vertical placement stays Center.
  // Streaming c.style names the failing case.
  for (const auto& c : cases) EXPECT_EQ(BitmapButtonLogic::CaptionFormat(c.style), c.expected) << c.style;
}

}  // namespace

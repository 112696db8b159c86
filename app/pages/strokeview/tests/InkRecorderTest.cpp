// The ink recorder: kept points, the end of a stroke and the repainted rectangles.
#include <gtest/gtest.h>

#include "strokeview/InkRecorder.h"

namespace strokeview {
namespace {

TEST(InkRecorder, KeepsPointsAwayFromTheEdgesAndRepaintsTheSpan) {
  InkRecorder ink;  // width 7, half width rounded up 4
  // Without the pen down nothing is kept.
  EXPECT_FALSE(ink.Move(50, 50, 100, 100).repaint);
  ink.PenDown();
  auto first = ink.Move(50, 50, 100, 100);
  EXPECT_TRUE(first.inside);
  EXPECT_EQ(first.repaint, (InkRect{50, 50, 4, 4}));
  auto second = ink.Move(60, 40, 100, 100);
  EXPECT_EQ(second.repaint, (InkRect{46, 36, 18, 18}));
  // Closer than the width to an edge: repainted, not kept.
  ink.Move(95, 40, 100, 100);
  ink.Move(40, 3, 100, 100);
  EXPECT_EQ(ink.Current(), (InkStroke{{50, 50}, {60, 40}}));
  EXPECT_EQ(ink.PenUp(), (InkRect{46, 36, 18, 18}));
  ASSERT_EQ(ink.Finished().size(), 1u);
  EXPECT_FALSE(ink.PenIsDown());
  // An empty stroke leaves nothing behind.
  ink.PenDown();
  EXPECT_EQ(ink.PenUp(), std::nullopt);
  EXPECT_EQ(ink.Finished().size(), 1u);
  ink.Clear();
  EXPECT_TRUE(ink.Finished().empty());
}

TEST(InkRecorder, LeavingTheControlEndsTheStroke) {
  InkRecorder ink;
  ink.SetWidth(2);
  ink.PenDown();
  ink.Move(10, 10, 100, 100);
  ink.Move(20, 20, 100, 100);
  const auto out = ink.Move(120, 20, 100, 100);
  EXPECT_FALSE(out.inside);
  EXPECT_FALSE(out.repaint);
  EXPECT_FALSE(ink.PenIsDown());
  ASSERT_EQ(ink.Finished().size(), 1u);
  EXPECT_EQ(ink.Finished()[0].size(), 2u);
  // Moving back in with the pen up draws nothing.
  ink.Move(30, 30, 100, 100);
  EXPECT_TRUE(ink.Current().empty());
}

}  // namespace
}  // namespace strokeview

#include "framelogic/PageHistory.h"

#include <gtest/gtest.h>

namespace {

TEST(PageHistory, BackAndForwardWalkTheLoadedPages) {
  CPageHistory h;
  ASSERT_TRUE(h.Add(L"History", L"A"));
  ASSERT_TRUE(h.Add(L"History", L"B"));
  ASSERT_TRUE(h.Add(L"History", L"C"));
  EXPECT_EQ(h.Cursor(), 2);
  EXPECT_TRUE(h.CanGoBack());
  EXPECT_FALSE(h.CanGoForward());

  EXPECT_EQ(h.Back()->html, L"B");
  EXPECT_EQ(h.Back()->html, L"A");
  EXPECT_EQ(h.Cursor(), 0);
  EXPECT_EQ(h.Back(), nullptr);
  EXPECT_EQ(h.Cursor(), 0);
  EXPECT_EQ(h.Forward()->html, L"B");
  EXPECT_TRUE(h.CanGoForward());

  // A new page goes after the last one; the ones after the cursor stay.
  ASSERT_TRUE(h.Add(L"History", L"D"));
  EXPECT_EQ(h.Count(), 4);
  EXPECT_EQ(h.Cursor(), 3);
  EXPECT_EQ(h.Forward(), nullptr);
  EXPECT_EQ(h.Cursor(), 3);
  EXPECT_EQ(h.Back()->html, L"C");
}

TEST(PageHistory, EmptyHistoryHasNowhereToGo) {
  CPageHistory h;
  EXPECT_EQ(h.Back(), nullptr);
  EXPECT_EQ(h.Forward(), nullptr);
  EXPECT_EQ(h.Cursor(), -1);
  EXPECT_FALSE(h.CanGoBack());
  EXPECT_FALSE(h.CanGoForward());
}

TEST(PageHistory, RefusesMissingTextsAndCutsLongNames) {
  CPageHistory h;
  EXPECT_FALSE(h.Add(nullptr, L"x"));
  EXPECT_FALSE(h.Add(L"x", nullptr));
  EXPECT_EQ(h.Count(), 0);
  ASSERT_TRUE(h.Add(L"a name that is longer than twenty-nine characters", L"<p>"));
  EXPECT_EQ(h.At(0).name, L"a name that is longer than tw");
  EXPECT_EQ(h.At(0).name.size(), CPageHistory::kNameLength);
  h.FreeEntries();
  EXPECT_EQ(h.Count(), 0);
  EXPECT_EQ(h.Cursor(), -1);
}

}  // namespace

#include "framelogic/PageHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::string Html(const PageHistoryEntry* entry) { return entry ? *entry->html : std::string("(none)"); }

TEST(PageHistory, BackAndForwardWalkTheLoadedPages) {
  CPageHistory h;
  ASSERT_TRUE(h.Add(L"History", L"A"));
  ASSERT_TRUE(h.Add(L"History", L"B"));
  ASSERT_TRUE(h.Add(L"History", L"C"));
  EXPECT_EQ(h.Cursor(), 2);
  EXPECT_TRUE(h.CanGoBack());
  EXPECT_FALSE(h.CanGoForward());

  EXPECT_EQ(Html(h.Back()), "B");
  EXPECT_EQ(Html(h.Back()), "A");
  EXPECT_EQ(h.Cursor(), 0);
  EXPECT_EQ(h.Back(), nullptr);
  EXPECT_EQ(h.Cursor(), 0);
  EXPECT_EQ(Html(h.Forward()), "B");
  EXPECT_TRUE(h.CanGoForward());

  // A new page goes after the last one; the ones after the cursor stay.
  ASSERT_TRUE(h.Add(L"History", L"D"));
  EXPECT_EQ(h.Count(), 4);
  EXPECT_EQ(h.Cursor(), 3);
  EXPECT_EQ(h.Forward(), nullptr);
  EXPECT_EQ(h.Cursor(), 3);
  EXPECT_EQ(Html(h.Back()), "C");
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
  EXPECT_FALSE(h.Add(L"x", std::shared_ptr<const std::string>()));
  h.FreeEntries();
  EXPECT_EQ(h.Count(), 0);
  EXPECT_EQ(h.Cursor(), -1);
  EXPECT_EQ(h.BytesHeld(), 0u);
}

// Pages are kept as UTF-8: a character of Chinese text takes 3 bytes, not a wide 4.
TEST(PageHistory, KeepsPagesAsUtf8) {
  CPageHistory h;
  ASSERT_TRUE(h.Add(L"History", L"<p>\u5b66\u4e2d\u6587 \u00e9</p>"));
  EXPECT_EQ(*h.At(0).html, "<p>\xe5\xad\xa6\xe4\xb8\xad\xe6\x96\x87 \xc3\xa9</p>");
  EXPECT_EQ(h.BytesHeld(), h.At(0).html->size() + 7 * sizeof(wchar_t));
}

std::wstring Page(int n) { return L"<html><body><p>page " + std::to_wstring(n) + L"</p>" + std::wstring(2000, L'x') + L"</body></html>"; }
std::string PageUtf8(int n) { return "<html><body><p>page " + std::to_string(n) + "</p>" + std::string(2000, 'x') + "</body></html>"; }

// A long session: the history keeps the newest pages only, its bytes bounded by them, and
// Back and Forward still walk what is kept.
TEST(PageHistory, KeepsTheNewestPagesOnly) {
  constexpr int kMax = CPageHistory::kMaxEntries;
  ASSERT_EQ(kMax, 100);
  const size_t pageBytes = PageUtf8(1000).size() + 7 * sizeof(wchar_t);
  for (int pages : {kMax - 1, kMax, kMax + 1, 1000}) {
    SCOPED_TRACE(pages);
    CPageHistory h;
    for (int n = 1; n <= pages; ++n) {
      ASSERT_TRUE(h.Add(L"History", Page(n).c_str()));
      ASSERT_LE(h.Count(), kMax);
      ASSERT_LE(h.BytesHeld(), size_t(kMax) * pageBytes);
      ASSERT_EQ(h.Cursor(), h.Count() - 1);
    }
    const int kept = std::min(pages, kMax);
    EXPECT_EQ(h.Count(), kept);
    size_t bytes = 0;
    for (int i = 0; i < h.Count(); ++i) bytes += h.At(i).html->size() + h.At(i).name.size() * sizeof(wchar_t);
    EXPECT_EQ(h.BytesHeld(), bytes);
    // Back to the oldest page kept, then no further; forward again to the newest.
    for (int n = pages - 1; n > pages - kept; --n) ASSERT_EQ(Html(h.Back()), PageUtf8(n));
    EXPECT_EQ(h.Back(), nullptr);
    EXPECT_EQ(h.Cursor(), 0);
    EXPECT_FALSE(h.CanGoBack());
    for (int n = pages - kept + 2; n <= pages; ++n) ASSERT_EQ(Html(h.Forward()), PageUtf8(n));
    EXPECT_EQ(h.Forward(), nullptr);
    EXPECT_EQ(h.Cursor(), kept - 1);
  }
}

// A page added at the bound after going back: the oldest goes, the pages after the cursor
// stay, and the cursor is on the new page with the others where they were.
TEST(PageHistory, AddingAtTheBoundAfterGoingBack) {
  constexpr int kMax = CPageHistory::kMaxEntries;
  CPageHistory h;
  for (int n = 1; n <= kMax; ++n) ASSERT_TRUE(h.Add(L"History", Page(n).c_str()));
  for (int i = 0; i < 5; ++i) ASSERT_NE(h.Back(), nullptr);
  EXPECT_EQ(h.Cursor(), kMax - 6);
  ASSERT_TRUE(h.Add(L"History", L"new"));
  EXPECT_EQ(h.Count(), kMax);
  EXPECT_EQ(h.Cursor(), kMax - 1);
  EXPECT_EQ(*h.At(0).html, PageUtf8(2));
  EXPECT_EQ(*h.At(kMax - 2).html, PageUtf8(kMax));
  EXPECT_FALSE(h.CanGoForward());
  EXPECT_EQ(Html(h.Back()), PageUtf8(kMax));
  EXPECT_EQ(Html(h.Forward()), "new");
  // A page shown while the history drops it stays whole for whoever holds it.
  std::shared_ptr<const std::string> oldest = h.At(0).html;
  ASSERT_TRUE(h.Add(L"History", L"newer"));
  EXPECT_EQ(*oldest, PageUtf8(2));
  EXPECT_EQ(*h.At(0).html, PageUtf8(3));
}

}  // namespace

#include "viewlogic/PageHistory.h"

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

PageHistoryKey Keyed(uint32_t handle) {
  PageHistoryKey key;
  key.kind = PageKind::Tree;
  key.courseId = 5048;
  key.node = 0x40000000 + handle;
  key.handle = handle;
  key.page = 1;
  return key;
}

const char* ShowName(PageHistoryShow show) {
  switch (show) {
    case PageHistoryShow::Nothing: return "nothing";
    case PageHistoryShow::StoredPage: return "stored";
    case PageHistoryShow::BuildAgain: return "build";
  }
  return "?";
}

// Which entry Back and Forward show, and how: from a page of the history or from one that
// is not (opened by address, a loading or error page, a notice), to an entry with or
// without a key, its handles live or released by a rebuild of the tree.
TEST(PageHistory, WhichEntryBackAndForwardShowAndHow) {
  struct Case {
    const char* what;
    int cursor;        // after adding pages A (no key), B and C (keyed, handles 2 and 3)
    bool outside;      // a page that is no entry is shown in place of the cursor's
    bool forward;
    bool live;         // the handles of B and C still name records
    const char* html;  // the entry shown, "(none)" for none
    PageHistoryShow show;
    int cursorAfter;
    bool canBackAfter;
  };
  const Case cases[] = {
      {"back from an entry", 2, false, false, true, "B", PageHistoryShow::StoredPage, 1, true},
      {"back from an entry, tree rebuilt", 2, false, false, false, "B", PageHistoryShow::BuildAgain, 1, true},
      {"back from outside shows the cursor's entry", 2, true, false, true, "C", PageHistoryShow::StoredPage, 2, true},
      {"back from outside, tree rebuilt", 2, true, false, false, "C", PageHistoryShow::BuildAgain, 2, true},
      {"back from outside at the first entry", 0, true, false, false, "A", PageHistoryShow::StoredPage, 0, false},
      {"back from the first entry", 0, false, false, false, "(none)", PageHistoryShow::Nothing, 0, false},
      {"back to an entry without a key, tree rebuilt", 1, false, false, false, "A", PageHistoryShow::StoredPage, 0,
       false},
      {"forward from an entry", 1, false, true, true, "C", PageHistoryShow::StoredPage, 2, true},
      {"forward from an entry, tree rebuilt", 1, false, true, false, "C", PageHistoryShow::BuildAgain, 2, true},
      {"forward from outside", 1, true, true, false, "C", PageHistoryShow::BuildAgain, 2, true},
      {"forward from the last entry", 2, false, true, true, "(none)", PageHistoryShow::Nothing, 2, true},
      {"forward from outside at the last entry", 2, true, true, true, "(none)", PageHistoryShow::Nothing, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPageHistory h;
    ASSERT_TRUE(h.Add(L"History", L"A"));
    ASSERT_TRUE(h.Add(L"History", L"B", Keyed(2)));
    ASSERT_TRUE(h.Add(L"History", L"C", Keyed(3)));
    while (h.Cursor() > c.cursor) ASSERT_NE(h.Back(), nullptr);
    if (c.outside) h.LeaveEntry();
    // Back is possible from outside even at the first entry.
    EXPECT_EQ(h.CanGoBack(), c.cursor > 0 || c.outside);
    int asked = 0;
    const CPageHistory::KeyLive live = [&](const PageHistoryKey& key) {
      ++asked;
      EXPECT_TRUE(key.Valid());
      return c.live;
    };
    const PageHistoryStep step = c.forward ? h.StepForward(live) : h.StepBack(live);
    EXPECT_EQ(Html(step.entry), c.html);
    EXPECT_STREQ(ShowName(step.show), ShowName(c.show));
    EXPECT_EQ(h.Cursor(), c.cursorAfter);
    EXPECT_EQ(h.CanGoBack(), c.canBackAfter);
    if (step.entry) {
      EXPECT_TRUE(h.ShowsEntry());
      EXPECT_EQ(asked, step.entry->key.Valid() ? 1 : 0);
    }
  }
}

// A page built again from its key takes the entry's place, with its new handle: the next
// Back to it finds it live. A page added after a page from outside is an entry again.
TEST(PageHistory, PageBuiltAgainReplacesItsEntry) {
  CPageHistory h;
  ASSERT_TRUE(h.Add(L"History", L"A", Keyed(1)));
  ASSERT_TRUE(h.Add(L"History", L"B", Keyed(2)));
  h.LeaveEntry();
  const size_t before = h.BytesHeld();
  PageHistoryStep step = h.StepBack([](const PageHistoryKey& key) { return key.handle > 5; });
  ASSERT_EQ(step.show, PageHistoryShow::BuildAgain);
  h.LeaveEntry();  // the loading page shown while it is built
  h.ReplaceShown(std::make_shared<const std::string>("B again"), Keyed(7));
  EXPECT_TRUE(h.ShowsEntry());
  EXPECT_EQ(h.Count(), 2);
  EXPECT_EQ(*h.At(1).html, "B again");
  EXPECT_EQ(h.At(1).key.handle, 7u);
  EXPECT_EQ(h.BytesHeld(), before - 1 + 7);
  step = h.StepBack([](const PageHistoryKey& key) { return key.handle > 5; });
  EXPECT_EQ(Html(step.entry), "A");
  EXPECT_EQ(step.show, PageHistoryShow::BuildAgain);
  step = h.StepForward([](const PageHistoryKey& key) { return key.handle > 5; });
  EXPECT_EQ(Html(step.entry), "B again");
  EXPECT_EQ(step.show, PageHistoryShow::StoredPage);
  h.LeaveEntry();
  ASSERT_TRUE(h.Add(L"History", L"C"));
  EXPECT_TRUE(h.ShowsEntry());
  EXPECT_EQ(Html(h.Back()), "B again");
}

// Where the learner was on a page (its card, the cards or the list) is kept in its entry
// when the page is left, whatever road leaves it, and only in the entry of that page: the
// page comes back there. A character's page is known by its character; the game list
// by its kind alone.
TEST(PageHistory, ThePlaceOnAPageIsKeptWhenItIsLeft) {
  const auto at = [](uint32_t handle, int card, int learnType) {
    PageHistoryKey key = Keyed(handle);
    key.card = card;
    key.learnType = learnType;
    return key;
  };
  PageHistoryKey character;
  character.kind = PageKind::Character;
  character.character = U'\u6625';
  PageHistoryKey games;
  games.kind = PageKind::GameList;
  PageHistoryKey otherKind = at(2, 4, 1);
  otherKind.kind = PageKind::Character;
  struct Case {
    const char* what;
    bool outside;          // a page that is no entry is shown (the analysis page)
    PageHistoryKey place;  // the place the page shown is left at
    int card, learnType;   // what the entry of B keeps
  } cases[] = {
      {"the fourth card of the cards shown", false, at(2, 4, 1), 4, 1},
      {"back to the list at its third line", false, at(2, 3, 0), 3, 0},
      {"the place of another page", false, at(7, 4, 1), 1, 0},
      {"another kind of page with the same numbers", false, otherKind, 1, 0},
      {"no page of the tree (a character's page shown)", false, PageHistoryKey{}, 1, 0},
      {"the entry is not the page shown", true, at(2, 4, 1), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPageHistory h;
    ASSERT_TRUE(h.Add(L"History", L"A", at(1, 0, 0)));
    ASSERT_TRUE(h.Add(L"History", L"B", at(2, 1, 0)));
    if (c.outside) h.LeaveEntry();
    h.KeepPlace(c.place);
    EXPECT_EQ(h.At(1).key.card, c.card);
    EXPECT_EQ(h.At(1).key.learnType, c.learnType);
    EXPECT_EQ(h.At(1).key.handle, 2u);
    EXPECT_EQ(h.At(0).key.card, 0);
  }
  // Pages without a tree record are keyed too: always built again from the key.
  CPageHistory h;
  ASSERT_TRUE(h.Add(L"History", L"char", character));
  ASSERT_TRUE(h.Add(L"History", L"games", games));
  ASSERT_TRUE(h.Add(L"History", L"plain"));
  const CPageHistory::KeyLive live = [](const PageHistoryKey& key) { return key.kind == PageKind::Tree; };
  EXPECT_EQ(h.StepBack(live).show, PageHistoryShow::BuildAgain);
  const PageHistoryStep step = h.StepBack(live);
  EXPECT_EQ(step.show, PageHistoryShow::BuildAgain);
  EXPECT_EQ(step.entry->key.character, uint32_t(U'\u6625'));
  EXPECT_FALSE(PageHistoryKey{}.Valid());
}

}  // namespace

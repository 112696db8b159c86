/*
 * Tests the Parse entry points and the engine's setters. Covered: GBK template bytes turned into
 * wide text, null or older-style calls, keeping the last good result after a damaged document,
 * control names without a document, progress callbacks, and which settings a setter changes.
 * OnRange and OnPosition log progress calls into globals that the progress test clears first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TemplateTestSupport.h"

namespace {

std::vector<std::pair<int, int>> g_ranges;
std::vector<int> g_positions;
void OnRange(int low, int high) { g_ranges.emplace_back(low, high); }
void OnPosition(int position) { g_positions.push_back(position); }

}  // namespace

TEST(Engine, TemplateWithoutTagsComesBackAsWideText) {
  CZyTemplate t;
  // The two-byte GBK pairs and the single 0x80 byte become the wide characters listed in the
  // expectation.
  const wchar_t* page = t.Parse("plain \xC4\xE3\xBA\xC3 \x80 page", "<r/>", "Halvane.dll", nullptr, nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_STREQ(page, L"plain \x4F60\x597D \x20AC page");
  // GetResult hands back the same buffer Parse returned.
  EXPECT_EQ(t.GetResult(), page);
  // Bytes that are no GBK character show as replacement characters; the text goes on.
  EXPECT_STREQ(t.Parse("a\xFF" "b\x81", "<r/>", nullptr, nullptr, nullptr, nullptr), L"a\xFFFD" L"b\xFFFD");
}

TEST(Engine, NullTemplateOrOlderEntryRendersNothing) {
  CZyTemplate t;
  ASSERT_NE(t.Parse("first", "<r/>", nullptr, nullptr, nullptr, nullptr), nullptr);
  // Neither null call replaces the stored result, which stays "first" until ReleaseBuf clears it
  // and returns 1.
  EXPECT_EQ(t.Parse(nullptr, "<r/>", nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(t.Parse("x", 0, "data", "Halvane.dll", nullptr, nullptr, nullptr), nullptr);
  EXPECT_STREQ(t.GetResult(), L"first");
  EXPECT_EQ(t.ReleaseBuf(), 1);
  EXPECT_EQ(t.GetResult(), nullptr);
}

TEST(Engine, DamagedDocumentKeepsThePreviousResult) {
  CZyTemplate t;
  const wchar_t* first = t.Parse("{{ZyTag:T/}}", "<r><T>one</T></r>", nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  // In order: a mismatched close, an empty document, no root element, and an element left open.
  for (const char* bad : {"<r><T>two</r>", "", "no root", "<r>"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(t.Parse("{{ZyTag:T/}}", bad, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(t.GetResult(), first);
    EXPECT_STREQ(first, L"one");
    // rfind with position 0 makes this a prefix check, since the error text goes on past the
    // prefix.
    EXPECT_EQ(LastError(t).rfind("Error xml data!", 0), 0u) << LastError(t);
  }
  // The next good call replaces it.
  EXPECT_STREQ(t.Parse("{{ZyTag:T/}}", "<r><T>two</T></r>", nullptr, nullptr, nullptr, nullptr), L"two");
}

TEST(Engine, NoDocumentGivesTheControlNames) {
  EXPECT_EQ(Render("<h1>{{ZyTag:TITLE/}}</h1>{{ZyTag:LIST}}{{ZyTag:WORD/}}{{/ZyTag:LIST}}", nullptr),
            "TITLE,LIST,WORD,");
}

TEST(Engine, ProgressIsReportedAroundTheTags) {
  g_ranges.clear();
  g_positions.clear();
  CZyTemplate t;
  t.SetCallBack(OnRange, OnPosition);
  Render(t, "{{ZyTag:A/}}{{ZyTag:B/}}{{ZyTag:C/}}", "<r><A>a</A></r>");
  // One range call covers the whole render. Then there is one position per tag, and a final 100.
  EXPECT_EQ(g_ranges, (std::vector<std::pair<int, int>>{{0, 100}}));
  ASSERT_EQ(g_positions.size(), 4u);
  EXPECT_EQ(g_positions[1], g_positions[0] + 1);  // one library-wide counter, one step a tag
  EXPECT_EQ(g_positions[2], g_positions[0] + 2);
  EXPECT_EQ(g_positions[3], 100);
}

TEST(Engine, SettingsChangeOnlyWhatIsGiven) {
  CZyTemplate t;
  const char* settings =
      "{{ZyTag:X[[fontchc:true;]]/}},{{ZyTag:X[[fontengc:true;]]/}},{{ZyTag:X[[bgcolor:true;]]/}},"
      "{{ZyTag:X[[desbgcolor:true;]]/}},{{ZyTag:X[[fsize:true;]]/}},{{ZyTag:X[[lheight:true;]]/}}";
  EXPECT_TRUE(t.SetWebDefaultConfig(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(Render(t, settings, "<r/>"), "1,2,3,4,5,6");
  // -1 leaves a setting unchanged, so only the second value moves from 2 to 5.
  EXPECT_TRUE(t.SetWebDefaultConfig(-1, 5, -1, -1, -1, -1));
  EXPECT_EQ(Render(t, settings, "<r/>"), "1,5,3,4,5,6");

  t.SetSkipRemember(7);
  t.SetAutoSwitchInterval(8);
  t.SetAlwaysShowTranslate(9);
  EXPECT_EQ(Render(t,
                   "{{ZyTag:X[[skipremb:true;]]/}},{{ZyTag:X[[autointerv:true;]]/}},"
                   "{{ZyTag:X[[alwayssw:true;]]/}},{{ZyTag:X[[autoread:true;]]/}}",
                   "<r/>"),
            "7,8,9,1");  // auto read starts at 1

  EXPECT_TRUE(t.SetDefaultResFile(L"Halvane.dll"));
  // A null file name or system path keeps the value already set.
  EXPECT_TRUE(t.SetDefaultResFile(nullptr));
  t.SetSysPath(L"C:\\Prog\\Morlune\\");
  t.SetSysPath(nullptr);
  // The stored system path has its backslashes turned into forward slashes.
  EXPECT_EQ(Render(t, "{{ZyTag:RESFILE/}}|{{ZyTag:SYSTEM_PATH/}}", "<r/>"), "Halvane.dll|C:/Prog/Morlune/");
  t.SetSysPath(L"/opt/\x4E2D\x6587/");  // kept as GBK, the page's own encoding
  EXPECT_EQ(Render(t, "{{ZyTag:SYSTEM_PATH/}}", "<r/>"), "/opt/\xD6\xD0\xCE\xC4/");
  // Both setters return 1 for this input.
  EXPECT_EQ(t.SetItemData(L"x"), 1);
  EXPECT_EQ(t.SetTemplate(L"x"), 1);
}

TEST(Engine, RolePlayListHandedBackIsNotFreedTwice) {
  CZyTemplate t;
  t.SetRolePlayInfo(1);
  Render(t, "{{ZyTag:P[[rolepy:true;]]/}}{{ZyTag:C[[rolech:true;]]/}}{{ZyTag:E[[roleeng:true;]]/}}",
         "<r><P>ni</P><C>c</C><E>you</E></r>");
  ASSERT_NE(t.GetRolePlayItems(), nullptr);
  // Freeing the list the engine handed out returns 1 and clears the engine's own pointer, so a
  // second free sees null and returns 0.
  EXPECT_EQ(t.FreeRolePlayItems(t.GetRolePlayItems()), 1);
  EXPECT_EQ(t.GetRolePlayItems(), nullptr);
  EXPECT_EQ(t.FreeRolePlayItems(nullptr), 0);
}

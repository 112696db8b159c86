/*
 * Tests for the block tags: paged lists, card lists, lists that fetch study records, elements with
 * empty data, LOADFILE and GOTO. Each test builds a document in memory, mostly through Items,
 * renders a template with the Render helper and compares the text that comes back. The fake
 * callbacks RecordFor and LoadResource log their calls in namespace globals. The tests that read
 * those globals reset them first, so no test depends on another's leftovers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TemplateTestSupport.h"

namespace {

// Each element holds one V child whose text is "v" plus its zero-based index. For example,
// Items(2) gives "<Root><ITEMLIST><V>v0</V></ITEMLIST><ITEMLIST><V>v1</V></ITEMLIST></Root>"; a
// count of 0 gives an empty root.
std::string Items(int count, const char* name = "ITEMLIST") {
  std::string xml = "<Root>";
  for (int k = 0; k < count; ++k)
    xml += std::string("<") + name + "><V>v" + std::to_string(k) + "</V></" + name + ">";
  return xml + "</Root>";
}

// Records handed out by RecordFor; only indices 1 to 7 reach this array, so slot 0 is never
// returned.
_Course_Study_Record g_records[8];
std::vector<int> g_asked;
// Logs every index asked for, so a test can check which elements fetched a record and in what
// order. Outside 1..7 it answers null.
_Course_Study_Record* RecordFor(int index) {
  g_asked.push_back(index);
  return index >= 1 && index < 8 ? &g_records[index] : nullptr;
}

std::vector<std::string> g_loaded;
int g_released = 0;
// Fake loader with two roles chosen by `name`. With a name, it logs "library/name" and returns a
// new[] copy of fixed text that contains a tag. With a null name, `library` is a buffer being
// handed back, which it counts and deletes.
char* LoadResource(const char* library, const char* name) {
  if (!name) {  // the buffer handed back
    ++g_released;
    delete[] library;
    return nullptr;
  }
  g_loaded.push_back(std::string(library) + "/" + name);
  const char* text = "<header>{{ZyTag:NOT_RENDERED/}}</header>";
  char* buffer = new char[std::strlen(text) + 1];
  std::strcpy(buffer, text);
  return buffer;
}

}  // namespace

// Each expected string is the numbered items of the page, then four counters. Trace for 5 items at
// 2 a page, page 3: only v4 shows, numbered 5 because autoid runs across pages. Then come 3, then
// 4 and 4 as the first and last shown index counted from 0, then 1 because ISENDPAGE maps to the
// second value on the last page.
TEST(Blocks, PagedListShowsOnePageAndItsCounters) {
  const std::string counters =
      "|{{ZyTag:TOTALRECORD/}}|{{ZyTag:RECORDST/}}|{{ZyTag:RECORDEN/}}|{{ZyTag:ISENDPAGE[[value:0|1;]]/}}";
  struct Case {
    int count;
    const char* pageSize;  // null: no "pagenum"
    int page;
    const char* page_text;
  } cases[] = {
      {5, "2", 1, "1:v0 2:v1 |3|0|1|0"},
      {5, "2", 2, "3:v2 4:v3 |3|2|3|0"},
      {5, "2", 3, "5:v4 |3|4|4|1"},
      {4, "2", 2, "3:v2 4:v3 |2|2|3|1"},
      {0, "2", 1, "|1|0|0|1"},
      {3, "0", 1, "|4|0|0|0"},    // no page size: nothing shown, never the end
      {3, "abc", 1, "|4|0|0|0"},
      {3, "-2", 1, "|4|0|0|0"},
      {3, nullptr, 1, "|0|0|0|0"},  // without "pagenum" the list does nothing
      {3, "2", 9, "|2|0|0|1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " items, size " + (c.pageSize ? c.pageSize : "none") + ", page " +
                 std::to_string(c.page));
    // The "pagenum" attribute is written only when the case gives a page size, which covers the
    // no-size case.
    std::string list = "{{ZyTag:ITEMLIST[[page:true;" +
                       (c.pageSize ? std::string("pagenum:") + c.pageSize + ";" : std::string()) +
                       "]]}}{{ZyTag:N[[autoid:true;]]/}}:{{ZyTag:V/}} {{/ZyTag:ITEMLIST}}";
    // A fresh engine per case, so the page set for one case cannot carry into the next.
    CZyTemplate t;
    t.SetPage(c.page);
    EXPECT_EQ(Render(t, list + counters, Items(c.count).c_str()), c.page_text);
  }
}

// Positions are one-based: page 2 shows the second element. Page 0 and page 5 (past the 3
// elements) print nothing, yet the page total and record count still equal the element count.
TEST(Blocks, CardListShowsTheElementOfThePage) {
  const char* templ = "{{ZyTag:ITEMLIST[[goto:true;isstcelist:true;]]}}[{{ZyTag:V/}}]{{/ZyTag:ITEMLIST}}";
  struct Case {
    int page;
    const char* text;
  } cases[] = {{1, "[v0]"}, {2, "[v1]"}, {3, "[v2]"}, {5, ""}, {0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    CZyTemplate t;
    t.SetPage(c.page);
    EXPECT_EQ(Render(t, templ, Items(3).c_str()), c.text);
    EXPECT_EQ(t.m_nTotalPage, 3);
    EXPECT_EQ(t.GetRecordCount(), 3);
  }
}

TEST(Blocks, TopLevelPlainListFetchesARecordPerElement) {
  // learnCount is k*10, so the record fetched for index n prints n*10; for example, the first
  // element prints "a=10".
  for (int k = 0; k < 8; ++k) g_records[k] = _Course_Study_Record{};
  for (int k = 0; k < 8; ++k) g_records[k].learnCount = k * 10;
  g_asked.clear();
  CZyTemplate t;
  t.SetGetRecordCallBack(RecordFor);
  // The inner list is not at the top level: it fetches nothing.
  const char* templ =
      "{{ZyTag:ITEMLIST[[isstcelist:true;]]}}{{ZyTag:V/}}={{ZyTag:GETRECORD[[learntotal:true;]]/}}"
      "{{ZyTag:SUBLIST}}.{{/ZyTag:SUBLIST}};{{/ZyTag:ITEMLIST}}";
  std::string xml = "<Root><ITEMLIST><V>a</V><SUBLIST/><SUBLIST/></ITEMLIST><ITEMLIST><V>b</V></ITEMLIST>"
                    "<ITEMLIST><V>c</V></ITEMLIST></Root>";
  // Indices 1, 2 and 3 are the outer elements in order. The two SUBLIST children print ".." but
  // ask for no record.
  EXPECT_EQ(Render(t, templ, xml.c_str()), "a=10..;b=20;c=30;");
  EXPECT_EQ(g_asked, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(t.GetRecordCount(), 3);

  // Inside a generic block a list counts as a top-level one again.
  g_asked.clear();
  EXPECT_EQ(Render(t, std::string("{{ZyTag:SCOPE}}") + templ + "{{/ZyTag:SCOPE}}", xml.c_str()),
            "a=10..;b=20;c=30;");
  EXPECT_EQ(g_asked, (std::vector<int>{1, 2, 3}));
}

TEST(Blocks, AnElementWithEmptyDataIsLeftOut) {
  const std::string xml = "<Root><ITEMLIST><V>a</V></ITEMLIST><ITEMLIST><V></V></ITEMLIST>"
                          "<ITEMLIST/><ITEMLIST><V>d</V></ITEMLIST></Root>";
  struct Case {
    const char* body;
    const char* text;
  } cases[] = {
      {"<li>{{ZyTag:V/}}</li>", "<li>a</li><li>d</li>"},
      {"<li>{{ZyTag:V[[allowempty:true;]]/}}</li>", "<li>a</li><li></li><li></li><li>d</li>"},
      {"<li>{{ZyTag:V[[default:none;]]/}}</li>", "<li>a</li><li>none</li><li>none</li><li>d</li>"},
      // A keyword tag behind the empty value clears the mark again.
      {"<li>{{ZyTag:V/}}{{ZyTag:NEXTPAGE/}}</li>", "<li>a1</li><li>1</li><li>1</li><li>d1</li>"},
      // The mark of a generic block stays inside it.
      {"<li>{{ZyTag:IN}}({{ZyTag:V/}}){{/ZyTag:IN}}</li>", "<li>(a)</li><li></li><li></li><li>(d)</li>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Every case wraps its body in the same list, so only the body decides whether an element
    // prints.
    EXPECT_EQ(Render(std::string("{{ZyTag:ITEMLIST}}") + c.body + "{{/ZyTag:ITEMLIST}}", xml.c_str()), c.text);
  }
}

TEST(Blocks, LoadFileInsertsTheResourceAsItStands) {
  g_loaded.clear();
  g_released = 0;
  CZyTemplate t;
  // The resource comes back unrendered: its inner tag stays as literal text. The loader gets the
  // engine's library name and the block's body text as the resource name.
  EXPECT_EQ(Render(t, "a{{ZyTag:LOADFILE}}HEADER.HTML{{/ZyTag:LOADFILE}}b", "<r/>", LoadResource),
            "a<header>{{ZyTag:NOT_RENDERED/}}</header>b");
  EXPECT_EQ(g_loaded, (std::vector<std::string>{"Halvane.dll/HEADER.HTML"}));
  // The buffer from the loader is handed back exactly once.
  EXPECT_EQ(g_released, 1);

  // Without a callback it prints nothing, and still keeps its list element.
  EXPECT_EQ(Render("{{ZyTag:ITEMLIST}}[{{ZyTag:MISSING/}}{{ZyTag:LOADFILE}}X{{/ZyTag:LOADFILE}}]{{/ZyTag:ITEMLIST}}",
                   Items(2).c_str()),
            "[][]");
}

// Page 2 selects the second ITEMGOTO element. Page 4 is past the three elements, so it prints
// nothing and leaves "Error param!" as the last error.
TEST(Blocks, GotoShowsTheElementOfThePage) {
  const char* templ = "<{{ZyTag:ITEMGOTO}}{{ZyTag:V/}}{{/ZyTag:ITEMGOTO}}>";
  CZyTemplate t;
  t.SetPage(2);
  EXPECT_EQ(Render(t, templ, Items(3, "ITEMGOTO").c_str()), "<v1>");
  t.SetPage(4);
  EXPECT_EQ(Render(t, templ, Items(3, "ITEMGOTO").c_str()), "<>");
  EXPECT_EQ(LastError(t), "Error param!");
}

/*
 * Checks the template engine's tag parsing through TemplateProbe, which opens the engine's
 * protected operations: splitting a tag text into name and attribute part, reading attributes into
 * slots, choosing a value alternative, finding a block's close by counting nesting, and the
 * engine's string replace. The remaining tests render whole templates against small XML documents
 * and check the page and the last error the engine leaves. Each case is wrapped in SCOPED_TRACE so
 * a failure names its input.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TemplateTestSupport.h"

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Copies the slots filled by the last ParseTagAttri as name/value pairs, so one EXPECT_EQ compares
// a whole parse result, order included.
Attributes SlotsOf(CZyTemplate& t) {
  Attributes out;
  for (int k = 0; k < t.GetTemplateAttriCnt(); ++k)
    out.emplace_back(t.GetTemplateAttriItem()[k].name, t.GetTemplateAttriItem()[k].value);
  return out;
}

}  // namespace

TEST(TagParser, SplitsTagTextIntoNameAndAttributes) {
  struct Case {
    const char* tagText;
    const char* name;
    const char* attributes;
  } cases[] = {
      {"LIST[[page:true;pagenum:10;]]", "LIST", "page:true;pagenum:10;"},
      {"TITLE", "TITLE", ""},
      {"", "", ""},
      {"A[[x:y;", "A", "x:y;"},               // no "]]": everything behind "[["
      {"A]][[b:c;]]tail]]", "A]]", "b:c;"},   // the first "]]" behind "[["
  };
  TemplateProbe t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tagText);
    EXPECT_EQ(t.GetTagName(c.tagText), c.name);
    EXPECT_EQ(t.GetTagAttri(c.tagText), c.attributes);
  }
}

// The cases show that names and values are trimmed and lower-cased, that a name keeps at most 15
// bytes and a value 47 ("averyveryverylo" is 15 bytes), and that parsing stops filling after ten
// slots.
TEST(TagParser, ReadsAttributesIntoTenSlots) {
  std::string twelve;
  // Builds "a0:0;" through "a11:11;", twelve attributes, of which only a0 to a9 are expected back.
  for (int k = 0; k < 12; ++k) twelve.append("a").append(std::to_string(k)).append(":").append(std::to_string(k)).append(";");
  struct Case {
    std::string text;
    Attributes slots;
  } cases[] = {
      {" Goto : TRUE ;", {{"goto", "true"}}},
      {"goto:true", {}},  // a single attribute needs its ";"
      {"a:1;b:2", {{"a", "1"}, {"b", "2"}}},
      {"skipped;x:1;;y:2;", {{"x", "1"}, {"y", "2"}}},
      {"a:b:c;", {{"a", "b:c"}}},
      {":v;", {{"", "v"}}},
      {"averyveryverylongname:" + std::string(60, 'V') + ";", {{"averyveryverylo", std::string(47, 'v')}}},
      // A GBK character whose second byte looks like "A" keeps its bytes.
      {"title:\x81\x41Zh;", {{"title", "\x81\x41zh"}}},
      {twelve, {{"a0", "0"}, {"a1", "1"}, {"a2", "2"}, {"a3", "3"}, {"a4", "4"},
                {"a5", "5"}, {"a6", "6"}, {"a7", "7"}, {"a8", "8"}, {"a9", "9"}}},
  };
  TemplateProbe t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // ParseTagAttri returns the count of filled slots; the probe is reused, so SlotsOf must show
    // only this parse's slots and none left from an earlier case.
    EXPECT_EQ(t.ParseTagAttri(c.text), static_cast<int>(c.slots.size()));
    EXPECT_EQ(SlotsOf(t), c.slots);
  }
}

// A repeated name is read from its first slot, so hidden stays true although hidden:false follows;
// "True" counts as true since values are lower-cased, any other value as false, and a missing name
// gives false and nullptr.
TEST(TagParser, FirstSlotOfANameDecides) {
  TemplateProbe t;
  t.ParseTagAttri("hidden:true;hidden:false;flag:True;other:yes;default:none;");
  EXPECT_TRUE(t.IsAttriTagTrue("hidden"));
  EXPECT_TRUE(t.IsAttriTagTrue("flag"));
  EXPECT_FALSE(t.IsAttriTagTrue("other"));
  EXPECT_FALSE(t.IsAttriTagTrue("missing"));
  EXPECT_STREQ(t.GetAttriTagValue("other"), "yes");
  EXPECT_EQ(t.GetAttriTagValue("missing"), nullptr);
  EXPECT_STREQ(t.DefaultString(), "none");
}

// Alternatives are split on "|": for "yes|no" a choice past the end or below zero takes the last
// one, an empty first alternative gives "" for every choice, and "a||c" gives "" from choice 2
// onward.
TEST(TagParser, ChoosesOneAlternativeOfValue) {
  struct Case {
    const char* attributes;
    int choice;
    const char* result;
  } cases[] = {
      {"value:yes|no;", 0, "yes"},  {"value:yes|no;", 1, "no"},  {"value:yes|no;", 5, "no"},
      {"value:yes|no;", -1, "no"},  {"value:|no;", 0, ""},       {"value:|no;", 1, ""},
      {"value:single;", 3, "single"}, {"other:x;", 0, ""},        {"value:a||c;", 0, "a"},
      {"value:a||c;", 2, ""},       {"value:a||c;", 9, ""},      {"value:a|b|c;", 1, "b"},
  };
  TemplateProbe t;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.attributes) + " choice " + std::to_string(c.choice));
    t.ParseTagAttri(c.attributes);
    EXPECT_EQ(t.GetTagValue(c.choice), c.result);
  }
}

// GetEndTagPos returns the offset where the matching close begins, counting each nested open; in
// the second case that is 2 + 11 + 5 + 12 + 3 = 33, past the inner block's 11-byte open and
// 12-byte close.
TEST(TagParser, FindsTheEndOfABlockByCounting) {
  const std::string open = "{{ZyTag:A}}", close = "{{/ZyTag:A}}";
  struct Case {
    std::string text;
    int end;
  } cases[] = {
      {"x" + close, 1},
      {"in" + open + "inner" + close + "out" + close, 2 + 11 + 5 + 12 + 3},
      {"no close here", -1},
      // Two siblings inside: the outer block ends at the second close.
      {open + "1" + close + open + "2" + close + "tail" + close, 11 + 1 + 12 + 11 + 1},
  };
  TemplateProbe t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(t.GetEndTagPos(c.text, open, close, 0), c.end);
  }
  // Only the "no close here" case fails its lookup, and its error names the close text that was
  // searched for.
  EXPECT_EQ(LastError(t), "Error tag defined : Tag[{{/ZyTag:A}}]");
  // An empty open text counts no nested blocks (it would be found at every place).
  EXPECT_EQ(t.GetEndTagPos("x" + close, "", close, 0), 1);
}

// Plain template text, GBK bytes included, is copied unchanged, while a value tag brings in its
// element's text with "[[" and "]]" markup turned into HTML; blanks around a tag name are ignored.
TEST(TagParser, WalkRendersTagsAndCopiesText) {
  struct Case {
    const char* templ;
    const char* xml;
    std::string page;
  } cases[] = {
      {"plain \xC4\xE3\xBA\xC3 page", "<r/>", "plain \xC4\xE3\xBA\xC3 page"},
      {"<p>{{ZyTag:TITLE/}}</p>", "<r><TITLE>[[b]]Hi[[/b]]</TITLE></r>", "<p><b>Hi</b></p>"},
      // A's "}}" comes before B's "/}}": a block A with B inside.
      {"{{ZyTag:A}}[{{ZyTag:B/}}]{{/ZyTag:A}}", "<r><B>b</B></r>", "[b]"},
      {"{{ZyTag: TITLE [[hidden:false;]]/}}", "<r><TITLE>t</TITLE></r>", "t"},
      // Value tags look in the current element first, then under the root.
      {"{{ZyTag:LIST}}{{ZyTag:N/}}{{/ZyTag:LIST}}", "<r><N>root</N><LIST><N>own</N></LIST><LIST/></r>",
       "ownroot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.templ);
    EXPECT_EQ(Render(c.templ, c.xml), c.page);
  }
}

// A block without its close, or a tag without its "}}", ends rendering there: the page keeps only
// the text before it and the last error names the broken tag.
TEST(TagParser, BrokenTagsEndTheLevelWithAnError) {
  struct Case {
    const char* templ;
    std::string page;
    std::string error;
  } cases[] = {
      {"before{{ZyTag:A}}body", "before", "Error tag defined : Tag[A]"},
      {"before{{ZyTag:LIST[[page:true;]]}}body{{/ZyTag:LIST}", "before",
       "Error tag defined : Tag[LIST[[page:true;]]]"},
      {"ab{{ZyTag:X/", "ab", "Error Tag->{{ZyTag:X/!"},
      {"ab{{ZyTag:XYZ and more text", "ab", "Error Tag->{{ZyTag:XY!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.templ);
    CZyTemplate t;
    EXPECT_EQ(Render(t, c.templ, "<r/>"), c.page);
    EXPECT_EQ(LastError(t), c.error);
  }
}

// A null second argument gives an empty result and "Error param!" and leaves mark at 5; an empty
// template text also gives an empty result.
TEST(TagParser, RenderCallsReportParameterErrors) {
  TemplateProbe t;
  int mark = 5;
  EXPECT_EQ(t.ParseTemplate("text", nullptr, mark, 0, 0, 0, nullptr, nullptr, nullptr), "");
  EXPECT_EQ(LastError(t), "Error param!");
  EXPECT_EQ(mark, 5);
  EXPECT_EQ(t.ParseTemplate(std::string_view(), nullptr, mark, 1, 0, 0, nullptr, nullptr, nullptr), "");
}

// 2000 blocks nested inside each other are refused with an empty page and an error, rather than
// being followed level by level.
TEST(TagParser, DeepNestingIsRefusedNotFollowed) {
  std::string templ, tail;
  for (int k = 0; k < 2000; ++k) {
    templ += "{{ZyTag:B" + std::to_string(k) + "}}";
    tail = "{{/ZyTag:B" + std::to_string(k) + "}}" + tail;
  }
  CZyTemplate t;
  EXPECT_EQ(Render(t, templ + "x" + tail, "<r/>"), "");
  EXPECT_EQ(LastError(t), "Error tag nested too deeply!");
}

// Searching resumes behind each inserted replacement, so "a" to "aa" ends instead of growing
// forever and "aa" to "" on "aaa" leaves "a"; the result tells whether anything was replaced, and
// a null or empty search text or a null replacement leaves the text unchanged and returns false.
TEST(TagParser, ReplaceGoesOnBehindEachReplacement) {
  TemplateProbe t;
  struct Case {
    std::string text;
    const char* from;
    const char* to;
    bool replaced;
    std::string result;
  } cases[] = {
      {"a-a", "a", "aa", true, "aa-aa"},  // the replacement holds the searched text
      {"[[b]]", "[[", "<", true, "<b]]"},
      {"abc", "x", "y", false, "abc"},
      {"abc", "", "y", false, "abc"},
      {"abc", nullptr, "y", false, "abc"},
      {"abc", "a", nullptr, false, "abc"},
      {"aaa", "aa", "", true, "a"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(t.StlReplace(c.text, c.from, c.to), c.replaced);
    EXPECT_EQ(c.text, c.result);
  }
}

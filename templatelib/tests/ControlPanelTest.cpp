/*
 * Tests the control panel, the tree of data-taking controls the engine records when it renders
 * with no document. Describe flattens a panel, recursively, into one string, so a whole tree can
 * be compared at once. ItemAttributes does the same for one item's attribute pairs. The last test
 * calls AddTagCtrl directly through TemplateProbe.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TemplateTestSupport.h"

namespace {

// A panel as text: "NAME:type[flags](sub-panel)" for each item, joined by spaces.
std::string Describe(const _tagControlPanel* panel) {
  std::string out;
  for (const _tagControlItem& item : panel->items) {
    if (!out.empty()) out += ' ';
    out += std::string(item.name) + ":" + std::to_string(item.type);
    if (item.isPanel) out += "P";
    if (item.fullPath) out += "F";
    if (item.getExplain) out += "X";
    if (item.multiLanguage) out += "M";
    // rootPath is read as a C string; it counts as empty when its first byte is zero.
    if (item.rootPath[0]) out.append("<").append(item.rootPath).append(">");
    // Sub-panels are described recursively, so nesting shows as nested parentheses.
    if (item.subPanel) out.append("(").append(Describe(item.subPanel.get())).append(")");
  }
  return out;
}

std::string ItemAttributes(const _tagControlItem& item) {
  std::string out;
  for (const auto& a : item.attributes) out += std::string(a.name) + "=" + a.value + ";";
  return out;
}

}  // namespace

// The names column is what a render with no document returns: every tag name with a trailing
// comma, duplicates included. The panel column leaves out repeated names and tags marked noctrl,
// systag, autoid or autofill. It splits each mulitlang tag into a "c" item and an "e" item, and
// maps ctype to type numbers; for example, path is 1, checkbox 3 and unknown 0.
TEST(ControlPanel, ListsTheTagsThatTakeData) {
  struct Case {
    const char* templ;
    const char* names;
    const char* panel;
  } cases[] = {
      {"<h1>{{ZyTag:TITLE/}}</h1>{{ZyTag:WORDLIST}}<b>{{ZyTag:WORD[[ctype:edit;getexplain:true;]]/}}</b>"
       "{{/ZyTag:WORDLIST}}",
       "TITLE,WORDLIST,WORD,", "TITLE:0 WORDLIST:2P(WORD:0X)"},
      {"{{ZyTag:A/}}{{ZyTag:A/}}", "A,A,", "A:0"},
      // A second list of the same name: its controls join the enclosing panel.
      {"{{ZyTag:XLIST}}{{ZyTag:B/}}{{/ZyTag:XLIST}}{{ZyTag:XLIST}}{{ZyTag:C/}}{{/ZyTag:XLIST}}", "XLIST,B,XLIST,C,",
       "XLIST:2P(B:0) C:0"},
      {"{{ZyTag:N[[noctrl:true;]]/}}{{ZyTag:S[[systag:true;]]/}}{{ZyTag:I[[autoid:true;]]/}}"
       "{{ZyTag:F[[autofill:true;]]/}}{{ZyTag:LINKNEXT/}}",
       "LINKNEXT,", "LINKNEXT:0"},
      {"{{ZyTag:T[[mulitlang:true;title:name;]]/}}", "T,", "Tc:0M Te:0M"},
      {"{{ZyTag:P[[ctype:path;method:fullpath;rootpath:pics;]]/}}{{ZyTag:Q[[ctype:path;]]/}}"
       "{{ZyTag:G[[ctype:checkbox;getexplain:true;]]/}}{{ZyTag:R[[ctype:radiobox;]]/}}"
       "{{ZyTag:C[[ctype:combobox;]]/}}{{ZyTag:D[[ctype:panel;]]/}}{{ZyTag:E[[ctype:grid;]]/}}"
       "{{ZyTag:U[[ctype:unknown;]]/}}",
       "P,Q,G,R,C,D,E,U,", "P:1F<pics> Q:1 G:3 R:4 C:7 D:5 E:2 U:0"},
      // A GOTO is one control; a scope adds none of its own; their tags are still named.
      {"{{ZyTag:CARDGOTO[[ctype:edit;]]}}{{ZyTag:IN/}}{{/ZyTag:CARDGOTO}}{{ZyTag:SCOPE}}{{ZyTag:IN2/}}"
       "{{/ZyTag:SCOPE}}",
       "CARDGOTO,IN,IN2,", "CARDGOTO:0"},
      {"{{ZyTag:MLGOTO[[mulitlang:true;]]}}{{ZyTag:W/}}{{/ZyTag:MLGOTO}}", "MLGOTO,W,", "MLGOTOc:0M MLGOTOe:0M"},
      {"{{ZyTag:MLLIST[[mulitlang:true;]]}}{{ZyTag:W/}}{{/ZyTag:MLLIST}}", "MLLIST,W,",
       "MLLISTc:2P(W:0) MLLISTe:2P(W:0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.templ);
    CZyTemplate t;
    EXPECT_EQ(Render(t, c.templ, nullptr), c.names);
    EXPECT_EQ(Describe(t.GetControlPanel()), c.panel);
  }
}

TEST(ControlPanel, ControlsCarryTheTagAttributes) {
  CZyTemplate t;
  Render(t,
         "{{ZyTag:WORD[[ctype:edit;getexplain:true;averyveryverylongname:a value longer than sixteen;]]/}}"
         "{{ZyTag:T[[mulitlang:true;title:name;]]/}}{{ZyTag:L[[mulitlang:true;title:sixteencharsxxxx;]]/}}",
         nullptr);
  const auto& items = t.GetControlPanel()->items;
  ASSERT_EQ(items.size(), 5u);
  // The attribute name comes back cut to 14 bytes and the value to 16.
  EXPECT_EQ(ItemAttributes(items[0]), "ctype=edit;getexplain=true;averyveryveryl=a value longer t;");
  EXPECT_EQ(ItemAttributes(items[1]), "mulitlang=true;title=name;");
  // The "e" copy of a mulitlang item has "e" appended to its title, so "name" becomes "namee".
  EXPECT_EQ(ItemAttributes(items[2]), "mulitlang=true;title=namee;");
  EXPECT_EQ(ItemAttributes(items[4]), "mulitlang=true;title=sixteencharsxxxx;");  // no room for the "e"

  // Each Parse starts from an empty panel; a page render leaves it empty.
  Render(t, "{{ZyTag:ONE/}}", nullptr);
  EXPECT_EQ(Describe(t.GetControlPanel()), "ONE:0");
  Render(t, "{{ZyTag:ONE/}}", "<r/>");
  EXPECT_TRUE(t.GetControlPanel()->items.empty());
}

// AddTagCtrl returns null for a null panel. For a plain item it returns the panel it was given;
// here autoid with ctype path gives type 6. A list (last argument 1) gets a new sub-panel, unless
// a list of that name already exists, in which case the enclosing panel comes back.
TEST(ControlPanel, PanelOperations) {
  TemplateProbe t;
  EXPECT_EQ(t.AddTagCtrl(nullptr, "A", "", 0, 0), nullptr);
  _tagControlPanel panel;
  EXPECT_EQ(t.AddTagCtrl(&panel, "ID", "autoid:true;ctype:path;", 0, 0), &panel);
  _tagControlPanel* sub = t.AddTagCtrl(&panel, "LIST", "", 0, 1);
  ASSERT_NE(sub, nullptr);
  EXPECT_NE(sub, &panel);
  EXPECT_EQ(t.AddTagCtrl(&panel, "LIST", "", 0, 1), &panel);  // the name is taken
  EXPECT_EQ(Describe(&panel), "ID:6 LIST:2P()");
}

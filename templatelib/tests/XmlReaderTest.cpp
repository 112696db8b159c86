/*
 * Checks that XmlDocument::Parse reads the page documents this program writes and turns malformed
 * input into an error. Each test parses a text, then walks the tree from Root() with XmlChild,
 * which finds the first child of a given name, and XmlNextSame, which finds the next sibling with
 * the same name. It compares each element's text field. A failed parse must leave Root() null and
 * Error() non-empty, whether the reader is new or has been used before.
 */
#include "XmlReader.h"

#include <gtest/gtest.h>

#include <string>

using formwyn::XmlChild;
using formwyn::XmlDocument;
using formwyn::XmlNextSame;

namespace {

// A missing child yields "<missing>" instead of a null pointer, so a failed lookup shows up as a
// readable mismatch and the test does not crash.
std::string TextOf(const XmlDocument& doc, const char* child) {
  const ZyXmlElement* e = XmlChild(doc.Root(), child);
  return e ? std::string(e->text) : std::string("<missing>");
}

}  // namespace

TEST(XmlReader, ReadsPageDocumentsAsTheProgramWritesThem) {
  // GBK bytes under a UTF-8 declaration, texts unescaped, "[[" markup left for the engine.
  XmlDocument doc;
  ASSERT_TRUE(doc.Parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n"
                        "<ResourceLink>Halvane.dll</ResourceLink>\n"
                        "<List>\n<Title>\xC4\xE3\xBA\xC3 a < b & c</Title>\n</List>\n"
                        "<List>\n<Title>[[b]]two[[/b]]</Title>\n</List>\n"
                        "</Root>\n"))
      << doc.Error();
  EXPECT_EQ(doc.Root()->name, "Root");
  EXPECT_EQ(TextOf(doc, "ResourceLink"), "Halvane.dll");
  const ZyXmlElement* first = XmlChild(doc.Root(), "List");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(XmlChild(first, "Title")->text, "\xC4\xE3\xBA\xC3 a < b & c");
  // XmlNextSame moves from the first List to the second; the null after it shows that only two
  // exist.
  const ZyXmlElement* second = XmlNextSame(first);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(XmlChild(second, "Title")->text, "[[b]]two[[/b]]");
  EXPECT_EQ(XmlNextSame(second), nullptr);
  EXPECT_EQ(XmlChild(doc.Root(), "Missing"), nullptr);
}

// Numeric references turn into GBK bytes. A reference with no GBK form, an unknown name, a
// malformed reference, a surrogate or an overflowing number is kept as written. CR LF and a lone
// CR both become LF. CDATA is kept raw, and comments and processing instructions are dropped. An
// element's text joins only its own pieces, without its children's text. A '<' that does not start
// a tag stays as text.
TEST(XmlReader, DecodesTextsTheStandardWay) {
  struct Case {
    const char* body;
    std::string text;
  } cases[] = {
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#20013;", "\xD6\xD0"},                 // a numeric reference becomes GBK bytes
      {"&#128512;", "&#128512;"},               // no GBK form: kept as the page can show it
      {"&nbsp;&copy; & x &; &#; &#xZZ; &#0;", "&nbsp;&copy; & x &; &#; &#xZZ; &#0;"},
      {"&#xD800;&#99999999999;", "&#xD800;&#99999999999;"},
      {"a\r\nb\rc\n", "a\nb\nc\n"},
      {"<![CDATA[&lt;<b>]]>", "&lt;<b>"},
      {"x<!-- c -->y<?pi z?>z", "xyz"},
      {"one<b>inner</b>two<c/>three", "onetwothree"},  // own pieces joined, children apart
      {"\x81\x40\xFE\xFE\xFF", "\x81\x40\xFE\xFE\xFF"},
      {"a <3 and 5<6", "a <3 and 5<6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    XmlDocument doc;
    // Each body is wrapped as the text of t under a root r, so TextOf(doc, "t") reads the decoded
    // result.
    ASSERT_TRUE(doc.Parse(std::string("<r><t>") + c.body + "</t></r>")) << doc.Error();
    EXPECT_EQ(TextOf(doc, "t"), c.text);
  }
}

// The root may be preceded by a byte-order mark, a DOCTYPE with an internal subset, or stray text.
// Nothing after the root's end tag is read, not even an unclosed tag. Attributes may be unquoted
// or have spaces around '='.
TEST(XmlReader, AcceptsWhatSurroundsTheRoot) {
  const char* good[] = {
      "\xEF\xBB\xBF<r/>",
      "<!DOCTYPE r [<!ELEMENT r ANY>]>\n<r></r>",
      "stray text <r>x</r> trailing <b> never read",
      "<r a='1' b=\"x>y\" c=plain d = '2'><\xC3\xFB\xD7\xD6>t</\xC3\xFB\xD7\xD6></r >",
      "<r><e/><e /><e a='1'/></r>",
  };
  for (const char* text : good) {
    SCOPED_TRACE(text);
    XmlDocument doc;
    EXPECT_TRUE(doc.Parse(text)) << doc.Error();
    EXPECT_NE(doc.Root(), nullptr);
  }
}

// Each case is empty or whitespace input, input with no element, an unclosed or mismatched
// element, or a tag, attribute, comment, CDATA section, PI or DOCTYPE cut off before its end.
TEST(XmlReader, RefusesDocumentsThatAreNotWellFormed) {
  const char* bad[] = {
      "",
      "   \n",
      "only text",
      "<?xml version=\"1.0\"?>",
      "<r>",
      "<r><a></r>",
      "<r></a>",
      "</r>",
      "<r",
      "<r a='1>text</r>",
      "<r =1></r>",
      "<r><!-- open",
      "<r><![CDATA[open</r>",
      "<?xml open",
      "<!DOCTYPE r [ <r/>",
      "<r></r",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    XmlDocument doc;
    EXPECT_FALSE(doc.Parse(text));
    EXPECT_EQ(doc.Root(), nullptr);
    EXPECT_FALSE(doc.Error().empty());
  }
}

// With 100000 nested levels, a reader that recursed once per level could exhaust the stack; this
// document must parse.
TEST(XmlReader, DeepAndWideDocumentsNeedNoRecursion) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  for (int i = 0; i < 100000; ++i) deep += "</a>";
  XmlDocument doc;
  EXPECT_TRUE(doc.Parse(deep)) << doc.Error();

  std::string wide = "<r>";
  // The interleaved o elements make XmlNextSame skip siblings with other names; the walk must
  // still find exactly 1000 i elements, with texts 0 to 999.
  for (int i = 0; i < 1000; ++i) wide += "<i>" + std::to_string(i) + "</i><o/>";
  wide += "</r>";
  ASSERT_TRUE(doc.Parse(wide));
  int count = 0;
  for (const ZyXmlElement* e = XmlChild(doc.Root(), "i"); e; e = XmlNextSame(e)) {
    EXPECT_EQ(e->text, std::to_string(count));
    ++count;
  }
  EXPECT_EQ(count, 1000);
}

// After a failed parse, Root() must not still point at the earlier tree, and a later parse
// replaces it completely.
TEST(XmlReader, ReusedReaderForgetsTheOldDocument) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Parse("<r><t>one</t></r>"));
  EXPECT_FALSE(doc.Parse("<r><t>two</r>"));
  EXPECT_EQ(doc.Root(), nullptr);
  ASSERT_TRUE(doc.Parse("<q><t>three</t></q>"));
  EXPECT_EQ(TextOf(doc, "t"), "three");
}

/*
 * Checks the XML layer: building an owned tree from a buffer, walking children and attributes by
 * order and by name, and detaching elements. It checks that damaged or overly deep documents are
 * refused with a reason, and how text is encoded under each XmlTextEncoding. It also checks
 * writing a built tree to text and reading it back. Every accessor is also called with null.
 */
#include "shellcommon/XmlLayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(XmlLayer, ReadsTreeInOrderWithAttributes) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings>\n  <BasicSet Language=\"english\" a=\"1\"/>\n"
      "  <User>  name &amp; more </User>\n  <Last/>\n</Settings>\n";
  // XmlDocument owns the tree, and XmlGetRoot and the element pointers borrow from it.
  XmlDocument doc = XmlLoadBuffer(xml.data(), xml.size());
  XmlElement* root = XmlGetRoot(doc);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, "Settings");
  XmlElement* first = XmlNextChild(root, nullptr);
  XmlElement* second = XmlNextChild(root, first);
  XmlElement* third = XmlNextChild(root, second);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(XmlNextChild(root, third), nullptr);
  // Leading and trailing blanks are trimmed, and &amp; becomes &.
  EXPECT_EQ(second->contents, "name & more");  // blank runs dropped, entities decoded
  EXPECT_EQ(XmlAttributeCount(first), 2);
  EXPECT_EQ(XmlAttributeAt(first, 1)->name, "a");
  EXPECT_EQ(XmlAttributeAt(first, 2), nullptr);  // index equal to the count
  EXPECT_EQ(XmlAttributeByName(first, "Language")->value, "english");
  // Attribute lookup compares names with case.
  EXPECT_EQ(XmlAttributeByName(first, "language"), nullptr);
  // Freeing a child also unlinks it, so walking on from first now reaches third.
  XmlFreeElement(second);
  EXPECT_EQ(XmlNextChild(root, first), third);
}

TEST(XmlLayer, NullArgumentsAreHarmless) {
  EXPECT_EQ(XmlGetRoot(static_cast<XmlTree*>(nullptr)), nullptr);
  EXPECT_EQ(XmlNextChild(nullptr, nullptr), nullptr);
  EXPECT_EQ(XmlAttributeCount(nullptr), 0);
  EXPECT_EQ(XmlAttributeAt(nullptr, 0), nullptr);
  EXPECT_EQ(XmlAttributeByName(nullptr, "a"), nullptr);
  EXPECT_EQ(XmlAddElement(nullptr, "a"), nullptr);
  EXPECT_EQ(XmlAddAttribute(nullptr, "a", "b"), nullptr);
  EXPECT_EQ(XmlSaveFile(static_cast<XmlTree*>(nullptr), "/tmp/x"), 0);
  EXPECT_EQ(XmlLoadFile(nullptr), nullptr);
  XmlFreeElement(nullptr);
}

TEST(XmlLayer, DamagedDocumentsAreRefusedWithReason) {
  // The inputs are: empty, unclosed, mismatched tags, a repeated attribute, bare text and two
  // roots. Each gives nullptr and leaves a non-empty reason in XmlLastError.
  for (const char* b : {"", "<a>", "<a></b>", "<a x='1' x='2'/>", "text only", "<a/><b/>"}) {
    EXPECT_EQ(XmlLoadBuffer(b, std::strlen(b)), nullptr) << b;
    EXPECT_FALSE(XmlLastError().empty()) << b;
  }
  std::string deep;
  // 300 nested elements exceed the nesting the parser accepts.
  for (int i = 0; i < 300; ++i) deep += "<e>";
  for (int i = 0; i < 300; ++i) deep += "</e>";
  EXPECT_EQ(XmlLoadBuffer(deep.data(), deep.size()), nullptr);
  EXPECT_EQ(XmlLoadFile("/nonexistent/update.xml"), nullptr);
}

TEST(XmlLayer, GbkBytesUnderUtf8DeclarationSurvive) {
  // Raw bytes under a UTF-8 declaration are kept as they are. The character reference is encoded
  // in the target encoding: two GBK bytes by default, or three UTF-8 bytes with
  // XmlTextEncoding::Utf8.
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r n=\"\xD6\xD0\xCE\xC4\">\xD1\xA7&#x4E2D;</r>";
  XmlDocument doc = XmlLoadBuffer(xml.data(), xml.size());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(XmlGetRoot(doc)->attributes[0].value, "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(XmlGetRoot(doc)->contents, "\xD1\xA7\xD6\xD0");  // the reference in GBK
  XmlDocument utf8 = XmlLoadBuffer(xml.data(), xml.size(), XmlTextEncoding::Utf8);
  EXPECT_EQ(XmlGetRoot(utf8)->contents, "\xD1\xA7\xE4\xB8\xAD");
}

TEST(XmlLayer, WritesEscapedAndReadsBack) {
  XmlDocument doc = XmlNewTree();
  XmlElement* root = XmlAddRoot(doc, "UpdateList");
  XmlElement* item = XmlAddElement(root, "Item");
  XmlAddAttribute(item, "filename", "a\"b<&>");
  // Adding an attribute whose name is already present replaces its value, so the output holds a
  // single filename.
  XmlAddAttribute(item, "filename", "a\"b<&>c");  // same name: new value
  XmlElement* text = XmlAddElement(root, "Note");
  XmlSetContents(text, "x < y");
  // The written form puts a declaration with standalone="no" and a blank line first, indents each
  // level by two spaces, self-closes empty elements and escapes quotes, <, & and >.
  const std::string out = XmlWriteToString(doc.get());
  EXPECT_EQ(out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n\n<UpdateList>\n"
            "  <Item filename=\"a&quot;b&lt;&amp;&gt;c\"/>\n  <Note>x &lt; y</Note>\n</UpdateList>\n");
  XmlDocument back = XmlLoadBuffer(out.data(), out.size());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(XmlGetRoot(back)->children[0]->attributes[0].value, "a\"b<&>c");
  EXPECT_EQ(XmlGetRoot(back)->children[1]->contents, "x < y");
}

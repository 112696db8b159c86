// List pages: the page XML of each kind of child, escaping that survives the template
// engine, picture names from course data, and texts kept whole.
#include <gtest/gtest.h>

#include "Formwyn.h"
#include "TreeTestSupport.h"
#include "coursetree/CourseTree.h"
#include "coursetree/ListPage.h"

using namespace treetest;

namespace {

// Builds a tree record with no course item or sort unless given; the golden document passes null
// for the kinds that carry neither, such as the movie record.
CourseTreeItem Record(int type, uint32_t handle, _Course_Item* item = nullptr, _tagCourseSortItem* sort = nullptr) {
  CourseTreeItem record;
  record.type = type;
  record.handle = handle;
  record.courseItem = item;
  record.sort = sort;
  return record;
}

// Every page built here has course id 5048, so each List block opens with CourseID 5048. Sorts
// take their title and description from text ids 20 and 21 through the text callback, and any
// other id yields an empty text.
ListPageInput Input(std::vector<const CourseTreeItem*> children, int language = 0) {
  ListPageInput input;
  input.courseId = 5048;
  input.children = std::move(children);
  input.contentLanguage = language;
  input.programFolderGbk = "/prog/";
  input.text = [](int id) -> std::wstring {
    switch (id) {
      case 20: return L"Short texts";
      case 21: return L"Read & listen";
      default: return L"";
    }
  };
  return input;
}

TEST(ListPageXml, GoldenDocumentOfEveryChildKind) {
  _Course_Item lesson = Item("A<b>&c", 0, 1);
  lesson.secondName = "S";
  lesson.description = "d";
  lesson.englishDescription = "e";
  // The golden document expects ContentID 3 from this value, not the whole number, while the plain
  // 7 below comes out unchanged.
  lesson.reserved = 0x00050003;
  lesson.cutImage = "pics/one.png";
  // An empty name is expected to come out as the title NoDefine. Having only an English
  // description, this item shows no description in language 0 and "only English" in language 1.
  _Course_Item sound = Item("", 0, 2, 4);
  sound.secondName.clear();
  sound.englishDescription = "only English";
  _Course_Item halfDescribed = Item("\xB4\xBA\xCC\xEC", 0, 3);  // 春天
  halfDescribed.description = "d";
  // With a description but no English one, this lesson is expected to get NoDesc in both
  // languages.
  halfDescribed.reserved = 7;
  halfDescribed.secondName.clear();
  _tagCourseSortItem plainSort = Sort(1, 50480, 1, 0, 1, 20);
  _tagCourseSortItem describedSort = Sort(2, 50480, 2, 0, 2, 20, 21);
  // A name that climbs out of the program folder gives no picture: this sort's block still reads
  // HavePic NoPic.
  describedSort.name = "../up.png";

  // The List blocks follow this order. Each Value is the handle in lowercase hex, so 0x1a gives
  // "1a".
  const CourseTreeItem records[] = {Record(kTreeLesson, 0x1a, &lesson),  Record(kTreeMovie, 0x1b),
                                    Record(kTreeSound, 0x1c, &sound),    Record(kTreeSort, 0x1d, nullptr, &plainSort),
                                    Record(kTreeSort2, 0x1e, nullptr, &describedSort),
                                    Record(kTreeLesson, 0x1f, &halfDescribed)};
  std::vector<const CourseTreeItem*> children;
  // The pointers refer into records, which must outlive every BuildListPageXml call below.
  for (const CourseTreeItem& record : records) children.push_back(&record);

  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n<ResourceLink>Halvane.dll</ResourceLink>\n"
      "<List>\n<CourseID>5048</CourseID>\n<Value>1a</Value>\n<ContentType>GotoCourse</ContentType>\n"
      "<ContentID>3</ContentID>\n<HavePic></HavePic>\n"
      "<ImageInformation>[[li class=\"BodyImage\"]][[img src=\"/prog/pics/one.png\"/]][[/li]]</ImageInformation>\n"
      "<Description>d</Description>\n<Title>A&amp;lt;b&amp;gt;&amp;amp;c</Title>\n</List>\n"
      "<List>\n<CourseID>5048</CourseID>\n<Value>1b</Value>\n</List>\n"
      "<List>\n<CourseID>5048</CourseID>\n<Value>1c</Value>\n<ContentType>GotoSort</ContentType>\n"
      "<HavePic>NoPic</HavePic>\n<ImageInformation></ImageInformation>\n"
      "<NoDesc>NoDesc</NoDesc>\n<Description></Description>\n<Title>NoDefine</Title>\n</List>\n"
      "<List>\n<CourseID>5048</CourseID>\n<Value>1d</Value>\n<ContentType>GotoSort</ContentType>\n"
      "<HavePic>NoPic</HavePic>\n<ImageInformation></ImageInformation>\n"
      "<NoDesc>NoDesc</NoDesc>\n<Description></Description>\n<Title>Short texts</Title>\n</List>\n"
      "<List>\n<CourseID>5048</CourseID>\n<Value>1e</Value>\n<ContentType>GotoSort</ContentType>\n"
      "<HavePic>NoPic</HavePic>\n<ImageInformation></ImageInformation>\n"
      "<Description>Read &amp;amp; listen</Description>\n<Title>Short texts</Title>\n</List>\n"
      "<List>\n<CourseID>5048</CourseID>\n<Value>1f</Value>\n<ContentType>GotoCourse</ContentType>\n"
      "<ContentID>7</ContentID>\n<HavePic>NoPic</HavePic>\n<ImageInformation></ImageInformation>\n"
      "<NoDesc>NoDesc</NoDesc>\n<Description></Description>\n<Title>\xB4\xBA\xCC\xEC</Title>\n</List>\n"
      "</Root>\n";
  // Language 0 takes names and plain descriptions. Text is escaped twice: "A<b>&c" becomes
  // "A&amp;lt;b&amp;gt;&amp;amp;c", so the XML reader leaves HTML entities for the page. The
  // picture's src gains the "/prog/" folder prefix.
  EXPECT_EQ(BuildListPageXml(Input(children)), expected);

  // Content language 1: second names and English descriptions.
  const std::string english = BuildListPageXml(Input(children, 1));
  // In language 1 the lesson shows its second name "S" and its English description "e".
  EXPECT_NE(english.find("<Description>e</Description>\n<Title>S</Title>"), std::string::npos);
  EXPECT_NE(english.find("<Description>only English</Description>\n<Title>NoDefine</Title>"), std::string::npos);
  // A lesson without a second name shows its name; with one description only, no
  // description in either language.
  EXPECT_NE(english.find("<ContentID>7</ContentID>\n<HavePic>NoPic</HavePic>\n<ImageInformation></ImageInformation>\n"
                         "<NoDesc>NoDesc</NoDesc>\n<Description></Description>\n<Title>\xB4\xBA\xCC\xEC</Title>"),
            std::string::npos);
}

TEST(ListPageXml, TitlesReachTheHtmlAsTextAndLongTextsStayWhole) {
  _Course_Item item = Item("<b>bold</b> & [[br]] \"q\"", 0, 1);
  // Three thousand bytes plus a marker check that neither the XML nor the rendered page cuts a
  // long description.
  item.description = std::string(3000, 'x') + "END";
  item.englishDescription = "e";
  const CourseTreeItem record = Record(kTreeLesson, 0x2a, &item);
  const std::string xml = BuildListPageXml(Input({&record}));
  EXPECT_NE(xml.find(std::string(3000, 'x') + "END"), std::string::npos);

  CZyTemplate engine;
  // Parse returns null on failure, and GetLastError then explains why. The title must come out as
  // entity text, and the template's own [[...]] markup must not turn into a tag.
  const wchar_t* html = engine.Parse("{{ZyTag:List}}<h2>{{ZyTag:Title/}}</h2><p>{{ZyTag:Description/}}</p>{{/ZyTag:List}}",
                                     xml.c_str(), "Halvane.dll", nullptr, nullptr, nullptr);
  ASSERT_NE(html, nullptr) << engine.GetLastError();
  const std::wstring page = html;
  EXPECT_NE(page.find(L"<h2>&lt;b&gt;bold&lt;/b&gt; &amp; &#91;&#91;br&#93;&#93; &quot;q&quot;</h2>"), std::wstring::npos)
      << std::string(page.begin(), page.end()).substr(0, 300);
  EXPECT_EQ(page.find(L"<b>"), std::wstring::npos);
  EXPECT_EQ(page.find(L"<br>"), std::wstring::npos);
  EXPECT_NE(page.find(std::wstring(3000, L'x') + L"END"), std::wstring::npos);
}

TEST(ListPageXml, PictureNamesStayUnderTheProgramFolder) {
  // The web view reaches the pictures of "Temp" only, through the page store's scheme.
  struct Case {
    const char* name;
    bool shown;
    // When null, the expected src is "/prog/" followed by the name.
    const char* source = nullptr;  // the img src; default the program folder's path
  } cases[] = {{"one.png", true},           {"pics/one.png", true},     {"../one.png", false},
               {"pics/../../one.png", false}, {"/etc/passwd", false},    {"pics\\one.png", false},
               {"C:\\one.png", false},       {"./one.png", false},       {"pics//one.png", false},
               {"Temp/cat.png", true, "res://Temp/cat.png"}, {"temp/cat.png", true, "res://Temp/cat.png"},
               {"Temp/sub/cat.png", true},  {"Temp/../cat.png", false}};
  for (const Case& c : cases) {
    _Course_Item item = Item("t", 0, 1);
    item.cutImage = c.name;
    const CourseTreeItem record = Record(kTreeLesson, 1, &item);
    const std::string xml = BuildListPageXml(Input({&record}));
    EXPECT_EQ(xml.find("<HavePic>NoPic</HavePic>") == std::string::npos, c.shown) << c.name;
    EXPECT_EQ(CheckCourseFileName(c.name), c.shown) << c.name;
    if (c.shown) {
      const std::string source = c.source ? c.source : std::string("/prog/") + c.name;
      EXPECT_NE(xml.find("src=\"" + source + "\""), std::string::npos) << c.name;
    }
  }
  // "Temp" serves pictures only: a page or script named there is no picture.
  for (const char* name : {"Temp/EVIL.HTML", "temp/evil.js", "Temp/evil.svg", "Temp/x.png.", "Temp/.png"}) {
    _Course_Item item = Item("t", 0, 1);
    item.cutImage = name;
    const CourseTreeItem record = Record(kTreeLesson, 1, &item);
    const std::string xml = BuildListPageXml(Input({&record}));
    EXPECT_NE(xml.find("<HavePic>NoPic</HavePic>"), std::string::npos) << name;
    EXPECT_EQ(xml.find("res://"), std::string::npos) << name;
  }
}

TEST(ListPageXml, EscapingKeepsDoubleByteCharactersWhole) {
  // The trail byte 0x5B of a GBK character is not a bracket; a lone lead byte is dropped.
  EXPECT_EQ(EscapePageText("\x81\x5B[x]"), "\x81\x5B&amp;#91;x&amp;#93;");
  // A lead byte at the very end has no trail byte, so it is dropped rather than emitted alone.
  EXPECT_EQ(EscapePageText("a\x81"), "a");
  // A lead byte before a byte that cannot end a GBK character is no pair: the page would
  // show it as U+FFFD followed by that byte, so the quote, "<" or "&" is still escaped.
  EXPECT_EQ(EscapePageText("\x81<b\x81 onclick=\x81\"x\x81\"\x81>\xFE&"),
            "&amp;lt;b onclick=&amp;quot;x&amp;quot;&amp;gt;&amp;amp;");
  // The apostrophe becomes &#39;, whose "&" is escaped again like any other.
  EXPECT_EQ(EscapePageText("'&'"), "&amp;#39;&amp;amp;&amp;#39;");
  // Six bytes of three two-byte characters with a limit of 5: keeping the third would split it, so
  // 4 bytes remain.
  EXPECT_EQ(CutGbk("\xCE\xD2\xB5\xC4\xBC\xD2", 5), "\xCE\xD2\xB5\xC4");
  // A string shorter than the limit is returned unchanged.
  EXPECT_EQ(CutGbk("ab\xCE\xD2", 63), "ab\xCE\xD2");
}

TEST(ListPageXml, AnalysisCoursesAndErrorPage) {
  for (int id : {5037, 5039, 5045, 5048}) EXPECT_TRUE(IsAnalysisCourse(id)) << id;
  // Neighbouring course ids, zero and a negative id are not analysis courses.
  for (int id : {5035, 5033, 5050, 0, -1}) EXPECT_FALSE(IsAnalysisCourse(id)) << id;
  // The error page is escaped once, as HTML text in a wide string, unlike the doubly escaped list
  // page text.
  const std::wstring page = BuildErrorPage(L"template <x> & more");
  EXPECT_NE(page.find(L"template &lt;x&gt; &amp; more"), std::wstring::npos);
}

}  // namespace

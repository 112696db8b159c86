// The list pages of the course tree: the page XML of a root or course-sort node (one
// `List` element per child), the learning-analysis document, and the texts that go into
// them. Page XML is GBK. Texts from course data and language files are escaped twice,
// since the template engine decodes the XML and then inserts the text into HTML as it
// stands: once for the HTML, once for the XML.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct CourseTreeItem;

// A GBK text made safe for an element of page XML whose text the template inserts into
// HTML: "&", "<", ">", quotes and square brackets (which the template turns into markup)
// become character references, escaped again for the XML. Double-byte characters are
// copied whole, so a trail byte is never taken for ASCII.
std::string EscapePageText(std::string_view gbk);

// Appends "<name>text</name>" and a line end to page XML; `text` is written as it is (escape it
// first with EscapePageText where it comes from data).
void AppendXmlElement(std::string& out, const char* name, std::string_view text);

// A GBK text cut to at most `maxBytes` bytes at a character boundary.
std::string CutGbk(std::string_view gbk, size_t maxBytes);

// A picture or page name from course data: a plain relative name (parts separated by "/")
// that stays under the program folder. Refused: empty, absolute, "..", ".", backslashes,
// control characters, text that is not GBK. The UTF-8 form is returned in `utf8`.
bool CheckCourseFileName(std::string_view gbk, std::string* utf8 = nullptr);

// What a list page is built from.
struct ListPageInput {
  int courseId = 0;                         // CourseID of every entry
  std::vector<const CourseTreeItem*> children;  // in tree order; a null child has no record
  int contentLanguage = 0;
  std::string programFolderGbk;             // ends with "/"; empty: no pictures
  std::function<std::wstring(int)> text;    // interface text by id
};

// The list page document: declaration, Root, ResourceLink, one List per child, Root end.
std::string BuildListPageXml(const ListPageInput& input);

// The document the analysis template is rendered with.
constexpr const char* kAnalysisPageXml = "<?xml version=\"1.0\"?><root><config></config></root>";

// The four categories whose root shows the learning-analysis page.
bool IsAnalysisCourse(int courseId);

// A short page that replaces the loading page when a page could not be built: its
// heading (interface text kErrorPageHeadingTextId; empty: the English one) and the
// (escaped) text naming what failed.
constexpr int kErrorPageHeadingTextId = 0x10e236;
std::wstring BuildErrorPage(std::wstring_view what, std::wstring_view heading = {});

// The program folder as GBK with a final "/", for picture paths; empty when the folder
// has no GBK form (no picture is then shown).
std::string ProgramFolderGbk(const std::filesystem::path& folder);

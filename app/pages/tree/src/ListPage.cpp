/*
 * Builds the XML a list page is drawn from: one List element per child of a course tree node, each
 * holding the course id, the child's handle and, chosen by the child's type, a lesson, other-item
 * or sort entry with picture, description and title. Text goes in as GBK and passes through
 * EscapePageText, with sort titles cut on character bounds by CutGbk. Picture names must pass
 * CheckCourseFileName and are placed under the program folder that ProgramFolderGbk prepares. It
 * also builds a plain wide-HTML error page and tells the course ids listed in IsAnalysisCourse.
 */
#include "coursetree/ListPage.h"

#include <cinttypes>

#include "coursetree/CourseTree.h"
#include "platform/SafeFormat.h"
#include "platform/SafeName.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/MarkupHtml.h"
#include "shellcore/PageHelpers.h"
#include "shellcore/PageStore.h"

namespace {

// GBK byte ranges: a lead byte opens a two-byte character, and the byte after it must fall in the
// trail range, with 0x7F excluded.
bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsGbkTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Written for any entry without a description: a NoDesc marker, then an empty Description, so
// every entry still has one Description element.
void NoDescription(std::string& out) {
  out += "<NoDesc>NoDesc</NoDesc>\n";
  AppendXmlElement(out, "Description", "");
}

// Where the page finds a picture of the program folder. Pages reach only the pictures of
// "Temp", through the page store's scheme, which serves nothing else from there; any other
// is named by its path as it stands. Empty for a name in "Temp" that is no picture's.
std::string PictureSource(std::string_view gbkName, const std::string& utf8Name, const ListPageInput& input) {
  constexpr std::string_view kTemp = "Temp/";
  // Taken only for a direct child of Temp, matched without case: "temp/a.png" comes here, while
  // "Temp/sub/a.png" and a bare "Temp/" fall to the program folder. The GBK name is cut at the
  // same five bytes, as "Temp/" is ASCII in both encodings.
  if (utf8Name.size() > kTemp.size() && platform::EqualsNoCaseAscii(utf8Name.substr(0, kTemp.size()), kTemp) &&
      utf8Name.find('/', kTemp.size()) == std::string::npos) {
    if (CPageStore::PictureType(platform::Utf8ToWideOrEmpty(utf8Name.substr(kTemp.size()))).empty()) return {};
    return "res://Temp/" + std::string(gbkName.substr(kTemp.size()));
  }
  return input.programFolderGbk + std::string(gbkName);
}

void Picture(std::string& out, std::string_view name, const ListPageInput& input) {
  std::string utf8;
  // An empty name or an unknown program folder gives NoPic without a trace; only a name that fails
  // the checks is traced first.
  if (!name.empty() && !input.programFolderGbk.empty()) {
    std::string path;
    if (CheckCourseFileName(name, &utf8) && !(path = PictureSource(name, utf8, input)).empty()) {
      AppendXmlElement(out, "HavePic", "");
      AppendXmlElement(out, "ImageInformation",
              "[[li class=\"BodyImage\"]][[img src=\"" + EscapePageText(path) + "\"/]][[/li]]");
      return;
    }
    DebugTrace(L"Picture name refused: %s", platform::GbkToWideLossy(name));
  }
  AppendXmlElement(out, "HavePic", "NoPic");
  AppendXmlElement(out, "ImageInformation", "");
}

std::string TextGbk(const ListPageInput& input, int id) {
  // Without a text callback every id reads as empty.
  if (!input.text) return {};
  return platform::WideToGbkOrEmpty(input.text(id));
}

// A lesson: both descriptions or none; the title in the content language, else the other.
void LessonEntry(std::string& out, const _Course_Item& item, const ListPageInput& input) {
  AppendXmlElement(out, "ContentType", GetCommandName(APP_GOTOCOURSE));
  // Only the low 16 bits of reserved are the id: 0x00030012 gives 18.
  AppendXmlElement(out, "ContentID", std::to_string(item.reserved & 0xFFFF));
  Picture(out, item.cutImage, input);
  if (!item.description.empty() && !item.englishDescription.empty()) {
    AppendXmlElement(out, "Description",
            EscapePageText(input.contentLanguage == 0 ? item.description : item.englishDescription));
  } else {
    NoDescription(out);
  }
  const std::string& chosen = input.contentLanguage == 0 ? item.name : item.secondName;
  const std::string& other = input.contentLanguage == 0 ? item.secondName : item.name;
  AppendXmlElement(out, "Title", EscapePageText(chosen.empty() ? other : chosen));
}

// Movies, sounds and other items: each text of the content language when it exists.
void OtherItemEntry(std::string& out, const _Course_Item& item, const ListPageInput& input) {
  AppendXmlElement(out, "ContentType", GetCommandName(APP_GOTOSORT));
  Picture(out, item.cutImage, input);
  const std::string& description = input.contentLanguage == 0 ? item.description : item.englishDescription;
  if (!description.empty()) {
    AppendXmlElement(out, "Description", EscapePageText(description));
  } else {
    NoDescription(out);
  }
  const std::string& title = input.contentLanguage == 0 ? item.name : item.secondName;
  // A missing title is written as the literal NoDefine, where a lesson would fall back to its
  // other name.
  AppendXmlElement(out, "Title", title.empty() ? std::string("NoDefine") : EscapePageText(title));
}

void SortEntry(std::string& out, const _tagCourseSortItem& sort, const ListPageInput& input) {
  AppendXmlElement(out, "ContentType", GetCommandName(APP_GOTOSORT));
  Picture(out, sort.name, input);
  // An id of zero or below means the sort has no description text.
  const int descriptionId = static_cast<int>(sort.wordH);
  if (descriptionId > 0) {
    AppendXmlElement(out, "Description", EscapePageText(TextGbk(input, descriptionId)));
  } else {
    NoDescription(out);
  }
  // Cut to 63 bytes on character bounds before escaping, so escapes never count toward the limit.
  AppendXmlElement(out, "Title", EscapePageText(CutGbk(TextGbk(input, sort.nameStringId), 63)));
}

}  // namespace

std::string EscapePageText(std::string_view gbk) {
  std::string out;
  // Reserves a quarter more for escapes; if more are needed the string simply grows.
  out.reserve(gbk.size() + gbk.size() / 4);
  for (size_t i = 0; i < gbk.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(gbk[i]);
    if (IsGbkLead(c)) {
      // A lead byte without its trail byte is dropped. The byte after it is then a
      // character of its own (the page shows the lead byte as U+FFFD, then that byte as
      // it is), so a quote or "<" there is escaped like any other.
      if (i + 1 < gbk.size() && IsGbkTrail(static_cast<unsigned char>(gbk[i + 1]))) {
        out += gbk[i];
        out += gbk[++i];
      }
      continue;
    }
    // Each special byte becomes an entity whose ampersand is itself escaped, so once the XML is
    // parsed the text still holds "&lt;" and the like rather than markup. Brackets are escaped too
    // because ImageInformation writes its markup inside "[[" and "]]".
    switch (c) {
      case '&': out += "&amp;amp;"; break;
      case '<': out += "&amp;lt;"; break;
      case '>': out += "&amp;gt;"; break;
      case '"': out += "&amp;quot;"; break;
      case '\'': out += "&amp;#39;"; break;
      case '[': out += "&amp;#91;"; break;
      case ']': out += "&amp;#93;"; break;
      default: out += static_cast<char>(c); break;
    }
  }
  return out;
}

void AppendXmlElement(std::string& out, const char* name, std::string_view text) {
  out += '<';
  out += name;
  out += '>';
  out += text;
  out += "</";
  out += name;
  out += ">\n";
}

std::string CutGbk(std::string_view gbk, size_t maxBytes) {
  size_t end = 0;
  while (end < gbk.size()) {
    const size_t width = IsGbkLead(static_cast<unsigned char>(gbk[end])) ? 2 : 1;
    // A lead byte as the final byte, or a character that would pass maxBytes, ends the cut: with
    // maxBytes 63 and forty two-byte characters, end stops at 62.
    if (end + width > gbk.size() || end + width > maxBytes) break;
    end += width;
  }
  return std::string(gbk.substr(0, end));
}

bool CheckCourseFileName(std::string_view gbk, std::string* utf8) {
  std::string name;
  // Fails on empty input or text that does not convert from GBK.
  if (gbk.empty() || !platform::GbkToUtf8(gbk, name)) return false;
  // Course data names files with "/" only: a backslash or a leading "/" is refused, and
  // every part must be a plain name ("." and ".." are not).
  if (name.find('\\') != std::string::npos || name.front() == '/') return false;
  if (!platform::IsContainedRelativePath(name)) return false;
  if (utf8) *utf8 = std::move(name);
  return true;
}

std::string BuildListPageXml(const ListPageInput& input) {
  std::string out;
  // About 512 bytes per entry, plus one for the header.
  out.reserve((input.children.size() + 1) * 512);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<Root>\n";
  AppendXmlElement(out, "ResourceLink", "Halvane.dll");
  for (const CourseTreeItem* child : input.children) {
    out += "<List>\n";
    AppendXmlElement(out, "CourseID", std::to_string(input.courseId));
    // A null child still gets a List with its CourseID; a child of an unlisted type, or one
    // lacking its course item or sort, gets only CourseID and Value.
    if (child) {
      AppendXmlElement(out, "Value", CHandleRegistry::FormatHandle(child->handle));
      switch (child->type) {
        case kTreeLesson:
          if (child->courseItem) LessonEntry(out, *child->courseItem, input);
          break;
        case kTreeMovie:
        case kTreeOther:
        case kTreeSound:
          if (child->courseItem) OtherItemEntry(out, *child->courseItem, input);
          break;
        case kTreeRoot:
        case kTreeSort:
        case kTreeSort2:
        case kTreeCharacterCourse:
          if (child->sort) SortEntry(out, *child->sort, input);
          break;
        default:
          break;
      }
    }
    out += "</List>\n";
  }
  out += "</Root>\n";
  return out;
}

bool IsAnalysisCourse(int courseId) {
  static constexpr int kAnalysisCourses[] = {5037, 5039, 5045, 5048};
  for (int id : kAnalysisCourses)
    if (id == courseId) return true;
  return false;
}

std::wstring BuildErrorPage(std::wstring_view what, std::wstring_view heading) {
  std::wstring page =
      L"<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Page not shown</title>\n"
      L"<style>body{font-family:sans-serif;margin:24px;color:#333}h3{color:#a00}</style>\n</head>\n<body>\n"
      L"<h3>";
  // An empty heading gives the fixed text; a given heading and the message are both escaped.
  page += heading.empty() ? std::wstring(L"This page could not be shown") : EscapeMarkupText(heading);
  page += L"</h3>\n<p>";
  page += EscapeMarkupText(what);
  page += L"</p>\n</body>\n</html>\n";
  return page;
}

std::string ProgramFolderGbk(const std::filesystem::path& folder) {
  std::string utf8 = folder.string();
  if (utf8.empty()) return {};
  // The trailing slash lets PictureSource append a course file name directly.
  if (utf8.back() != '/') utf8 += '/';
  std::string gbk;
  // An empty result, from an empty path or a failed conversion, makes every picture NoPic.
  if (!platform::Utf8ToGbk(utf8, gbk)) return {};
  return gbk;
}

// Single tags: page counters, navigation links, study-record figures, page settings and
// the value tags that print the texts of the data document.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "GbkText.h"
#include "Render.h"
#include "TextHelpers.h"
#include "platform/SafeFormat.h"
#include "platform/TextCodec.h"

namespace {

// Printed by a savepy tag in place of its value; a later pyalign tag replaces it, within the
// current render call's text, with the aligned pinyin line.
constexpr std::string_view kPinyinPlaceholder = "@@PY@@";

// Language string that holds the page-number pattern (two integer conversions).
constexpr int kPageInfoString = 0x1000A9;
// Language string of a "systag" tag without a "value".
constexpr int kDefaultSystemString = 0x200001;
// Language strings of the titles of the previous and the next page link.
constexpr int kPrePageTitleString = 0x10e238;
constexpr int kNextPageTitleString = 0x10e239;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The title of a page link: the language's text (escaped for the quoted attribute), or the
// English title when the callback gives none.
std::string PageLinkTitle(const CZyTemplate& t, bool next) {
  const char* text = t.m_pGetString ? t.m_pGetString(next ? kNextPageTitleString : kPrePageTitleString) : nullptr;
  // A missing callback, a null string and an empty string all fall back to the English title.
  if (!text || !*text) return next ? "Next Page" : "Previous Page";
  std::string title(text);
  // Limits the title to 254 bytes before escaping, without splitting a double-byte character.
  formwyn::TruncateGbk(title, 254);
  std::string escaped;
  formwyn::AppendEscaped(escaped, title);
  return escaped;
}

void EraseChar(std::string& text, char c) { std::erase(text, c); }

// The keyword tags in the order they are recognised: a name is the first of these that it
// contains anywhere.
enum class Keyword {
  LinkNext, LinkPre, CourseAddr, RecordSt, RecordEn, IsEndPage, IsFirstPage, NextPage, PrePage, PageInfo,
  GetRecord, LinkEnd, SystemPath, ResFile, CurrentRecord, TotalRecord, HaveFuncBar, IsTrueAnswer, HavePreLink,
  None
};
constexpr std::string_view kKeywords[] = {
    "LINKNEXT",  "LINKPRE", "COURSEADDR",  "RECORDST", "RECORDEN",      "ISENDPAGE",   "ISFIRSTPAGE",
    "NEXTPAGE",  "PREPAGE", "PAGEINFO",    "GETRECORD", "LINKEND",      "SYSTEM_PATH", "RESFILE",
    "CURRENTRECORD", "TOTALRECORD", "HAVEFUNCBAR", "ISTRUEANSWER", "HAVEPRELINK"};
// LINKPRE, PREPAGE and LINKEND have seven letters, so a shorter name can contain no keyword, and
// the scan can stop seven bytes before the end.
constexpr size_t kShortestKeyword = 7;

}  // namespace

int KeywordOf(std::string_view upper) {
  if (upper.size() < kShortestKeyword) return static_cast<int>(Keyword::None);
  // Keywords by their first letter, so that each place of the name is tried against few.
  static const auto byFirst = [] {
    std::array<uint32_t, 26> table{};
    // Bit k of the entry for a keyword's first letter marks keyword k; for example 'L' holds bits
    // 0 (LINKNEXT), 1 (LINKPRE) and 11 (LINKEND).
    for (size_t k = 0; k < std::size(kKeywords); ++k) table[kKeywords[k][0] - 'A'] |= 1u << k;
    return table;
  }();
  uint32_t found = 0;
  // Positions with fewer than seven bytes left are skipped, since no keyword fits there.
  for (size_t i = 0; i + kShortestKeyword <= upper.size(); ++i) {
    const char c = upper[i];
    if (c < 'A' || c > 'Z') continue;
    for (uint32_t candidates = byFirst[c - 'A']; candidates; candidates &= candidates - 1) {
      const int k = std::countr_zero(candidates);
      // Every keyword found anywhere sets its bit, so the result depends on the order of kKeywords
      // and not on position: "LINKNEXTPAGE" holds LINKNEXT (bit 0) and NEXTPAGE (bit 7), and is
      // LinkNext.
      if (upper.substr(i).starts_with(kKeywords[k])) found |= 1u << k;
    }
  }
  // The lowest set bit is the first keyword in kKeywords order that occurs in the name.
  return found ? std::countr_zero(found) : static_cast<int>(Keyword::None);
}

namespace {

// The value-tag attributes, tested as flags: "name:true;" among the first ten slots, the
// first slot of a name deciding, as IsAttriTagTrue reads them.
enum Attr : uint64_t {
  // Each enumerator is the bit position of that attribute in a value-flags mask; the 27 attributes
  // fit in 64 bits.
  kAutoid, kCrypt, kRandomidx, kFsize, kLheight, kBgcolor, kDesbgcolor, kFontchc, kFontengc, kSkipremb,
  kAutointerv, kAlwayssw, kAutoread, kPautoid, kSystag, kLoadlang, kIspy, kHidden, kAllowempty, kAnswercnt,
  kIsmusic, kNospace, kAutofill, kAutorep, kSavepy, kPyalign, kMulitlang, kAttrCount
};
constexpr std::string_view kAttrNames[kAttrCount] = {
    "autoid",     "crypt",    "randomidx", "fsize",  "lheight",  "bgcolor",  "desbgcolor", "fontchc",   "fontengc",
    "skipremb",   "autointerv", "alwayssw", "autoread", "pautoid", "systag",  "loadlang",   "ispy",      "hidden",
    "allowempty", "answercnt", "ismusic",   "nospace", "autofill", "autorep", "savepy",     "pyalign",   "mulitlang"};

// Flags tested by bit; the planned tags carry them.
class TrueAttributes {
 public:
  explicit TrueAttributes(uint64_t mask) : mask_(mask) {}
  bool operator[](Attr a) const { return mask_ >> a & 1; }

 private:
  uint64_t mask_;
};

}  // namespace

uint64_t ValueFlagsOf(const _tag_TemplateAttriItem* slots, int count) {
  uint64_t mask = 0, seen = 0;
  // Clamping turns a count of -1 (no attribute text) into 0 and keeps larger counts inside the
  // slot array.
  count = std::clamp(count, 0, kTemplateAttriSlots);
  for (int k = 0; k < count; ++k) {
    const std::string_view name = slots[k].name;
    for (uint64_t a = 0; a < kAttrCount; ++a) {
      if (name != kAttrNames[a]) continue;
      // Only the first slot with a given name decides: with "autoid:false;autoid:true;" the bit
      // stays clear, because `seen` is already set when the second slot is reached.
      if (!(seen >> a & 1) && std::strcmp(slots[k].value, "true") == 0) mask |= uint64_t(1) << a;
      seen |= uint64_t(1) << a;
      break;
    }
  }
  return mask;
}

void ZyTemplateRender::RenderSingle(CZyTemplate& t, Frame& f, const Tag& tag) {
  // These tests read the object's current slots, which Walk loaded for this tag, not the planned
  // flags; noctrl is not one of the flag attributes.
  if (f.control) {
    // Keywords mean nothing here: every tag that takes data is a control.
    if (t.IsAttriTagTrue("autofill") || t.IsAttriTagTrue("autoid") || t.IsAttriTagTrue("systag") ||
        t.IsAttriTagTrue("noctrl"))
      return;
    // In control mode each data tag's name, followed by a comma, is all that this call prints for
    // it.
    f.out.append(tag.name).append(",");
    AddControl(t, f, tag.name, tag.attributes, 0);
    return;
  }
  // A name that contains no keyword is printed as a value tag.
  if (!RenderKeyword(t, f, tag)) RenderValue(t, f, tag);
}

bool ZyTemplateRender::RenderKeyword(CZyTemplate& t, Frame& f, const Tag& tag) {
  std::string& out = f.out;
  // Every printed number counts as content, so it keeps a list element from being dropped.
  auto number = [&](long long value) {
    out.append(std::to_string(value));
    f.emptyMark = 0;
  };
  // Prints the piece of the value attribute chosen by `which`, as GetTagValue splits it.
  auto choice = [&](int which) {
    out.append(t.GetTagValue(which));
    f.emptyMark = 0;
  };

  const Keyword keyword = static_cast<Keyword>(tag.keyword);
  switch (keyword) {
    case Keyword::LinkNext:
    case Keyword::LinkPre: {
      const bool next = keyword == Keyword::LinkNext;
      const char* tagName = t.GetAttriTagValue("tagname");
      const std::string_view id = next ? "nextpage" : "previouspage";
      const int userPage = next ? t.m_nUserNextPage : t.m_nUserPrePage;
      std::string link;
      if (t.IsAttriTagTrue("autofill")) {
        // An autofill link leads to the adjacent page only when that page exists: on page 3 of 3
        // there is no next link, and on page 1 there is no previous link.
        if (next ? t.m_nPage < t.m_nTotalPage : t.m_nPage > 1)
          link = platform::FormatNarrow("<a href='%s%s%s%s=%x&%s=%d' title='%s' id='%s'>", "app://", "gotocontent",
                                        "?", "data", t.m_nCourse, "id", next ? t.m_nPage + 1 : t.m_nPage - 1,
                                        PageLinkTitle(t, next), id);
      } else if (tagName && userPage >= 1) {
        // Without autofill, the link goes to the tagname attribute's target with the user's page
        // number, and only when that number is at least 1.
        link = platform::FormatNarrow("<a href='%s%s%s%s=%x' title='%s' id='%s'>", "app://", tagName, "?", "data",
                                      static_cast<unsigned>(userPage), PageLinkTitle(t, next), id);
      }
      if (link.empty()) {
        f.linkEmitted = 0;  // an earlier open link stays open
      } else {
        // linkEmitted is what a later HAVEPRELINK reports; linkOpen tells LINKEND whether there is
        // an `<a>` to close.
        f.linkEmitted = f.linkOpen = 1;
        out.append(link);
      }
      // The tag counts as content even when it prints no link.
      f.emptyMark = 0;
      return true;
    }
    case Keyword::CourseAddr:
      out.append(platform::FormatNarrow("%x", t.m_nCourse));
      // Marks a link as emitted but leaves the empty mark alone, so a course address alone does
      // not keep a list element.
      f.linkEmitted = 1;
      return true;
    case Keyword::RecordSt:
      number(t.m_nRecordStart);
      return true;
    case Keyword::RecordEn:
      number(t.m_nRecordEnd);
      return true;
    case Keyword::IsEndPage:
      choice(t.m_bEndPage);
      return true;
    case Keyword::IsFirstPage:
      choice(t.m_nPage == 1 ? 1 : 0);
      return true;
    case Keyword::NextPage:
      number(static_cast<long long>(t.m_nPage) + 1);
      return true;
    case Keyword::PrePage:
      // On page 1 this prints 0.
      number(static_cast<long long>(t.m_nPage) - 1);
      return true;
    case Keyword::PageInfo: {
      // The pattern comes from a language file: it is a format of data, never trusted.
      const char* pattern = t.m_pGetString ? t.m_pGetString(kPageInfoString) : nullptr;
      if (pattern) {
        // The pattern receives the current page and the total page count, in that order.
        std::string text = platform::FormatNarrow(pattern, t.m_nPage, t.m_nTotalPage);
        formwyn::TruncateGbk(text, 254);
        out.append(text);
        f.emptyMark = 0;
      }
      return true;
    }
    case Keyword::GetRecord:
      RenderGetRecord(t, f);
      return true;
    case Keyword::LinkEnd:
      // A LINKEND with no open link prints nothing but still counts as content.
      if (f.linkOpen == 1) out.append("</a>");
      f.linkOpen = 0;
      f.emptyMark = 0;
      return true;
    case Keyword::SystemPath: {
      std::string path(t.m_szSysPath, platform::FieldLength(t.m_szSysPath, sizeof t.m_szSysPath));
      // Turns backslashes into forward slashes, stepping over each double-byte character as a
      // whole.
      for (size_t i = 0; i < path.size(); ++i) {
        if (formwyn::IsGbkLead(static_cast<unsigned char>(path[i]))) ++i;  // a trail byte is no separator
        else if (path[i] == '\\') path[i] = '/';
      }
      out.append(path);
      f.emptyMark = 0;
      return true;
    }
    case Keyword::ResFile:
      out.append(t.m_szDefaultResFile, platform::FieldLength(t.m_szDefaultResFile, sizeof t.m_szDefaultResFile));
      f.emptyMark = 0;
      return true;
    case Keyword::CurrentRecord:
      number(t.m_nPage);
      return true;
    case Keyword::TotalRecord:
      number(t.m_nTotalPage);
      return true;
    case Keyword::HaveFuncBar:
      choice(t.m_bFuncBar > 0 ? 1 : 0);
      return true;
    case Keyword::IsTrueAnswer:
      RenderTrueAnswer(t, f, tag);
      return true;
    case Keyword::HavePreLink:
      // Reports whether a link was emitted since the last HAVEPRELINK and then resets the flag, so
      // each one sees only the links before it.
      choice(f.linkEmitted);
      f.linkEmitted = 0;
      return true;
    case Keyword::None:
      break;
  }
  return false;
}

void ZyTemplateRender::RenderGetRecord(CZyTemplate& t, Frame& f) {
  const _Course_Study_Record* record = t.m_pCourseRecord;
  // With no study record, piece 0 of the value attribute is printed.
  if (!record) {
    f.out.append(t.GetTagValue(0));
    f.emptyMark = 0;
    return;
  }
  if (t.IsAttriTagTrue("learnstatus")) {
    // The record's status picks the piece of the value attribute, e.g. status 2 with
    // "new|learning|done" prints "done".
    f.out.append(t.GetTagValue(record->status));
    f.emptyMark = 0;
    // On role-play pages the tags behind the status belong to the next record.
    if (t.m_bRolePlay && t.m_bRecordRefresh) {
      t.m_bRecordRefresh = 0;
      if (t.m_pGetRecord) t.m_pCourseRecord = t.m_pGetRecord(t.m_nRecordIndex);
      ++t.m_nRecordIndex;
    }
    return;
  }
  if (t.IsAttriTagTrue("lasttime")) {
    const char* text = formwyn::StudyTimeText(record->lastTime);
    f.out.append(text ? text : "1900-00-00");
  } else if (t.IsAttriTagTrue("learntotal")) {
    f.out.append(std::to_string(record->learnCount));
  } else if (t.IsAttriTagTrue("remembercnt")) {
    f.out.append(std::to_string(record->rememberedCount));
  } else if (t.IsAttriTagTrue("forgetcnt")) {
    // Computed in long long so that the subtraction cannot overflow int.
    f.out.append(std::to_string(static_cast<long long>(t.m_nTotalPage) - record->rememberedCount));
  } else {
    // With none of these attributes nothing is printed and the empty mark stays as it was.
    return;
  }
  f.emptyMark = 0;
}

void ZyTemplateRender::RenderValue(CZyTemplate& t, Frame& f, const Tag& tag) {
  const TrueAttributes is(tag.valueFlags);
  std::string name(tag.name);
  // A mulitlang tag reads a name with a language suffix: "word" becomes "wordc" for language 0 and
  // "worde" for language 1; other languages leave it unchanged.
  if (is[kMulitlang]) {
    if (t.m_nLanguage == 0) name += 'c';
    else if (t.m_nLanguage == 1) name += 'e';
  }
  auto alphabet = [&] {
    const char* ctype = t.GetAttriTagValue("ctype");
    return ctype && std::strcmp(ctype, "alphabet") == 0;
  };
  auto letter = [](int code) {
    const char c = static_cast<char>(code);
    // A zero code gives an empty string rather than a NUL character.
    return c ? std::string(1, c) : std::string();
  };

  std::string value;
  std::string soundName;  // an element's own text, for the sound callback
  if (is[kAutoid]) {
    // Index 0 prints "A" (or "0"), index 2 prints "C" (or "2").
    value = alphabet() ? letter('A' + f.index) : std::to_string(f.index);
  } else if (is[kCrypt]) {
    value = formwyn::Md5Hex(ElementValue(t, f, name, true));
  } else if (is[kRandomidx]) {
    value = std::to_string(t.m_nRandomIndex);
    // Each randomidx tag prints the current number, stores it in the role-play item and moves the
    // counter on, so successive tags get successive numbers.
    t.m_CurRolePlay.index = t.m_nRandomIndex;
    ++t.m_nRandomIndex;
  } else if (is[kFsize]) {
    value = std::to_string(t.m_nFontSize);
  } else if (is[kLheight]) {
    value = std::to_string(t.m_nLineHeight);
  } else if (is[kBgcolor]) {
    value = std::to_string(t.m_nBgColor);
  } else if (is[kDesbgcolor]) {
    value = std::to_string(t.m_nDesBgColor);
  } else if (is[kFontchc]) {
    value = std::to_string(t.m_nFontColorCh);
  } else if (is[kFontengc]) {
    value = std::to_string(t.m_nFontColorEng);
  } else if (is[kSkipremb]) {
    value = std::to_string(t.m_nSkipRemember);
  } else if (is[kAutointerv]) {
    value = std::to_string(t.m_nAutoSwitchInterval);
  } else if (is[kAlwayssw]) {
    value = std::to_string(t.m_nAlwaysShowTranslate);
  } else if (is[kAutoread]) {
    value = std::to_string(t.m_nAutoRead);
  } else if (is[kPautoid]) {
    // Counts from one: index 1 prints "A" (64 + 1) or "0".
    value = alphabet() ? letter(64 + f.index) : std::to_string(static_cast<long long>(f.index) - 1);
  } else if (is[kSystag]) {
    if (is[kLoadlang] && t.m_pGetString) {
      const char* id = t.GetAttriTagValue("value");
      // The value attribute gives the language string's number; without one, the default system
      // string is used.
      if (const char* text = t.m_pGetString(id ? formwyn::ReadNumberText(id) : kDefaultSystemString)) value = text;
    }
  } else {
    value = ElementValue(t, f, name, false);
    // For the sound callback, keeps the element's text as written, because `value` may have been
    // turned into page HTML.
    if (is[kIsmusic] && t.m_bPlainDataText) soundName = ElementValue(t, f, name, true);
  }

  // The answer's input name is stored before the hidden and empty checks, so it is recorded even
  // when nothing is printed.
  if (f.answer && Contains(tag.upper, "INPUTNAME")) f.answer->inputName = value;
  if (is[kIspy]) formwyn::ReplaceAll(value, "\xA8\xC0", "g");
  if (is[kHidden]) {
    // A hidden tag prints nothing but still counts as content.
    f.emptyMark = 0;
    return;
  }
  if (value.empty()) {
    // An empty value marks the call empty unless allowempty is set; a default attribute or
    // answercnt then clears the mark again.
    if (!is[kAllowempty]) f.emptyMark = 1;
    if (const char* fallback = t.DefaultString()) {
      f.out.append(fallback);
      f.emptyMark = 0;
    }
    if (is[kAnswercnt]) {
      f.answerCount = -1;
      f.emptyMark = 0;
    }
    return;
  }

  // In role-play info mode the value is captured, and none of the text transformations below are
  // applied to it.
  if (t.m_bRolePlayInfo) {
    CaptureRolePlay(t, f, value);
  } else {
    // The sound callback receives the text before nospace, autofill or the other rewrites change
    // it.
    if (is[kIsmusic] && t.m_pOnMusic) t.m_pOnMusic(soundName.empty() ? value.c_str() : soundName.c_str());
    if (is[kNospace]) EraseChar(value, ' ');
    // autofill prints piece 1 of the value attribute when the text contains "true", otherwise
    // piece 0.
    if (is[kAutofill]) value = t.GetTagValue(Contains(value, "true") ? 1 : 0);
    if (is[kAutorep]) {
      // Texts that go inside script strings and attributes get full-width quotes.
      // Their references too: an attribute's value turns them back into quotes.
      formwyn::ReplaceAll(value, "'", "\xA1\xAF");
      formwyn::ReplaceAll(value, "\"", "\xA1\xB1");
      formwyn::ReplaceAll(value, "&#39;", "\xA1\xAF");
      formwyn::ReplaceAll(value, "&quot;", "\xA1\xB1");
    }
    if (const char* filter = t.GetAttriTagValue("filtertag")) {
      std::string_view pieces(filter);
      // The filter applies only when it contains a '|'; each piece is replaced with a space, and
      // an empty piece ends the list: with "<b>|</b>" both tags go, while with "a||b" only "a"
      // does.
      if (Contains(pieces, "|")) {
        for (size_t pos = 0;;) {
          const size_t bar = pieces.find('|', pos);
          std::string_view piece = bar == std::string_view::npos ? pieces.substr(pos) : pieces.substr(pos, bar - pos);
          if (piece.empty()) break;
          formwyn::ReplaceAll(value, piece, " ");
          if (bar == std::string_view::npos) break;
          pos = bar + 1;
        }
      }
    }
    if (is[kSavepy]) {
      // The pinyin is stored with commas as spaces and without brackets, and only the placeholder
      // is printed until a pyalign tag uses it.
      std::replace(value.begin(), value.end(), ',', ' ');
      EraseChar(value, '[');
      EraseChar(value, ']');
      t.m_strSavedPinyin = value;
      value = kPinyinPlaceholder;
    }
    if (is[kPyalign] && !t.m_strSavedPinyin.empty()) {
      std::string pinyinLine, chineseLine;
      // When the alignment fails, both the placeholder and the value are left as they are.
      if (formwyn::AlignPinyin(t.m_strSavedPinyin, value, pinyinLine, chineseLine)) {
        value = std::move(chineseLine);
        // Only this render call's text, from outStart on, is searched for the placeholder.
        formwyn::ReplaceAll(f.out, kPinyinPlaceholder, pinyinLine, f.outStart);
      }
    }
  }
  // answercnt prints nothing: it sets the frame's answer count from the value's digits, e.g. "3"
  // gives 3.
  if (is[kAnswercnt]) {
    f.answerCount = formwyn::ReadDecimal(value);
    value.clear();
  }
  f.out.append(value);
  f.emptyMark = 0;
}

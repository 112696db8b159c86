// Single tags: page counters, navigation links, study-record figures, page settings and
// the value tags that print the texts of the data document.
#include <algorithm>
#include <cstring>
#include <string>

#include "GbkText.h"
#include "Render.h"
#include "TextHelpers.h"
#include "platform/SafeFormat.h"
#include "platform/TextCodec.h"

namespace {

constexpr std::string_view kPinyinPlaceholder = "@@PY@@";

// Language string that holds the page-number pattern (two integer conversions).
constexpr int kPageInfoString = 0x1000A9;
// Language string of a "systag" tag without a "value".
constexpr int kDefaultSystemString = 0x200001;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

void EraseChar(std::string& text, char c) { std::erase(text, c); }

}  // namespace

void ZyTemplateRender::RenderSingle(CZyTemplate& t, Frame& f, const Tag& tag) {
  if (f.control) {
    // Keywords mean nothing here: every tag that takes data is a control.
    if (t.IsAttriTagTrue("autofill") || t.IsAttriTagTrue("autoid") || t.IsAttriTagTrue("systag") ||
        t.IsAttriTagTrue("noctrl"))
      return;
    f.out.append(tag.name).append(",");
    t.AddTagCtrl(f.panel, tag.name, tag.attributes, f.depth, 0);
    return;
  }
  if (!RenderKeyword(t, f, tag)) RenderValue(t, f, tag);
}

bool ZyTemplateRender::RenderKeyword(CZyTemplate& t, Frame& f, const Tag& tag) {
  const std::string_view u = tag.upper;
  std::string& out = f.out;
  auto number = [&](long long value) {
    out.append(std::to_string(value));
    f.emptyMark = 0;
  };
  auto choice = [&](int which) {
    out.append(t.GetTagValue(which));
    f.emptyMark = 0;
  };

  const bool next = Contains(u, "LINKNEXT");
  if (next || Contains(u, "LINKPRE")) {
    const bool autofill = t.IsAttriTagTrue("autofill");
    const char* tagName = t.GetAttriTagValue("tagname");
    const std::string_view title = next ? "Next Page" : "Previous Page";
    const std::string_view id = next ? "nextpage" : "previouspage";
    const int userPage = next ? t.m_nUserNextPage : t.m_nUserPrePage;
    std::string link;
    if (autofill) {
      if (next ? t.m_nPage < t.m_nTotalPage : t.m_nPage > 1)
        link = platform::FormatNarrow("<a href='%s%s%s%s=%x&%s=%d' title='%s' id='%s'>", "app://", "gotocontent",
                                      "?", "data", t.m_nCourse, "id", next ? t.m_nPage + 1 : t.m_nPage - 1, title,
                                      id);
    } else if (tagName && userPage >= 1) {
      link = platform::FormatNarrow("<a href='%s%s%s%s=%x' title='%s' id='%s'>", "app://", tagName, "?", "data",
                                    static_cast<unsigned>(userPage), title, id);
    }
    if (link.empty()) {
      f.linkEmitted = 0;  // an earlier open link stays open
    } else {
      f.linkEmitted = f.linkOpen = 1;
      out.append(link);
    }
    f.emptyMark = 0;
    return true;
  }
  if (Contains(u, "COURSEADDR")) {
    out.append(platform::FormatNarrow("%x", t.m_nCourse));
    f.linkEmitted = 1;
    return true;
  }
  if (Contains(u, "RECORDST")) return number(t.m_nRecordStart), true;
  if (Contains(u, "RECORDEN")) return number(t.m_nRecordEnd), true;
  if (Contains(u, "ISENDPAGE")) return choice(t.m_bEndPage), true;
  if (Contains(u, "ISFIRSTPAGE")) return choice(t.m_nPage == 1 ? 1 : 0), true;
  if (Contains(u, "NEXTPAGE")) return number(static_cast<long long>(t.m_nPage) + 1), true;
  if (Contains(u, "PREPAGE")) return number(static_cast<long long>(t.m_nPage) - 1), true;
  if (Contains(u, "PAGEINFO")) {
    // The pattern comes from a language file: it is a format of data, never trusted.
    const char* pattern = t.m_pGetString ? t.m_pGetString(kPageInfoString) : nullptr;
    if (pattern) {
      std::string text = platform::FormatNarrow(pattern, t.m_nPage, t.m_nTotalPage);
      formwyn::TruncateGbk(text, 254);
      out.append(text);
      f.emptyMark = 0;
    }
    return true;
  }
  if (Contains(u, "GETRECORD")) {
    RenderGetRecord(t, f);
    return true;
  }
  if (Contains(u, "LINKEND")) {
    if (f.linkOpen == 1) out.append("</a>");
    f.linkOpen = 0;
    f.emptyMark = 0;
    return true;
  }
  if (Contains(u, "SYSTEM_PATH")) {
    std::string path(t.m_szSysPath, platform::FieldLength(t.m_szSysPath, sizeof t.m_szSysPath));
    for (size_t i = 0; i < path.size(); ++i) {
      if (formwyn::IsGbkLead(static_cast<unsigned char>(path[i]))) ++i;  // a trail byte is no separator
      else if (path[i] == '\\') path[i] = '/';
    }
    out.append(path);
    f.emptyMark = 0;
    return true;
  }
  if (Contains(u, "RESFILE")) {
    out.append(t.m_szDefaultResFile, platform::FieldLength(t.m_szDefaultResFile, sizeof t.m_szDefaultResFile));
    f.emptyMark = 0;
    return true;
  }
  if (Contains(u, "CURRENTRECORD")) return number(t.m_nPage), true;
  if (Contains(u, "TOTALRECORD")) return number(t.m_nTotalPage), true;
  if (Contains(u, "HAVEFUNCBAR")) return choice(t.m_bFuncBar > 0 ? 1 : 0), true;
  if (Contains(u, "ISTRUEANSWER")) {
    RenderTrueAnswer(t, f, tag);
    return true;
  }
  if (Contains(u, "HAVEPRELINK")) {
    choice(f.linkEmitted);
    f.linkEmitted = 0;
    return true;
  }
  return false;
}

void ZyTemplateRender::RenderGetRecord(CZyTemplate& t, Frame& f) {
  const _Course_Study_Record* record = t.m_pCourseRecord;
  if (!record) {
    f.out.append(t.GetTagValue(0));
    f.emptyMark = 0;
    return;
  }
  if (t.IsAttriTagTrue("learnstatus")) {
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
    f.out.append(std::to_string(static_cast<long long>(t.m_nTotalPage) - record->rememberedCount));
  } else {
    return;
  }
  f.emptyMark = 0;
}

void ZyTemplateRender::RenderValue(CZyTemplate& t, Frame& f, const Tag& tag) {
  std::string name(tag.name);
  if (t.IsAttriTagTrue("mulitlang")) {
    if (t.m_nLanguage == 0) name += 'c';
    else if (t.m_nLanguage == 1) name += 'e';
  }
  auto alphabet = [&] {
    const char* ctype = t.GetAttriTagValue("ctype");
    return ctype && std::strcmp(ctype, "alphabet") == 0;
  };
  auto letter = [](int code) {
    const char c = static_cast<char>(code);
    return c ? std::string(1, c) : std::string();
  };

  std::string value;
  if (t.IsAttriTagTrue("autoid")) {
    value = alphabet() ? letter('A' + f.index) : std::to_string(f.index);
  } else if (t.IsAttriTagTrue("crypt")) {
    value = formwyn::Md5Hex(t.GetTagValue(name, f.element));
  } else if (t.IsAttriTagTrue("randomidx")) {
    value = std::to_string(t.m_nRandomIndex);
    t.m_CurRolePlay.index = t.m_nRandomIndex;
    ++t.m_nRandomIndex;
  } else if (t.IsAttriTagTrue("fsize")) {
    value = std::to_string(t.m_nFontSize);
  } else if (t.IsAttriTagTrue("lheight")) {
    value = std::to_string(t.m_nLineHeight);
  } else if (t.IsAttriTagTrue("bgcolor")) {
    value = std::to_string(t.m_nBgColor);
  } else if (t.IsAttriTagTrue("desbgcolor")) {
    value = std::to_string(t.m_nDesBgColor);
  } else if (t.IsAttriTagTrue("fontchc")) {
    value = std::to_string(t.m_nFontColorCh);
  } else if (t.IsAttriTagTrue("fontengc")) {
    value = std::to_string(t.m_nFontColorEng);
  } else if (t.IsAttriTagTrue("skipremb")) {
    value = std::to_string(t.m_nSkipRemember);
  } else if (t.IsAttriTagTrue("autointerv")) {
    value = std::to_string(t.m_nAutoSwitchInterval);
  } else if (t.IsAttriTagTrue("alwayssw")) {
    value = std::to_string(t.m_nAlwaysShowTranslate);
  } else if (t.IsAttriTagTrue("autoread")) {
    value = std::to_string(t.m_nAutoRead);
  } else if (t.IsAttriTagTrue("pautoid")) {
    value = alphabet() ? letter(64 + f.index) : std::to_string(static_cast<long long>(f.index) - 1);
  } else if (t.IsAttriTagTrue("systag")) {
    if (t.IsAttriTagTrue("loadlang") && t.m_pGetString) {
      const char* id = t.GetAttriTagValue("value");
      if (const char* text = t.m_pGetString(id ? formwyn::ReadNumberText(id) : kDefaultSystemString)) value = text;
    }
  } else {
    value = t.GetTagValue(name, f.element);
  }

  if (f.answer && Contains(tag.upper, "INPUTNAME")) f.answer->inputName = value;
  if (t.IsAttriTagTrue("ispy")) formwyn::ReplaceAll(value, "\xA8\xC0", "g");
  if (t.IsAttriTagTrue("hidden")) {
    f.emptyMark = 0;
    return;
  }
  if (value.empty()) {
    if (!t.IsAttriTagTrue("allowempty")) f.emptyMark = 1;
    if (const char* fallback = t.DefaultString()) {
      f.out.append(fallback);
      f.emptyMark = 0;
    }
    if (t.IsAttriTagTrue("answercnt")) {
      f.answerCount = -1;
      f.emptyMark = 0;
    }
    return;
  }

  if (t.m_bRolePlayInfo) {
    CaptureRolePlay(t, value);
  } else {
    if (t.IsAttriTagTrue("ismusic") && t.m_pOnMusic) t.m_pOnMusic(value.c_str());
    if (t.IsAttriTagTrue("nospace")) EraseChar(value, ' ');
    if (t.IsAttriTagTrue("autofill")) value = t.GetTagValue(Contains(value, "true") ? 1 : 0);
    if (t.IsAttriTagTrue("autorep")) {
      // Texts that go inside script strings and attributes get full-width quotes.
      formwyn::ReplaceAll(value, "'", "\xA1\xAF");
      formwyn::ReplaceAll(value, "\"", "\xA1\xB1");
    }
    if (const char* filter = t.GetAttriTagValue("filtertag")) {
      std::string_view pieces(filter);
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
    if (t.IsAttriTagTrue("savepy")) {
      std::replace(value.begin(), value.end(), ',', ' ');
      EraseChar(value, '[');
      EraseChar(value, ']');
      t.m_strSavedPinyin = value;
      value = kPinyinPlaceholder;
    }
    if (t.IsAttriTagTrue("pyalign") && !t.m_strSavedPinyin.empty()) {
      std::string pinyinLine, chineseLine;
      if (formwyn::AlignPinyin(t.m_strSavedPinyin, value, pinyinLine, chineseLine)) {
        value = std::move(chineseLine);
        formwyn::ReplaceAll(f.out, kPinyinPlaceholder, pinyinLine, f.outStart);
      }
    }
  }
  if (t.IsAttriTagTrue("answercnt")) {
    f.answerCount = formwyn::ReadDecimal(value);
    value.clear();
  }
  f.out.append(value);
  f.emptyMark = 0;
}

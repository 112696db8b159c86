// The tag language: the walk over a template level, the reading of a tag's name and
// attributes, the end of a block, attribute look-ups and element texts.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "GbkText.h"
#include "Render.h"
#include "TextHelpers.h"
#include "XmlReader.h"
#include "platform/SafeFormat.h"
#include "platform/TextCodec.h"

namespace {

constexpr std::string_view kTagOpen = "{{ZyTag:";
constexpr std::string_view kSingleEnd = "/}}";
constexpr std::string_view kBlockEnd = "}}";
constexpr size_t npos = std::string_view::npos;

// Nested blocks deeper than any page needs are refused, so a damaged template cannot
// exhaust the stack.
constexpr int kMaxNesting = 64;

// Tags rendered by every object since the library was loaded; handed to the progress
// callback.
std::atomic<int> g_tagCounter{0};

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view TagNameOf(std::string_view tagText) {
  size_t open = tagText.find("[[");
  return open == npos ? tagText : tagText.substr(0, open);
}

std::string_view TagAttributesOf(std::string_view tagText) {
  size_t open = tagText.find("[[");
  if (open == npos) return {};
  size_t close = tagText.find("]]", open + 2);
  return close == npos ? tagText.substr(open + 2) : tagText.substr(open + 2, close - open - 2);
}

size_t EndTagPosition(std::string_view text, std::string_view open, std::string_view close, size_t start) {
  if (start > text.size()) return npos;
  size_t c0 = text.find(close, start);
  if (c0 == npos) return npos;
  int opens = 0;
  for (size_t o = text.find(open, start); o != npos && o < c0; o = text.find(open, o + open.size())) ++opens;
  size_t end = c0;
  for (int k = 0; k < opens; ++k) {
    size_t further = text.find(close, end + close.size());
    if (further == npos) break;
    end = further;
  }
  return end;
}

}  // namespace

// ---- Elements of a block ----

const ZyXmlElement* FirstOfBlock(const ZyXmlElement* parent, std::string_view name) {
  return formwyn::XmlChild(parent, name);
}

const ZyXmlElement* NextOfBlock(const ZyXmlElement* element) { return formwyn::XmlNextSame(element); }

int CountOfBlock(const ZyXmlElement* parent, std::string_view name) {
  int count = 0;
  for (const ZyXmlElement* e = FirstOfBlock(parent, name); e; e = NextOfBlock(e)) ++count;
  return count;
}

const ZyXmlElement* NumberedOfBlock(const ZyXmlElement* parent, std::string_view name, int number) {
  if (number < 1) return nullptr;
  const ZyXmlElement* e = FirstOfBlock(parent, name);
  for (int k = 1; e && k < number; ++k) e = NextOfBlock(e);
  return e;
}

// ---- The walk ----

int ZyTemplateRender::RenderLevel(CZyTemplate& t, std::string_view templ, const ZyXmlElement* element, bool control,
                                  int index, int depth, _tagControlPanel* panel, CExamSystem* exam,
                                  _tagExam_Answer_Item* answer, std::string& out, int nesting) {
  int mark = 0;
  if (nesting > kMaxNesting) {
    t.SetLastError(L"Error tag nested too deeply!");
    return mark;
  }
  Frame f{templ, element, mark, control, index, depth, panel, exam, answer, out, out.size(), nesting};
  Walk(t, f);
  return mark;
}

void ZyTemplateRender::Walk(CZyTemplate& t, Frame& f) {
  if (!f.templ.data() || (!f.control && !f.element)) {
    t.SetLastError(L"Error param!");
    return;
  }
  const std::string_view s = f.templ;
  size_t resume = 0;
  for (size_t p = s.find(kTagOpen); p != npos; p = s.find(kTagOpen, resume)) {
    if (!f.control) f.out.append(s, resume, p - resume);
    const size_t single = s.find(kSingleEnd, p);
    const size_t close = s.find(kBlockEnd, p);
    if (close == npos) {
      t.SetLastError(platform::FormatWide(L"Error Tag->%s!", s.substr(p, 10)));
      f.emptyMark = 1;
      return;
    }
    const bool block = single == npos || single > close;
    const size_t textStart = p + kTagOpen.size();
    Tag tag;
    tag.text = s.substr(textStart, (block ? close : single) - textStart);
    tag.name = TrimSpaces(TagNameOf(tag.text));
    tag.attributes = TagAttributesOf(tag.text);
    if (!tag.attributes.empty()) t.ParseTagAttri(tag.attributes);
    else t.m_nAttriCnt = 0;
    char upper[32];
    const size_t upperLength = std::min<size_t>(tag.name.size(), 31);
    std::memcpy(upper, tag.name.data(), upperLength);
    formwyn::UpperAsciiGbk(upper, upperLength);
    tag.upper = std::string_view(upper, upperLength);

    if (block) {
      std::string open, closeTag;
      open.reserve(tag.name.size() + 10);
      open.append("{{ZyTag:").append(tag.name).append("}}");
      closeTag.reserve(tag.name.size() + 11);
      closeTag.append("{{/ZyTag:").append(tag.name).append("}}");
      const size_t end = EndTagPosition(s, open, closeTag, close);
      if (end == npos || end < 1) {
        t.SetLastError(platform::FormatWide(L"Error tag defined : Tag[%s]", tag.text));
        return;
      }
      RenderBlock(t, f, tag, s.substr(close + 2, end - close - 2));
      resume = end + closeTag.size();
    } else {
      RenderSingle(t, f, tag);
      resume = single + kSingleEnd.size();
    }
    if (t.m_pProgressPos) t.m_pProgressPos(g_tagCounter.fetch_add(1, std::memory_order_relaxed));
  }
  if (!f.control) f.out.append(s, std::min(resume, s.size()));
}

void ZyTemplateRender::RenderBlock(CZyTemplate& t, Frame& f, const Tag& tag, std::string_view body) {
  const bool isList = tag.upper.find("LIST") != npos;
  if (f.control && (isList || (tag.upper.find("LOADFILE") == npos && tag.upper.find("GOTO") != npos))) {
    RenderControlBlock(t, f, tag, body, isList);
  } else if (isList) {
    RenderList(t, f, tag, body);
  } else if (tag.upper.find("LOADFILE") != npos) {
    RenderLoadFile(t, f, body);
  } else if (tag.upper.find("GOTO") != npos) {
    RenderGoto(t, f, tag, body);
  } else {
    // A scope: the same element, its own empty mark.
    const size_t before = f.out.size();
    if (RenderLevel(t, body, f.element, f.control, f.depth, 0, nullptr, nullptr, nullptr, f.out, f.nesting + 1))
      f.out.resize(before);
  }
}

// ---- Tag reading, the operations the engine offers its subclasses ----

std::string CZyTemplate::ParseTemplate(std::string_view templ, const ZyXmlElement* element, int& emptyMark,
                                       int controlMode, int index, int depth, _tagControlPanel* panel,
                                       CExamSystem* exam, _tagExam_Answer_Item* answer) {
  std::string out;
  ZyTemplateRender::Frame f{templ, element, emptyMark, controlMode != 0, index, depth, panel, exam, answer, out, 0, 0};
  ZyTemplateRender::Walk(*this, f);
  return out;
}

std::string CZyTemplate::GetTagName(std::string_view tagText) { return std::string(TagNameOf(tagText)); }

std::string CZyTemplate::GetTagAttri(std::string_view tagText) { return std::string(TagAttributesOf(tagText)); }

int CZyTemplate::GetEndTagPos(std::string_view text, std::string_view open, std::string_view close, size_t start) {
  size_t end = EndTagPosition(text, open, close, start);
  if (end == npos) {
    SetLastError(platform::FormatWide(L"Error tag defined : Tag[%s]", close));
    return -1;
  }
  return end > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int>(end);
}

int CZyTemplate::ParseTagAttri(std::string_view attributes) {
  m_nAttriCnt = 0;
  std::memset(m_AttriItems, 0, sizeof m_AttriItems);
  if (attributes.find(';') == npos) return 0;  // even one attribute needs its ";"
  size_t pos = 0;
  while (m_nAttriCnt < kTemplateAttriSlots) {
    const size_t semi = attributes.find(';', pos);
    std::string_view piece = semi == npos ? attributes.substr(pos) : attributes.substr(pos, semi - pos);
    const size_t colon = piece.find(':');
    if (colon != npos) {
      _tag_TemplateAttriItem& slot = m_AttriItems[m_nAttriCnt++];
      platform::CopyGbkToField(slot.name, sizeof slot.name, TrimSpaces(piece.substr(0, colon)));
      platform::CopyGbkToField(slot.value, sizeof slot.value, TrimSpaces(piece.substr(colon + 1)));
      formwyn::LowerAsciiGbk(slot.name, std::strlen(slot.name));
      formwyn::LowerAsciiGbk(slot.value, std::strlen(slot.value));
    }
    if (semi == npos) break;
    pos = semi + 1;
  }
  return m_nAttriCnt;
}

bool CZyTemplate::IsAttriTagTrue(std::string_view name) {
  const char* value = GetAttriTagValue(name);
  return value && std::strcmp(value, "true") == 0;
}

const char* CZyTemplate::GetAttriTagValue(std::string_view name) {
  const int count = std::clamp(m_nAttriCnt, 0, kTemplateAttriSlots);
  for (int k = 0; k < count; ++k)
    if (name == m_AttriItems[k].name) return m_AttriItems[k].value;
  return nullptr;
}

const char* CZyTemplate::DefaultString() { return GetAttriTagValue("default"); }

std::string CZyTemplate::GetTagValue(int choice) {
  const char* value = GetAttriTagValue("value");
  if (!value) return {};
  std::string_view all(value);
  if (all.find('|') == npos) return std::string(all);
  // Pieces 0, 1, 2 ...; a choice out of range takes the last; an empty piece empties
  // itself and every later one.
  std::string_view chosen;
  bool emptied = false;
  int number = 0;
  size_t pos = 0;
  for (;;) {
    const size_t bar = all.find('|', pos);
    std::string_view piece = bar == npos ? all.substr(pos) : all.substr(pos, bar - pos);
    if (piece.empty()) emptied = true;
    const bool last = bar == npos;
    if (number == choice || (last && (choice < 0 || choice > number))) {
      chosen = emptied ? std::string_view() : piece;
      break;
    }
    if (last) break;
    ++number;
    pos = bar + 1;
  }
  return std::string(chosen);
}

std::string CZyTemplate::GetTagValue(std::string_view name, const ZyXmlElement* element) {
  const ZyXmlElement* found = formwyn::XmlChild(element, name);
  if (!found) found = formwyn::XmlChild(m_pRoot, name);
  if (!found) return {};
  std::string text(found->text);
  formwyn::ReplaceAll(text, "[[", "<");
  formwyn::ReplaceAll(text, "]]", ">");
  return text;
}

bool CZyTemplate::StlReplace(std::string& text, const char* from, const char* to) {
  if (!from || !*from || !to) return false;
  return formwyn::ReplaceAll(text, from, to);
}

std::string CZyTemplate::ParseTag(std::string_view, std::string_view, const ZyXmlElement*) { return {}; }

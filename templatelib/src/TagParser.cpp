// The tag language: the walk over a template level, the reading of a tag's name and
// attributes, the end of a block, attribute look-ups and element texts.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "GbkText.h"
#include "Render.h"
#include "TextHelpers.h"
#include "XmlReader.h"
#include "platform/SafeFormat.h"
#include "platform/TextCodec.h"

namespace {

// Every tag begins with this text; a tag's text runs to the first "}}" after it.
constexpr std::string_view kTagOpen = "{{ZyTag:";
constexpr std::string_view kBlockEnd = "}}";
constexpr size_t npos = std::string_view::npos;

// Nested blocks deeper than any page needs are refused, so a damaged template cannot
// exhaust the stack.
constexpr int kMaxNesting = 64;

// Tags rendered by every object since the library was loaded; handed to the progress
// callback.
std::atomic<int> g_tagCounter{0};

// Trims only space characters, not tabs or line breaks.
std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The name is everything before the first "[["; the whole text when there is none.
std::string_view TagNameOf(std::string_view tagText) {
  size_t open = tagText.find("[[");
  return open == npos ? tagText : tagText.substr(0, open);
}

// The attributes lie between "[[" and the next "]]"; when there is no "]]", everything after "[["
// is taken.
std::string_view TagAttributesOf(std::string_view tagText) {
  size_t open = tagText.find("[[");
  if (open == npos) return {};
  size_t close = tagText.find("]]", open + 2);
  return close == npos ? tagText.substr(open + 2) : tagText.substr(open + 2, close - open - 2);
}

// Copies `text` into a zeroed field (cut before a double-byte character that would not
// fit), its ASCII letters lower-cased.
void StoreLowered(char* field, size_t capacity, std::string_view text) {
  size_t n = text.size();
  // Cuts the text to fit, leaving room for the terminator, which the field's zeroing provides;
  // only the length of the cut copy is used.
  if (n >= capacity) {
    std::string cut(text);
    formwyn::TruncateGbk(cut, capacity - 1);
    n = cut.size();
  }
  std::memcpy(field, text.data(), n);
  formwyn::LowerAsciiGbk(field, n);
}

// Finds one text in another in time linear in both, whatever the text sought: the names
// of blocks come from the template, and a name that repeats itself (a run of "x{{ZyTag:")
// made a plain search compare most of it again at every place it nearly begins.
class TextSearch {
 public:
  // border_ has needle.size() + 1 entries, so that border_[matched] can be indexed for every
  // possible match length.
  explicit TextSearch(std::string_view needle) : needle_(needle), border_(needle.size() + 1, 0) {
    // border_[k]: the length of the longest proper border of the needle's first k bytes.
    for (size_t k = 1, b = 0; k < needle.size(); ++k) {
      while (b > 0 && needle[k] != needle[b]) b = border_[b];
      if (needle[k] == needle[b]) ++b;
      // Example: for "abab" the borders of its prefixes are 0, 0, 1, 2, so after a mismatch
      // following "abab" the search resumes with "ab" already matched.
      border_[k + 1] = b;
    }
  }

  // The first place at or after `from` where the needle lies wholly inside `text`.
  size_t Find(std::string_view text, size_t from) const {
    // An empty needle is found at `from` itself.
    if (needle_.empty()) return from <= text.size() ? from : npos;
    for (size_t i = from, matched = 0; i < text.size(); ++i) {
      while (matched > 0 && text[i] != needle_[matched]) matched = border_[matched];
      // Returns the start of the match; each byte of `text` is read once, plus the fall-backs
      // along border_.
      if (text[i] == needle_[matched] && ++matched == needle_.size()) return i + 1 - matched;
    }
    return npos;
  }

 private:
  std::string_view needle_;
  std::vector<size_t> border_;
};

// Finds the closing tag of a block whose opening tag ends at `start`: it counts the opens that
// come before the first close and skips that many further closes. With
// "A{{open}}B{{close}}C{{close}}" one open is counted, so the second close is the end.
size_t EndTagPosition(std::string_view text, std::string_view open, std::string_view close, size_t start) {
  if (start > text.size()) return npos;
  const TextSearch closes(close), opens(open);
  const size_t c0 = closes.Find(text, start);
  if (c0 == npos) return npos;
  // Only the opens that begin before c0 count, so the search for them stops there and
  // never walks the rest of the template for each block.
  const std::string_view beforeFirstClose = text.substr(0, c0 + open.size() - 1);
  int nested = 0;
  for (size_t o = open.empty() ? npos : opens.Find(beforeFirstClose, start); o != npos;
       o = opens.Find(beforeFirstClose, o + open.size()))
    ++nested;
  size_t end = c0;
  for (int k = 0; k < nested; ++k) {
    size_t further = closes.Find(text, end + close.size());
    // When the closes run out, the last close found stands as the end.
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
  // Numbers start at 1; zero or a negative number gives null.
  if (number < 1) return nullptr;
  const ZyXmlElement* e = FirstOfBlock(parent, name);
  for (int k = 1; e && k < number; ++k) e = NextOfBlock(e);
  return e;
}

// ---- The walk ----

int ZyTemplateRender::RenderLevel(CZyTemplate& t, std::string_view templ, const ZyXmlElement* element, bool control,
                                  int index, int depth, _tagControlPanel* panel, CExamSystem* exam,
                                  _tagExam_Answer_Item* answer, std::string& out, Scope scope) {
  int mark = 0;
  // Past the nesting limit nothing is appended and the mark stays 0, so the caller keeps the text
  // that is already there.
  if (scope.nesting > kMaxNesting) {
    t.SetLastError(L"Error tag nested too deeply!");
    return mark;
  }
  // outStart records where this call's text begins in the shared output, for look-ups that must
  // not reach into the enclosing calls' text.
  Frame f{templ, element, mark, control, index, depth, panel, exam, answer, out, out.size(), scope};
  Walk(t, f);
  return mark;
}

const ZyTemplateRender::LevelPlan& ZyTemplateRender::PlanOf(Frame& f) {
  const std::string_view s = f.templ;
  // Plans are keyed by the text's address and length, so a list body replayed for each element
  // reuses one plan; operator[] creates an unread plan on first use.
  LevelPlan& plan = f.scope.shared->plans[PlanKey{s.data(), s.size()}];
  if (plan.read) return plan;
  plan.read = true;

  size_t resume = 0;
  for (size_t p = s.find(kTagOpen); p != npos; p = s.find(kTagOpen, resume)) {
    // The tag's text ends at the first "}}" after its opening.
    const size_t close = s.find(kBlockEnd, p);
    if (close == npos) {
      plan.ending = LevelPlan::Ending::UnterminatedTag;
      plan.errorAt = p;
      plan.error = platform::FormatWide(L"Error Tag->%s!", s.substr(p, 10));
      return plan;
    }
    // A single tag when the first "/}}" comes before the first "}}": that "/}}" can only
    // end at that "}}".
    const size_t textStart = p + kTagOpen.size();
    PlannedTag tag;
    tag.start = p;
    // "{{ZyTag:name/}}" is a single tag; "{{ZyTag:}}", which has no text, is read as a block.
    tag.block = !(close > textStart && s[close - 1] == '/');
    // A single tag's text leaves out the '/'.
    tag.text = s.substr(textStart, (tag.block ? close : close - 1) - textStart);
    tag.name = TrimSpaces(TagNameOf(tag.text));
    tag.attributes = TagAttributesOf(tag.text);
    if (!tag.attributes.empty()) {
      tag.attriCount = ParseAttributesInto(tag.slots, tag.attributes);
      tag.valueFlags = ValueFlagsOf(tag.slots, tag.attriCount);
    }
    // The keyword check sees at most the first 31 bytes of the name; the 32-byte buffer stays
    // terminated.
    tag.upperLength = static_cast<uint8_t>(std::min<size_t>(tag.name.size(), 31));
    std::memcpy(tag.upper, tag.name.data(), tag.upperLength);
    formwyn::UpperAsciiGbk(tag.upper, tag.upperLength);
    tag.keyword = KeywordOf(std::string_view(tag.upper, tag.upperLength));

    if (tag.block) {
      std::string open, closeTag;
      // Nesting counts only exact "{{ZyTag:name}}" opens without attributes, starting from this
      // tag's "}}".
      open.append("{{ZyTag:").append(tag.name).append("}}");
      closeTag.append("{{/ZyTag:").append(tag.name).append("}}");
      const size_t end = EndTagPosition(s, open, closeTag, close);
      if (end == npos || end < 1) {
        plan.ending = LevelPlan::Ending::MissingClose;
        plan.errorAt = p;
        plan.error = platform::FormatWide(L"Error tag defined : Tag[%s]", tag.text);
        plan.failed = tag;
        return plan;
      }
      // The body lies between this tag's "}}" and its closing tag; the walk resumes after the
      // closing tag.
      tag.body = s.substr(close + 2, end - close - 2);
      tag.resume = end + closeTag.size();
    } else {
      tag.resume = close + 2;
    }
    resume = tag.resume;
    plan.tags.push_back(tag);
  }
  plan.errorAt = resume;
  return plan;
}

void ZyTemplateRender::ApplyAttributes(CZyTemplate& t, const PlannedTag& tag) {
  // GetAttriTagValue reads only the first m_nAttriCnt slots, so the slots left from an earlier tag
  // are not seen.
  if (tag.attriCount < 0) {
    t.m_nAttriCnt = 0;
    return;
  }
  // All slots are copied, including the zeroed ones after the count.
  std::memcpy(t.m_AttriItems, tag.slots, sizeof t.m_AttriItems);
  t.m_nAttriCnt = tag.attriCount;
}

void ZyTemplateRender::Walk(CZyTemplate& t, Frame& f) {
  // Outside control mode an element is required.
  if (!f.templ.data() || (!f.control && !f.element)) {
    t.SetLastError(L"Error param!");
    return;
  }
  const std::string_view s = f.templ;
  const LevelPlan& plan = PlanOf(f);
  size_t resume = 0;
  for (const PlannedTag& planned : plan.tags) {
    // In control mode the literal text between tags is not output; only what the tags append is.
    if (!f.control) f.out.append(s, resume, planned.start - resume);
    // Loaded before each tag, because the tag code reads attributes through the object, and any
    // nested render call overwrites them.
    ApplyAttributes(t, planned);
    const Tag tag{planned.text, planned.name, std::string_view(planned.upper, planned.upperLength),
                  planned.attributes, planned.keyword, planned.valueFlags};
    if (planned.block) RenderBlock(t, f, tag, planned.body);
    else RenderSingle(t, f, tag);
    if (t.m_pProgressPos) t.m_pProgressPos(g_tagCounter.fetch_add(1, std::memory_order_relaxed));
    resume = planned.resume;
  }
  switch (plan.ending) {
    case LevelPlan::Ending::Complete:
      // Appends the rest of the level after the last tag.
      if (!f.control) f.out.append(s, std::min(resume, s.size()));
      break;
    case LevelPlan::Ending::UnterminatedTag:
      if (!f.control) f.out.append(s, resume, plan.errorAt - resume);
      t.SetLastError(plan.error);
      // The text up to the faulty tag stays, and the call is marked empty, so callers that drop
      // marked text drop it.
      f.emptyMark = 1;
      break;
    case LevelPlan::Ending::MissingClose:
      if (!f.control) f.out.append(s, resume, plan.errorAt - resume);
      // The block without its closing tag is not rendered, but its attributes stay loaded; the
      // empty mark is left unchanged.
      ApplyAttributes(t, plan.failed);
      t.SetLastError(plan.error);
      break;
  }
}

void ZyTemplateRender::RenderBlock(CZyTemplate& t, Frame& f, const Tag& tag, std::string_view body) {
  // The kind of block is decided by substrings of the upper-cased name, in this order:
  // "LOADFILELIST" is a list.
  const bool isList = tag.upper.find("LIST") != npos;
  // In control mode only lists and GOTO blocks that are not LOADFILE blocks become control blocks;
  // the other blocks take the same branches as outside control mode.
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
    // A nonzero mark from the block cuts away exactly the text that the block appended.
    if (RenderLevel(t, body, f.element, f.control, f.depth, 0, nullptr, nullptr, nullptr, f.out, f.Inner()))
      f.out.resize(before);
  }
}

// ---- Tag reading, the operations the engine offers its subclasses ----

std::string CZyTemplate::ParseTemplate(std::string_view templ, const ZyXmlElement* element, int& emptyMark,
                                       int controlMode, int index, int depth, _tagControlPanel* panel,
                                       CExamSystem* exam, _tagExam_Answer_Item* answer) {
  std::string out;
  // Each ParseTemplate gets fresh shared state: plans, root index and control names last only for
  // this call.
  ZyTemplateRender::Shared shared;
  ZyTemplateRender::Frame f{templ, element, emptyMark, controlMode != 0, index, depth, panel, exam, answer, out, 0,
                            {0, &shared}};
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
  // A position beyond the range of int is also reported as -1, but without an error message.
  return end > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int>(end);
}

int ParseAttributesInto(_tag_TemplateAttriItem* slots, std::string_view attributes) {
  std::memset(slots, 0, sizeof(_tag_TemplateAttriItem) * kTemplateAttriSlots);
  // "autoid:true" with no ';' gives no attributes; the slots are still zeroed.
  if (attributes.find(';') == npos) return 0;  // even one attribute needs its ";"
  int count = 0;
  size_t pos = 0;
  // A piece without a ':' uses no slot, e.g. "a:1;b;c:2;" fills two; pieces beyond the last slot
  // are ignored.
  while (count < kTemplateAttriSlots) {
    const size_t semi = attributes.find(';', pos);
    std::string_view piece = semi == npos ? attributes.substr(pos) : attributes.substr(pos, semi - pos);
    const size_t colon = piece.find(':');
    if (colon != npos) {
      _tag_TemplateAttriItem& slot = slots[count++];
      // Names and values are lower-cased, so "AutoID:TRUE;" is found as autoid and counts as
      // "true".
      StoreLowered(slot.name, sizeof slot.name, TrimSpaces(piece.substr(0, colon)));
      StoreLowered(slot.value, sizeof slot.value, TrimSpaces(piece.substr(colon + 1)));
    }
    if (semi == npos) break;
    pos = semi + 1;
  }
  return count;
}

int CZyTemplate::ParseTagAttri(std::string_view attributes) {
  m_nAttriCnt = ParseAttributesInto(m_AttriItems, attributes);
  return m_nAttriCnt;
}

bool CZyTemplate::IsAttriTagTrue(std::string_view name) {
  const char* value = GetAttriTagValue(name);
  return value && std::strcmp(value, "true") == 0;
}

const char* CZyTemplate::GetAttriTagValue(std::string_view name) {
  const int count = std::clamp(m_nAttriCnt, 0, kTemplateAttriSlots);
  // A name that is too long for the field can never match a slot.
  if (name.size() >= sizeof m_AttriItems[0].name) return nullptr;
  for (int k = 0; k < count; ++k) {
    const char* slot = m_AttriItems[k].name;
    // The terminator check makes the match exact in length, and it stays within the field because
    // the name is shorter than the field.
    if (slot[name.size()] == '\0' && (name.empty() || slot[0] == name[0]) &&
        std::memcmp(slot, name.data(), name.size()) == 0)
      return m_AttriItems[k].value;
  }
  return nullptr;
}

const char* CZyTemplate::DefaultString() { return GetAttriTagValue("default"); }

std::string CZyTemplate::GetTagValue(int choice) {
  const char* value = GetAttriTagValue("value");
  if (!value) return {};
  std::string_view all(value);
  // Without a '|', every choice gets the whole value.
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
    // With "no|yes", choice 1 and choice 5 both give "yes", and choice -1 also gives the last
    // piece; with "a||c", choice 2 gives an empty string, because the empty piece before it
    // emptied it.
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

namespace {

// An element's text as a value tag prints it: as page HTML from outside input, or with
// "[[" and "]]" turned into angle brackets (raw).
std::string ValueOf(const ZyXmlElement* found, bool plain) {
  if (!found) return {};
  // In plain mode the element's text is converted to page HTML by DataTextToHtml.
  if (plain) return formwyn::DataTextToHtml(found->text);
  std::string text(found->text);
  formwyn::ReplaceAll(text, "[[", "<");
  formwyn::ReplaceAll(text, "]]", ">");
  return text;
}

const ZyXmlElement* ChildOrRootChild(const ZyXmlElement* element, const ZyXmlElement* root, std::string_view name) {
  const ZyXmlElement* found = formwyn::XmlChild(element, name);
  return found ? found : formwyn::XmlChild(root, name);
}

}  // namespace

std::string CZyTemplate::GetTagValue(std::string_view name, const ZyXmlElement* element) {
  return ValueOf(ChildOrRootChild(element, m_pRoot, name), m_bPlainDataText != 0);
}

std::string CZyTemplate::GetRawTagValue(std::string_view name, const ZyXmlElement* element) {
  return ValueOf(ChildOrRootChild(element, m_pRoot, name), false);
}

const ZyXmlElement* ZyTemplateRender::DataElement(CZyTemplate& t, const Frame& f, std::string_view name) {
  // When the current element is the root, the index below answers the look-up.
  if (f.element && f.element != t.m_pRoot)
    if (const ZyXmlElement* found = formwyn::XmlChild(f.element, name)) return found;
  if (!t.m_pRoot) return nullptr;
  Shared& shared = *f.scope.shared;
  // The index is rebuilt when the root differs from the one it was built for; emplace keeps the
  // first child of each name.
  if (shared.indexedRoot != t.m_pRoot) {
    shared.rootChildren.clear();
    for (const ZyXmlElement* e = t.m_pRoot->firstChild; e; e = e->nextSibling) shared.rootChildren.emplace(e->name, e);
    shared.indexedRoot = t.m_pRoot;
  }
  const auto at = shared.rootChildren.find(name);
  return at == shared.rootChildren.end() ? nullptr : at->second;
}

std::string ZyTemplateRender::ElementValue(CZyTemplate& t, const Frame& f, std::string_view name, bool raw) {
  // A raw look-up never converts to HTML, whatever the plain-text setting.
  return ValueOf(DataElement(t, f, name), !raw && t.m_bPlainDataText != 0);
}

bool CZyTemplate::StlReplace(std::string& text, const char* from, const char* to) {
  // An empty or null `from`, or a null `to`, replaces nothing and returns false.
  if (!from || !*from || !to) return false;
  return formwyn::ReplaceAll(text, from, to);
}

// This form of ParseTag returns an empty string for any input.
std::string CZyTemplate::ParseTag(std::string_view, std::string_view, const ZyXmlElement*) { return {}; }

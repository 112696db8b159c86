#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "GbkText.h"
#include "TextHelpers.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"

namespace formwyn {
namespace {

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Position of the next "[[" or "]]" (`pair`) at or after `from`, stepping over the two
// bytes of every GBK character (a trail byte may be a bracket); npos when there is none.
size_t FindPair(std::string_view text, size_t from, char pair) {
  for (size_t i = from; i < text.size(); ++i) {
    if (IsGbkPairAt(text, i)) {
      ++i;
      continue;
    }
    if (text[i] == pair && i + 1 < text.size() && text[i + 1] == pair) return i;
  }
  return std::string_view::npos;
}

// FindPair for places that only move forward. Every place the converter asks at lies on
// the one walk FindPair makes from the start of the text, so a pair found at or behind
// the place asked (or none found at all) is still the answer, and the text is walked
// once in all instead of once for every "[[" that has no "]]".
class PairFinder {
 public:
  PairFinder(std::string_view text, char pair) : text_(text), pair_(pair) {}

  size_t From(size_t from) {
    if (from < searched_ || (found_ != std::string_view::npos && found_ < from)) {
      searched_ = from;
      found_ = FindPair(text_, from, pair_);
    }
    return found_;
  }

 private:
  std::string_view text_;
  char pair_;
  size_t searched_ = std::string_view::npos;  // none yet
  size_t found_ = std::string_view::npos;
};

enum class Check { Words, Text, Number, Colour, FontSize, Align, VAlign, Link, Picture };

struct AttributeRule {
  const char* name;
  Check check;
};

struct TagRule {
  const char* name;
  bool empty;                                 // written as "<name ...>" without an end tag
  std::array<AttributeRule, 5> attributes;    // besides class, title and align
};

// The tags data texts may carry, and the attributes each may have. Everything else (any
// script, handler, style, frame, form or unknown element) is written as text.
constexpr TagRule kTags[] = {
    {"b", false, {}},      {"strong", false, {}}, {"i", false, {}},     {"em", false, {}},
    {"u", false, {}},      {"s", false, {}},      {"sub", false, {}},   {"sup", false, {}},
    {"small", false, {}},  {"big", false, {}},    {"br", true, {}},     {"hr", true, {}},
    {"p", false, {}},      {"div", false, {}},    {"span", false, {}},  {"center", false, {}},
    {"h1", false, {}},     {"h2", false, {}},     {"h3", false, {}},    {"h4", false, {}},
    {"h5", false, {}},     {"h6", false, {}},     {"ul", false, {}},    {"ol", false, {}},
    {"li", false, {}},     {"dl", false, {}},     {"dt", false, {}},    {"dd", false, {}},
    {"blockquote", false, {}}, {"pre", false, {}}, {"ruby", false, {}}, {"rt", false, {}},
    {"rp", false, {}},     {"thead", false, {}},  {"tbody", false, {}}, {"tr", false, {}},
    {"font", false, {{{"color", Check::Colour}, {"size", Check::FontSize}}}},
    {"table", false, {{{"border", Check::Number}, {"cellpadding", Check::Number},
                       {"cellspacing", Check::Number}, {"width", Check::Number}}}},
    {"td", false, {{{"colspan", Check::Number}, {"rowspan", Check::Number}, {"width", Check::Number},
                    {"valign", Check::VAlign}}}},
    {"th", false, {{{"colspan", Check::Number}, {"rowspan", Check::Number}, {"width", Check::Number},
                    {"valign", Check::VAlign}}}},
    {"img", true, {{{"src", Check::Picture}, {"alt", Check::Text}, {"width", Check::Number},
                    {"height", Check::Number}, {"border", Check::Number}}}},
    {"a", false, {{{"href", Check::Link}}}},
};

constexpr AttributeRule kCommonAttributes[] = {
    {"class", Check::Words}, {"title", Check::Text}, {"align", Check::Align}};

bool AllOf(std::string_view v, bool (*ok)(char)) {
  for (char c : v)
    if (!ok(c)) return false;
  return true;
}

// The scheme of an address ("app" of "app://..."), empty when it has none.
std::string SchemeOf(std::string_view v) {
  if (v.empty() || !IsAsciiAlpha(v[0])) return {};
  for (size_t i = 1; i < v.size(); ++i) {
    const char c = v[i];
    if (c == ':') return platform::LowerAscii(v.substr(0, i));
    if (!IsAsciiAlpha(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

// No blanks, quotes, angle brackets or control characters: an address stays one token.
bool PlainAddress(std::string_view v) {
  for (char c : v) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ' ' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`') return false;
  }
  return !v.empty();
}

// An attribute value written bare, without quotes: letters, digits, double-byte
// characters and the marks of an address stay as they are, every other character becomes
// a character reference. The markup the converter writes thus holds no quote, blank, "="
// or ",": where a template puts a text inside a quoted attribute or a script string, that
// markup can no more end the attribute or the string than the text's own characters can,
// and a template's changes to a text (blanks removed, commas turned into blanks, quotes
// into full-width ones) cannot split an attribute into two.
void AppendBareValue(std::string& out, std::string_view v) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (IsGbkPairAt(v, i)) {
      out += v[i];
      out += v[++i];
      continue;
    }
    const char c = v[i];
    if (IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '-' || c == '_' || c == '.' || c == '/' || c == ':' ||
        c == '?' || c == '#') {
      out += c;
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '"') {
      out += "&quot;";  // the two quotes as the template's "autorep" knows them
    } else if (c == '\'') {
      out += "&#39;";
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      out += "&#65533;";  // a byte of no double-byte character: what the page would show
    } else {
      out += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
    }
  }
}

bool Passes(Check check, std::string_view v) {
  switch (check) {
    case Check::Words:
      return AllOf(v, [](char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '-' || c == '_' || c == ' '; });
    case Check::Text:
      return true;  // written escaped
    case Check::Number:
      if (!v.empty() && v.back() == '%') v.remove_suffix(1);
      return !v.empty() && v.size() <= 5 && AllOf(v, IsAsciiDigit);
    case Check::Colour:
      if (!v.empty() && v[0] == '#') {
        v.remove_prefix(1);
        return (v.size() == 3 || v.size() == 6) &&
               AllOf(v, [](char c) {
                 const char lower = platform::LowerAscii(c);
                 return IsAsciiDigit(c) || (lower >= 'a' && lower <= 'f');
               });
      }
      return !v.empty() && v.size() <= 20 && AllOf(v, IsAsciiAlpha);
    case Check::FontSize:
      if (!v.empty() && (v[0] == '+' || v[0] == '-')) v.remove_prefix(1);
      return v.size() == 1 && IsAsciiDigit(v[0]);
    case Check::Align: {
      const std::string l = platform::LowerAscii(v);
      return l == "left" || l == "right" || l == "center" || l == "justify";
    }
    case Check::VAlign: {
      const std::string l = platform::LowerAscii(v);
      return l == "top" || l == "middle" || l == "bottom" || l == "baseline";
    }
    case Check::Link:
      return false;  // decided by TextLink, which writes the link again
    case Check::Picture: {
      // A name in the page store or the program folder; no other scheme.
      if (!PlainAddress(v)) return false;
      const std::string scheme = SchemeOf(v);
      return scheme.empty() || scheme == "res";
    }
  }
  return false;
}

// The kinds of value a link's key may carry, as the program reads them.
enum class Kind {
  Handle,  // a tree item: 1 to 8 hexadecimal digits
  Number,  // 1 to 9 decimal digits
  Text,    // letters, digits, "-", "_", "." and double-byte characters; 1 to 255 bytes
  Word,    // one of the words listed
};

struct KeyRule {
  std::string_view key;
  Kind kind = Kind::Number;
  std::array<std::string_view, 2> words = {};
};

struct CommandRule {
  std::string_view verb;
  std::array<KeyRule, 4> keys;
};

// What the links of a data text may name: the page commands that move through the courses,
// their items, characters and sentences and play their sounds, each with the keys the
// program reads of it. None of them marks a card, changes a setting, starts a game or a
// reading mode or opens a pane. Course data can come from any update list; the templates'
// own links and scripts are no data text and name any command.
constexpr CommandRule kTextCommands[] = {
    {"gotocontent", {{{"data", Kind::Handle}, {"id", Kind::Number}}}},
    {"gotocourse", {{{"course", Kind::Number}, {"id", Kind::Number}, {"data", Kind::Handle}}}},
    {"gotosort", {{{"course", Kind::Number}, {"id", Kind::Number}, {"data", Kind::Handle}}}},
    {"gotocourseitem", {{{"id", Kind::Number}, {"data", Kind::Handle}}}},
    {"characteritem",
     {{{"course", Kind::Number}, {"id", Kind::Number}, {"page", Kind::Number}, {"data", Kind::Handle}}}},
    {"gotochar", {{{"data", Kind::Text}}}},
    {"opencourse", {{{"id", Kind::Number}}}},
    {"sentencegoto", {{{"action", Kind::Word, {"pre", "next"}}}}},
    {"gotomusicpos", {{{"start", Kind::Number}, {"end", Kind::Number}}}},
    {"playsound", {{{"text", Kind::Text}}}},
    {"courseaction", {{{"method", Kind::Word, {"gotonext", "gotopre"}}}}},
};

constexpr size_t kMaxLinkText = 255;

bool IsHexDigit(char c) {
  const char lower = platform::LowerAscii(c);
  return IsAsciiDigit(c) || (lower >= 'a' && lower <= 'f');
}

bool IsValue(const KeyRule& rule, std::string_view v) {
  switch (rule.kind) {
    case Kind::Handle:
      return !v.empty() && v.size() <= 8 && AllOf(v, IsHexDigit);
    case Kind::Number:
      return !v.empty() && v.size() <= 9 && AllOf(v, IsAsciiDigit);
    case Kind::Text:
      if (v.empty() || v.size() > kMaxLinkText) return false;
      for (size_t i = 0; i < v.size(); ++i) {
        if (IsGbkPairAt(v, i)) {
          ++i;
          continue;
        }
        const char c = v[i];
        if (!IsAsciiAlpha(c) && !IsAsciiDigit(c) && c != '-' && c != '_' && c != '.') return false;
      }
      return true;
    case Kind::Word:
      return !v.empty() && (v == rule.words[0] || v == rule.words[1]);
  }
  return false;
}

// The ASCII letters at `i`, lower-cased; `i` moves behind them.
std::string LettersAt(std::string_view v, size_t& i) {
  const size_t start = i;
  while (i < v.size() && IsAsciiAlpha(v[i])) ++i;
  return platform::LowerAscii(v.substr(start, i - start));
}

// The address a data text's link is written with: "#" and a name in the page, or
// "app://verb/?key=value&..." naming a command of kTextCommands with its keys, each once,
// with values of their kinds (scheme, verb and keys in lower case). Empty for anything
// else, with the reason in `why`. Nothing in the address is left to be decoded (no "%", no
// blank, no second "?" or "#", no character beyond ASCII in verb or keys), so the command
// the page runs is the one decided here.
std::string TextLink(std::string_view href, std::string& why) {
  if (!href.empty() && href[0] == '#') {
    if (AllOf(href.substr(1), [](char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '-' || c == '_'; }))
      return std::string(href);
    why = "not a name in the page";
    return {};
  }
  constexpr std::string_view kScheme = "app://";
  if (href.size() < kScheme.size() || platform::LowerAscii(href.substr(0, kScheme.size())) != kScheme) {
    why = "no page command";
    return {};
  }
  size_t i = kScheme.size();
  const std::string verb = LettersAt(href, i);
  if (i < href.size() && href[i] == '/') ++i;
  if (verb.empty() || i >= href.size() || href[i] != '?') {
    why = "no page command";
    return {};
  }
  ++i;
  const CommandRule* command = nullptr;
  for (const CommandRule& rule : kTextCommands)
    if (rule.verb == verb) command = &rule;
  if (!command) {
    why = "\"" + verb + "\" is no command for course texts";
    return {};
  }
  std::string link = std::string(kScheme) + verb + "/?";
  std::vector<std::string> seen;
  for (;;) {
    const std::string key = LettersAt(href, i);
    const KeyRule* rule = nullptr;
    for (const KeyRule& k : command->keys)
      if (!key.empty() && k.key == key) rule = &k;
    if (!rule || i >= href.size() || href[i] != '=') {
      why = key.empty() || !rule ? "\"" + verb + "\" takes no key \"" + key + "\"" : "no value for \"" + key + "\"";
      return {};
    }
    for (const std::string& s : seen) {
      if (s == key) {
        why = "\"" + key + "\" given twice";
        return {};
      }
    }
    seen.push_back(key);
    const size_t start = ++i;
    while (i < href.size() && href[i] != '&') i += IsGbkPairAt(href, i) ? 2 : 1;
    const std::string_view value = href.substr(start, i - start);
    if (!IsValue(*rule, value)) {
      why = "the value of \"" + key + "\" is not one \"" + verb + "\" takes";
      return {};
    }
    link.append(key).append("=").append(value);
    if (i >= href.size()) return link;
    link += '&';
    ++i;  // behind the "&"
  }
}

// A refused link in the trace: control characters as "?", at most 200 bytes.
void TraceRefusedLink(std::string_view href, const std::string& why) {
  std::string shown(href);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  TruncateGbk(shown, 200);
  platform::Trace(L"Course text link shown as text (%s): %s", why, shown);
}

const TagRule* FindTag(std::string_view name) {
  for (const TagRule& rule : kTags)
    if (name == rule.name) return &rule;
  return nullptr;
}

const AttributeRule* FindAttribute(const TagRule& tag, std::string_view name) {
  for (const AttributeRule& rule : kCommonAttributes)
    if (name == rule.name) return &rule;
  for (const AttributeRule& rule : tag.attributes)
    if (rule.name && name == rule.name) return &rule;
  return nullptr;
}

// The tag written for the markup between "[[" and "]]", or false when it is not one the
// converter knows (then the markup is shown as text). Attributes it does not know, or
// whose values fail their checks, are left out. A link whose address TextLink refuses is
// written as nothing, and so is its end: its label stays, as text. `anchors` holds, for
// each link still open, whether it was written.
bool ConvertTag(std::string_view inner, std::string& out, std::vector<bool>& anchors) {
  size_t i = 0;
  const bool closing = i < inner.size() && inner[i] == '/';
  if (closing) ++i;
  const size_t nameStart = i;
  while (i < inner.size() && (IsAsciiAlpha(inner[i]) || (i > nameStart && IsAsciiDigit(inner[i])))) ++i;
  if (i == nameStart) return false;
  const std::string name = platform::LowerAscii(inner.substr(nameStart, i - nameStart));
  const TagRule* tag = FindTag(name);
  if (!tag) return false;
  const bool anchor = name == "a";
  if (closing) {
    while (i < inner.size() && IsBlank(inner[i])) ++i;
    if (i != inner.size() || tag->empty) return false;
    if (anchor && !anchors.empty()) {
      const bool written = anchors.back();
      anchors.pop_back();
      if (!written) return true;
    }
    out += "</" + name + ">";
    return true;
  }
  if (i < inner.size() && !IsBlank(inner[i]) && inner[i] != '/') return false;

  std::string written = "<" + name;
  std::vector<std::string> seen;
  for (;;) {
    while (i < inner.size() && IsBlank(inner[i])) ++i;
    if (i >= inner.size()) break;
    if (inner[i] == '/') {
      ++i;
      continue;  // "[[br/]]" and "[[img ... /]]"
    }
    const size_t attrStart = i;
    while (i < inner.size() && !IsBlank(inner[i]) && inner[i] != '=' && inner[i] != '/') ++i;
    const std::string attr = platform::LowerAscii(inner.substr(attrStart, i - attrStart));
    while (i < inner.size() && IsBlank(inner[i])) ++i;
    std::string_view value;
    bool hasValue = false;
    if (i < inner.size() && inner[i] == '=') {
      ++i;
      while (i < inner.size() && IsBlank(inner[i])) ++i;
      hasValue = true;
      if (i < inner.size() && (inner[i] == '"' || inner[i] == '\'')) {
        const char quote = inner[i++];
        const size_t end = inner.find(quote, i);
        if (end == std::string_view::npos) return false;  // an open quote: not markup
        value = inner.substr(i, end - i);
        i = end + 1;
      } else {
        const size_t start = i;
        while (i < inner.size() && !IsBlank(inner[i])) ++i;
        value = inner.substr(start, i - start);
      }
    }
    if (attr.empty()) {
      if (!hasValue) ++i;  // a stray character
      continue;
    }
    const AttributeRule* rule = FindAttribute(*tag, attr);
    std::string link;
    if (rule && rule->check == Check::Link) {
      std::string why;
      if (hasValue) link = TextLink(value, why);
      if (link.empty()) {
        TraceRefusedLink(value, hasValue ? why : "no address");
        anchors.push_back(false);
        return true;
      }
      value = link;
    } else if (!rule || !hasValue || !Passes(rule->check, value)) {
      continue;
    }
    bool duplicate = false;
    for (const std::string& s : seen) duplicate = duplicate || s == attr;
    if (duplicate) continue;
    if (value.empty()) continue;  // a bare value cannot be empty
    seen.push_back(attr);
    written += " " + attr + "=";
    AppendBareValue(written, value);
  }
  written += '>';
  out += written;
  if (anchor) anchors.push_back(true);
  return true;
}

}  // namespace

std::string DataTextToHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::vector<bool> anchors;
  PairFinder opens(text, '['), closes(text, ']');
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = opens.From(pos);
    const size_t close = closes.From(pos);
    if (open == std::string_view::npos && close == std::string_view::npos) {
      AppendEscaped(out, text.substr(pos));
      break;
    }
    if (close < open) {
      // A "]]" without its "[[" stands for ">" and is shown as that character.
      AppendEscaped(out, text.substr(pos, close - pos));
      out += "&gt;";
      pos = close + 2;
      continue;
    }
    AppendEscaped(out, text.substr(pos, open - pos));
    const size_t end = closes.From(open + 2);
    if (end == std::string_view::npos) {
      out += "&lt;";  // a "[[" without its "]]": the character "<"
      pos = open + 2;
      continue;
    }
    const std::string_view inner = text.substr(open + 2, end - open - 2);
    if (!ConvertTag(inner, out, anchors)) {
      // Not markup the converter writes: the learner sees the characters it stands for.
      out += "&lt;";
      AppendEscaped(out, inner);
      out += "&gt;";
    }
    pos = end + 2;
  }
  // A link of the text ends with the text: what the template writes after it is no part
  // of it.
  for (const bool written : anchors)
    if (written) out += "</a>";
  return out;
}

}  // namespace formwyn

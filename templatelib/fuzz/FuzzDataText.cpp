// Outside bytes as a course text through the converter that makes page HTML of it, and
// what the page may hold afterwards: no quote at all, a "<" only where one of the
// converter's tags starts and a ">" only where it ends, attribute values bare (no blank,
// quote, "=" or "<"), references only as the converter writes them, and every link an
// anchor of the page or a command course texts may name, with the keys it takes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "GbkText.h"
#include "TextHelpers.h"

namespace {

[[noreturn]] void Broken() { __builtin_trap(); }

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsLower(c) || IsDigit(c) || (c >= 'A' && c <= 'Z'); }

constexpr std::string_view kTags[] = {
    "b",  "strong", "i",  "em", "u",  "s",  "sub", "sup", "small", "big", "br", "hr", "p",  "div",   "span",
    "center", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "dl", "dt", "dd", "blockquote", "pre",
    "ruby", "rt", "rp", "thead", "tbody", "tr", "font", "table", "td", "th", "img", "a"};

bool Known(std::string_view name) {
  for (std::string_view tag : kTags)
    if (name == tag) return true;
  return false;
}

// A reference at `i` ("&name;" or "&#digits;"); its length, 0 when there is none.
size_t ReferenceAt(std::string_view s, size_t i) {
  size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    while (j < s.size() && IsDigit(s[j])) ++j;
  } else {
    while (j < s.size() && IsLower(s[j])) ++j;
  }
  return j > i + 2 && j < s.size() && s[j] == ';' ? j + 1 - i : 0;
}

std::string Decoded(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (formwyn::IsGbkPairAt(v, i)) {
      out.append(v.substr(i, 2));
      ++i;
      continue;
    }
    const size_t n = v[i] == '&' ? ReferenceAt(v, i) : 0;
    if (n == 0) {
      out += v[i];
      continue;
    }
    const std::string_view ref = v.substr(i + 1, n - 2);
    if (ref == "amp") out += '&';
    else if (ref == "quot") out += '"';
    else if (ref[0] == '#') out += char(std::stoi(std::string(ref.substr(1))) & 0xFF);
    else out += '?';
    i += n - 1;
  }
  return out;
}

// A value of a link's key: letters, digits, "-", "_", "." and double-byte characters.
size_t ValueEnd(std::string_view v, size_t i) {
  const size_t start = i;
  while (i < v.size() && v[i] != '&') {
    if (formwyn::IsGbkPairAt(v, i)) {
      i += 2;
      continue;
    }
    if (!IsAlnum(v[i]) && v[i] != '-' && v[i] != '_' && v[i] != '.') Broken();
    ++i;
  }
  if (i == start) Broken();
  return i;
}

void CheckLink(std::string_view href) {
  if (!href.empty() && href[0] == '#') {
    for (char c : href.substr(1))
      if (!IsAlnum(c) && c != '-' && c != '_') Broken();
    return;
  }
  constexpr std::string_view kScheme = "app://";
  if (href.substr(0, kScheme.size()) != kScheme) Broken();
  const size_t slash = href.find("/?", kScheme.size());
  if (slash == std::string_view::npos) Broken();
  const std::string_view verb = href.substr(kScheme.size(), slash - kScheme.size());
  static constexpr std::string_view kVerbs[] = {"gotocontent", "gotocourse",   "gotosort",     "gotocourseitem",
                                                "characteritem", "gotochar", "opencourse",  "sentencegoto",
                                                "gotomusicpos", "playsound",  "courseaction"};
  bool allowed = false;
  for (std::string_view v : kVerbs) allowed = allowed || v == verb;
  if (!allowed) Broken();
  for (size_t i = slash + 2;;) {
    const size_t eq = href.find('=', i);
    if (eq == std::string_view::npos || eq == i) Broken();
    const std::string_view key = href.substr(i, eq - i);
    for (char c : key)
      if (!IsLower(c)) Broken();
    const size_t end = ValueEnd(href, eq + 1);
    const std::string_view value = href.substr(eq + 1, end - eq - 1);
    if (verb == "courseaction" && (key != "method" || (value != "gotonext" && value != "gotopre"))) Broken();
    if (end == href.size()) return;
    i = end + 1;
  }
}

// The tag at `i` (a "<"); where the text goes on behind it.
size_t CheckTag(std::string_view page, size_t i) {
  size_t j = i + 1;
  if (j < page.size() && page[j] == '/') ++j;
  const size_t nameStart = j;
  while (j < page.size() && (IsLower(page[j]) || IsDigit(page[j]))) ++j;
  if (!Known(page.substr(nameStart, j - nameStart))) Broken();
  while (j < page.size() && page[j] == ' ') {
    const size_t attrStart = ++j;
    while (j < page.size() && IsLower(page[j])) ++j;
    const std::string_view attr = page.substr(attrStart, j - attrStart);
    if (attr.empty() || j >= page.size() || page[j] != '=') Broken();
    const size_t valueStart = ++j;
    while (j < page.size() && page[j] != ' ' && page[j] != '>') {
      if (formwyn::IsGbkPairAt(page, j)) {
        j += 2;
        continue;
      }
      const char c = page[j];
      if (c == '"' || c == '\'' || c == '=' || c == '<' || c == '`' || static_cast<unsigned char>(c) < 0x20) Broken();
      if (c == '&' && ReferenceAt(page, j) == 0) Broken();
      ++j;
    }
    if (j == valueStart) Broken();
    if (attr == "href") CheckLink(Decoded(page.substr(valueStart, j - valueStart)));
  }
  if (j >= page.size() || page[j] != '>') Broken();
  return j + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string page = formwyn::DataTextToHtml(std::string_view(reinterpret_cast<const char*>(data), size));
  for (size_t i = 0; i < page.size();) {
    if (formwyn::IsGbkPairAt(page, i)) {
      i += 2;
      continue;
    }
    const char c = page[i];
    if (c == '<') {
      i = CheckTag(page, i);
      continue;
    }
    if (c == '>' || c == '"' || c == '\'') Broken();
    if (c == '&' && ReferenceAt(page, i) == 0) Broken();
    ++i;
  }
  return 0;
}

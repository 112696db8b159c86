#include "XmlReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "GbkText.h"

namespace formwyn {
namespace {

// Bytes that may start a name (1) or continue one (1 or 2); high bytes are GBK.
constexpr auto kNameBytes = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80) table[c] = 1;
    else if ((c >= '0' && c <= '9') || c == '-' || c == '.') table[c] = 2;
  }
  return table;
}();

bool IsNameStart(unsigned char c) { return kNameBytes[c] == 1; }
bool IsNameChar(unsigned char c) { return kNameBytes[c] != 0; }

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads "&...;" at p[0] (at most `left` bytes). Writes the decoded bytes to `out` and
// returns the length of the reference, or 0 when it is not one we decode.
size_t DecodeReference(const char* p, size_t left, std::string& out) {
  const size_t limit = std::min<size_t>(left, 12);  // "&#x10FFFF;" and the names fit
  const void* semi = std::memchr(p, ';', limit);
  if (!semi) return 0;
  const size_t len = static_cast<const char*>(semi) - p + 1;
  std::string_view body(p + 1, len - 2);
  static constexpr struct { std::string_view name; char c; } kNamed[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& e : kNamed) {
    if (body == e.name) {
      out.assign(1, e.c);
      return len;
    }
  }
  if (body.size() < 2 || body[0] != '#') return 0;
  uint32_t cp = 0;
  bool hex = body[1] == 'x' || body[1] == 'X';
  std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  for (char ch : digits) {
    uint32_t d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (hex && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (hex && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else return 0;
    cp = cp * (hex ? 16 : 10) + d;
    if (cp > 0x10FFFF) return 0;
  }
  // A character GBK cannot hold stays a reference, which the page still shows rightly.
  return EncodeCodePoint(cp, out) ? len : 0;
}

// Decodes a text piece in place (it only ever shrinks): references and line ends.
size_t DecodeInPlace(char* s, size_t n, bool references) {
  // The common case, nothing to change, is found in one pass.
  size_t w = 0;
  while (w < n && s[w] != '\r' && !(references && s[w] == '&')) ++w;
  if (w == n) return n;
  std::string decoded;
  for (size_t r = w; r < n;) {
    char c = s[r];
    if (c == '\r') {
      s[w++] = '\n';
      r += (r + 1 < n && s[r + 1] == '\n') ? 2 : 1;
    } else if (c == '&' && references) {
      size_t len = DecodeReference(s + r, n - r, decoded);
      if (len == 0) {
        s[w++] = c;
        ++r;
      } else {
        std::memcpy(s + w, decoded.data(), decoded.size());
        w += decoded.size();
        r += len;
      }
    } else {
      s[w++] = c;
      ++r;
    }
  }
  return w;
}

// Whether the "<" at s[i] opens markup (a tag, an end tag, "<!" or "<?"); otherwise it
// is a plain character of the text.
bool OpensMarkup(const char* s, size_t n, size_t i) {
  if (i + 1 >= n) return false;
  unsigned char c = s[i + 1];
  return c == '/' || c == '!' || c == '?' || IsNameStart(c);
}

struct Open {
  ZyXmlElement* element;
  ZyXmlElement* lastChild;
  size_t firstPiece;  // this element's text pieces: pieces[firstPiece..] while it is open
};

}  // namespace

ZyXmlElement* XmlDocument::NewElement() {
  if (blocks_.empty() || used_ == kBlockSize) {
    blocks_.push_back(std::make_unique<ZyXmlElement[]>(kBlockSize));
    used_ = 0;
  }
  return &blocks_.back()[used_++];
}

bool XmlDocument::Fail(const char* what, size_t at) {
  error_ = std::string(what) + " at byte " + std::to_string(at);
  root_ = nullptr;
  return false;
}

bool XmlDocument::Parse(std::string_view bytes) {
  root_ = nullptr;
  error_.clear();
  blocks_.clear();
  used_ = 0;
  joined_.reset();
  joinedUsed_ = 0;
  buffer_.assign(bytes.data(), bytes.size());

  char* s = buffer_.data();
  const size_t n = buffer_.size();

  std::vector<Open> stack;
  // Text pieces of the open elements. A child closes before its parent reads on, so the
  // pieces of the innermost open element are always the last ones.
  std::vector<std::string_view> pieces;
  auto addText = [&](size_t start, size_t length, bool references) {
    if (stack.empty() || length == 0) return;  // text outside the root is ignored
    length = DecodeInPlace(s + start, length, references);
    if (length > 0) pieces.emplace_back(s + start, length);
  };
  auto close = [&](const Open& open) {
    const size_t count = pieces.size() - open.firstPiece;
    if (count == 1) {
      open.element->text = pieces.back();
    } else if (count > 1) {
      // Joined texts never add up to more than the document, so one block holds them all.
      if (!joined_) joined_ = std::make_unique<char[]>(n);
      char* start = joined_.get() + joinedUsed_;
      for (size_t k = open.firstPiece; k < pieces.size(); ++k) {
        std::memcpy(joined_.get() + joinedUsed_, pieces[k].data(), pieces[k].size());
        joinedUsed_ += pieces[k].size();
      }
      open.element->text = std::string_view(start, joined_.get() + joinedUsed_ - start);
    }
    pieces.resize(open.firstPiece);
  };

  size_t i = 0;
  if (n >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0) i = 3;
  while (i < n) {
    // Text up to the next "<" that opens markup.
    size_t start = i;
    while (i < n) {
      const void* lt = std::memchr(s + i, '<', n - i);
      if (!lt) {
        i = n;
        break;
      }
      i = static_cast<const char*>(lt) - s;
      if (OpensMarkup(s, n, i)) break;
      ++i;
    }
    addText(start, i - start, true);
    if (i >= n) break;

    std::string_view rest(s + i, n - i);
    const char kind = rest[1];  // OpensMarkup saw a byte behind the "<"
    if (kind == '?') {
      size_t end = rest.find("?>");
      if (end == std::string_view::npos) return Fail("unterminated processing instruction", i);
      i += end + 2;
    } else if (kind == '!' && rest.starts_with("<!--")) {
      size_t end = rest.find("-->", 4);
      if (end == std::string_view::npos) return Fail("unterminated comment", i);
      i += end + 3;
    } else if (kind == '!' && rest.starts_with("<![CDATA[")) {
      size_t end = rest.find("]]>", 9);
      if (end == std::string_view::npos) return Fail("unterminated CDATA section", i);
      addText(i + 9, end - 9, false);
      i += end + 3;
    } else if (kind == '!') {
      // A declaration such as DOCTYPE, with an internal subset in brackets.
      size_t k = 2;
      int brackets = 0;
      while (k < rest.size() && !(rest[k] == '>' && brackets == 0)) {
        if (rest[k] == '[') ++brackets;
        else if (rest[k] == ']' && brackets > 0) --brackets;
        ++k;
      }
      if (k >= rest.size()) return Fail("unterminated declaration", i);
      i += k + 1;
    } else if (kind == '/') {
      size_t k = 2;
      while (k < rest.size() && IsNameChar(rest[k])) ++k;
      std::string_view name = rest.substr(2, k - 2);
      while (k < rest.size() && IsSpace(rest[k])) ++k;
      if (k >= rest.size() || rest[k] != '>') return Fail("unterminated end tag", i);
      if (stack.empty()) return Fail("end tag without a start tag", i);
      if (stack.back().element->name != name) return Fail("mismatched end tag", i);
      close(stack.back());
      stack.pop_back();
      i += k + 1;
      if (stack.empty()) break;  // the root is complete; what follows is not read
    } else {
      size_t k = 1;
      while (k < rest.size() && IsNameChar(rest[k])) ++k;
      std::string_view name = rest.substr(1, k - 1);
      bool empty = false;
      for (;;) {
        while (k < rest.size() && IsSpace(rest[k])) ++k;
        if (k >= rest.size()) return Fail("unterminated start tag", i);
        if (rest[k] == '>') {
          ++k;
          break;
        }
        if (rest[k] == '/' && k + 1 < rest.size() && rest[k + 1] == '>') {
          k += 2;
          empty = true;
          break;
        }
        if (!IsNameStart(rest[k])) return Fail("bad character in a start tag", i + k);
        while (k < rest.size() && IsNameChar(rest[k])) ++k;  // attribute name
        while (k < rest.size() && IsSpace(rest[k])) ++k;
        if (k < rest.size() && rest[k] == '=') {
          ++k;
          while (k < rest.size() && IsSpace(rest[k])) ++k;
          if (k < rest.size() && (rest[k] == '"' || rest[k] == '\'')) {
            size_t close = rest.find(rest[k], k + 1);
            if (close == std::string_view::npos) return Fail("unterminated attribute value", i + k);
            k = close + 1;
          } else {
            // An unquoted value runs to the next space or the end of the tag.
            while (k < rest.size() && !IsSpace(rest[k]) && rest[k] != '>' &&
                   !(rest[k] == '/' && k + 1 < rest.size() && rest[k + 1] == '>'))
              ++k;
          }
        }
      }
      ZyXmlElement* element = NewElement();
      element->name = name;
      if (stack.empty()) {
        root_ = element;
      } else {
        Open& top = stack.back();
        if (top.lastChild) top.lastChild->nextSibling = element;
        else top.element->firstChild = element;
        top.lastChild = element;
      }
      i += k;
      if (!empty) stack.push_back({element, nullptr, pieces.size()});
      else if (stack.empty()) break;  // an empty root element
    }
  }
  if (!stack.empty()) {
    std::string what = "unclosed element <" + std::string(stack.back().element->name) + ">";
    return Fail(what.c_str(), n);
  }
  if (!root_) return Fail("no root element", n);
  return true;
}

const ZyXmlElement* XmlChild(const ZyXmlElement* parent, std::string_view name) {
  if (!parent) return nullptr;
  for (const ZyXmlElement* e = parent->firstChild; e; e = e->nextSibling)
    if (e->name == name) return e;
  return nullptr;
}

const ZyXmlElement* XmlNextSame(const ZyXmlElement* element) {
  if (!element) return nullptr;
  for (const ZyXmlElement* e = element->nextSibling; e; e = e->nextSibling)
    if (e->name == element->name) return e;
  return nullptr;
}

}  // namespace formwyn

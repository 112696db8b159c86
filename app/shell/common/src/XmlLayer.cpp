/*
 * Builds and writes a small element tree on top of Expat. Parse drives Expat with a ParseState;
 * its callbacks append each new element under current and step current back to the parent when an
 * element closes. Children are owned by their parent through unique_ptr and point back to it
 * through parent. Every file is read as Latin-1 and AppendOriginalBytes undoes that mapping, so
 * names and texts keep the file's own bytes. Failures leave a message in a thread-local string,
 * read through XmlLastError and cleared at the start of each load; writing serializes the tree
 * with two-space indentation and saves it atomically.
 */
#include "shellcommon/XmlLayer.h"

#include <expat.h>

#include <algorithm>
#include <cstring>

#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace {

constexpr size_t kMaxDepth = 256;                  // deeper documents are refused
constexpr uint64_t kMaxFileSize = 64u << 20;       // no settings or list file comes near this

std::string& LastError() {
  thread_local std::string error;
  return error;
}

// Expat hands us UTF-8 of the Latin-1 reading of the file; turn it back into the bytes.
// Code points above U+00FF can only come from character references: those are stored
// in the document's text encoding.
void AppendOriginalBytes(std::string& out, const XML_Char* s, int len, XmlTextEncoding encoding) {
  int i = 0;
  while (i < len) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(char(c));
      ++i;
      continue;
    }
    uint32_t cp;
    int extra;
    // The lead byte decides how many continuation bytes follow: C3 A9 gives (0x03 << 6) | 0x29 =
    // 0xE9, which is written back as the single byte E9.
    if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
    else { cp = c & 0x07; extra = 3; }
    // A sequence cut short at the end of the input stops at len instead of reading past it.
    for (int k = 1; k <= extra && i + k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += extra + 1;
    if (cp <= 0xFF) {
      out.push_back(char(cp));
      continue;
    }
    std::wstring one(1, wchar_t(cp));
    std::string encoded;
    bool ok = encoding == XmlTextEncoding::Utf8 ? platform::EncodeUtf8(one, encoded) : platform::EncodeGbk(one, encoded);
    // A character that the document's encoding cannot hold is written as '?'.
    out += ok ? encoded : std::string("?");
  }
}

struct ParseState {
  XmlTree* tree;
  XmlElement* current = nullptr;
  size_t depth = 0;
  // Set by OnStart when the depth limit is passed, so Parse can tell that stop apart from a syntax
  // error.
  bool tooDeep = false;
  XML_Parser parser;
};

void Trim(std::string& s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t b = 0;
  while (b < s.size() && blank(s[b])) ++b;
  size_t e = s.size();
  while (e > b && blank(s[e - 1])) --e;
  s = s.substr(b, e - b);
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* st = static_cast<ParseState*>(data);
  // The element at depth 257 is not built; the parser is stopped at that point.
  if (++st->depth > kMaxDepth) {
    st->tooDeep = true;
    XML_StopParser(st->parser, XML_FALSE);
    return;
  }
  auto element = std::make_unique<XmlElement>();
  AppendOriginalBytes(element->name, name, int(std::strlen(name)), st->tree->encoding);
  for (int i = 0; attrs[i]; i += 2) {
    XmlAttribute a;
    AppendOriginalBytes(a.name, attrs[i], int(std::strlen(attrs[i])), st->tree->encoding);
    AppendOriginalBytes(a.value, attrs[i + 1], int(std::strlen(attrs[i + 1])), st->tree->encoding);
    element->attributes.push_back(std::move(a));
  }
  // The raw pointer is taken before the move, because element is empty afterwards.
  XmlElement* raw = element.get();
  if (st->current) {
    element->parent = st->current;
    st->current->children.push_back(std::move(element));
  } else {
    // The first element becomes the root; current is null only before the root opens and after it
    // closes.
    st->tree->root = std::move(element);
  }
  st->current = raw;
}

void XMLCALL OnEnd(void* data, const XML_Char*) {
  auto* st = static_cast<ParseState*>(data);
  --st->depth;
  if (!st->current) return;
  // Text is trimmed once, when the element closes, after all of its pieces have been appended.
  Trim(st->current->contents);
  st->current = st->current->parent;
}

void XMLCALL OnText(void* data, const XML_Char* s, int len) {
  auto* st = static_cast<ParseState*>(data);
  // Text between child elements is merged into the parent's single contents string; text outside
  // the root is dropped.
  if (st->current) AppendOriginalBytes(st->current->contents, s, len, st->tree->encoding);
}

XmlDocument Parse(const char* bytes, size_t length, XmlTextEncoding encoding) {
  LastError().clear();
  if (!bytes) {
    LastError() = "no document";
    return nullptr;
  }
  // Removed here because, with every byte read as Latin-1 below, these bytes would reach the
  // parser as three characters.
  if (length >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {  // a UTF-8 byte-order mark
    bytes += 3;
    length -= 3;
  }
  auto tree = std::make_unique<XmlTree>();
  tree->encoding = encoding;
  // Read every file as Latin-1 whatever its declaration says, so that each byte maps to
  // one character and back: GBK under a UTF-8 declaration survives unchanged.
  XML_Parser parser = XML_ParserCreate("ISO-8859-1");
  if (!parser) {
    LastError() = "create parser failed!";
    return nullptr;
  }
  ParseState st{tree.get(), nullptr, 0, false, parser};
  XML_SetUserData(parser, &st);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  XML_Status status = XML_STATUS_OK;
  // Feed in pieces: XML_Parse takes an int length.
  size_t done = 0;
  do {
    // Each call gets at most 1 MiB. An empty buffer still gets one final call, so Expat always
    // sees the end of input.
    size_t piece = std::min<size_t>(length - done, 1u << 20);
    bool last = done + piece == length;
    status = XML_Parse(parser, bytes + done, int(piece), last ? XML_TRUE : XML_FALSE);
    done += piece;
  } while (status == XML_STATUS_OK && done < length);
  // Every failure frees the parser and returns null, with the reason in LastError. The depth case
  // is tested first because a stopped parse also returns an error status.
  if (status != XML_STATUS_OK || st.tooDeep || !tree->root) {
    if (st.tooDeep) LastError() = "document nested too deeply";
    else if (status != XML_STATUS_OK)
      LastError() = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                    std::to_string(XML_GetCurrentLineNumber(parser));
    else LastError() = "no root element";
    XML_ParserFree(parser);
    return nullptr;
  }
  XML_ParserFree(parser);
  return tree;
}

// Attribute values are written in double quotes, so '"' is escaped while single quotes pass
// through unchanged.
void Escape(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
}

void WriteElement(std::string& out, const XmlElement& e, int depth) {
  out.append(size_t(depth) * 2, ' ');
  out += '<';
  out += e.name;
  for (const auto& a : e.attributes) {
    out += ' ';
    out += a.name;
    out += "=\"";
    Escape(out, a.value);
    out += '"';
  }
  // An element with neither text nor children is written self-closing.
  if (e.children.empty() && e.contents.empty()) {
    out += "/>\n";
    return;
  }
  out += '>';
  // Contents are written before any children, so mixed text comes back ahead of them when the file
  // is read again.
  Escape(out, e.contents);
  if (!e.children.empty()) {
    out += '\n';
    for (const auto& c : e.children) WriteElement(out, *c, depth + 1);
    out.append(size_t(depth) * 2, ' ');
  }
  out += "</";
  out += e.name;
  out += ">\n";
}

}  // namespace

XmlDocument XmlLoadFile(const char* path, XmlTextEncoding encoding) {
  LastError().clear();
  if (!path) {
    LastError() = "no path";
    return nullptr;
  }
  std::string bytes;
  std::string error;
  // kMaxFileSize is passed as the read limit; the reader's error text becomes the last error.
  if (!platform::ReadWholeFile(path, bytes, &error, kMaxFileSize)) {
    LastError() = error;
    return nullptr;
  }
  return Parse(bytes.data(), bytes.size(), encoding);
}

XmlDocument XmlLoadBuffer(const char* bytes, size_t length, XmlTextEncoding encoding) {
  return Parse(bytes, length, encoding);
}

const std::string& XmlLastError() { return LastError(); }

void XmlFree(XmlDocument& document) { document.reset(); }

XmlElement* XmlGetRoot(XmlTree* tree) { return tree ? tree->root.get() : nullptr; }

XmlElement* XmlNextChild(XmlElement* element, XmlElement* previous) {
  if (!element) return nullptr;
  auto& kids = element->children;
  if (!previous) return kids.empty() ? nullptr : kids.front().get();
  // Finding previous is a linear search, so walking all children this way takes quadratic time; a
  // previous that is not a child of element gives null.
  for (size_t i = 0; i < kids.size(); ++i)
    if (kids[i].get() == previous) return i + 1 < kids.size() ? kids[i + 1].get() : nullptr;
  return nullptr;
}

XmlElement* XmlChildByName(XmlElement* element, const char* name) {
  if (!element || !name) return nullptr;
  for (auto& c : element->children)
    if (c->name == name) return c.get();
  return nullptr;
}

int XmlAttributeCount(const XmlElement* element) { return element ? int(element->attributes.size()) : 0; }

XmlAttribute* XmlAttributeAt(XmlElement* element, int index) {
  if (!element || index < 0 || size_t(index) >= element->attributes.size()) return nullptr;
  return &element->attributes[size_t(index)];
}

XmlAttribute* XmlAttributeByName(XmlElement* element, const char* name) {
  if (!element || !name) return nullptr;
  for (auto& a : element->attributes)
    if (a.name == name) return &a;
  return nullptr;
}

void XmlFreeElement(XmlElement* element) {
  // The root has no parent and is left alone. Any other element is destroyed along with its
  // subtree, so the pointer must not be used after the call.
  if (!element || !element->parent) return;
  auto& kids = element->parent->children;
  kids.erase(std::remove_if(kids.begin(), kids.end(), [&](const auto& k) { return k.get() == element; }), kids.end());
}

std::string XmlWriteToString(const XmlTree* tree) {
  // Declares UTF-8 whatever tree->encoding says. Texts are written as the bytes they hold, and
  // Parse keeps those bytes unchanged when the file is read back.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n\n";
  if (tree && tree->root) WriteElement(out, *tree->root, 0);
  return out;
}

int XmlSaveFile(XmlTree* tree, const char* path) {
  if (!tree || !path) return 0;
  std::string error;
  // The program folder has no lock: each file's writer removes what killed writers of it left.
  platform::RemoveAtomicLeftoversOf(path);
  if (!platform::WriteFileAtomic(path, XmlWriteToString(tree), &error)) {
    // The message is kept on the tree, not in LastError.
    tree->error = error;
    return 0;
  }
  return 1;
}

XmlDocument XmlNewTree(XmlTextEncoding encoding) {
  auto tree = std::make_unique<XmlTree>();
  tree->encoding = encoding;
  return tree;
}

XmlElement* XmlAddRoot(XmlTree* tree, const char* name) {
  if (!tree || !name) return nullptr;
  // Replaces any existing root along with all of its elements.
  tree->root = std::make_unique<XmlElement>();
  tree->root->name = name;
  return tree->root.get();
}

XmlElement* XmlAddElement(XmlElement* parent, const char* name) {
  if (!parent || !name) return nullptr;
  auto e = std::make_unique<XmlElement>();
  e->name = name;
  e->parent = parent;
  parent->children.push_back(std::move(e));
  return parent->children.back().get();
}

XmlAttribute* XmlAddAttribute(XmlElement* element, const char* name, const char* value) {
  if (!element || !name || !value) return nullptr;
  // An existing attribute of the same name gets the new value, so attribute names stay unique
  // within an element.
  if (XmlAttribute* a = XmlAttributeByName(element, name)) {
    a->value = value;
    return a;
  }
  element->attributes.push_back({name, value});
  return &element->attributes.back();
}

void XmlSetContents(XmlElement* element, const char* contents) {
  if (element) element->contents = contents ? contents : "";
}

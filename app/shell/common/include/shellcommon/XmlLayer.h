// A small XML tree over expat: parse a file or a buffer, walk children in document
// order, read attributes by position and by name, build a tree and write it back with
// escaping.
//
// Every load returns its own document object (XmlDocument), which owns its tree; there
// is no process-wide document. The operations keep their usual names and accept null
// (returning null, 0 or doing nothing); where a process-wide document was implied, they
// take the document instead:
//   XmlLoadFile(path) / XmlLoadBuffer(bytes, length) -> XmlDocument (null on failure)
//   XmlFree(document)                                -> frees it and nulls the handle
//   XmlGetRoot(document)                             -> root element
//   XmlSaveFile(document, path)                      -> atomic replace
//   XmlNewTree()                                     -> an empty document
//
// Texts are kept as the file's bytes. The parser reads every file byte for byte, so a
// file whose declaration names UTF-8 but which holds GBK bytes (as "update.xml" and
// "update.dat" do) loads with its bytes unchanged, and a UTF-8 file keeps its UTF-8.
// Character references beyond U+00FF are stored in the document's text encoding.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct XmlAttribute {
  std::string name;
  std::string value;
};

struct XmlElement {
  std::string name;
  std::string contents;  // the element's own character data (blank runs dropped)
  std::vector<XmlAttribute> attributes;
  std::vector<std::unique_ptr<XmlElement>> children;
  XmlElement* parent = nullptr;
};

enum class XmlTextEncoding { Gbk, Utf8 };

struct XmlTree {
  std::unique_ptr<XmlElement> root;
  XmlTextEncoding encoding = XmlTextEncoding::Gbk;
  std::string error;  // why the last load or save failed
};

using XmlDocument = std::unique_ptr<XmlTree>;

// Load failures return null; XmlLastError() then says why (per thread).
XmlDocument XmlLoadFile(const char* path, XmlTextEncoding encoding = XmlTextEncoding::Gbk);
XmlDocument XmlLoadBuffer(const char* bytes, size_t length, XmlTextEncoding encoding = XmlTextEncoding::Gbk);
const std::string& XmlLastError();
void XmlFree(XmlDocument& document);

XmlElement* XmlGetRoot(XmlTree* tree);
inline XmlElement* XmlGetRoot(const XmlDocument& document) { return XmlGetRoot(document.get()); }

// The first child (previous == null) or the sibling after `previous`; null at the end.
XmlElement* XmlNextChild(XmlElement* element, XmlElement* previous);
// The first child named `name` (compared exactly), or null.
XmlElement* XmlChildByName(XmlElement* element, const char* name);

int XmlAttributeCount(const XmlElement* element);
XmlAttribute* XmlAttributeAt(XmlElement* element, int index);
XmlAttribute* XmlAttributeByName(XmlElement* element, const char* name);

// Detaches the element from its parent (if any) and frees it with its subtree. The root
// of a document cannot be freed this way (free the document).
void XmlFreeElement(XmlElement* element);

// Writes the tree: the declaration (version "1.0", encoding "UTF-8", standalone "no"), an
// empty line, then the elements, one per line, indented. Attribute values and texts are
// escaped. The file is replaced atomically. 1 on success, 0 on failure (the reason in the
// tree's error).
int XmlSaveFile(XmlTree* tree, const char* path);
inline int XmlSaveFile(const XmlDocument& document, const char* path) { return XmlSaveFile(document.get(), path); }
std::string XmlWriteToString(const XmlTree* tree);

// Building a tree.
XmlDocument XmlNewTree(XmlTextEncoding encoding = XmlTextEncoding::Gbk);
XmlElement* XmlAddRoot(XmlTree* tree, const char* name);
inline XmlElement* XmlAddRoot(const XmlDocument& document, const char* name) { return XmlAddRoot(document.get(), name); }
XmlElement* XmlAddElement(XmlElement* parent, const char* name);
// Adds the attribute, or gives an attribute of the same name the new value.
XmlAttribute* XmlAddAttribute(XmlElement* element, const char* name, const char* value);
void XmlSetContents(XmlElement* element, const char* contents);

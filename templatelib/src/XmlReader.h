// The lenient XML reader behind the template engine. Page documents are GBK bytes under a
// declaration that names UTF-8, with element texts written unescaped, so this reader
// takes bytes as they are: high bytes anywhere, a "<" that starts no markup is text, and
// an "&" sequence it does not know stays as written. What it refuses is a document
// without a root element, or with an element that is mismatched or left open.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>
#include <memory>

// One element: its name, its own character data (the pieces between its children,
// joined; entities decoded, line ends normalised) and its children in order.
struct ZyXmlElement {
  std::string_view name;
  std::string_view text;
  ZyXmlElement* firstChild = nullptr;
  ZyXmlElement* nextSibling = nullptr;
};

namespace formwyn {

class XmlDocument {
 public:
  XmlDocument() = default;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Parses a copy of `bytes`. On failure Root() is null and Error() says why.
  bool Parse(std::string_view bytes);

  const ZyXmlElement* Root() const { return root_; }
  const std::string& Error() const { return error_; }

 private:
  bool Fail(const char* what, size_t at);
  ZyXmlElement* NewElement();

  static constexpr size_t kBlockSize = 128;

  std::string buffer_;               // the copy; names and most texts point into it
  // Elements live in fixed blocks, so their addresses never move while the tree grows.
  std::vector<std::unique_ptr<ZyXmlElement[]>> blocks_;
  size_t used_ = 0;
  std::unique_ptr<char[]> joined_;   // texts made of several pieces
  size_t joinedUsed_ = 0;
  ZyXmlElement* root_ = nullptr;
  std::string error_;
};

// The first child of `parent` named `name` (exact bytes), or null.
const ZyXmlElement* XmlChild(const ZyXmlElement* parent, std::string_view name);
// The next sibling of `element` with the same name, or null.
const ZyXmlElement* XmlNextSame(const ZyXmlElement* element);

}  // namespace formwyn

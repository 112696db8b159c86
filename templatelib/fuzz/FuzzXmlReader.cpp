// Outside bytes through the lenient XML reader: parse, then walk every element and read
// every text, so that a view pointing outside the document is caught.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "XmlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  formwyn::XmlDocument doc;
  if (!doc.Parse(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  size_t sum = 0;
  std::vector<const ZyXmlElement*> todo{doc.Root()};
  while (!todo.empty()) {
    const ZyXmlElement* e = todo.back();
    todo.pop_back();
    for (char c : e->name) sum += static_cast<unsigned char>(c);
    for (char c : e->text) sum += static_cast<unsigned char>(c);
    if (e->firstChild) {
      formwyn::XmlChild(e, e->firstChild->name);
      formwyn::XmlNextSame(e->firstChild);
    }
    for (const ZyXmlElement* c = e->firstChild; c; c = c->nextSibling) todo.push_back(c);
  }
  return sum == 1 ? 1 : 0;
}

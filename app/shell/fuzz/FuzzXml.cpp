// The XML layer over outside bytes: parse, walk, write back, parse again.
#include <cstdint>
#include <string>

#include "shellcommon/XmlLayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc = XmlLoadBuffer(reinterpret_cast<const char*>(data), size);
  if (!doc) return 0;
  XmlElement* root = XmlGetRoot(doc);
  for (XmlElement* c = XmlNextChild(root, nullptr); c; c = XmlNextChild(root, c))
    for (int i = 0; i <= XmlAttributeCount(c); ++i) XmlAttributeAt(c, i);
  std::string out = XmlWriteToString(doc.get());
  XmlDocument again = XmlLoadBuffer(out.data(), out.size());
  if (!again) __builtin_trap();  // what we write must read back
  return 0;
}

// The course index reader on arbitrary bytes, then a rewrite of what it read.
#include <cstdint>

#include "Formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  _Dic_File_Head head;
  std::vector<_Course_Item> items;
  std::wstring error;
  if (!lexmora::ParseCourseIndex(std::span<const uint8_t>(data, size), head, items, error)) return 0;
  _Course_File_Item file;
  file.head = head;
  file.items = std::move(items);
  for (_Course_Item& item : file.items) item.content = item.name;
  std::vector<uint8_t> dataFile, index;
  lexmora::BuildCourseFiles(file, dataFile, index);
  return 0;
}

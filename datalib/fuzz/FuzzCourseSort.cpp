// The course-sort reader on arbitrary bytes; what it accepts must write back and read the
// same number of nodes.
#include <cstdint>
#include <cstdlib>

#include "Formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  _Dic_File_Head head;
  std::list<_tagCourseSortItem> nodes;
  std::wstring error;
  if (!lexmora::ParseCourseSorts(std::span<const uint8_t>(data, size), head, nodes, error)) return 0;
  std::vector<uint8_t> bytes = lexmora::BuildCourseSorts(head, nodes);
  std::list<_tagCourseSortItem> again;
  if (!lexmora::ParseCourseSorts(bytes, head, again, error) || again.size() != nodes.size()) abort();
  return 0;
}

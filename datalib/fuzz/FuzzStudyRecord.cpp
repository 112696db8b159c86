// The course study-record reader on arbitrary bytes.
#include <cstdint>
#include <cstdlib>

#include "Formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lexmora::StudyRecordFile file;
  if (!lexmora::ParseStudyRecordFile(std::span<const uint8_t>(data, size), file)) return 0;
  // Link what was read and write it back.
  for (size_t i = 0; i + 1 < file.records.size(); ++i) file.records[i].next = &file.records[i + 1];
  std::vector<uint8_t> bytes = lexmora::BuildStudyRecordFile(
      file.head, file.studyHead, file.records.empty() ? nullptr : &file.records[0], int32_t(file.records.size()));
  if (bytes.size() != 180 + 396 + 4 + file.records.size() * 80) abort();
  return 0;
}

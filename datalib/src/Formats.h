// The byte codecs of the store's file formats. Readers take the whole file (or the index
// file) as bytes, check every count and length against what is there before allocating,
// and fill a fresh record only on success; writers build the file's bytes.
#pragma once

#include <cstdint>
#include <list>
#include <span>
#include <string>
#include <vector>

#include "Lexmora.h"
#include "platform/ByteIO.h"

namespace lexmora {

// "dicdata.mg". Names are Base64 of their GBK form, each at most 1,023 bytes encoded.
bool ParseCatalogue(std::span<const uint8_t> bytes, _Dic_File_Manage& out, std::wstring& error);
bool BuildCatalogue(const _Dic_File_Manage& catalogue, std::vector<uint8_t>& out, std::wstring& error);

// A course index file (head, count, one record per item, gated by the head's version).
// The items get the index head's time stamp.
bool ParseCourseIndex(std::span<const uint8_t> bytes, _Dic_File_Head& head, std::vector<_Course_Item>& items,
                      std::wstring& error);
// The data file and its index for `file`, as written at version 10.6. Content offsets of
// the items are set to where their fields begin.
void BuildCourseFiles(_Course_File_Item& file, std::vector<uint8_t>& data, std::vector<uint8_t>& index);

// A course study-record file: head, 396-byte study head, count and records.
struct StudyRecordFile {
  _Dic_File_Head head{};
  _Course_Study_Record_Head studyHead{};
  std::vector<_Course_Study_Record> records;  // their links are null
};
bool ParseStudyRecordFile(std::span<const uint8_t> bytes, StudyRecordFile& out);
std::vector<uint8_t> BuildStudyRecordFile(const _Dic_File_Head& head, const _Course_Study_Record_Head& studyHead,
                                          const _Course_Study_Record* list, int32_t count);
void ReadStudyRecord(platform::ByteReader& in, _Course_Study_Record& record);
void WriteStudyRecord(platform::ByteWriter& out, const _Course_Study_Record& record);

// "course.srt".
bool ParseCourseSorts(std::span<const uint8_t> bytes, _Dic_File_Head& head, std::list<_tagCourseSortItem>& nodes,
                      std::wstring& error);
std::vector<uint8_t> BuildCourseSorts(const _Dic_File_Head& head, const std::list<_tagCourseSortItem>& nodes);

}  // namespace lexmora

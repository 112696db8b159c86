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
  // The file ended inside its records: `records` holds those read whole of `declared`.
  bool cutShort = false;
  uint32_t declared = 0;
};
bool ParseStudyRecordFile(std::span<const uint8_t> bytes, StudyRecordFile& out);
std::vector<uint8_t> BuildStudyRecordFile(const _Dic_File_Head& head, const _Course_Study_Record_Head& studyHead,
                                          const _Course_Study_Record* list, int32_t count);
void ReadStudyRecord(platform::ByteReader& in, _Course_Study_Record& record);
void WriteStudyRecord(platform::ByteWriter& out, const _Course_Study_Record& record);
// The study record file of a course item: "<program folder>/record/<course id>_<second
// name>_<item number>.dat", the second name as UTF-8; empty when the item's name could
// lead out of that folder (such an item has no record file). The one name the loader, the
// save and the import's check of an added package's lessons use.
std::string StudyRecordPath(const std::string& programFolder, int courseId, const _Course_Item& item);

// "course.srt".
bool ParseCourseSorts(std::span<const uint8_t> bytes, _Dic_File_Head& head, std::list<_tagCourseSortItem>& nodes,
                      std::wstring& error);
std::vector<uint8_t> BuildCourseSorts(const _Dic_File_Head& head, const std::list<_tagCourseSortItem>& nodes);

// A sound package index: head (type 4, index flag set), count, then per sound its size,
// offset, type and the name and key as enciphered text fields. Types come out terminated.
bool ParseSoundIndex(std::span<const uint8_t> bytes, _Dic_File_Head& head, std::vector<_Sound_Item>& sounds,
                     std::wstring& error);
std::vector<uint8_t> BuildSoundIndex(const _Dic_File_Head& head, const std::vector<_Sound_Item>& sounds);
// The longest sound a package hands out.
constexpr uint32_t kMaxSoundBytes = 1048576;

// The character dictionary. An index record and a data-file entry are read by the
// version of the dictionary (the slot's version bytes); entries are written at 10.7.
constexpr uint8_t kDictionaryVersionMinor = 7;
bool ReadDictionaryIndexRecord(platform::ByteReader& in, const _Dic_File_Head& indexHead, int position,
                               _Character_Dict_Item& slot);
void WriteDictionaryIndexRecord(platform::ByteWriter& out, const _Character_Dict_Item& slot, uint64_t position);
// Reads the entry into the slot's readings (replacing their explanations and phrases).
bool ReadDictionaryEntry(platform::ByteReader& in, _Character_Dict_Item& slot);
void WriteDictionaryEntry(platform::ByteWriter& out, const _Character_Dict_Item& slot);
bool ReadExplainItem(platform::ByteReader& in, _Dict_Explain_Item& item);
void WriteExplainItem(platform::ByteWriter& out, const _Dict_Explain_Item& item);
// The wide character of a GB2312 position (0 for the positions without one).
wchar_t Gb2312Character(int position);
// The position of two GBK bytes, or -1 outside the GB2312 rows and cells.
int Gb2312Position(const char* text);

// The stroke file: head and exactly 6,768 records of 58 bytes.
bool ParseStrokeFile(std::span<const uint8_t> bytes, std::vector<_Character_Stroke_Info>& strokes,
                     std::wstring& error);
std::vector<uint8_t> BuildStrokeFile(const _Dic_File_Head& head, const std::vector<_Character_Stroke_Info>& strokes);

}  // namespace lexmora

// The stroke file: one 58-byte record per GB2312 position, found by position arithmetic.
#include <cstring>

#include "DataFile.h"
#include "Formats.h"
#include "StoreInternal.h"

namespace lexmora {
namespace {

// Bytes per record on disk: two 16-bit fields, a 32-bit stroke count and the directions bytes.
constexpr size_t kStrokeRecordSize = 58;
// Minor version written into the head by SaveStrokeInfo.
constexpr uint8_t kStrokeVersionMinor = 2;
// GetStrokeInfo refuses the positions from this one to the next, inclusive, as holding no
// character.
constexpr int kFirstEmptyPosition = 3755;
constexpr int kLastEmptyPosition = 3759;

}  // namespace

// Reads exactly kGb2312Positions records after the head; any bytes after them are ignored. Unlike
// the sound index, the head's index flag is not checked.
bool ParseStrokeFile(std::span<const uint8_t> bytes, std::vector<_Character_Stroke_Info>& strokes,
                     std::wstring& error) {
  platform::ByteReader in(bytes);
  _Dic_File_Head head;
  if (!ReadHead(in, head)) {
    error = L"Open stroke file failed";
    return false;
  }
  if (head.fileType != FILE_TYPE_STROKE) {
    error = L"open stroke file failed! the file type error!";
    return false;
  }
  // All records are checked to fit before any is read, so the field reads below need no checks.
  if (!in.Fits(kGb2312Positions, kStrokeRecordSize)) {
    error = platform::FormatWide(L"The stroke file is short: %d records", int(in.Remaining() / kStrokeRecordSize));
    return false;
  }
  std::vector<_Character_Stroke_Info> read(kGb2312Positions);
  for (_Character_Stroke_Info& r : read) {
    uint16_t zero, character;
    // On disk the field stored into character[1] comes before the character itself.
    in.ReadU16(zero);
    in.ReadU16(character);
    r.character[0] = wchar_t(character);
    r.character[1] = wchar_t(zero);
    in.ReadI32(r.strokeCount);
    in.ReadBytes(r.directions, sizeof r.directions);
    r.directions[sizeof r.directions - 1] = '\0';
  }
  strokes = std::move(read);
  return true;
}

// Writes fields in the order ParseStrokeFile reads them, character[1] first. The record count is
// not checked here; SaveStrokeInfo checks it.
std::vector<uint8_t> BuildStrokeFile(const _Dic_File_Head& head, const std::vector<_Character_Stroke_Info>& strokes) {
  platform::ByteWriter w;
  WriteHead(w, head);
  for (const _Character_Stroke_Info& r : strokes) {
    w.WriteU16(uint16_t(r.character[1]));
    w.WriteU16(uint16_t(r.character[0]));
    w.WriteI32(r.strokeCount);
    w.WriteBytes(r.directions, sizeof r.directions);
  }
  return w.Take();
}

}  // namespace lexmora

int CZYDicFileManage::LoadStrokeInfo(const char* path) {
  if (!path) return Fail(L"Open stroke file failed");
  std::vector<uint8_t> bytes;
  if (!lexmora::ReadFileBytes(path, bytes)) return Fail(L"Open stroke file failed");
  // m_lastHead takes this file's head even when the records below fail to parse.
  if (!lexmora::ParseHead(bytes, m_lastHead)) return Fail(L"Open stroke file failed");
  // The strokes loaded before stay until a whole file has been read.
  std::vector<_Character_Stroke_Info> strokes;
  std::wstring error;
  if (!lexmora::ParseStrokeFile(bytes, strokes, error)) return Fail(L"%ls", error);
  m_strokes = std::move(strokes);
  return 1;
}

// Matches the entry signature BulkLoad takes; the short argument is ignored.
int CZYDicFileManage::LoadStrokeEntry(const std::string& path, short) { return LoadStrokeInfo(path.c_str()); }

int CZYDicFileManage::AutoLoadStrokeInfo() {
  return BulkLoad(FILE_TYPE_STROKE, 0, true, false, L"Load File %ls Failed!", &CZYDicFileManage::LoadStrokeEntry);
}

// Needs exactly kGb2312Positions records, as ParseStrokeFile reads no other count.
int CZYDicFileManage::SaveStrokeInfo(const char* path) {
  if (!path) return 0;
  // A file of another number of records could not be read back.
  if (m_strokes.size() != size_t(kGb2312Positions))
    return Fail(L"The stroke file needs %d records, %d given", kGb2312Positions, int(m_strokes.size()));
  m_lastHead = lexmora::MakeHead(FILE_TYPE_STROKE, lexmora::kStrokeVersionMinor, true);
  // The lock is taken only when the path lies in the data folder.
  lexmora::WriteScope scope(*this, path);
  if (!scope.Ok()) return 0;
  if (!lexmora::WriteFileBytes(path, lexmora::BuildStrokeFile(m_lastHead, m_strokes))) return 0;
  return 1;
}

int CZYDicFileManage::ClearStrokeInfo() {
  m_strokes.clear();
  return 1;
}

// Appends at the end, so the record's index in m_strokes is the position GetStrokeInfo looks it up
// by; a full file is built by clearing and adding in position order. Only the first character is
// kept, and directions are cut to fit with room for the terminator.
int CZYDicFileManage::AddStrokeInfo(const wchar_t* character, const char* directions, int strokeCount) {
  if (!character) return 0;
  _Character_Stroke_Info record;
  record.character[0] = character[0];
  record.strokeCount = strokeCount;
  if (directions) std::strncpy(record.directions, directions, sizeof record.directions - 1);
  m_strokes.push_back(record);
  return 1;
}

_Character_Stroke_Info* CZYDicFileManage::GetStrokeInfo(const char* text) {
  if (!text || !text[0]) return nullptr;
  if (m_strokes.empty()) AutoLoadStrokeInfo();
  // Two text bytes give the record index: 0xB0 0xA1 gives 176 * 94 + 161 - 16705 = 0, and 0xB1
  // 0xA1 gives 94. A one-byte text reads its terminator as the second byte.
  int position = uint8_t(text[0]) * 94 + uint8_t(text[1]) - 16705;
  return GetStrokeInfo(position);
}

_Character_Stroke_Info* CZYDicFileManage::GetStrokeInfo(int position) {
  // The empty positions are checked first so they report a code error rather than an index error.
  if (position >= lexmora::kFirstEmptyPosition && position <= lexmora::kLastEmptyPosition) {
    Fail(L"Error character code! %x", position);
    return nullptr;
  }
  // A negative position, or one past the loaded records (also when loading failed), gives null.
  if (position < 0 || size_t(position) >= m_strokes.size()) {
    Fail(L"Error character index! 0x%x", position);
    return nullptr;
  }
  return &m_strokes[size_t(position)];
}

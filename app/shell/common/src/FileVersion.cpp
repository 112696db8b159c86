/*
 * Finds a version block in a file's raw bytes and fills a FileVersionRecord from it. The block
 * starts at a marker and holds pairs of zero-terminated key and value strings, and it ends at two
 * zero bytes in a row. GetFileVersionString clears the record and stores the path. It then calls
 * ReadFileVersionInfo, which reads the path back out of the record. Keys that are not recognised
 * are skipped.
 */
#include "shellcommon/FileVersion.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace {

std::string Marker() {
  // "MLVERSIONBLOCK1" plus its terminator, kept one byte up.
  static const char kShifted[] = "NMWFSTJPOCMPDL2";
  std::string m;
  // The appended zero puts the marker's terminator into the search, so the first key starts right
  // after the match.
  for (const char* p = kShifted; *p; ++p) m.push_back(char(*p - 1));
  m.push_back('\0');
  return m;
}

// strtoul stops at the first non-digit, so "1.2" sets out[0]=1 and out[1]=2 and leaves out[2] and
// out[3] unchanged. A part above 65535 is cut to 16 bits.
void ParseVersion(const std::string& text, uint16_t (&out)[4]) {
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    out[i] = uint16_t(std::strtoul(text.c_str() + pos, nullptr, 10));
    size_t dot = text.find('.', pos);
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
}

}  // namespace

FileVersionRecord& GetFileVersionString(const wchar_t* path, FileVersionRecord& record) {
  record.block.clear();
  std::memset(record.fileVersion, 0, sizeof record.fileVersion);
  std::memset(record.productVersion, 0, sizeof record.productVersion);
  record.flagsMask = record.flags = record.operatingSystem = record.fileType = 0;
  // A null path is stored as empty, so ReadFileVersionInfo returns 0 at once.
  platform::CopyToField(record.path, 1039, path ? std::wstring_view(path) : std::wstring_view());
  platform::CopyToField(record.companyName, 521, L"");
  platform::CopyToField(record.productName, 521, L"");
  platform::CopyToField(record.fileDescription, 521, L"");
  ReadFileVersionInfo(record);
  return record;
}

int ReadFileVersionInfo(FileVersionRecord& record) {
  std::wstring_view path(record.path, platform::FieldLength(record.path, 1039));
  if (path.empty()) return 0;
  std::string bytes;
  if (!platform::ReadWholeFile(platform::WideToUtf8OrEmpty(path), bytes, nullptr, uint64_t(512) << 20)) return 0;
  const std::string marker = Marker();
  size_t at = bytes.find(marker);
  if (at == std::string::npos) return 0;
  // The block runs to the first empty field (two zero bytes in a row), at most 4 KiB.
  size_t end = bytes.find(std::string(2, '\0'), at + marker.size());
  // No closing pair, or a block longer than 4096 bytes from the marker's start, gives 0 and leaves
  // the record's fields untouched.
  if (end == std::string::npos || end - at > 4096) return 0;
  record.block.assign(bytes.begin() + long(at), bytes.begin() + long(end) + 2);
  size_t pos = at + marker.size();
  while (pos < end) {
    std::string key(bytes.c_str() + pos);
    pos += key.size() + 1;
    // When a key's terminator is the block's first closing zero, there is no value left to read,
    // so the loop stops.
    if (pos > end) break;
    std::string value(bytes.c_str() + pos);
    pos += value.size() + 1;
    std::wstring wide = platform::Utf8ToWideOrEmpty(value);
    if (key == "FileVersion") ParseVersion(value, record.fileVersion);
    else if (key == "ProductVersion") ParseVersion(value, record.productVersion);
    else if (key == "CompanyName") platform::CopyToField(record.companyName, 521, wide);
    else if (key == "ProductName") platform::CopyToField(record.productName, 521, wide);
    else if (key == "FileDescription") platform::CopyToField(record.fileDescription, 521, wide);
  }
  // The type is set only when a block was found; the flag fields stay 0.
  record.fileType = 1;  // an application or library
  return 1;
}

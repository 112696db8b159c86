// What every file codec of the store shares: the 180-byte head, the enciphered text
// field, random-access reading of a data file and the checks on names from data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Lexmora.h"
#include "platform/ByteIO.h"

namespace lexmora {

constexpr size_t kHeadSize = 180;
// Index files and other files read whole are refused beyond this size.
constexpr uint64_t kMaxWholeFile = uint64_t(512) << 20;
// The longest enciphered text field a reader accepts.
constexpr uint32_t kMaxTextField = 16777215;

// A little-endian u32 from four bytes.
inline uint32_t LoadU32(const uint8_t* b) {
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

bool ReadHead(platform::ByteReader& in, _Dic_File_Head& head);
bool ParseHead(std::span<const uint8_t> bytes, _Dic_File_Head& head);
void WriteHead(platform::ByteWriter& out, const _Dic_File_Head& head);
// A zeroed head of the given type and version, stamped with the current time when asked.
_Dic_File_Head MakeHead(_File_Type type, uint8_t versionMinor, bool stampNow);
// Version 10.x or later: major at least 10 and minor at least x.
inline bool VersionAtLeast(const _Dic_File_Head& head, int minor) {
  return head.versionMajor >= 10 && head.versionMinor >= minor;
}
int32_t NowSeconds();

// The enciphered text field: u32 length, then upper-case hex text of the DES cipher bytes
// of the text with the library's cipher key. An empty text is length 0.
void WriteTextField(platform::ByteWriter& out, std::string_view text);
// False for a short field or a length above kMaxTextField.
bool ReadTextField(platform::ByteReader& in, std::string& text);
std::string DecipherTextField(std::string_view hex);

// Read-only random access to a file, closed on destruction.
class DataFile {
 public:
  DataFile() = default;
  ~DataFile() { Close(); }
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  uint64_t Size() const { return size_; }
  // Exactly `count` bytes at `offset`; false past the end.
  bool ReadAt(uint64_t offset, void* out, size_t count);
  bool ReadHead(_Dic_File_Head& head);
  // The enciphered text field at `offset`, its length checked against the file's size.
  bool ReadTextFieldAt(uint64_t offset, std::string& text, uint64_t* fieldSize = nullptr);

 private:
  FILE* file_ = nullptr;
  uint64_t size_ = 0;
};

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, uint64_t maxSize = kMaxWholeFile);
bool WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes);

// The part of a path after its last "/" or "\".
std::string_view FileNamePart(std::string_view path);
std::wstring_view FileNamePart(std::wstring_view path);
std::string FolderPart(std::string_view path);  // up to and without the last separator
// A name read from data may name a file only when it is one plain file name.
bool IsSafeLocalName(std::wstring_view name);

// Conversions used at the store's edges.
std::string WideToUtf8Path(std::wstring_view path);
std::wstring Utf8ToWide(std::string_view text);
std::wstring GbkToWide(std::string_view gbk);
std::string GbkToUtf8Lossy(std::string_view gbk);

}  // namespace lexmora

namespace lexmora {
// A UTF-8 path as wide text for error messages.
inline std::wstring PathText(std::string_view path) { return Utf8ToWide(path); }
}  // namespace lexmora

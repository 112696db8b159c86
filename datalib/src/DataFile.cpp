/*
 * Reads and writes the pieces every data file shares. The fixed head is handled field by field in
 * one order. The text field is stored as a length, then the hex of the DES cipher bytes of the
 * text. DataFile wraps one open stream whose size is taken once at Open; every ReadAt is checked
 * against that size, and ReadHead and ReadTextFieldAt build on ReadAt. The other free functions
 * pass whole-file reads, atomic writes, path splitting and text conversion through to the platform
 * layer.
 */
#include "DataFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Ciphers.h"
#include "platform/Files.h"
#include "platform/SafeName.h"
#include "platform/TextCodec.h"

namespace lexmora {

// Fields are read in the order WriteHead writes them. The && chain stops at the first short read,
// and a failure resets the head to zeros, so a caller never keeps half a head.
bool ReadHead(platform::ByteReader& in, _Dic_File_Head& h) {
  h = _Dic_File_Head{};
  bool ok = in.ReadI32(h.fileType) && in.ReadU8(h.imported) && in.ReadU8(h.versionMajor) &&
            in.ReadU8(h.versionMinor) && in.ReadU8(h.reserved7) && in.ReadI32(h.timeStamp) &&
            in.ReadBytes(h.reserved12, sizeof h.reserved12) && in.ReadI32(h.dataVersion) &&
            in.ReadI32(h.reserved20) && in.ReadBytes(h.description, sizeof h.description) &&
            in.ReadBytes(h.reserved136, sizeof h.reserved136) && in.ReadI16(h.nameCounter) &&
            in.ReadI16(h.fileId) && in.ReadBytes(h.reserved142, sizeof h.reserved142) && in.ReadU8(h.indexFlag) &&
            in.ReadBytes(h.reserved149, sizeof h.reserved149);
  if (!ok) h = _Dic_File_Head{};
  return ok;
}

bool ParseHead(std::span<const uint8_t> bytes, _Dic_File_Head& head) {
  platform::ByteReader in(bytes);
  return ReadHead(in, head);
}

void WriteHead(platform::ByteWriter& out, const _Dic_File_Head& h) {
  out.WriteI32(h.fileType);
  out.WriteU8(h.imported);
  out.WriteU8(h.versionMajor);
  out.WriteU8(h.versionMinor);
  out.WriteU8(h.reserved7);
  out.WriteI32(h.timeStamp);
  out.WriteBytes(h.reserved12, sizeof h.reserved12);
  out.WriteI32(h.dataVersion);
  out.WriteI32(h.reserved20);
  out.WriteBytes(h.description, sizeof h.description);
  out.WriteBytes(h.reserved136, sizeof h.reserved136);
  out.WriteI16(h.nameCounter);
  out.WriteI16(h.fileId);
  out.WriteBytes(h.reserved142, sizeof h.reserved142);
  out.WriteU8(h.indexFlag);
  out.WriteBytes(h.reserved149, sizeof h.reserved149);
}

// The clock is cut to 32 bits through uint32_t and then taken as signed, so a time past 2^31
// seconds comes out negative.
int32_t NowSeconds() { return static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr))); }

// The major version is always 10; the time stamp stays 0 unless stampNow is set.
_Dic_File_Head MakeHead(_File_Type type, uint8_t versionMinor, bool stampNow) {
  _Dic_File_Head head{};
  head.fileType = type;
  head.versionMajor = 10;
  head.versionMinor = versionMinor;
  if (stampNow) head.timeStamp = NowSeconds();
  return head;
}

// The length written counts hex characters, twice the cipher bytes: 8 cipher bytes give a length
// of 16. An empty text writes only the zero length.
void WriteTextField(platform::ByteWriter& out, std::string_view text) {
  if (text.empty()) {
    out.WriteU32(0);
    return;
  }
  std::string hex = HexEncode(DesEncipher(text, CipherKey()));
  out.WriteU32(static_cast<uint32_t>(hex.size()));
  out.WriteBytes(hex.data(), hex.size());
}

// Only the deciphered text up to its first zero byte is kept.
std::string DecipherTextField(std::string_view hex) {
  return std::string(UpToZero(DesDecipher(HexDecode(hex), CipherKey())));
}

bool ReadTextField(platform::ByteReader& in, std::string& text) {
  text.clear();
  uint32_t length;
  if (!in.ReadU32(length)) return false;
  // The length is checked before ReadSpan, so an oversized count is refused without reading. A
  // zero length leaves text empty and still succeeds.
  if (length > kMaxTextField) return false;
  std::span<const uint8_t> hex;
  if (!in.ReadSpan(length, hex)) return false;
  if (length > 0) text = DecipherTextField(std::string_view(reinterpret_cast<const char*>(hex.data()), hex.size()));
  return true;
}

bool DataFile::Open(const std::string& path) {
  // Any stream already open is released first, so a failed Open leaves the object closed.
  Close();
  // A pipe or a device under a data file's name is refused, never waited on.
  const int fd = platform::OpenRegularFile(path);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "rb");
  if (!file_) {
    ::close(fd);
    return false;
  }
  struct stat st {};
  if (::fstat(fileno(file_), &st) != 0) {
    Close();
    return false;
  }
  // The size is taken once and every later ReadAt bound rests on it, so growth of the file after
  // Open is not seen.
  size_ = uint64_t(st.st_size);
  return true;
}

void DataFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
}

bool DataFile::ReadAt(uint64_t offset, void* out, size_t count) {
  // offset is compared before the subtraction, so size_ - offset cannot wrap. With size_ 100 and
  // offset 96, a count of 4 passes and 5 fails. A zero count succeeds even at the end, without
  // seeking.
  if (!file_ || offset > size_ || count > size_ - offset) return false;
  if (count == 0) return true;
  if (fseeko(file_, off_t(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, count, file_) == count;
}

bool DataFile::ReadHead(_Dic_File_Head& head) {
  uint8_t bytes[kHeadSize];
  // A file shorter than kHeadSize bytes fails here, before any field is parsed.
  if (!ReadAt(0, bytes, sizeof bytes)) return false;
  return ParseHead(bytes, head);
}

bool DataFile::ReadTextFieldAt(uint64_t offset, std::string& text, uint64_t* fieldSize) {
  text.clear();
  uint8_t lengthBytes[4];
  if (!ReadAt(offset, lengthBytes, 4)) return false;
  uint32_t length = LoadU32(lengthBytes);
  // Checked against the file before anything is allocated.
  if (length > kMaxTextField || length > size_ - offset - 4) return false;
  std::string hex(length, '\0');
  if (!ReadAt(offset + 4, hex.data(), length)) return false;
  if (length > 0) text = DecipherTextField(hex);
  // fieldSize includes the four length bytes, so a caller can step straight to the next field.
  if (fieldSize) *fieldSize = uint64_t(length) + 4;
  return true;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, uint64_t maxSize) {
  return platform::ReadWholeFile(path, bytes, nullptr, maxSize);
}

bool WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes) {
  return platform::WriteFileAtomic(path, bytes);
}

std::string_view FileNamePart(std::string_view path) {
  // Both slash kinds count as separators: "a/b\c.txt" gives "c.txt", and a path without one comes
  // back whole.
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::wstring_view FileNamePart(std::wstring_view path) {
  size_t cut = path.find_last_of(L"/\\");
  return cut == std::wstring_view::npos ? path : path.substr(cut + 1);
}

std::string FolderPart(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  // "dir/file" gives "dir"; a bare name gives an empty string, and so does "/file".
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

bool IsSafeLocalName(std::wstring_view name) { return platform::IsPlainFileName(name); }

std::string WideToUtf8Path(std::wstring_view path) { return platform::WideToUtf8Lossy(path); }

std::wstring Utf8ToWide(std::string_view text) {
  std::wstring wide;
  // Text that is not valid UTF-8 is decoded as GBK instead.
  if (!platform::DecodeUtf8(text, wide)) return platform::GbkToWideLossy(text);
  return wide;
}

std::wstring GbkToWide(std::string_view gbk) { return platform::GbkToWideLossy(gbk); }

std::string GbkToUtf8Lossy(std::string_view gbk) { return platform::WideToUtf8Lossy(platform::GbkToWideLossy(gbk)); }

}  // namespace lexmora

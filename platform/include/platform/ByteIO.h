// Little-endian byte reader and writer for the binary file formats. The reader checks
// every read against what is left, so that a count or length read from a damaged file
// can never make it read past the end or allocate more than the file could hold. A
// failed read leaves the reader failed; later reads fail too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}
  explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}

  size_t Size() const { return size_; }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }
  bool Failed() const { return failed_; }
  bool AtEnd() const { return pos_ == size_; }
  const uint8_t* Current() const { return data_ + pos_; }

  bool Seek(size_t position);
  bool Skip(size_t count);

  bool ReadU8(uint8_t& v);
  bool ReadU16(uint16_t& v);
  bool ReadI16(int16_t& v);
  bool ReadU32(uint32_t& v);
  bool ReadI32(int32_t& v);
  bool ReadU64(uint64_t& v);
  bool ReadI64(int64_t& v);
  bool ReadBytes(void* out, size_t count);
  // A view of the next `count` bytes (valid while the underlying buffer lives).
  bool ReadSpan(size_t count, std::span<const uint8_t>& out);

  // A count of elements of `elementSize` bytes each that must still fit in what is left
  // (refuses negative counts and counts a damaged file could not hold).
  bool ReadCount(uint32_t& count, size_t elementSize);
  bool ReadCount(int32_t& count, size_t elementSize);
  // True when `count` elements of `elementSize` bytes fit in what is left.
  bool Fits(uint64_t count, size_t elementSize) const;

  // A fixed field of `fieldSize` bytes holding a zero-terminated text (the text ends at
  // the first zero or at the end of the field).
  bool ReadFixedText(size_t fieldSize, std::string& out);
  // `units` UTF-16LE code units.
  bool ReadUtf16Le(size_t units, std::u16string& out);

 private:
  bool Need(size_t count);

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool failed_ = false;
};

class ByteWriter {
 public:
  void WriteU8(uint8_t v) { bytes_.push_back(v); }
  void WriteU16(uint16_t v);
  void WriteI16(int16_t v) { WriteU16(static_cast<uint16_t>(v)); }
  void WriteU32(uint32_t v);
  void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
  void WriteU64(uint64_t v);
  void WriteI64(int64_t v) { WriteU64(static_cast<uint64_t>(v)); }
  void WriteBytes(const void* data, size_t count);
  void WriteZeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
  // A text in a fixed field of `fieldSize` bytes, cut to leave room for a terminator and
  // padded with zeros.
  void WriteFixedText(std::string_view text, size_t fieldSize);
  void WriteUtf16Le(std::u16string_view text);
  // Overwrites four bytes at `position` (already written).
  void PatchU32(size_t position, uint32_t v);

  size_t Size() const { return bytes_.size(); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace platform

/*
 * Implements the little-endian reader and writer. Every read first asks Need (or Fits) whether its
 * bytes remain, and a refusal sets failed_, which Need checks in turn, so once one read fails
 * every later read, skip and seek fails too. The writer only appends to its vector, except
 * PatchU32, which overwrites bytes already written.
 */
#include "platform/ByteIO.h"

#include <cstring>

namespace platform {

bool ByteReader::Need(size_t count) {
  // Compares count with what is left rather than pos_ + count with size_, so a huge count cannot
  // wrap around; pos_ never passes size_.
  if (failed_ || count > size_ - pos_) {
    failed_ = true;
    return false;
  }
  return true;
}

bool ByteReader::Seek(size_t position) {
  // A position equal to size_ is allowed and leaves the reader at its end.
  if (failed_ || position > size_) {
    failed_ = true;
    return false;
  }
  pos_ = position;
  return true;
}

bool ByteReader::Skip(size_t count) {
  if (!Need(count)) return false;
  pos_ += count;
  return true;
}

bool ByteReader::ReadU8(uint8_t& v) {
  if (!Need(1)) return false;
  v = data_[pos_++];
  return true;
}

bool ByteReader::ReadU16(uint16_t& v) {
  if (!Need(2)) return false;
  // The first byte is the low one: 0x34 then 0x12 reads as 0x1234.
  v = uint16_t(data_[pos_] | (data_[pos_ + 1] << 8));
  pos_ += 2;
  return true;
}

bool ByteReader::ReadI16(int16_t& v) {
  uint16_t u;
  if (!ReadU16(u)) return false;
  v = static_cast<int16_t>(u);
  return true;
}

bool ByteReader::ReadU32(uint32_t& v) {
  if (!Need(4)) return false;
  v = uint32_t(data_[pos_]) | (uint32_t(data_[pos_ + 1]) << 8) | (uint32_t(data_[pos_ + 2]) << 16) |
      (uint32_t(data_[pos_ + 3]) << 24);
  pos_ += 4;
  return true;
}

bool ByteReader::ReadI32(int32_t& v) {
  uint32_t u;
  if (!ReadU32(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

bool ByteReader::ReadU64(uint64_t& v) {
  uint32_t lo, hi;
  // All eight bytes are checked at once, so neither half read below can fail and leave pos_
  // halfway.
  if (!Need(8)) return false;
  ReadU32(lo);
  ReadU32(hi);
  v = (uint64_t(hi) << 32) | lo;
  return true;
}

bool ByteReader::ReadI64(int64_t& v) {
  uint64_t u;
  if (!ReadU64(u)) return false;
  v = static_cast<int64_t>(u);
  return true;
}

bool ByteReader::ReadBytes(void* out, size_t count) {
  if (!Need(count)) return false;
  if (count) std::memcpy(out, data_ + pos_, count);
  pos_ += count;
  return true;
}

bool ByteReader::ReadSpan(size_t count, std::span<const uint8_t>& out) {
  if (!Need(count)) return false;
  out = std::span<const uint8_t>(data_ + pos_, count);
  pos_ += count;
  return true;
}

bool ByteReader::Fits(uint64_t count, size_t elementSize) const {
  if (failed_) return false;
  // Zero-sized elements take no bytes, so any count fits.
  if (elementSize == 0) return true;
  // Divides rather than multiplies, so count * elementSize cannot overflow: with 10 bytes left and
  // 6-byte elements, 10 / 6 = 1, so a count of 2 is refused.
  return count <= (size_ - pos_) / elementSize;
}

bool ByteReader::ReadCount(uint32_t& count, size_t elementSize) {
  uint32_t c;
  if (!ReadU32(c)) return false;
  if (!Fits(c, elementSize)) {
    failed_ = true;
    return false;
  }
  count = c;
  return true;
}

bool ByteReader::ReadCount(int32_t& count, size_t elementSize) {
  int32_t c;
  if (!ReadI32(c)) return false;
  // Checked for being negative before the cast, so -1 is refused rather than taken as 4294967295.
  if (c < 0 || !Fits(uint32_t(c), elementSize)) {
    failed_ = true;
    return false;
  }
  count = c;
  return true;
}

bool ByteReader::ReadFixedText(size_t fieldSize, std::string& out) {
  if (!Need(fieldSize)) return false;
  const char* p = reinterpret_cast<const char*>(data_ + pos_);
  size_t n = 0;
  while (n < fieldSize && p[n] != '\0') ++n;
  out.assign(p, n);
  // The whole field is consumed even when the text ends early, so the next field starts in its
  // place.
  pos_ += fieldSize;
  return true;
}

bool ByteReader::ReadUtf16Le(size_t units, std::u16string& out) {
  // The division test comes first so that units * 2 cannot overflow before Need sees it.
  if (units > (size_ - pos_) / 2 || !Need(units * 2)) {
    failed_ = true;
    return false;
  }
  out.resize(units);
  for (size_t i = 0; i < units; ++i) out[i] = char16_t(data_[pos_ + 2 * i] | (data_[pos_ + 2 * i + 1] << 8));
  pos_ += units * 2;
  return true;
}

void ByteWriter::WriteU16(uint16_t v) {
  bytes_.push_back(uint8_t(v));
  bytes_.push_back(uint8_t(v >> 8));
}

void ByteWriter::WriteU32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
}

void ByteWriter::WriteU64(uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
}

void ByteWriter::WriteBytes(const void* data, size_t count) {
  if (count == 0) return;
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + count);
}

void ByteWriter::WriteFixedText(std::string_view text, size_t fieldSize) {
  if (fieldSize == 0) return;
  // A byte is kept for the terminator only when the text does not fit: with fieldSize 4, "ab"
  // gives a b 0 0 and "abcd" gives a b c 0.
  size_t n = text.size() < fieldSize ? text.size() : fieldSize - 1;
  WriteBytes(text.data(), n);
  WriteZeros(fieldSize - n);
}

void ByteWriter::WriteUtf16Le(std::u16string_view text) {
  for (char16_t c : text) WriteU16(uint16_t(c));
}

void ByteWriter::PatchU32(size_t position, uint32_t v) {
  if (position + 4 > bytes_.size()) return;
  for (int i = 0; i < 4; ++i) bytes_[position + i] = uint8_t(v >> (8 * i));
}

}  // namespace platform

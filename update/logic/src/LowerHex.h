// Bytes as lower-case hexadecimal digits, two a byte: digests and the journal's names.
#pragma once

#include <string>
#include <string_view>

namespace update {

inline std::string LowerHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace update

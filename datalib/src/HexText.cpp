/*
 * Hex text helpers that turn bytes into hex and back, and trim text at its first zero byte.
 */
#include "Ciphers.h"

namespace lexmora {
namespace {

// Any non-hex character counts as 0, so decoding never fails.
int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

std::string HexEncode(std::string_view bytes, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

// An odd last digit is dropped: "abc" decodes to the single byte 0xab.
std::string HexDecode(std::string_view hex) {
  std::string out(hex.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = char((Nibble(hex[2 * i]) << 4) | Nibble(hex[2 * i + 1]));
  return out;
}

// The view points into `bytes`, which must outlive it.
std::string_view UpToZero(std::string_view bytes) {
  size_t zero = bytes.find('\0');
  return zero == std::string_view::npos ? bytes : bytes.substr(0, zero);
}

}  // namespace lexmora

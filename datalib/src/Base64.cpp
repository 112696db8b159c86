/*
 * Encodes bytes as standard Base64 text with "=" padding and decodes such text back. The encoder
 * packs each three input bytes into a 24-bit value and emits four 6-bit alphabet characters,
 * padding a short last group. The decoder maps characters back through Value and rebuilds up to
 * three bytes from each group of four.
 */
#include "Ciphers.h"

namespace lexmora {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Example: bytes 'M','a','n' give v = 0x4D616E, split into 19, 22, 5, 46, which is "TWFu".
    uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    // One leftover byte yields two characters and "=="; two leftover bytes yield three characters
    // and one "=".
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

bool Base64Decode(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size() / 4 * 3);
  size_t i = 0;
  while (i < text.size()) {
    int v[4];
    size_t n = 0;
    while (n < 4 && i < text.size() && text[i] != '=') {
      v[n] = Value(text[i]);
      if (v[n] < 0) return false;
      ++n;
      ++i;
    }
    if (n == 1) return false;  // one character cannot encode a byte
    // Two characters carry one byte, three carry two and four carry three; the low bits left over
    // in a short group are dropped.
    if (n >= 2) out.push_back(char((v[0] << 2) | (v[1] >> 4)));
    if (n >= 3) out.push_back(char(((v[1] & 15) << 4) | (v[2] >> 2)));
    if (n == 4) out.push_back(char(((v[2] & 3) << 6) | v[3]));
    if (n < 4) break;  // padding or the end
  }
  return true;
}

}  // namespace lexmora

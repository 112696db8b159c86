#include "shellcommon/PercentEscapes.h"

#include <string>

#include "platform/TextCodec.h"

namespace {

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// The byte of an escape at `i`, or -1 when there is none there.
int EscapeAt(std::wstring_view text, size_t i) {
  if (i + 2 >= text.size() || text[i] != L'%') return -1;
  const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
  return (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
}

bool Kept(std::wstring_view text, size_t i, std::wstring_view keep) {
  for (size_t k = 0; k + 1 < keep.size(); k += 2) {
    if (platform::EqualsNoCaseAscii(text.substr(i + 1, 2), keep.substr(k, 2))) return true;
  }
  return false;
}

// Length of the UTF-8 sequence that starts with `lead`, 0 when it cannot start one.
int SequenceLength(int lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::wstring DecodePercentEscapes(std::wstring_view text, std::wstring_view keep) {
  std::wstring out;
  size_t i = 0;
  while (i < text.size()) {
    const int lead = EscapeAt(text, i);
    if (lead < 0 || Kept(text, i, keep)) {
      out.push_back(text[i++]);
      continue;
    }
    const int n = SequenceLength(lead);
    std::string bytes;
    size_t j = i;
    for (int k = 0; k < n; ++k) {
      const int b = EscapeAt(text, j);
      if (b < 0 || (k > 0 && (b & 0xC0) != 0x80)) break;
      bytes.push_back(char(b));
      j += 3;
    }
    std::wstring decoded;
    // Control characters stay escaped: they have no business in a command's values.
    if (n > 0 && int(bytes.size()) == n && platform::DecodeUtf8(bytes, decoded) && decoded.size() == 1 &&
        decoded[0] >= 0x20 && decoded[0] != 0x7F) {
      out += decoded;
      i = j;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

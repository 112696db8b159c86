// GBK byte helpers of the template engine: the fast lossy decoding of a rendered page
// into wide text, one code point into GBK bytes, and the double-byte-aware walks that
// keep ASCII operations off the trail bytes of GBK characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace formwyn {

// True when `c` can open a double-byte GBK character.
inline bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// True when `c` can close one.
inline bool IsGbkTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// True when the bytes at `i` are one double-byte character for the walks that escape or
// look for markup: a lead byte followed by a trail byte. A lead byte before any other byte
// stands alone (the page decoder shows it as U+FFFD and then reads the next byte as it
// is), so that next byte must be looked at, and escaped, on its own: a quote or "<" after
// a stray lead byte is a quote or "<" of the page.
inline bool IsGbkPairAt(std::string_view text, size_t i) {
  return i + 1 < text.size() && IsGbkLead(static_cast<unsigned char>(text[i])) &&
         IsGbkTrail(static_cast<unsigned char>(text[i + 1]));
}

// Decodes GBK bytes into `out`, which has room for at least gbk.size() characters;
// returns the count written. Bytes that form no GBK character become U+FFFD, and an
// ASCII byte after a broken lead byte is kept.
size_t DecodeGbkInto(std::string_view gbk, wchar_t* out);
std::wstring DecodeGbk(std::string_view gbk);

// The GBK bytes of one code point; false when GBK has no such character.
bool EncodeCodePoint(uint32_t codePoint, std::string& out);

// ASCII case changes that leave the second byte of a double-byte character alone.
void LowerAsciiGbk(char* text, size_t length);
void UpperAsciiGbk(char* text, size_t length);

// Cuts `text` to at most `limit` bytes without splitting a double-byte character.
void TruncateGbk(std::string& text, size_t limit);

// Appends GBK `text` with the characters that are markup in HTML text and in quoted
// attribute values (& < > " ') written as references; double-byte characters as
// IsGbkPairAt reads them are kept whole.
void AppendEscaped(std::string& out, std::string_view text);

}  // namespace formwyn

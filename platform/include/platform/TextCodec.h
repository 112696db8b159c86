// Text conversion between the three encodings the programs meet:
//  - GBK (code page 936) bytes: every text stored in data files and handed to the
//    data and template libraries;
//  - wide text (wchar_t, UTF-32 here): every text in memory and at library interfaces;
//  - UTF-8: file-system paths, the terminal and "config.xml".
// UTF-16LE appears only inside file codecs (char16_t, explicitly little-endian).
// A conversion that meets a byte sequence or character it cannot convert fails: it never
// silently cuts a text in the middle of a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// GBK <-> wide. On failure `out` holds what converted before the bad sequence.
bool DecodeGbk(std::string_view gbk, std::wstring& out);
bool EncodeGbk(std::wstring_view wide, std::string& out);

// UTF-8 <-> wide. Invalid UTF-8 (overlong forms, surrogates, truncation) fails.
bool DecodeUtf8(std::string_view utf8, std::wstring& out);
bool EncodeUtf8(std::wstring_view wide, std::string& out);

// Convenience forms: the converted text, or the empty text when the input cannot be
// converted (for display and traces, where a failure has no better answer).
std::wstring GbkToWideOrEmpty(std::string_view gbk);
std::string WideToGbkOrEmpty(std::wstring_view wide);
std::wstring Utf8ToWideOrEmpty(std::string_view utf8);
std::string WideToUtf8OrEmpty(std::wstring_view wide);

// Lenient display form: bytes that are not valid GBK become U+FFFD; never fails.
std::wstring GbkToWideLossy(std::string_view gbk);
std::string WideToUtf8Lossy(std::wstring_view wide);

// GBK <-> UTF-8 through wide text.
bool GbkToUtf8(std::string_view gbk, std::string& out);
bool Utf8ToGbk(std::string_view utf8, std::string& out);

// UTF-16 units <-> wide text. Characters above U+FFFF become surrogate pairs; a lone
// surrogate decodes as U+FFFD.
std::u16string WideToUtf16(std::wstring_view wide);
std::wstring Utf16ToWide(std::u16string_view utf16);

// UTF-16LE bytes in files: `units` code units starting at `bytes`.
std::u16string ReadUtf16Le(const uint8_t* bytes, size_t units);
void AppendUtf16Le(std::vector<uint8_t>& out, std::u16string_view text);

// Copies text into a fixed-size field of `capacity` elements, cut so that it and a
// terminator fit (the fixed record fields of the data files and records).
void CopyToField(wchar_t* field, size_t capacity, std::wstring_view text);
void CopyToField(char* field, size_t capacity, std::string_view text);
// Like the above for GBK fields, but never cuts a double-byte character in half.
void CopyGbkToField(char* field, size_t capacity, std::string_view gbk);

// Length of a zero-terminated text inside a fixed field of `capacity` elements (never
// reads past the field even when it holds no terminator).
size_t FieldLength(const wchar_t* field, size_t capacity);
size_t FieldLength(const char* field, size_t capacity);
// The text of such a field.
std::wstring FieldText(const wchar_t* field, size_t capacity);

// Every letter lowered (std::towlower, so beyond ASCII too).
std::wstring LowerText(std::wstring_view text);

// Case folding of ASCII letters only (names in data files compare this way): every other
// character stays as it is. Narrow text is taken byte by byte.
char LowerAscii(char c);
wchar_t LowerAscii(wchar_t c);
std::string LowerAscii(std::string_view text);
std::wstring LowerAscii(std::wstring_view text);
int CompareNoCaseAscii(std::string_view a, std::string_view b);
int CompareNoCaseAscii(std::wstring_view a, std::wstring_view b);
bool EqualsNoCaseAscii(std::string_view a, std::string_view b);
bool EqualsNoCaseAscii(std::wstring_view a, std::wstring_view b);

}  // namespace platform

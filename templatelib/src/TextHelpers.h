// Small text routines of the tag rendering (all texts GBK bytes): pinyin alignment over a
// Chinese line, the full-width mark test, number texts, the study-time text, upper-casing,
// MD5, and the replacing of every occurrence of a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace formwyn {

// Lays the pinyin syllables of `pinyin` (separated by spaces) over the characters of
// `chinese` as HTML, where "&nbsp;" is one column, a Chinese character two and a pinyin
// letter one. False (outputs untouched) when `chinese` is empty.
bool AlignPinyin(std::string_view pinyin, std::string_view chinese, std::string& pinyinLine,
                 std::string& chineseLine);

// One of the 23 full-width punctuation marks, given as its two GBK bytes.
bool IsFullWidthMark(unsigned char first, unsigned char second);

// Decimal value the way the C library reads it (leading white space, a sign, digits up to
// the first other character), kept within the int range; 0 for null.
int ReadDecimal(const char* text);
int ReadDecimal(std::string_view text);

// A number that may be hexadecimal: leading spaces and zeros skipped, then "x" and hex
// digits, or else the decimal value. 0 for null.
int ReadNumberText(const char* text);

// "YYYY-MM-DD hh:mm:ss" in local time, the plain number for a negative count, or null when
// the time cannot be converted. The text stays valid until this thread's next call.
const char* StudyTimeText(int32_t seconds);

// Upper-cases the ASCII letters of a zero-terminated text in place; false for null.
bool UpperText(char* text);

// The MD5 digest of `bytes` as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view bytes);

// Replaces every `from` in `text` (from byte `start` on) by `to`, going on behind each
// replacement, so a replacement that holds `from` is not searched again. Whether any
// replacement was made; nothing happens for an empty `from`.
bool ReplaceAll(std::string& text, std::string_view from, std::string_view to, size_t start = 0);

// A data text as page HTML: every character is character data ("&", "<", ">" and both
// quotes as references), and the markup "[[...]]" becomes a tag only when it is one of the
// formatting tags, tables, pictures or page links the converter knows, written again by
// the converter with just the attributes it knows and whose values pass its checks
// (never a handler, a style or a script address), each value bare, without quotes, and
// with no quote, blank or "=" in it. Other markup is shown as the text it stands for ("[["
// as "<", "]]" as ">"). Double-byte GBK characters are kept whole.
std::string DataTextToHtml(std::string_view gbk);

}  // namespace formwyn

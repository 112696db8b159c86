/*
 * Implements the GBK text helpers used by tag rendering. AlignPinyin walks the Chinese text byte
 * by byte and writes two HTML lines through Line, a writer that refuses any piece overrunning a
 * capacity fixed from the input sizes, so output never grows past that budget. The number readers
 * clamp or wrap instead of overflowing, StudyTimeText hands back a per-thread buffer, Md5Hex
 * hex-encodes a nettle digest, and ReplaceAll rebuilds only the text behind the first match.
 */
#include "TextHelpers.h"

#include <nettle/md5.h>

#include <climits>
#include <cstdio>
#include <ctime>

#include "GbkText.h"
#include "platform/TextCodec.h"

namespace formwyn {
namespace {

constexpr std::string_view kSpace = "&nbsp;";

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// An output line with the capacity the alignment allows it (its terminator included).
struct Line {
  std::string& text;
  size_t capacity;
  // Put keeps one byte free for a terminator: with capacity 10 and 4 bytes written, a 6-byte piece
  // is refused and the text stays as it was.
  bool Put(std::string_view piece) {
    if (text.size() + piece.size() + 1 > capacity) return false;
    text.append(piece);
    return true;
  }
  // A failing count may leave the spaces already written in place.
  bool PutSpaces(long count) {
    for (long k = 0; k < count; ++k)
      if (!Put(kSpace)) return false;
    return true;
  }
};

}  // namespace

bool IsFullWidthMark(unsigned char first, unsigned char second) {
  // ？！；，。“”：∶　、（）《》＠＃＄％＾＆＊…
  static constexpr unsigned char kMarks[][2] = {
      {0xA3, 0xBF}, {0xA3, 0xA1}, {0xA3, 0xBB}, {0xA3, 0xAC}, {0xA1, 0xA3}, {0xA1, 0xB0},
      {0xA1, 0xB1}, {0xA3, 0xBA}, {0xA1, 0xC3}, {0xA1, 0xA1}, {0xA1, 0xA2}, {0xA3, 0xA8},
      {0xA3, 0xA9}, {0xA1, 0xB6}, {0xA1, 0xB7}, {0xA3, 0xC0}, {0xA3, 0xA3}, {0xA1, 0xE7},
      {0xA3, 0xA5}, {0xA3, 0xDE}, {0xA3, 0xA6}, {0xA3, 0xAA}, {0xA1, 0xAD}};
  for (const auto& m : kMarks)
    if (m[0] == first && m[1] == second) return true;
  return false;
}

bool AlignPinyin(std::string_view pinyin, std::string_view chinese, std::string& pinyinLine,
                 std::string& chineseLine) {
  if (chinese.empty()) return false;
  std::string py, ch;
  Line pyLine{py, chinese.size() * 7 + pinyin.size()};
  Line chLine{ch, chinese.size() * 31};
  size_t p = 0;
  size_t i = 0;
  const auto* c = reinterpret_cast<const unsigned char*>(chinese.data());
  const size_t n = chinese.size();
  while (i < n) {
    // pair is false at the last byte, so a lone trailing byte falls to the final branch as one
    // column.
    const bool pair = i + 1 < n;
    if (IsAsciiLetter(c[i])) {
      if (!chLine.Put(chinese.substr(i, 1)) || !pyLine.Put(kSpace)) break;
      ++i;
    } else if (pair && c[i] >= 0xB0 && c[i] <= 0xF7 && c[i + 1] >= 0xA1 && c[i + 1] <= 0xFE) {
      // The next syllable: every ASCII byte (letters, tone digits, apostrophes) is one
      // character, a high byte starts a two-byte one; never beyond the text.
      while (p < pinyin.size() && pinyin[p] == ' ') ++p;
      const size_t start = p;
      long length = 0;
      while (p < pinyin.size() && pinyin[p] != ' ') {
        p += IsGbkLead(static_cast<unsigned char>(pinyin[p])) && p + 1 < pinyin.size() ? 2 : 1;
        ++length;
      }
      std::string_view syllable = pinyin.substr(start, p - start);
      if (p < pinyin.size()) ++p;  // the space behind it
      long pad = 0;
      if (length > 2) {
        pad = (length - 2) / 2;
        if (pad == 0) pad = 1;
        if (!chLine.PutSpaces(pad)) break;
      }
      if (!pyLine.Put(syllable)) break;
      if (length == 1 && !pyLine.Put(kSpace)) break;
      if (!chLine.Put(chinese.substr(i, 2)) || !chLine.Put(kSpace) || !pyLine.Put(kSpace)) break;
      if (length - pad - 2 > 0 && !chLine.PutSpaces(length - pad - 2)) break;
      i += 2;
    } else if (pair && IsFullWidthMark(c[i], c[i + 1])) {
      if (!chLine.Put(chinese.substr(i, 2)) || !pyLine.PutSpaces(2)) break;
      i += 2;
    } else if (pair && IsGbkLead(c[i])) {
      // Any other double-byte character: two columns, and never split.
      if (!chLine.Put(chinese.substr(i, 2)) || !pyLine.PutSpaces(2)) break;
      i += 2;
    } else {
      if (!chLine.Put(chinese.substr(i, 1)) || !pyLine.Put(kSpace)) break;
      ++i;
    }
  }
  pinyinLine = std::move(py);
  chineseLine = std::move(ch);
  return true;
}

int ReadDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulation stops growing at INT_MAX + 1, so no digit count overflows: "-2147483648" gives
  // INT_MIN and "99999999999" gives INT_MAX.
  long long value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i++] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

int ReadDecimal(const char* text) { return text ? ReadDecimal(std::string_view(text)) : 0; }

int ReadNumberText(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '0') ++p;
  // Leading zeros go before looking for x, so "0x1F" reads 31 and "007" falls back to decimal 7;
  // an "x" with no digits gives 0.
  if (*p != 'x' && *p != 'X') return ReadDecimal(text);
  uint32_t value = 0;
  for (++p;; ++p) {
    uint32_t d;
    if (*p >= '0' && *p <= '9') d = *p - '0';
    else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
    else break;
    // Only the low 32 bits are kept, and the cast turns "0xFFFFFFFF" into -1.
    value = value * 16 + d;
  }
  return static_cast<int>(value);
}

const char* StudyTimeText(int32_t seconds) {
  // Each thread has its own buffer, which every call overwrites.
  thread_local char text[32];
  if (seconds < 0) {
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(seconds));
    return text;
  }
  time_t t = seconds;
  struct tm local;
  if (!localtime_r(&t, &local)) return nullptr;
  char full[96];  // a 32-bit count always fits the 32 bytes; the compiler cannot know
  std::snprintf(full, sizeof full, "%04ld-%02ld-%02ld %02ld:%02ld:%02ld", local.tm_year + 1900L,
                local.tm_mon + 1L, static_cast<long>(local.tm_mday), static_cast<long>(local.tm_hour),
                static_cast<long>(local.tm_min), static_cast<long>(local.tm_sec));
  platform::CopyToField(text, sizeof text, full);
  return text;
}

bool UpperText(char* text) {
  if (!text) return false;
  size_t n = 0;
  while (text[n]) ++n;
  UpperAsciiGbk(text, n);
  return true;
}

std::string Md5Hex(std::string_view bytes) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(MD5_DIGEST_SIZE * 2);
  for (uint8_t b : digest) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  return hex;
}

bool ReplaceAll(std::string& text, std::string_view from, std::string_view to, size_t start) {
  if (from.empty() || start > text.size()) return false;
  size_t hit = text.find(from, start);
  if (hit == std::string::npos) return false;
  // Only what follows the first hit is built again: the text before it (a whole page
  // before the list element being rendered) stays where it is.
  const size_t first = hit;
  // With text "aXbX", from "X" and to "YY", first is 1, tail becomes "YYbYY" and the text
  // "aYYbYY"; the search resumes in the original text behind each match, so an inserted "YY" is
  // never searched.
  std::string tail;
  tail.reserve(text.size() - first);
  size_t done = hit;
  while (hit != std::string::npos) {
    tail.append(text, done, hit - done);
    tail.append(to);
    done = hit + from.size();
    hit = text.find(from, done);
  }
  tail.append(text, done, std::string::npos);
  text.resize(first);
  text.append(tail);
  return true;
}

}  // namespace formwyn

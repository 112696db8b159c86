/*
 * Small conversion and parsing helpers: GBK and wide text copied into fixed buffers, a local-day
 * comparison of 32-bit times, a clamping decimal reader that the time-text reader builds on, and
 * one-character punctuation tests on GBK or ASCII text.
 */
#include "shellcommon/TextHelpers.h"

#include <cstring>
#include <ctime>
#include <limits>

#include "platform/TextCodec.h"

bool GbkToWide(const char* source, wchar_t* destination, size_t destinationCount) {
  if (!source || !destination || destinationCount == 0) return false;
  // Cleared first, so a failed conversion or a result that does not fit leaves an empty string
  // rather than stale text.
  destination[0] = L'\0';
  std::wstring wide;
  // The result plus its terminator must fit; a longer result is refused, not cut.
  if (!platform::DecodeGbk(source, wide) || wide.size() + 1 > destinationCount) return false;
  platform::CopyToField(destination, destinationCount, wide);
  return true;
}

bool WideToGbk(const wchar_t* source, size_t destinationSize, char* destination) {
  if (!source || !destination || destinationSize == 0) return false;
  destination[0] = '\0';
  std::string gbk;
  if (!platform::EncodeGbk(source, gbk) || gbk.size() + 1 > destinationSize) return false;
  platform::CopyToField(destination, destinationSize, gbk);
  return true;
}

bool CopyWideText(const wchar_t* source, wchar_t* destination, size_t destinationCount) {
  if (!destination) return false;
  platform::CopyToField(destination, destinationCount, source ? std::wstring_view(source) : std::wstring_view());
  return true;
}

// time_t is narrowed to 32 bits here.
int32_t GetNowTime() { return static_cast<int32_t>(std::time(nullptr)); }

int IsSameDay(const int32_t* a, const int32_t* b) {
  if (!a || !b) return 0;
  std::time_t ta = *a;
  std::time_t tb = *b;
  std::tm da{}, db{};
  // Both times are read in local time; a failed conversion counts as not the same day.
  if (!localtime_r(&ta, &da) || !localtime_r(&tb, &db)) return 0;
  return (da.tm_year == db.tm_year && da.tm_mon == db.tm_mon && da.tm_mday == db.tm_mday) ? 1 : 0;
}

int32_t ParseDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    // The value is held at 2147483648 so that "-2147483648" still negates to the int32 minimum,
    // while "99999999999" ends as 2147483647 at the clamp below.
    if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) value = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    ++i;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

int64_t TimeTextToReferenceTime(const char* text) {
  if (!text) return 0;
  // Plain numbers are seconds scaled to 100-nanosecond units: "5" gives 50,000,000.
  if (!std::strchr(text, ':') && !std::strchr(text, '.')) return int64_t(ParseDecimal(text)) * 10000000;
  // Fields in the order hours, minutes, seconds, milliseconds; missing ones are 0.
  int64_t fields[4] = {0, 0, 0, 0};
  const char separators[3] = {':', ':', '.'};
  const char* p = text;
  for (int f = 0; f < 4; ++f) {
    const char* start = p;
    while (*p == ' ') ++p;
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') break;  // sscanf stops at the first field it cannot read
    // start is passed so that ParseDecimal reads the spaces and sign again itself and stops at the
    // next non-digit.
    fields[f] = ParseDecimal(start);
    while (*p >= '0' && *p <= '9') ++p;
    // Only ':' may follow hours and minutes, and only '.' may follow seconds: "1:02:03.4" fills 1,
    // 2, 3, 4 and gives 37,230,040,000, while "1.5" stops after the hours.
    if (f == 3 || *p != separators[f]) break;
    ++p;
  }
  // Each field is a 32-bit value: an hour count near its limit overflows 64 bits, so the sum is
  // taken wider and held at the 64-bit limits.
  __int128 total = (__int128(fields[1]) * 60000 + __int128(fields[2]) * 1000 + fields[3]) * 10000 +
                   __int128(fields[0]) * 36000000000LL;
  if (total > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (total < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return int64_t(total);
}

bool IsChinesePunctuation(const char* text) {
  // Each mark is a two-byte GBK sequence, so both bytes must be present; only those two bytes are
  // compared.
  if (!text || !text[0] || !text[1]) return false;
  // ？！；，。“”：∶ (ideographic space) 、（）《》＠＃＄％＾＆＊… in code page 936.
  static const char* const kMarks[] = {
      "\xA3\xBF", "\xA3\xA1", "\xA3\xBB", "\xA3\xAC", "\xA1\xA3", "\xA1\xB0", "\xA1\xB1", "\xA3\xBA",
      "\xA1\xC3", "\xA1\xA1", "\xA1\xA2", "\xA3\xA8", "\xA3\xA9", "\xA1\xB6", "\xA1\xB7", "\xA3\xC0",
      "\xA3\xA3", "\xA1\xE7", "\xA3\xA5", "\xA3\xDE", "\xA3\xA6", "\xA3\xAA", "\xA1\xAD"};
  for (const char* m : kMarks)
    if (text[0] == m[0] && text[1] == m[1]) return true;
  return false;
}

bool IsAsciiPunctuation(const char* text) {
  // The empty check matters: strchr would otherwise match the terminator itself.
  if (!text || !text[0]) return false;
  return std::strchr("?!;,.: \\()<>@$%^&*", text[0]) != nullptr;
}

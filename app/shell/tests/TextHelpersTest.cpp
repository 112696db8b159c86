/*
 * Checks the shell's text helpers: GBK and wide conversions within fixed buffer sizes, time texts
 * turned into reference times counted in 100-nanosecond units, local-day comparison, punctuation
 * classes, decimal parsing and percent-escape decoding. Each test drives the functions with
 * literal or table cases. The day test sets TZ only for its own checks and unsets it afterwards.
 */
#include "shellcommon/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/TextCodec.h"
#include "shellcommon/PercentEscapes.h"

TEST(TextHelpers, GbkAndWideConversions) {
  wchar_t wide[8] = {};
  ASSERT_TRUE(GbkToWide("\xD6\xD0\xCE\xC4", wide, 8));
  EXPECT_EQ(std::wstring(wide), std::wstring(L"\x4E2D\x6587"));
  EXPECT_FALSE(GbkToWide(nullptr, wide, 8));
  // Two wide characters plus a terminator need 3 slots, so a size of 2 fails. The output is left
  // as an empty string rather than holding a partial conversion.
  EXPECT_FALSE(GbkToWide("\xD6\xD0\xCE\xC4", wide, 2));  // no room for the terminator
  EXPECT_EQ(wide[0], L'\0');

  char gbk[5];
  ASSERT_TRUE(WideToGbk(L"\x4E2D\x6587", sizeof gbk, gbk));
  EXPECT_STREQ(gbk, "\xD6\xD0\xCE\xC4");
  // The two GBK characters need 4 bytes plus a terminator, so a size of 4 is one byte short.
  EXPECT_FALSE(WideToGbk(L"\x4E2D\x6587", 4, gbk));  // does not fit: reported, not cut
  EXPECT_STREQ(gbk, "");

  wchar_t copy[4];
  // Unlike WideToGbk, copying cuts to fit and still succeeds: 3 characters plus the terminator
  // fill the 4 slots.
  EXPECT_TRUE(CopyWideText(L"abcdef", copy, 4));
  EXPECT_EQ(std::wstring(copy), L"abc");
  EXPECT_FALSE(CopyWideText(L"a", nullptr, 4));
}

TEST(TextHelpers, ReferenceTimes) {
  struct Case { const char* text; int64_t expected; };
  // Units are 100 ns. "12" is 12 s = 120000000. Three fields are hours:minutes:seconds, so
  // "0:01:05.500" = 65.5 s = 655000000. Two fields are hours:minutes, so "1:02" = 3600 s plus 2
  // minutes.
  const Case cases[] = {
      {"12", 120000000},
      {"0:01:05.500", 655000000},
      {"1:02", 36000000000LL + 2 * 60000 * 10000LL},
      {"0:03:35.000", 2150000000LL},  // past 214.7 s: no 32-bit wrap
      {"", 0},
      {"x:1", 0},
      // hour counts near the 32-bit limit hold at the 64-bit limits instead of overflowing
      {"040000000000020000.0", INT64_MAX},
      {"-3000000000:0", INT64_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeTextToReferenceTime(c.text), c.expected) << c.text;
  EXPECT_EQ(TimeTextToReferenceTime(nullptr), 0);
}

TEST(TextHelpers, SameLocalDay) {
  ::setenv("TZ", "Asia/Shanghai", 1);
  ::tzset();
  // 23:59 local time; tm_isdst = -1 lets mktime decide whether daylight saving applies.
  std::tm evening{};
  evening.tm_year = 126; evening.tm_mon = 11; evening.tm_mday = 14;
  evening.tm_hour = 23; evening.tm_min = 59; evening.tm_isdst = -1;
  int32_t a = int32_t(std::mktime(&evening));
  int32_t b = a + 120;  // 00:01 the next day
  // 23 hours earlier is 00:59 on the same local day, which is why the second check expects 1.
  int32_t c = a - 23 * 3600;
  EXPECT_EQ(IsSameDay(&a, &b), 0);
  EXPECT_EQ(IsSameDay(&a, &c), 1);
  EXPECT_EQ(IsSameDay(&a, nullptr), 0);
  ::unsetenv("TZ");
  ::tzset();
  // Allows 2 seconds for the clock to tick between the two reads.
  EXPECT_NEAR(GetNowTime(), std::time(nullptr), 2);
}

TEST(TextHelpers, Punctuation) {
  // Each wide character is encoded to GBK on its own, so every byte pair is tested as a separate
  // punctuation mark.
  const wchar_t* chinese = L"？！；，。“”：∶\x3000、（）《》＠＃＄％＾＆＊…";
  for (const wchar_t* p = chinese; *p; ++p) {
    std::string gbk;
    ASSERT_TRUE(platform::EncodeGbk(std::wstring_view(p, 1), gbk));
    EXPECT_TRUE(IsChinesePunctuation(gbk.c_str())) << int(*p);
  }
  EXPECT_FALSE(IsChinesePunctuation("\xD6\xD0"));  // 中
  EXPECT_FALSE(IsChinesePunctuation("?"));
  EXPECT_FALSE(IsChinesePunctuation(nullptr));
  for (char c : std::string("?!;,.: \\()<>@$%^&*")) {
    char s[2] = {c, 0};
    EXPECT_TRUE(IsAsciiPunctuation(s)) << c;
  }
  EXPECT_FALSE(IsAsciiPunctuation("a"));
  // '#' is not in the ASCII set, although its full-width form counts as Chinese punctuation above.
  EXPECT_FALSE(IsAsciiPunctuation("#"));
  EXPECT_FALSE(IsAsciiPunctuation(nullptr));
}

TEST(TextHelpers, DecimalValues) {
  EXPECT_EQ(ParseDecimal("1205"), 1205);
  EXPECT_EQ(ParseDecimal(" -7x"), -7);
  EXPECT_EQ(ParseDecimal(""), 0);
  // A value past the int range is held at 2147483647 instead of wrapping.
  EXPECT_EQ(ParseDecimal("99999999999"), 2147483647);
}

TEST(TextHelpers, PercentEscapes) {
  const struct {
    const wchar_t* text;
    const wchar_t* keep;
    const wchar_t* decoded;
  } cases[] = {
      {L"%E4%BD%A0%e5%a5%bd", L"", L"\u4f60\u597d"},
      {L"a%20b%2Fc", L"20", L"a%20b/c"},
      {L"%E4%BD", L"", L"%E4%BD"},        // cut sequence
      {L"%C3%28", L"", L"%C3("},          // no continuation byte: the lead stays
      {L"%0A%7F%41", L"", L"%0A%7FA"},    // control characters stay escaped
      {L"100%", L"", L"100%"},
      {L"%zz%4", L"", L"%zz%4"},
  };
  // keep names escapes that stay encoded. "20" keeps %20 while %2F still decodes. A lead byte
  // without its continuation stays escaped, and only the valid escape after it is decoded.
  for (const auto& c : cases) EXPECT_EQ(DecodePercentEscapes(c.text, c.keep), c.decoded) << c.text;
}

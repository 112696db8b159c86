#include "platform/SafeFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/Saturate.h"

using namespace platform;

TEST(SafeFormat, FormatsLikePrintf) {
  EXPECT_EQ(FormatWide(L"%d/%d", 3, 12), L"3/12");
  EXPECT_EQ(FormatWide(L"[%5s|%-4d|%05.1f|%x|%%]", L"ab", 7, 2.75, 255u), L"[   ab|7   |002.8|ff|%]");
  EXPECT_EQ(FormatNarrow("%08d.tmp", 42), "00000042.tmp");
  EXPECT_EQ(FormatWide(L"%s", "\xD6\xD0"), L"\x4E2D");  // narrow arguments are GBK
  EXPECT_EQ(FormatWide(L"%.2s", L"abcdef"), L"ab");
}

TEST(SafeFormat, FormatsFromDataCannotMisbehave) {
  // Formats as they might arrive in a damaged language file or course text.
  EXPECT_EQ(FormatWide(L"%s%s%s%s%n", L"x"), L"x");  // more conversions than arguments, and %n
  EXPECT_EQ(FormatWide(L"%d", L"page"), L"page");     // a text where a number is asked
  EXPECT_LE(FormatWide(L"%99999d", 1).size(), 4097u); // a huge width is capped
  EXPECT_EQ(FormatWide(L"100%"), L"100%");            // a lone % at the end
  EXPECT_EQ(FormatWide(L"%y"), L"%y");                // unknown conversion kept as written
  EXPECT_EQ(FormatWide(L"%*d"), L"0");
  EXPECT_EQ(FormatNarrow("%s", L"\x4E2D"), "\xD6\xD0");
}

TEST(SafeFormat, DoublesWhereAWholeNumberIsAskedAreHeldInRange) {
  // A damaged language file can turn a "%.1f" into "%d" or "%*d" for any double the program passes.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(FormatWide(L"%d", 2.9), L"2");
  EXPECT_EQ(FormatWide(L"%d", 1e300), L"9223372036854775807");
  EXPECT_EQ(FormatWide(L"%i", -inf), L"-9223372036854775808");
  EXPECT_EQ(FormatWide(L"%d", std::nan("")), L"0");
  EXPECT_EQ(FormatWide(L"[%*d]", inf, 5), L"[5]");  // a width out of range is dropped
}

TEST(SaturatingCast, HoldsValuesAtTheTypesLimits) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Case {
    double value;
    long long asInt, asInt64;
    unsigned long long asUint64;
  } cases[] = {
      {0, 0, 0, 0},
      {-2.9, -2, -2, 0},
      {2147483647.9, 2147483647, 2147483647, 2147483647},
      {2147483648.0, 2147483647, 2147483648, 2147483648},
      {-2147483649.0, -2147483648LL, -2147483649LL, 0},
      {9223372036854775807.0, 2147483647, INT64_MAX, 9223372036854775808ULL},
      {1.8446744073709552e19, 2147483647, INT64_MAX, UINT64_MAX},
      {1e300, 2147483647, INT64_MAX, UINT64_MAX},
      {-inf, -2147483648LL, INT64_MIN, 0},
      {nan, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SaturatingCast<int>(c.value), c.asInt) << c.value;
    EXPECT_EQ(SaturatingCast<int64_t>(c.value), c.asInt64) << c.value;
    EXPECT_EQ(SaturatingCast<uint64_t>(c.value), c.asUint64) << c.value;
  }
  EXPECT_EQ(SaturatingCast<uint8_t>(300.0), 255);
  EXPECT_EQ(SaturatingCast<int16_t>(-40000.0), -32768);
}

#include "platform/SafeFormat.h"

#include <gtest/gtest.h>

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

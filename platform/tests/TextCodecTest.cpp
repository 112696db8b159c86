/*
 * Converts text between GBK, UTF-8 and UTF-16 in both directions. Strict decoders return false on
 * bad input, while the lossy forms put U+FFFD in place of what has no form. Also checks field
 * copies that leave room for a terminator, and ASCII-only case folding.
 */
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(TextCodec, GbkRoundTripsChinese) {
  std::wstring wide;
  ASSERT_TRUE(DecodeGbk("\xD6\xD0\xCE\xC4", wide));  // 中文
  EXPECT_EQ(wide, std::wstring(L"\x4E2D\x6587"));
  std::string gbk;
  ASSERT_TRUE(EncodeGbk(wide, gbk));
  EXPECT_EQ(gbk, "\xD6\xD0\xCE\xC4");
}

// The false result reports the fault, and the output still holds exactly the characters decoded
// before it, so a failure is never mistaken for a shorter text.
TEST(TextCodec, GbkFailuresAreReportedNotCut) {
  struct Case { const char* name; std::string gbk; std::wstring convertedBefore; };
  const Case cases[] = {
      {"truncated double byte", "ab\xD6", L"ab"},
      {"invalid trail byte", "\xD6\xD0\xFF\x20", L"\x4E2D"},
  };
  for (const auto& c : cases) {
    std::wstring out;
    EXPECT_FALSE(DecodeGbk(c.gbk, out)) << c.name;
    EXPECT_EQ(out, c.convertedBefore) << c.name;
  }
  std::string gbk;
  EXPECT_FALSE(EncodeGbk(L"\x0E01", gbk));  // Thai has no code page 936 form
  EXPECT_EQ(GbkToWideLossy("a\xFF" "b"), std::wstring(L"a\xFFFD" L"b"));
}

TEST(TextCodec, Utf8ValidatesAndRoundTrips) {
  std::wstring w;
  ASSERT_TRUE(DecodeUtf8("\xE5\xAD\xA6 \xF0\x9F\x98\x80", w));
  EXPECT_EQ(w, std::wstring(L"\x5B66 \x1F600"));
  std::string back;
  ASSERT_TRUE(EncodeUtf8(w, back));
  EXPECT_EQ(back, "\xE5\xAD\xA6 \xF0\x9F\x98\x80");
  for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xE5\xAD", "\x80"}) EXPECT_FALSE(DecodeUtf8(bad, w)) << bad;
  std::string gbk;
  ASSERT_TRUE(Utf8ToGbk("\xE4\xB8\xAD", gbk));
  EXPECT_EQ(gbk, "\xD6\xD0");
  // The lossy form: each length of sequence, and U+FFFD in place of what has none.
  EXPECT_EQ(WideToUtf8Lossy(std::wstring(L"a\x00E9\x5B66\x1F600")), "a\xC3\xA9\xE5\xAD\xA6\xF0\x9F\x98\x80");
  // 0xD800 and 0xDFFF are unpaired surrogates and 0x110000 is past the last code point, so each
  // becomes the three-byte U+FFFD.
  const std::wstring unpaired = {L'x', wchar_t(0xD800), L'y', wchar_t(0xDFFF), wchar_t(0x110000), L'z'};
  EXPECT_EQ(WideToUtf8Lossy(unpaired), "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBDz");
  // Each code point is the smallest or largest of its sequence length, so both edges of the two-,
  // three- and four-byte forms are checked.
  EXPECT_EQ(WideToUtf8Lossy(std::wstring(L"\x07FF\x0800\xFFFF\x10000\x10FFFF")),
            "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
}

TEST(TextCodec, Utf16SurrogatesAndLittleEndianBytes) {
  std::u16string u = WideToUtf16(L"A\x1F600");
  // A code point above U+FFFF becomes a surrogate pair, so 'A' plus the pair makes three units,
  // and 0xD83D is the pair's first half.
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[1], 0xD83D);
  EXPECT_EQ(Utf16ToWide(u), std::wstring(L"A\x1F600"));
  std::vector<uint8_t> bytes;
  AppendUtf16Le(bytes, u"\x4E2D");
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x2D, 0x4E}));
  EXPECT_EQ(ReadUtf16Le(bytes.data(), 1), u"\x4E2D");
}

TEST(TextCodec, FieldsAreCutWithRoomForTerminator) {
  wchar_t w[4];
  CopyToField(w, 4, L"abcdef");
  EXPECT_EQ(std::wstring(w), L"abc");
  char g[4];
  // 'a' plus one two-byte character fills 3 bytes; the next character needs 2 more, so the copy
  // stops there and leaves room for the terminator.
  CopyGbkToField(g, 4, "a\xD6\xD0\xCE\xC4");  // never half a character
  EXPECT_EQ(std::string(g), "a\xD6\xD0");
  char full[3] = {'x', 'y', 'z'};
  // A field filled to its size with no terminator reports its full size, so the length scan stops
  // at the field's end.
  EXPECT_EQ(FieldLength(full, 3), 3u);
}

TEST(TextCodec, AsciiCaseFolding) {
  EXPECT_TRUE(EqualsNoCaseAscii(std::string_view("DicData.MG"), std::string_view("dicdata.mg")));
  EXPECT_FALSE(EqualsNoCaseAscii(std::string_view("a"), std::string_view("ab")));
  EXPECT_LT(CompareNoCaseAscii(std::string_view("abc"), std::string_view("ABD")), 0);
  EXPECT_TRUE(EqualsNoCaseAscii(std::wstring_view(L"Empty.Html"), std::wstring_view(L"EMPTY.HTML")));
  // Only ASCII letters are lowered, not the letters beyond ASCII.
  EXPECT_EQ(LowerAscii(std::string_view("ReadMe.TXT@[Z]\xC3\x84")), "readme.txt@[z]\xC3\x84");
  EXPECT_EQ(LowerAscii(std::wstring_view(L"DATA/\u00C4.Mg")), L"data/\u00C4.mg");
}

/*
 * Checks the formwyn text helpers: aligning a pinyin line over a Chinese line with &nbsp; padding,
 * telling full-width marks apart by their two GBK bytes, reading number texts with clamping,
 * printing study times, GBK-aware upper-casing and MD5 hex digests. Expected Chinese text is
 * written as GBK byte strings.
 */
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/TextCodec.h"

using namespace formwyn;

namespace {

// Writes "&nbsp;" as S, so that the expected lines stay readable.
std::string S(std::string text) {
  // Every capital S becomes "&nbsp;", so an expected line written through S cannot hold a literal
  // S.
  std::string out;
  for (char c : text) out += c == 'S' ? std::string("&nbsp;") : std::string(1, c);
  return out;
}

const std::string kNi = "\xC4\xE3", kHao = "\xBA\xC3", kA = "\xB0\xA1", kZhuang = "\xD7\xAF";
const std::string kComma = "\xA3\xAC";      // full-width comma
const std::string kToneA = "\xA8\xA3";      // a with the third tone

}  // namespace

TEST(TextHelpers, AlignsPinyinOverChinese) {
  struct Case {
    std::string pinyin, chinese, pinyinLine, chineseLine;
  } cases[] = {
      {"ni hao", kNi + kHao, S("niShaoS"), kNi + S("SS") + kHao + S("S")},
      {"a", kA, S("aSS"), kA + S("S")},
      {"zhuang", kZhuang, S("zhuangS"), S("SS") + kZhuang + S("SSS")},
      {"ni", kNi + kHao, S("niSS"), kNi + S("S") + kHao + S("S")},  // more characters than syllables
      {"  ni   hao  ", kNi + kHao, S("niShaoS"), kNi + S("SS") + kHao + S("S")},
      // Tone digits are one column each; the last one is never read past.
      {"ni3 hao3", kNi + kHao, S("ni3Shao3S"), S("S") + kNi + S("S") + S("S") + kHao + S("SS")},
      {"ni3", kNi, S("ni3S"), S("S") + kNi + S("S")},
      {"xi'an", kNi, S("xi'anS"), S("S") + kNi + S("SSS")},
      // A tone-marked vowel is one two-byte character.
      {"h" + kToneA + "o", kNi, "h" + kToneA + S("oS"), S("S") + kNi + S("S")},
      {"ni", kNi + kComma + "a?", S("niSSSSS"), kNi + S("S") + kComma + "a?"},
      {"", "ab", S("SS"), "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pinyin + " over " + c.chinese);
    // Both outputs start as "old", so the expected values prove each line is rebuilt from empty
    // rather than appended to.
    std::string pinyinLine = "old", chineseLine = "old";
    ASSERT_TRUE(AlignPinyin(c.pinyin, c.chinese, pinyinLine, chineseLine));
    EXPECT_EQ(pinyinLine, c.pinyinLine);
    EXPECT_EQ(chineseLine, c.chineseLine);
  }
  std::string pinyinLine = "old", chineseLine = "old";
  // An empty Chinese text returns false and leaves the outputs as they were.
  EXPECT_FALSE(AlignPinyin("ni", "", pinyinLine, chineseLine));
  EXPECT_EQ(pinyinLine, "old");
}

TEST(TextHelpers, AlignmentStopsWhenTheChineseLineIsFull) {
  // Each byte of Chinese gives the line 31 bytes; a very long syllable asks for more.
  std::string pinyinLine, chineseLine;
  // A 40-byte syllable over one 2-byte character: ten &nbsp; take 60 bytes and fit in 61, an
  // eleventh would need 66, so padding stops there and the character itself is not written.
  ASSERT_TRUE(AlignPinyin(std::string(40, 'x'), kNi, pinyinLine, chineseLine));
  EXPECT_EQ(chineseLine, S(std::string(10, 'S')));  // the padding that fitted in 61 bytes
}

TEST(TextHelpers, KnowsTheFullWidthMarks) {
  const wchar_t* marks = L"\xFF1F\xFF01\xFF1B\xFF0C\x3002\x201C\x201D\xFF1A\x2236\x3000\x3001\xFF08\xFF09"
                         L"\x300A\x300B\xFF20\xFF03\xFF04\xFF05\xFF3E\xFF06\xFF0A\x2026";
  int count = 0;
  for (const wchar_t* m = marks; *m; ++m, ++count) {
    std::string gbk;
    ASSERT_TRUE(platform::EncodeGbk(std::wstring(1, *m), gbk));
    ASSERT_EQ(gbk.size(), 2u);
    EXPECT_TRUE(IsFullWidthMark(gbk[0], gbk[1])) << std::hex << int(*m);
  }
  // The count proves the loop reached all 23 marks and did not stop early at a zero.
  EXPECT_EQ(count, 23);
  EXPECT_FALSE(IsFullWidthMark(0xB5, 0xC4));  // an ideograph
  EXPECT_FALSE(IsFullWidthMark(0xA1, 0xA4));  // a middle dot, not in the list
}

// Hexadecimal is read after "0x", "0X" or a bare "x", leading blanks are skipped, and decimal
// reading stops at the first non-digit; null or non-numeric text gives 0, and overflow clamps to
// INT_MAX or INT_MIN.
TEST(TextHelpers, ReadsNumberTexts) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"0x1A", 26}, {"x1a", 26},      {"  0X1f", 31}, {"012", 12},          {"abc", 0},
      {nullptr, 0}, {"-5", -5},       {"0", 0},       {"00x", 0},           {"12abc", 12},
      {"0x1000A9", 0x1000A9},         {"99999999999", INT_MAX},             {"-99999999999", INT_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    EXPECT_EQ(ReadNumberText(c.text), c.value);
  }
  EXPECT_EQ(ReadDecimal(" +7x"), 7);
  EXPECT_EQ(ReadDecimal("2147483648"), INT_MAX);
  EXPECT_EQ(ReadDecimal(static_cast<const char*>(nullptr)), 0);
}

// TZ is forced to UTC so the printed times do not depend on the machine; EXPECT failures do not
// return early, so the saved TZ is always restored and tzset is called again.
TEST(TextHelpers, PrintsStudyTimes) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // Time 0 prints as the epoch, while a negative time is printed as its plain number.
  EXPECT_STREQ(StudyTimeText(0), "1970-01-01 00:00:00");
  EXPECT_STREQ(StudyTimeText(1700000000), "2023-11-14 22:13:20");
  EXPECT_STREQ(StudyTimeText(-5), "-5");
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(TextHelpers, UpperCasesAndDigests) {
  char text[] = "ab\x81\x61z";
  // The 0x61 behind lead byte 0x81 is the second byte of a GBK character and stays lower-case; a
  // null text returns false.
  EXPECT_TRUE(UpperText(text));
  EXPECT_STREQ(text, "AB\x81\x61Z");  // the second byte of a GBK character stays
  EXPECT_FALSE(UpperText(nullptr));
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

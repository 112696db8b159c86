// Run splitting and the voice's scales.
#include <gtest/gtest.h>

#include "shellspeech/TtsEngine.h"

using namespace shellspeech;

namespace {
constexpr auto C = TtsRunVoice::Chinese;
constexpr auto O = TtsRunVoice::Other;
}  // namespace

TEST(TtsRuns, SplitTable) {
  struct Case {
    const char* name;
    std::string gbk;
    std::vector<TtsRun> runs;
  };
  const std::string ni = "\xC4\xE3", hao = "\xBA\xC3";
  const Case cases[] = {
      {"mixed: the space joins the run it follows", ni + hao + " hello", {{C, ni + hao + " "}, {O, "hello"}}},
      {"letters then a character", "abc" + ni, {{O, "abc"}, {C, ni}}},
      {"a last letter joins the run before it", ni + "a", {{C, ni + "a"}}},
      {"a single letter is spoken", "a", {{O, "a"}}},
      {"a single character", ni, {{C, ni}}},
      // 0x81 0x41 is one character whose trail byte is "A": never cut in two.
      {"trail byte 0x41 stays whole", "\x81\x41", {{C, "\x81\x41"}}},
      {"trail byte 0x41 between letters", "ab\x81\x41" "cd", {{O, "ab"}, {C, "\x81\x41"}, {O, "cd"}}},
      {"a leading space goes with the first run", " hello", {{O, " hello"}}},
      {"leading spaces before Chinese", "  " + ni, {{C, "  " + ni}}},
      {"digits and marks are read by the Chinese voice", "ok 12!", {{O, "ok "}, {C, "12!"}}},
      {"a lone lead byte at the end", "a\xC4", {{O, "a\xC4"}}},
      {"only spaces", "   ", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitTtsRuns(c.gbk), c.runs) << c.name;
}

TEST(TtsRuns, RateAndVolumeScales) {
  // rate -> words a minute: 175 at 0, three times as fast at 10 (espeak-ng stops at 450),
  // a third at -10 (espeak-ng's floor is 80); out-of-range rates are clamped.
  const std::pair<int, int> rates[] = {{0, 175}, {5, 303}, {-5, 101}, {10, 450}, {-10, 80}, {99, 450}, {-99, 80}};
  for (auto [rate, wpm] : rates) EXPECT_EQ(TtsWordsPerMinute(rate), wpm) << rate;

  const std::vector<int16_t> source = {1000, -1000, 32767, -32768, 1};
  struct Volume {
    int volume;
    std::vector<int16_t> expected;
  };
  const Volume volumes[] = {{100, source},
                            {50, {500, -500, 16384, -16384, 1}},
                            {0, {0, 0, 0, 0, 0}},
                            {150, source},
                            {-5, {0, 0, 0, 0, 0}}};
  for (const Volume& v : volumes) {
    std::vector<int16_t> samples = source;
    ApplyTtsVolume(samples, v.volume);
    EXPECT_EQ(samples, v.expected) << v.volume;
  }
}

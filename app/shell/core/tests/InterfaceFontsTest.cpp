#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shellcore/InterfaceFonts.h"

namespace {

// A desktop without SimSun gets an installed Song face, never a family it lacks (which the
// font system would replace by one without Chinese glyphs).
TEST(InterfaceFonts, SimSunMapsToAnInstalledChineseFamily) {
  struct Case {
    const char* family;
    std::set<std::string> installed;
    const char* chosen;
  };
  const Case cases[] = {
      {"SimSun", {"SimSun", "Noto Serif CJK SC"}, "SimSun"},
      {"SimSun", {"DejaVu Serif", "AR PL UMing CN", "Noto Serif CJK SC"}, "Noto Serif CJK SC"},
      {"MS Song", {"AR PL UMing CN", "AR PL SungtiL GB"}, "AR PL UMing CN"},
      {"simsun", {"WenQuanYi Micro Hei"}, "WenQuanYi Micro Hei"},
      {"\xE5\xAE\x8B\xE4\xBD\x93", {"AR PL SungtiL GB"}, "AR PL SungtiL GB"},  // 宋体
      {"SimSun", {"DejaVu Serif"}, ""},                                        // the toolkit's own face
      {"Tahoma", {"Tahoma", "Noto Serif CJK SC"}, "Tahoma"},                   // not a Song name: as it is
      {"Tahoma", {"Noto Serif CJK SC"}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseInterfaceFamily(c.family, [&](const std::string& f) { return c.installed.count(f) != 0; }),
              c.chosen)
        << c.family;
}

TEST(InterfaceFonts, ChineseInterfaceTextIsLarger) {
  EXPECT_EQ(InterfacePixelHeight(12, false), 12);
  EXPECT_EQ(InterfacePixelHeight(12, true), 15);
  EXPECT_EQ(InterfacePixelHeight(10, true), 13);
}

}  // namespace

#include "shellcore/InterfaceFonts.h"

#include <algorithm>
#include <array>

namespace {

// SimSun's names: its own, its Chinese name, the name Windows falls back to, the
// fixed-pitch sibling (UTF-8).
constexpr std::array<std::string_view, 5> kSongNames = {"SimSun", "\xE5\xAE\x8B\xE4\xBD\x93", "MS Song", "NSimSun",
                                                        "\xE6\x96\xB0\xE5\xAE\x8B\xE4\xBD\x93"};
// The Debian families of the same kind (Song/Ming), then the sans faces every CJK
// desktop has.
constexpr std::array<const char*, 5> kSongStandIns = {"Noto Serif CJK SC", "AR PL UMing CN", "AR PL SungtiL GB",
                                                      "Noto Sans CJK SC", "WenQuanYi Micro Hei"};

// ASCII case-insensitive; bytes outside A to Z, such as those of UTF-8 names, must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::vector<std::string> InterfaceFamilyCandidates(std::string_view family) {
  std::vector<std::string> out;
  if (family.empty()) return out;
  const bool song = std::any_of(kSongNames.begin(), kSongNames.end(), [&](std::string_view n) { return SameName(n, family); });
  if (!song) return {std::string(family)};
  out.emplace_back(kInterfaceFamily);
  if (!SameName(family, kInterfaceFamily)) out.emplace_back(family);
  for (const char* standIn : kSongStandIns) out.emplace_back(standIn);
  return out;
}

std::string ChooseInterfaceFamily(std::string_view family, const std::function<bool(const std::string&)>& installed) {
  for (const std::string& candidate : InterfaceFamilyCandidates(family))
    if (installed(candidate)) return candidate;
  return {};
}

int InterfacePixelHeight(int pixels, bool chineseInterface) {
  // Scales by 5/4 and rounds to nearest: 12 gives 62 / 4 = 15, 13 gives 67 / 4 = 16.
  return chineseInterface ? (pixels * 5 + 2) / 4 : pixels;
}

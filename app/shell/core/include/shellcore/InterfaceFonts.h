// The interface fonts: the Windows family names the windows' sizes are given in, mapped
// to the families a Linux desktop has, and the size of interface text for Chinese.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The interface family: every interface text size is given in it.
constexpr const char* kInterfaceFamily = "SimSun";

// The families that stand in for `family`, in order of preference, the name itself first.
// SimSun and its other names map to the installed Song (Ming) faces, then to any CJK face;
// any other name stands alone.
std::vector<std::string> InterfaceFamilyCandidates(std::string_view family);
// The first candidate `installed` has, or "" (the toolkit's own face then): a family that
// is not installed would be replaced silently by one without Chinese glyphs of its own.
std::string ChooseInterfaceFamily(std::string_view family, const std::function<bool(const std::string&)>& installed);
// Pixel height of interface text given as `pixels` high in SimSun. Chinese glyphs drawn from
// outlines need more pixels than Latin letters to stay legible (SimSun at 12 pixels is a
// hand-tuned bitmap face): a Chinese interface gets a quarter more (12 gives 15).
int InterfacePixelHeight(int pixels, bool chineseInterface);

// Script table, family settings and the fontconfig look-up that refuses substitutes.
#include "glyph/GlyphPictures.h"

#include <fontconfig/fontconfig.h>

#include "shellcommon/XmlLayer.h"

namespace {

// The Windows family first, then the Debian families that stand in for it. Oracle bone,
// bronze and small seal have no free font: unless one is installed, they draw the grid.
const GlyphScriptInfo kScripts[] = {
    {GLYPH_REGULAR, L"Regular.png", L"Regular", "Regular", 68, 0},
    {GLYPH_ORACLE, L"Oracle.png", L"Oracle", "Oracle", 72, 1},
    {GLYPH_BRONZE, L"Bronze.png", L"Bronze", "Bronze", 72, 2},
    {GLYPH_SEAL, L"Seal.png", L"Seal", "Seal", 72, 3},
    {GLYPH_TRADITIONAL, L"Traditional.png", L"Traditional", "Traditional", 72, 4},
};

// Splits a comma-separated list into items, trims spaces (not other blanks) from each end and
// drops items left empty. For example "a, ,b" gives {"a", "b"}: the middle item " " trims to
// nothing. An empty list gives an empty vector.
std::vector<std::string> SplitFamilies(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  // Using "<=" lets the text after the last comma be read. Setting start to size + 1 after the
  // final item ends the loop.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view item = list.substr(start, comma - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) out.emplace_back(item);
    start = comma + 1;
  }
  return out;
}

}  // namespace

// Does a linear search of kScripts and returns null for a code with no row. The pointer refers to
// the static table, so it stays valid for the program's life.
const GlyphScriptInfo* FindGlyphScript(int code) {
  for (const GlyphScriptInfo& s : kScripts)
    if (s.code == code) return &s;
  return nullptr;
}

// Each index is a slot from kScripts' slot column, not a script code. Within a list, earlier
// families are tried first.
GlyphFontSettings::GlyphFontSettings() {
  families[0] = {"SimSun", "AR PL SungtiL GB", "Noto Serif CJK SC"};
  families[1] = {"\xE7\x94\xB2\xE9\xAA\xA8\xE6\x96\x87"};                      // 甲骨文
  families[2] = {"\xE4\xB8\xAD\xE7\xA0\x94\xE9\x99\xA2\xE9\x87\x91\xE6\x96\x87"};  // 中研院金文
  families[3] = {"FZXiaoZhuanTi-S13T"};
  families[4] = {"\xE5\xBE\xAE\xE8\xBD\xAF\xE7\xB9\x81\xE6\xA0\x87\xE5\xAE\x8B",  // 微软繁标宋
                 "AR PL UMing TW", "Noto Serif CJK TC"};
}

// An unknown code gets a reference to a static empty list, so callers can loop over the result
// without a check and keep the reference.
const std::vector<std::string>& GlyphFontSettings::For(int code) const {
  static const std::vector<std::string> kNone;
  const GlyphScriptInfo* s = FindGlyphScript(code);
  return s ? families[size_t(s->slot)] : kNone;
}

// Returns false only when the file does not load. A document whose root is missing or is not
// "Settings" counts as success and leaves `settings` as it was.
bool LoadGlyphFontSettings(const std::filesystem::path& configPath, GlyphFontSettings& settings) {
  XmlDocument doc = XmlLoadFile(configPath.c_str(), XmlTextEncoding::Utf8);
  XmlElement* root = XmlGetRoot(doc);
  if (!doc) return false;
  if (!root || root->name != "Settings") return true;
  return ReadGlyphFontSettings(root, settings);
}

// Reads the attributes of Settings/BasicSet/GlyphFonts, one per script, named by its settingKey. A
// present list replaces that slot's whole default list. A missing attribute or a list that splits
// to nothing keeps the default. Only a null root fails.
bool ReadGlyphFontSettings(const XmlElement* root, GlyphFontSettings& settings) {
  if (!root) return false;
  // The tree's look-ups take it as they find it; nothing here changes it.
  XmlElement* settingsRoot = const_cast<XmlElement*>(root);
  XmlElement* section = XmlChildByName(XmlChildByName(settingsRoot, "BasicSet"), "GlyphFonts");
  if (!section) return true;
  for (const GlyphScriptInfo& s : kScripts) {
    XmlAttribute* a = XmlAttributeByName(section, s.settingKey);
    if (!a) continue;
    std::vector<std::string> list = SplitFamilies(a->value);
    if (!list.empty()) settings.families[size_t(s.slot)] = std::move(list);
  }
  return true;
}

// Treats names as equal when they match after every space is skipped and ASCII letters are
// lower-cased. Other bytes must match exactly. For example "Ab c" and "abc" are equal.
bool SameFamilyName(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && a[i] == ' ') ++i;
    while (j < b.size() && b[j] == ' ') ++j;
    // The loop stops as soon as either side has no more non-space characters. The names are equal
    // only if both ran out together, so "abc" against "abcd" is false.
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    char x = a[i], y = b[j];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
    ++i, ++j;
  }
}

// Asks fontconfig's current configuration for its best face for `family`. The answer is accepted
// only if one of the face's family names equals the request under SameFamilyName. `out` is written
// only when true is returned.
bool MatchFontFamily(std::string_view family, MatchedFont& out) {
  if (family.empty()) return false;
  const std::string name(family);
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  // The match is a separate pattern owned here, so the request can go now. The match is released
  // at the end.
  FcPatternDestroy(pattern);
  if (!match) return false;

  // fontconfig always answers with some font; only a face that carries the family we
  // asked for (under any of its localised names) is that family.
  bool same = false;
  FcChar8* value = nullptr;
  // Walks the face's family values by index until one matches or the values run out.
  for (int i = 0; !same && FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i)
    same = SameFamilyName(reinterpret_cast<const char*>(value), name);
  FcChar8* file = nullptr;
  int index = 0;
  if (same && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    // fontconfig's string points into `match`, so it is copied before `match` is destroyed.
    out.file = reinterpret_cast<const char*>(file);
    out.index = index;
    // Keeps the spelling that was requested rather than fontconfig's, so callers can compare it
    // with their own lists.
    out.family = name;
  } else {
    // A face with no file path counts as no match.
    same = false;
  }
  FcPatternDestroy(match);
  return same;
}

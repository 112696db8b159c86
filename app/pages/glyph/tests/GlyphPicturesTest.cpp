/*
 * Tests pixel by pixel that the practice grid is drawn in red, that PNG files round-trip and that
 * damaged PNG bytes are refused. They also cover picture naming, fontconfig family matching and
 * the renderer writing into a Temp folder under a throwaway program folder. Tests that need fonts
 * rely on the families installed on the test machine, and some families are expected to be absent.
 * Each renderer test builds its own TempFolder, so no files are left behind.
 */
#include "glyph/GlyphPictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/Files.h"

namespace {

namespace fs = std::filesystem;

// mkdtemp creates a uniquely named folder and fills in the Xs of `pattern` in place. The folder is
// the program folder for one test and is removed with its contents afterwards; removal errors are
// ignored.
struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "glyph-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Exact colour checks: a smoothed or inked pixel fails both.
bool IsRed(const uint8_t* p) { return p[0] == 255 && p[1] == 0 && p[2] == 0; }
bool IsWhite(const uint8_t* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }

// Counts pixels whose three channels are all below 128. Red (255, 0, 0) never counts, so the bare
// grid gives 0 and any count comes from a drawn character.
int DarkPixels(const GlyphBitmap& b) {
  int n = 0;
  for (size_t i = 0; i + 2 < b.rgb.size(); i += 3) n += b.rgb[i] < 128 && b.rgb[i + 1] < 128 && b.rgb[i + 2] < 128;
  return n;
}

// Replaces the family list of one slot (not a script code). The other slots keep their defaults.
GlyphFontSettings OnlyFamily(int slot, std::vector<std::string> families) {
  GlyphFontSettings s;
  s.families[size_t(slot)] = std::move(families);
  return s;
}

TEST(PracticeGrid, FrameDiagonalsAndCentreLinesInRed) {
  const GlyphBitmap grid = DrawPracticeGrid();
  ASSERT_EQ(grid.width, 100);
  ASSERT_EQ(grid.height, 100);
  // The solid frame: every pixel of rows and columns 3 and 97 between the corners.
  for (int i = 3; i <= 97; ++i) {
    EXPECT_TRUE(IsRed(grid.At(i, 3)) && IsRed(grid.At(i, 97)) && IsRed(grid.At(3, i)) && IsRed(grid.At(97, i))) << i;
  }
  // Outside the frame stays white.
  for (int i = 0; i < 100; ++i)
    for (int j : {0, 1, 2, 98, 99}) EXPECT_TRUE(IsWhite(grid.At(i, j)) && IsWhite(grid.At(j, i))) << i << "," << j;
  // Dash-dot-dot from the left end of the centre line: dash of three, gap, dot, gap, dot, gap.
  const bool expected[] = {true, true, true, false, true, false, true, false, true, true, true, false};
  for (int k = 1; k < 12; ++k) EXPECT_EQ(IsRed(grid.At(3 + k, 50)), expected[k]) << k;
  // The diagonals and the vertical centre line move one pixel per step, so they show the same
  // pattern from their starting ends.
  for (int k = 1; k < 12; ++k) EXPECT_EQ(IsRed(grid.At(3 + k, 3 + k)), expected[k]) << k;
  for (int k = 1; k < 12; ++k) EXPECT_EQ(IsRed(grid.At(50, 3 + k)), expected[k]) << k;
  for (int k = 1; k < 12; ++k) EXPECT_EQ(IsRed(grid.At(3 + k, 97 - k)), expected[k]) << k;
  // Red is not dark, so the grid contributes no dark pixels.
  EXPECT_EQ(DarkPixels(grid), 0);
}

TEST(PracticeGrid, PngRoundTripAndDamagedBytes) {
  const GlyphBitmap grid = DrawPracticeGrid();
  const std::vector<uint8_t> png = EncodePng(grid);
  ASSERT_FALSE(png.empty());
  GlyphBitmap back;
  ASSERT_TRUE(DecodePng(png, back));
  EXPECT_EQ(back.rgb, grid.rgb);
  // Half of the file has to fail to decode. So does an empty buffer.
  std::vector<uint8_t> cut(png.begin(), png.begin() + long(png.size() / 2));
  EXPECT_FALSE(DecodePng(cut, back));
  EXPECT_FALSE(DecodePng({}, back));
  // DecodePng assigns its target only on success, so the earlier good decode survives both
  // failures.
  EXPECT_EQ(back.rgb, grid.rgb);  // a failed read leaves the target alone
}

TEST(GlyphPictureName, OneNamePerCharacterAndScript) {
  struct Case {
    std::wstring text;
    int script;
    std::wstring name;
  } cases[] = {
      {L"学", GLYPH_REGULAR, L"Regular-5b66.png"},
      {L"學", GLYPH_TRADITIONAL, L"Traditional-5b78.png"},
      {L"学", GLYPH_SEAL, L"Seal-5b66.png"},
      {L"学", GLYPH_ORACLE, L"Oracle-5b66.png"},
      {L"学", GLYPH_BRONZE, L"Bronze-5b66.png"},
      {L"学习", GLYPH_REGULAR, L"Regular-5b66-4e60.png"},
      {L"0123456789", GLYPH_REGULAR, L"Regular-30-31-32-33-34-35-36-37-38.png"},  // nine drawn
      {L"", GLYPH_REGULAR, L""},
      {L"学", 1, L""},
  };
  // A name is the script's stem plus "-" and the lower-case hex code point of each character, with
  // no padding. For example 学 is U+5B66, so it gives "Regular-5b66.png". Only nine of the ten
  // digits appear. An empty text or a code with no script gives an empty name.
  for (const Case& c : cases) EXPECT_EQ(GlyphPictureName(c.text, c.script), c.name) << c.script;
}

// fontconfig always returns some face, so absent families must be recognised as substitutes. Which
// families are absent depends on the test machine.
TEST(FontMatch, SubstitutedFamiliesCountAsMissing) {
  MatchedFont font;
  // fontconfig answers these with some other installed family.
  EXPECT_FALSE(MatchFontFamily("No Such Family Morlune", font));
  EXPECT_FALSE(MatchFontFamily("SimSun", font));
  EXPECT_FALSE(MatchFontFamily("FZXiaoZhuanTi-S13T", font));
  // An empty name is refused before fontconfig is asked.
  EXPECT_FALSE(MatchFontFamily("", font));
  // Installed by the dependency script.
  ASSERT_TRUE(MatchFontFamily("AR PL UMing TW", font));
  EXPECT_TRUE(fs::exists(font.file));
  ASSERT_TRUE(MatchFontFamily("noto serif cjk sc", font));  // case and blanks do not matter
  EXPECT_NE(font.file.find("NotoSerifCJK"), std::string::npos);
}

TEST(FontMatch, FamilyNamesCompareLikeFontconfig) {
  EXPECT_TRUE(SameFamilyName("AR PL UMing TW", "ar pl uming tw"));
  EXPECT_TRUE(SameFamilyName("ARPLUMingTW", "AR PL UMing TW"));
  // A longer name is not the same family, and neither is a shorter prefix.
  EXPECT_FALSE(SameFamilyName("AR PL UMing TW", "AR PL UMing TW MBE"));
  EXPECT_FALSE(SameFamilyName("AR PL UMing", "AR PL UMing TW"));
  // Both names are empty once spaces are skipped, so they compare equal.
  EXPECT_TRUE(SameFamilyName("", "  "));
}

// Uses the default family lists. The first regular family is not installed here, so the next one
// answers.
TEST(GlyphRenderer, DefaultFamiliesFallBackToDebianFonts) {
  TempFolder home;
  CGlyphRenderer renderer(home.path);
  MatchedFont font;
  ASSERT_TRUE(renderer.FontFor(GLYPH_REGULAR, L"学", font));
  EXPECT_EQ(font.family, "AR PL SungtiL GB");
  // The GB2312 face lacks the traditional form: the next family draws it whole.
  ASSERT_TRUE(renderer.FontFor(GLYPH_REGULAR, L"學", font));
  EXPECT_EQ(font.family, "Noto Serif CJK SC");
  ASSERT_TRUE(renderer.FontFor(GLYPH_TRADITIONAL, L"學", font));
  EXPECT_EQ(font.family, "AR PL UMing TW");
  // None of the default families for these scripts are installed.
  for (int script : {GLYPH_ORACLE, GLYPH_BRONZE, GLYPH_SEAL}) EXPECT_FALSE(renderer.FontFor(script, L"学", font));
}

TEST(GlyphRenderer, MissingFontGivesTheGridAlone) {
  TempFolder home;
  // Neither regular family can be matched. The seal slot keeps its default, which is also absent.
  CGlyphRenderer renderer(home.path, OnlyFamily(0, {"No Such Family Morlune", "SimSun"}));
  GlyphBitmap picture;
  ASSERT_TRUE(renderer.DrawGlyph(L"学", GLYPH_REGULAR, picture));
  EXPECT_EQ(picture.rgb, DrawPracticeGrid().rgb);
  ASSERT_TRUE(renderer.DrawGlyph(L"学", GLYPH_SEAL, picture));
  EXPECT_EQ(picture.rgb, DrawPracticeGrid().rgb);
}

TEST(GlyphRenderer, CharacterDrawnInBlackInsideTheGrid) {
  TempFolder home;
  CGlyphRenderer renderer(home.path);
  GlyphBitmap regular, traditional, other;
  ASSERT_TRUE(renderer.DrawGlyph(L"学", GLYPH_REGULAR, regular));
  ASSERT_TRUE(renderer.DrawGlyph(L"學", GLYPH_TRADITIONAL, traditional));
  ASSERT_TRUE(renderer.DrawGlyph(L"字", GLYPH_REGULAR, other));
  // The threshold of 300 dark pixels tells a drawn character from stray dots.
  EXPECT_GT(DarkPixels(regular), 300);
  EXPECT_GT(DarkPixels(traditional), 300);
  EXPECT_NE(regular.rgb, traditional.rgb);
  EXPECT_NE(regular.rgb, other.rgb);
  // The ink lies inside the frame, and the frame's corners are untouched.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      // No ink may fall outside the frame's lines.
      if (x < 3 || y < 3 || x > 97 || y > 97) {
        EXPECT_TRUE(IsWhite(regular.At(x, y))) << x << "," << y;
      }
    }
  // A frame corner stays red, so the ink did not cover it.
  EXPECT_TRUE(IsRed(regular.At(97, 3)));
}

TEST(GlyphRenderer, RenderWritesPerCharacterFilesIntoTemp) {
  TempFolder home;
  CGlyphRenderer renderer(home.path);
  const std::wstring name = GlyphPictureName(L"学", GLYPH_REGULAR);
  // The first render creates Temp, which does not exist yet.
  ASSERT_TRUE(renderer.RenderGlyphImage(L"学", GLYPH_REGULAR, name.c_str()));  // creates Temp
  // With no file name given, the script's default name is used, here "Seal.png".
  ASSERT_TRUE(renderer.RenderGlyphImage(L"学", GLYPH_SEAL, nullptr));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::ReadWholeFile(home.path / "Temp" / "Regular-5b66.png", bytes));
  GlyphBitmap picture;
  ASSERT_TRUE(DecodePng(bytes, picture));
  EXPECT_GT(DarkPixels(picture), 300);
  ASSERT_TRUE(platform::ReadWholeFile(home.path / "Temp" / "Seal.png", bytes));
  ASSERT_TRUE(DecodePng(bytes, picture));
  // Without a seal font the file holds the bare grid.
  EXPECT_EQ(picture.rgb, DrawPracticeGrid().rgb);

  // Unknown scripts and names that leave the folder write nothing.
  EXPECT_FALSE(renderer.RenderGlyphImage(L"学", 1, L"one.png"));
  // Names with path parts are refused, whichever way they point.
  EXPECT_FALSE(renderer.RenderGlyphImage(L"学", GLYPH_REGULAR, L"../escape.png"));
  EXPECT_FALSE(renderer.RenderGlyphImage(L"学", GLYPH_REGULAR, L"sub/dir.png"));
  EXPECT_FALSE(fs::exists(home.path / "Temp" / "one.png"));
  EXPECT_FALSE(fs::exists(home.path / "escape.png"));
  // Only the two good renders left files.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path / "Temp"), fs::directory_iterator()), 2);
}

TEST(GlyphRenderer, UnwritableTempIsReportedAndNotCountedAsDrawn) {
  TempFolder home;
  // A plain file where the Temp folder should be makes the folder unusable.
  std::ofstream(home.path / "Temp") << "a file where the folder should be";
  CGlyphRenderer renderer(home.path);
  EXPECT_FALSE(renderer.RenderGlyphImage(L"学", GLYPH_REGULAR, nullptr));
}

TEST(GlyphRenderer, LinksInTempAreNeverWrittenThrough) {
  TempFolder home, outside;
  // Temp is a link to another folder, so every entry point must refuse to write.
  fs::create_directory_symlink(outside.path, home.path / "Temp");
  CGlyphRenderer renderer(home.path);
  EXPECT_FALSE(renderer.RenderGlyphImage(L"学", GLYPH_REGULAR, nullptr));
  EXPECT_EQ(EnsureGlyphPicture(renderer, L"字", GLYPH_REGULAR), L"");
  // Index 0 is the oracle picture, the first in page order. A refused write leaves its name empty.
  EXPECT_EQ(RenderCharacterPictures(renderer, L"学")[0].fileName, L"");
  EXPECT_TRUE(fs::is_empty(outside.path));

  // A link at a picture's name in a real Temp is replaced by the picture; its target stays.
  fs::remove(home.path / "Temp");
  fs::create_directory(home.path / "Temp");
  ASSERT_TRUE(platform::WriteFileAtomic(outside.path / "target.png", std::string("outside")));
  // The link sits at the picture's own name inside a real Temp. symlink_status does not report a
  // regular file, so the picture is drawn again.
  fs::create_symlink(outside.path / "target.png", home.path / "Temp" / "Regular-5b57.png");
  EXPECT_EQ(EnsureGlyphPicture(renderer, L"字", GLYPH_REGULAR), L"Regular-5b57.png");
  EXPECT_FALSE(fs::is_symlink(home.path / "Temp" / "Regular-5b57.png"));
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(outside.path / "target.png", bytes));
  // The write replaced the link itself, and the file it pointed at keeps its bytes.
  EXPECT_EQ(bytes, "outside");
}

TEST(GlyphFontSettings, ConfigListsReplaceTheDefaults) {
  TempFolder home;
  std::ofstream(home.path / "config.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><BasicSet>"
         "<GlyphFonts Seal=\" My Seal Font , AR PL UMing TW \" Regular=\"\"/></BasicSet></Settings>\n";
  GlyphFontSettings settings;
  ASSERT_TRUE(LoadGlyphFontSettings(home.path / "config.xml", settings));
  EXPECT_EQ(settings.For(GLYPH_SEAL), (std::vector<std::string>{"My Seal Font", "AR PL UMing TW"}));
  EXPECT_EQ(settings.For(GLYPH_REGULAR), GlyphFontSettings().For(GLYPH_REGULAR));  // empty keeps the default
  // A code with no script gets the empty list.
  EXPECT_TRUE(settings.For(7).empty());
  // A missing file fails.
  EXPECT_FALSE(LoadGlyphFontSettings(home.path / "missing.xml", settings));

  // A user who installs a seal font gets seal pictures.
  CGlyphRenderer renderer(home.path, settings);
  MatchedFont font;
  ASSERT_TRUE(renderer.FontFor(GLYPH_SEAL, L"学", font));
  // The seal list's first family is absent, and its second is installed, so it draws seal
  // pictures.
  EXPECT_EQ(font.family, "AR PL UMing TW");
}

TEST(GlyphRenderer, CharacterPagePicturesInPageOrder) {
  TempFolder home;
  CGlyphRenderer renderer(home.path);
  // Pictures come in page order: oracle, bronze, seal, regular, traditional. The traditional
  // picture is named after the traditional form's code point, 5b78.
  const std::vector<CharacterPicture> pictures = RenderCharacterPictures(renderer, L"学", L"學");
  ASSERT_EQ(pictures.size(), 5u);
  const std::wstring names[] = {L"Oracle-5b66.png", L"Bronze-5b66.png", L"Seal-5b66.png", L"Regular-5b66.png",
                                L"Traditional-5b78.png"};
  const char* elements[] = {"OracleCharacterImage", "BronzeCharacterImage", "SealCharacterImage",
                            "RegularCharacterImage", "TraditionalCharacterImage"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(pictures[i].fileName, names[i]);
    EXPECT_STREQ(pictures[i].element, elements[i]);
    // A file is written even for scripts that only show the grid.
    EXPECT_TRUE(fs::is_regular_file(home.path / "Temp" / pictures[i].fileName)) << i;
  }
  // Without a traditional form the character itself is drawn in the traditional family.
  EXPECT_EQ(RenderCharacterPictures(renderer, L"学")[4].fileName, L"Traditional-5b66.png");
  // An empty character gives no name, so nothing is written.
  EXPECT_TRUE(RenderCharacterPictures(renderer, L"")[0].fileName.empty());
}

TEST(GlyphRenderer, ListPicturesDrawnOnlyWhenMissing) {
  TempFolder home;
  CGlyphRenderer renderer(home.path);
  ASSERT_EQ(EnsureGlyphPicture(renderer, L"字", GLYPH_REGULAR), L"Regular-5b57.png");
  const fs::path file = home.path / "Temp" / "Regular-5b57.png";
  // Overwrites the picture with bytes that are not a PNG, so a redraw would be visible.
  ASSERT_TRUE(platform::WriteFileAtomic(file, std::string("kept")));
  // A non-empty regular file is taken as it is, and its bytes stay "kept".
  EXPECT_EQ(EnsureGlyphPicture(renderer, L"字", GLYPH_REGULAR), L"Regular-5b57.png");
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(file, bytes));
  EXPECT_EQ(bytes, "kept");
  // A code with no script gives no name.
  EXPECT_EQ(EnsureGlyphPicture(renderer, L"字", 5), L"");
  // An empty picture (all a power cut may leave of a picture not yet on disk) is drawn again.
  ASSERT_TRUE(platform::WriteFileAtomic(file, std::string()));
  EXPECT_EQ(EnsureGlyphPicture(renderer, L"字", GLYPH_REGULAR), L"Regular-5b57.png");
  std::vector<uint8_t> png;
  ASSERT_TRUE(platform::ReadWholeFile(file, png));
  GlyphBitmap picture;
  // The redrawn file decodes as a PNG.
  EXPECT_TRUE(DecodePng(png, picture));
}

}  // namespace

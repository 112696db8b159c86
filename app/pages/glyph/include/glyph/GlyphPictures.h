// Glyph pictures: a character drawn in one of five scripts onto the 100 x 100 practice
// grid and saved as a PNG file in the folder "Temp" of the program folder, where the
// character page and the character course lists pick it up. Fonts are found through
// fontconfig and drawn from the FreeType face of the matched file, so a character is
// never drawn in another font than its script's: a family that fontconfig would
// substitute counts as missing, and a script without an installed family gets the grid
// alone. No windows; user-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct XmlElement;

// Script codes, the codes pages and callers use.
enum GlyphScript : int {
  GLYPH_REGULAR = 0,
  GLYPH_ORACLE = 2,
  GLYPH_BRONZE = 4,
  GLYPH_SEAL = 8,
  GLYPH_TRADITIONAL = 22,
};

constexpr int kGlyphPictureSize = 100;
constexpr size_t kGlyphMaxCharacters = 9;  // more are not drawn

// What a script draws with: its default file name, em size in pixels and the position
// of its families in GlyphFontSettings. Null for an unknown code.
struct GlyphScriptInfo {
  int code;
  const wchar_t* defaultFileName;  // "Regular.png", ...
  const wchar_t* stem;             // "Regular", ... (per-character names)
  const char* settingKey;          // attribute of the settings section "GlyphFonts"
  int emPixels;
  int slot;                        // index into GlyphFontSettings::families
};
const GlyphScriptInfo* FindGlyphScript(int code);

// Family lists per script, first choice first. The defaults are the Windows families
// the pictures are drawn in, then the Debian families that stand in for them.
struct GlyphFontSettings {
  std::array<std::vector<std::string>, 5> families;  // UTF-8 family names
  GlyphFontSettings();
  const std::vector<std::string>& For(int code) const;
};

// Reads the section Settings/BasicSet/GlyphFonts of "config.xml": attributes Regular,
// Oracle, Bronze, Seal and Traditional, each a comma-separated family list that replaces
// the default list of its script. Missing values keep the defaults; false when the file
// does not load.
bool LoadGlyphFontSettings(const std::filesystem::path& configPath, GlyphFontSettings& settings);
// The same from the root element "Settings" of a settings file read already (null: the
// file did not load, false).
bool ReadGlyphFontSettings(const XmlElement* root, GlyphFontSettings& settings);

// A font file that fontconfig matched for a family.
struct MatchedFont {
  std::string file;
  int index = 0;     // face in a collection
  std::string family;  // the family name that matched
};

// The file of `family` when fontconfig has that family installed; false when its best
// match is another family (a silent substitution) or nothing matched.
bool MatchFontFamily(std::string_view family, MatchedFont& out);

// Names compared as fontconfig compares families: ignoring case and blanks.
bool SameFamilyName(std::string_view a, std::string_view b);

// An RGB picture, rows top to bottom.
struct GlyphBitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  uint8_t* At(int x, int y) { return &rgb[(size_t(y) * width + x) * 3]; }
  const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// The empty practice grid: white, a red frame at (3, 3) of 94 x 94 and the two diagonals
// and centre lines dash-dot-dot.
GlyphBitmap DrawPracticeGrid();

// PNG bytes of a picture (8-bit RGB); empty on failure.
std::vector<uint8_t> EncodePng(const GlyphBitmap& bitmap);
// Reads a PNG file into RGB; false when it is not a readable PNG.
bool DecodePng(const std::vector<uint8_t>& bytes, GlyphBitmap& out);

// The file name of a character's picture in a script: the script's stem and the code
// points in hexadecimal, e.g. "Regular-5b66.png", so that every character has its own
// files and a page never shows another character's picture from the engine's cache.
// Empty for an unknown script or an empty text.
std::wstring GlyphPictureName(std::wstring_view text, int script);

class CGlyphRenderer {
 public:
  CGlyphRenderer(std::filesystem::path programFolder, GlyphFontSettings settings = {});
  ~CGlyphRenderer();
  CGlyphRenderer(const CGlyphRenderer&) = delete;
  CGlyphRenderer& operator=(const CGlyphRenderer&) = delete;

  // Draws `text` (at most nine characters) in `script` onto the grid and saves it as
  // Temp/<fileName> (null or empty: the script's default name), creating "Temp" when
  // missing. False for an unknown script, a file name that is not a plain name, a "Temp"
  // that is a link or no folder, or a picture that could not be saved (nothing is written
  // then). A script whose family is
  // not installed gets the grid alone and counts as drawn.
  bool RenderGlyphImage(std::wstring_view text, int script, const wchar_t* fileName);

  // The picture itself, without saving; false for an unknown script.
  bool DrawGlyph(std::wstring_view text, int script, GlyphBitmap& out);

  // The font a script draws `text` with: the first family of its list that is installed
  // and holds every character. False when there is none (the picture shows the grid).
  bool FontFor(int script, std::wstring_view text, MatchedFont& out);

  std::filesystem::path TempFolder() const { return m_programFolder / "Temp"; }
  // "Temp" as a real folder of the program folder, created when missing; false (traced)
  // when it is a link or something else.
  bool UsableTempFolder() const;

 private:
  struct Face;
  Face* OpenFace(const MatchedFont& font);

  std::filesystem::path m_programFolder;
  GlyphFontSettings m_settings;
  void* m_library = nullptr;  // FT_Library
  std::map<std::string, std::unique_ptr<Face>> m_faces;
  std::map<std::string, std::unique_ptr<MatchedFont>> m_matches;  // null entry: not installed
};

// The picture of `text` in `script` under its own name (GlyphPictureName), drawn only when
// the file does not exist yet, as the character lists want it. The file name, or empty
// when there is none and it could not be drawn.
std::wstring EnsureGlyphPicture(CGlyphRenderer& renderer, std::wstring_view text, int script);

// One of the character page's five pictures.
struct CharacterPicture {
  int script;
  const char* element;   // the page XML element, e.g. "OracleCharacterImage"
  std::wstring fileName;  // in Temp; empty when it could not be drawn
};

// The character page's pictures, in the page's order (oracle bone, bronze, small seal,
// regular, traditional), drawn afresh. The traditional picture draws `traditionalForm`
// when it is given (the dictionary's traditional variant), else the character itself.
std::vector<CharacterPicture> RenderCharacterPictures(CGlyphRenderer& renderer, std::wstring_view character,
                                                      std::wstring_view traditionalForm = {});

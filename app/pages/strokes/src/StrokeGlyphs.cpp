/*
 * Gives the strokes of a character. Get looks the character up in the stroke-outline data and
 * scales it to the em, and otherwise falls back to a font. FindFontFile asks fontconfig for a
 * scalable font that has the character, preferring one family and the zh-cn language.
 * LoadFontOutline loads that glyph unscaled with FreeType and turns its outline into one figure
 * per contour through four callbacks. Each call initialises and frees its own FreeType library and
 * face.
 */
#include "strokes/StrokeGlyphs.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <memory>
#include <mutex>

namespace strokes {

namespace {

// The stroke font is a Kai face; the fallback prefers one, then any font with the character.
constexpr const char* kPreferredFamily = "AR PL UKai CN";

// FcFontSort only orders fonts by closeness to the pattern, so the loop takes the first that truly
// has the character, is not marked unscalable and has a file. A font without the scalable property
// is accepted.
bool FindFontFile(char32_t ch, std::string& file, int& index, std::string& family) {
  static std::mutex lock;  // fontconfig's default configuration is shared
  std::lock_guard<std::mutex> guard(lock);
  if (!FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* charset = FcCharSetCreate();
  FcCharSetAddChar(charset, FcChar32(ch));
  FcPatternAddCharSet(pattern, FC_CHARSET, charset);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kPreferredFamily));
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  bool found = false;
  for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
    FcPattern* font = fonts->fonts[i];
    FcCharSet* has = nullptr;
    FcChar8* path = nullptr;
    FcChar8* name = nullptr;
    FcBool scalable = FcFalse;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, FcChar32(ch))) continue;
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
    if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch) continue;
    index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    // The family is empty when the font has none, and the face index stays 0 when none is given.
    family = FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch ? reinterpret_cast<const char*>(name) : "";
    file = reinterpret_cast<const char*>(path);
    found = true;
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcCharSetDestroy(charset);
  FcPatternDestroy(pattern);
  return found;
}

struct Decompose {
  std::vector<Figure>* out;
  double scale;
  double top;
  // With units_per_EM 2048 and em 64, the scale is 1/32 and the top is 1800. A font point (1024,
  // 1800) maps to (32, 0), and y = 0 maps to 56.25.
  PointF Map(const FT_Vector* v) const { return {double(v->x) * scale, (top - double(v->y)) * scale}; }
};

// Each move closes the figure before it and opens a new one, so every contour becomes its own
// figure; the last one is closed after decomposition.
int MoveTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  if (!d->out->empty()) d->out->back().push_back(PathCommand{PathOp::Close, {}});
  d->out->push_back(Figure{PathCommand{PathOp::Move, {d->Map(to)}}});
  return 0;
}
int LineTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  // A non-zero return makes FT_Outline_Decompose stop with an error; it guards against a segment
  // before any move.
  if (d->out->empty()) return 1;
  d->out->back().push_back(PathCommand{PathOp::Line, {d->Map(to)}});
  return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  if (d->out->empty()) return 1;
  d->out->back().push_back(PathCommand{PathOp::Quad, {d->Map(c), d->Map(to)}});
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  if (d->out->empty()) return 1;
  d->out->back().push_back(PathCommand{PathOp::Cubic, {d->Map(c1), d->Map(c2), d->Map(to)}});
  return 0;
}

}  // namespace

bool LoadFontOutline(char32_t ch, double em, std::vector<Figure>& out, std::string* fontName) {
  out.clear();
  std::string file, family;
  int index = 0;
  if (em <= 0 || !FindFontFile(ch, file, index, family)) return false;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  std::unique_ptr<FT_LibraryRec_, void (*)(FT_Library)> libraryGuard(library, [](FT_Library l) { FT_Done_FreeType(l); });
  FT_Face face = nullptr;
  if (FT_New_Face(library, file.c_str(), index, &face) != 0) return false;
  std::unique_ptr<FT_FaceRec_, void (*)(FT_Face)> faceGuard(face, [](FT_Face f) { FT_Done_Face(f); });
  FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(ch));
  // Glyph index 0 is the font's missing glyph.
  if (glyph == 0 || face->units_per_EM == 0) return false;
  // Loaded in font units; Decompose does the scaling.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return false;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  FT_Outline_Funcs funcs{};
  funcs.move_to = MoveTo;
  funcs.line_to = LineTo;
  funcs.conic_to = ConicTo;
  funcs.cubic_to = CubicTo;
  // The em box's top lies at the ascent, as in the stroke data (900 of 1024 units).
  Decompose d{&out, em / double(face->units_per_EM), double(face->units_per_EM) * 900.0 / 1024.0};
  if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &d) != 0) {
    out.clear();
    return false;
  }
  if (!out.empty()) out.back().push_back(PathCommand{PathOp::Close, {}});
  if (fontName) *fontName = family;
  // A glyph with no contours gives false even though a font was found.
  return !out.empty();
}

bool StrokeGlyphs::OpenData(const std::filesystem::path& path, std::string* error) {
  return data_.Open(path, error);
}

bool StrokeGlyphs::Get(char32_t ch, double em, CharacterStrokes& out) const {
  out = {};
  std::vector<Figure> raw;
  // A character stored with no strokes also falls back to the font.
  if (data_.Find(ch, raw) && !raw.empty()) {
    out.figures = ScaleToEm(raw, em);
    return true;
  }
  // fromFont is set even when no font has the character.
  out.fromFont = true;
  return LoadFontOutline(ch, em, out.figures, &out.fontName);
}

}  // namespace strokes

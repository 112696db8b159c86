// The strokes of a character at an em size: from the stroke-outline file, or, for a
// character missing there, from the glyph outline of an installed CJK font (FreeType,
// chosen through fontconfig). A font's figures are its contours, not strokes: 十 is one
// figure, 永 three; the animation then sweeps contours.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "strokes/StrokeOutline.h"

namespace strokes {

// The contours of `ch` in an installed CJK font, as figures in pixels of an em box of
// `em` (y down). `fontName` receives the font's family name. False when no installed font
// has the character.
bool LoadFontOutline(char32_t ch, double em, std::vector<Figure>& out, std::string* fontName = nullptr);

struct CharacterStrokes {
  std::vector<Figure> figures;  // at the em size, y down
  bool fromFont = false;        // true: contours of `fontName`
  std::string fontName;
};

class StrokeGlyphs {
 public:
  // The stroke-outline file; without it every character comes from the font.
  bool OpenData(const std::filesystem::path& path, std::string* error = nullptr);
  void SetData(StrokeOutlineFile data) { data_ = std::move(data); }
  bool HasData() const { return data_.CharacterCount() > 0; }
  // False when neither the data nor any font has the character.
  bool Get(char32_t ch, double em, CharacterStrokes& out) const;

 private:
  StrokeOutlineFile data_;
};

}  // namespace strokes

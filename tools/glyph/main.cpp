// morlune-glyph CHAR SCRIPT OUT.png: draws CHAR (UTF-8, at most nine characters) in the
// script of code SCRIPT (0 regular, 2 oracle bone, 4 bronze, 8 small seal, 22 traditional)
// onto the practice grid, exactly as the program's pages get it, and writes OUT.png. The
// families come from "config.xml" of the program folder when it names any.
#include <cstdio>
#include <string>

#include "glyph/GlyphPictures.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"
#include "platform/TextCodec.h"

namespace {

bool ParseScript(const char* text, int& code) {
  if (!text || !*text) return false;
  long v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9' || v > 1000) return false;
    v = v * 10 + (*p - '0');
  }
  code = int(v);
  return FindGlyphScript(code) != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: morlune-glyph CHAR SCRIPT OUT.png\n"
                         "  SCRIPT: 0 regular, 2 oracle bone, 4 bronze, 8 small seal, 22 traditional\n");
    return 2;
  }
  int script = 0;
  if (!ParseScript(argv[2], script)) {
    std::fprintf(stderr, "morlune-glyph: unknown script code %s\n", argv[2]);
    return 1;
  }
  std::wstring text;
  if (!platform::DecodeUtf8(argv[1], text) || text.empty()) {
    std::fprintf(stderr, "morlune-glyph: the character is not UTF-8 text\n");
    return 1;
  }
  const std::filesystem::path home = platform::ProgramFolder();
  GlyphFontSettings settings;
  LoadGlyphFontSettings(home / "config.xml", settings);
  CGlyphRenderer renderer(home, settings);
  GlyphBitmap bitmap;
  if (!renderer.DrawGlyph(text, script, bitmap)) return 1;
  MatchedFont font;
  if (renderer.FontFor(script, text, font))
    std::fprintf(stderr, "morlune-glyph: %s (%s #%d)\n", font.family.c_str(), font.file.c_str(), font.index);
  else
    std::fprintf(stderr, "morlune-glyph: no installed font of this script holds the text: grid only\n");
  const std::vector<uint8_t> png = EncodePng(bitmap);
  std::string error;
  if (png.empty() || !platform::WriteFileAtomic(argv[3], png, &error)) {
    std::fprintf(stderr, "morlune-glyph: %s not written %s\n", argv[3], error.c_str());
    return 1;
  }
  return 0;
}

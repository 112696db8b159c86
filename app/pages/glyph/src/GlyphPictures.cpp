// The practice grid, the character drawn from its FreeType face, and the PNG files.
#include "glyph/GlyphPictures.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/Files.h"
#include "platform/SafeName.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"

namespace {

constexpr uint8_t kRed[3] = {255, 0, 0};

void Plot(GlyphBitmap& b, int x, int y, const uint8_t* colour) {
  if (x < 0 || y < 0 || x >= b.width || y >= b.height) return;
  std::copy(colour, colour + 3, b.At(x, y));
}

// A one-pixel line without smoothing. The dash-dot-dot pattern repeats every eight
// steps: a dash of three, a gap, a dot, a gap, a dot, a gap.
void DrawLine(GlyphBitmap& b, int x0, int y0, int x1, int y1, bool dashDotDot) {
  static constexpr bool kPattern[8] = {true, true, true, false, true, false, true, false};
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (int step = 0;; ++step) {
    if (!dashDotDot || kPattern[step % 8]) Plot(b, x0, y0, kRed);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

// Black ink of coverage `alpha` over what is there.
void Ink(GlyphBitmap& b, int x, int y, unsigned alpha) {
  if (x < 0 || y < 0 || x >= b.width || y >= b.height || alpha == 0) return;
  uint8_t* p = b.At(x, y);
  for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] * (255u - alpha) / 255u);
}

std::u32string CodePoints(std::wstring_view text) {
  std::u32string out;
  for (wchar_t c : text) {
    if (out.size() == kGlyphMaxCharacters) break;
    out.push_back(char32_t(c));
  }
  return out;
}

}  // namespace

struct CGlyphRenderer::Face {
  FT_Face face = nullptr;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

GlyphBitmap DrawPracticeGrid() {
  GlyphBitmap b;
  b.width = b.height = kGlyphPictureSize;
  b.rgb.assign(size_t(b.width) * b.height * 3, 255);
  DrawLine(b, 3, 3, 97, 3, false);
  DrawLine(b, 97, 3, 97, 97, false);
  DrawLine(b, 97, 97, 3, 97, false);
  DrawLine(b, 3, 97, 3, 3, false);
  DrawLine(b, 3, 3, 97, 97, true);
  DrawLine(b, 3, 50, 97, 50, true);
  DrawLine(b, 3, 97, 97, 3, true);
  DrawLine(b, 50, 3, 50, 97, true);
  return b;
}

std::vector<uint8_t> EncodePng(const GlyphBitmap& bitmap) {
  if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.rgb.size() != size_t(bitmap.width) * bitmap.height * 3)
    return {};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(bitmap.width);
  image.height = png_uint_32(bitmap.height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, bitmap.rgb.data(), 0, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, bitmap.rgb.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

bool DecodePng(const std::vector<uint8_t>& bytes, GlyphBitmap& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (bytes.empty() || !png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  // Pictures of ours are small; anything huge is not one and is refused unread.
  if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  GlyphBitmap b;
  b.width = int(image.width);
  b.height = int(image.height);
  b.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, b.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  out = std::move(b);
  return true;
}

std::wstring GlyphPictureName(std::wstring_view text, int script) {
  const GlyphScriptInfo* s = FindGlyphScript(script);
  std::u32string points = CodePoints(text);
  if (!s || points.empty()) return {};
  std::wstring name = s->stem;
  for (char32_t c : points) {
    wchar_t hex[16];
    std::swprintf(hex, 16, L"-%x", unsigned(c));
    name += hex;
  }
  return name + L".png";
}

CGlyphRenderer::CGlyphRenderer(std::filesystem::path programFolder, GlyphFontSettings settings)
    : m_programFolder(std::move(programFolder)), m_settings(std::move(settings)) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) == 0) m_library = library;
  else DebugTrace(L"FreeType did not start: glyph pictures show the grid only");
}

CGlyphRenderer::~CGlyphRenderer() {
  m_faces.clear();
  if (m_library) FT_Done_FreeType(static_cast<FT_Library>(m_library));
}

CGlyphRenderer::Face* CGlyphRenderer::OpenFace(const MatchedFont& font) {
  const std::string key = font.file + '#' + std::to_string(font.index);
  auto it = m_faces.find(key);
  if (it != m_faces.end()) return it->second.get();
  auto face = std::make_unique<Face>();
  if (!m_library || FT_New_Face(static_cast<FT_Library>(m_library), font.file.c_str(), font.index, &face->face) != 0) {
    DebugTrace(L"Font file %s does not open", platform::Utf8ToWideOrEmpty(font.file));
    face.reset();  // remembered as unusable
  }
  Face* result = face.get();
  m_faces.emplace(key, std::move(face));
  return result;
}

bool CGlyphRenderer::FontFor(int script, std::wstring_view text, MatchedFont& out) {
  const std::u32string points = CodePoints(text);
  for (const std::string& family : m_settings.For(script)) {
    auto it = m_matches.find(family);
    if (it == m_matches.end()) {
      auto match = std::make_unique<MatchedFont>();
      if (!MatchFontFamily(family, *match)) match.reset();
      it = m_matches.emplace(family, std::move(match)).first;
    }
    if (!it->second) continue;
    Face* face = OpenFace(*it->second);
    if (!face) continue;
    // A family that lacks one of the characters is passed over for the next one, so a
    // character is drawn whole in one font or not at all.
    bool all = true;
    for (char32_t c : points) all = all && FT_Get_Char_Index(face->face, FT_ULong(c)) != 0;
    if (!all) continue;
    out = *it->second;
    return true;
  }
  return false;
}

bool CGlyphRenderer::DrawGlyph(std::wstring_view text, int script, GlyphBitmap& out) {
  const GlyphScriptInfo* info = FindGlyphScript(script);
  if (!info) return false;
  out = DrawPracticeGrid();
  MatchedFont font;
  if (!FontFor(script, text, font)) return true;  // the grid alone
  Face* face = OpenFace(font);
  FT_Face f = face->face;
  if (FT_Set_Pixel_Sizes(f, 0, FT_UInt(info->emPixels)) != 0) return true;
  // The text box starts at (4, 14); its first line's baseline lies one ascent lower, and
  // a line of text starts a sixth of the em into its box (the usual text padding), which
  // centres one character on the grid.
  const int baseline = 14 + int((f->size->metrics.ascender + 32) >> 6);
  long penX = 4 * 64 + long(info->emPixels) * 64 / 6;
  for (char32_t c : CodePoints(text)) {
    if (penX >= long(kGlyphPictureSize) * 64) break;
    const FT_UInt index = FT_Get_Char_Index(f, FT_ULong(c));
    // Outlines, smoothed: the embedded bitmaps of some faces are coarse.
    if (FT_Load_Glyph(f, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) continue;
    if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_Bitmap& bm = f->glyph->bitmap;
    const int left = int(penX >> 6) + f->glyph->bitmap_left;
    const int top = baseline - f->glyph->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row) {
      const unsigned char* line = bm.buffer + ptrdiff_t(row) * bm.pitch;
      for (unsigned col = 0; col < bm.width; ++col) {
        unsigned alpha = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((line[col / 8] >> (7 - col % 8)) & 1) * 255u
                                                             : unsigned(line[col]);
        Ink(out, left + int(col), top + int(row), alpha);
      }
    }
    penX += f->glyph->advance.x;
  }
  return true;
}

bool CGlyphRenderer::UsableTempFolder() const {
  namespace fs = std::filesystem;
  const fs::path folder = TempFolder();
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(folder, ec);
  if (status.type() == fs::file_type::not_found) {
    fs::create_directories(folder, ec);
    if (!ec) return true;
    DebugTrace(L"Glyph pictures: %s not created: %s", platform::Utf8ToWideOrEmpty(folder.string()),
               platform::Utf8ToWideOrEmpty(ec.message()));
    return false;
  }
  // A link could send the pictures anywhere outside the program folder.
  if (fs::is_symlink(status) || !fs::is_directory(status)) {
    DebugTrace(L"Glyph pictures refused: %s is a link or no folder", platform::Utf8ToWideOrEmpty(folder.string()));
    return false;
  }
  return true;
}

bool CGlyphRenderer::RenderGlyphImage(std::wstring_view text, int script, const wchar_t* fileName) {
  const GlyphScriptInfo* info = FindGlyphScript(script);
  if (!info) return false;
  const std::wstring name = fileName && *fileName ? std::wstring(fileName) : std::wstring(info->defaultFileName);
  if (!platform::IsPlainFileName(name)) {
    DebugTrace(L"Glyph picture name refused: %s", name);
    return false;
  }
  GlyphBitmap bitmap;
  DrawGlyph(text, script, bitmap);
  const std::vector<uint8_t> png = EncodePng(bitmap);
  if (png.empty()) return false;
  if (!UsableTempFolder()) return false;
  std::string utf8;
  if (!platform::EncodeUtf8(name, utf8)) return false;
  std::string error;
  // A picture is drawn again whenever it is missing: its write need not wait for the disk.
  if (!platform::WriteCacheFileAtomic(TempFolder() / utf8, png, &error)) {
    DebugTrace(L"Glyph picture %s not saved: %s", name, platform::Utf8ToWideOrEmpty(error));
    return false;
  }
  return true;
}

std::wstring EnsureGlyphPicture(CGlyphRenderer& renderer, std::wstring_view text, int script) {
  const std::wstring name = GlyphPictureName(text, script);
  std::string utf8;
  if (name.empty() || !platform::EncodeUtf8(name, utf8)) return {};
  // A link at the name is drawn over (the new picture replaces the link, not its target),
  // and so is an empty file, which is what a power cut can leave of an unflushed picture.
  const std::filesystem::path file = renderer.TempFolder() / utf8;
  std::error_code ec;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec)) &&
      std::filesystem::file_size(file, ec) > 0 && !ec)
    return name;
  return renderer.RenderGlyphImage(text, script, name.c_str()) ? name : std::wstring();
}

std::vector<CharacterPicture> RenderCharacterPictures(CGlyphRenderer& renderer, std::wstring_view character,
                                                      std::wstring_view traditionalForm) {
  static constexpr struct {
    int script;
    const char* element;
  } kPage[] = {{GLYPH_ORACLE, "OracleCharacterImage"},
               {GLYPH_BRONZE, "BronzeCharacterImage"},
               {GLYPH_SEAL, "SealCharacterImage"},
               {GLYPH_REGULAR, "RegularCharacterImage"},
               {GLYPH_TRADITIONAL, "TraditionalCharacterImage"}};
  std::vector<CharacterPicture> out;
  for (const auto& p : kPage) {
    const std::wstring_view text =
        p.script == GLYPH_TRADITIONAL && !traditionalForm.empty() ? traditionalForm : character;
    // The name follows what is drawn, so the simplified and traditional forms never share one.
    std::wstring name = GlyphPictureName(text, p.script);
    if (name.empty() || !renderer.RenderGlyphImage(text, p.script, name.c_str())) name.clear();
    out.push_back({p.script, p.element, std::move(name)});
  }
  return out;
}

/*
 * Times how long CGlyphRenderer takes to draw the five script pictures of one character page, the
 * scripts listed in kScripts. One benchmark keeps a single renderer across iterations and the
 * other makes a new one in each iteration; both draw into a fresh temporary folder that is removed
 * at the end.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "glyph/GlyphPictures.h"

namespace {

constexpr int kScripts[] = {GLYPH_ORACLE, GLYPH_BRONZE, GLYPH_SEAL, GLYPH_REGULAR, GLYPH_TRADITIONAL};

// mkdtemp fills in the XXXXXX of the pattern in place, creates the folder and returns its path.
std::filesystem::path TempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "glyphbench-XXXXXX").string();
  return mkdtemp(pattern.data());
}

void DrawPage(CGlyphRenderer& renderer, const wchar_t* text) {
  for (int script : kScripts) {
    const std::wstring name = GlyphPictureName(text, script);
    benchmark::DoNotOptimize(renderer.RenderGlyphImage(text, script, name.c_str()));
  }
}

// Five pictures of one character page, fonts already found and opened.
void BM_CharacterPagePictures(benchmark::State& state) {
  const auto home = TempHome();
  CGlyphRenderer renderer(home);
  // One untimed draw first, so the timed iterations find their fonts already opened.
  DrawPage(renderer, L"学");
  for (auto _ : state) DrawPage(renderer, L"学");
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_CharacterPagePictures)->Unit(benchmark::kMillisecond);

// The same with a new renderer: fontconfig look-ups and faces opened again.
void BM_CharacterPagePicturesColdRenderer(benchmark::State& state) {
  const auto home = TempHome();
  for (auto _ : state) {
    CGlyphRenderer renderer(home);
    DrawPage(renderer, L"學");
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_CharacterPagePicturesColdRenderer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

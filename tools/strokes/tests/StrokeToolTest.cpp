// Runs morlune-strokes on the demo program folder and checks its frames.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "strokes/StrokeAnimator.h"
#include "strokes/StrokeGlyphs.h"
#include "strokes/StrokeRaster.h"

namespace fs = std::filesystem;

namespace {

// Runs the morlune-strokes executable through a shell pipe against the demo program folder named
// by MORLUNE_DEMO, then reads back the PNG frames it wrote into a per-test temporary folder.
// Frames are read as 220 by 220 grey and judged by counting pixels at or above 128. The expected
// last frame of each stroke is rebuilt with the same StrokeGlyphs, GlyphOffset and FillFigure
// calls the tool makes. SetUp and TearDown clear the folder, and the first test also clears it
// between characters so one character's frames never count for the next.
constexpr int kSide = 220;

struct ToolRun {
  int status = -1;
  std::vector<std::string> lines;
};

ToolRun RunTool(const std::string& args) {
  ToolRun run;
  // Standard error is merged into the captured lines, so error messages can be matched too; the
  // arguments go to the shell unquoted.
  std::string command = std::string(MORLUNE_STROKES_TOOL) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::string line;
  std::array<char, 512> buffer{};
  // A line longer than 511 bytes arrives in pieces that are joined until its newline; a final line
  // without a newline is not kept.
  while (fgets(buffer.data(), int(buffer.size()), pipe)) {
    line += buffer.data();
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      run.lines.push_back(line);
      line.clear();
    }
  }
  int status = pclose(pipe);
  // -1 means the tool did not exit normally, and it is also the value left when popen fails.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<uint8_t> ReadPng(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> pixels;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return pixels;
  // Set after begin_read so libpng converts whatever it stored to one grey byte per pixel: 220 ×
  // 220 gives 48400 bytes.
  image.format = PNG_FORMAT_GRAY;
  // An unreadable or wrongly sized image comes back empty, which then fails the size check in
  // CheckCharacter.
  if (image.width != kSide || image.height != kSide) {
    png_image_free(&image);
    return pixels;
  }
  pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) pixels.clear();
  return pixels;
}

int White(const std::vector<uint8_t>& pixels) {
  int n = 0;
  for (uint8_t p : pixels) n += p >= 128;
  return n;
}

fs::path Demo() { return fs::path(std::getenv("MORLUNE_DEMO")); }

class StrokeToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs and tests out of each other's folders.
    dir_ = fs::temp_directory_path() / ("morlune-strokes-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool and checks its frames: numbered from 001-001 without gaps, the white
  // area never shrinking within a stroke, and each stroke's last frame covering the
  // strokes so far filled whole (within 2 % of their area). Returns the stroke count.
  int CheckCharacter(const std::string& ch, const char32_t code) {
    ToolRun run = RunTool(ch + " --size " + std::to_string(kSide) + " --frames " + dir_.string() + " --home " +
                      Demo().string());
    EXPECT_EQ(run.status, 0);
    if (run.lines.empty()) return -1;
    const std::string& last = run.lines.back();
    EXPECT_EQ(last.rfind("strokes: ", 0), 0u) << last;
    // Skips the nine characters of "strokes: ".
    int count = std::atoi(last.c_str() + 9);

    strokes::StrokeGlyphs glyphs;
    EXPECT_TRUE(glyphs.OpenData(strokes::StrokeOutlinePath(Demo())));
    strokes::CharacterStrokes expected;
    EXPECT_TRUE(glyphs.Get(code, strokes::GlyphEmSize(kSide), expected));
    int dx = 0, dy = 0;
    strokes::GlyphOffset(strokes::OutlineBounds(expected.figures), kSide, kSide, dx, dy);
    // Never cleared between strokes, so it matches the tool's canvas of strokes written so far.
    std::vector<uint8_t> outline(size_t(kSide * kSide), 0);

    for (int s = 1; s <= count; ++s) {
      strokes::FillFigure(expected.figures[size_t(s - 1)], outline.data(), kSide, kSide, 255, dx, dy);
      int lastWhite = 0;
      std::vector<uint8_t> frame, previous;
      for (int f = 1;; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "%03d-%03d.png", s, f);
        if (!fs::exists(dir_ / name)) {
          EXPECT_GT(f, 1) << "stroke " << s << " has no frame";
          break;
        }
        previous = frame;
        frame = ReadPng(dir_ / name);
        EXPECT_EQ(frame.size(), size_t(kSide * kSide)) << name;
        EXPECT_GE(White(frame), lastWhite) << name;
        lastWhite = White(frame);
      }
      // The last frame is the strokes so far, filled whole.
      int area = White(outline), missing = 0, extra = 0;
      for (size_t i = 0; i < outline.size() && i < frame.size(); ++i) {
        missing += outline[i] && frame[i] < 128;
        extra += !outline[i] && frame[i] >= 128;
      }
      // The tolerance is 2 % of the filled area: an area of 5000 pixels allows up to 100 missing
      // and 100 extra.
      EXPECT_LE(missing, area / 50) << ch << " stroke " << s;
      EXPECT_LE(extra, area / 50) << ch << " stroke " << s;
    }
    char after[32];
    std::snprintf(after, sizeof after, "%03d-001.png", count + 1);
    // No frames for one stroke past the count, so the reported count matches the frames on disk.
    EXPECT_FALSE(fs::exists(dir_ / after));
    return count;
  }

  fs::path dir_;
};

TEST_F(StrokeToolTest, WritesTheFramesOfEachStroke) {
  EXPECT_EQ(CheckCharacter("永", U'永'), 5);
  fs::remove_all(dir_);
  EXPECT_EQ(CheckCharacter("学", U'学'), 8);
  fs::remove_all(dir_);
  EXPECT_EQ(CheckCharacter("十", U'十'), 2);
  // 十: both strokes are animated, not only filled.
  EXPECT_TRUE(fs::exists(dir_ / "001-003.png"));
  // The third frame of a stroke needs at least two sweep frames before the closing fill frame.
  EXPECT_TRUE(fs::exists(dir_ / "002-003.png"));
}

TEST_F(StrokeToolTest, FallsBackToAFontsContours) {
  // 龘 lies outside the dictionary's positions: no stroke data.
  ToolRun run = RunTool("龘 --size 120 --frames " + dir_.string() + " --home " + Demo().string());
  ASSERT_EQ(run.status, 0);
  ASSERT_GE(run.lines.size(), 2u);
  EXPECT_NE(run.lines.front().find("no stroke data for 龘"), std::string::npos) << run.lines.front();
  EXPECT_NE(run.lines.front().find("contours, not strokes"), std::string::npos);
  EXPECT_EQ(run.lines.back().rfind("strokes: ", 0), 0u);
  EXPECT_GT(std::atoi(run.lines.back().c_str() + 9), 0);
  EXPECT_TRUE(fs::exists(dir_ / "001-001.png"));
}

TEST_F(StrokeToolTest, RefusesBadArguments) {
  // Each case exits 2: no character, no size, size 0, trailing text after the number, two
  // characters, missing size, and an unknown option that has a value.
  const char* cases[] = {"", "永", "永 --size 0 --frames /tmp/x", "永 --size 12x --frames /tmp/x",
                         "永永 --size 100 --frames /tmp/x", "永 --frames /tmp/x", "永 --size 100 --colour red"};
  for (const char* args : cases) EXPECT_EQ(RunTool(args).status, 2) << args;
}

}  // namespace

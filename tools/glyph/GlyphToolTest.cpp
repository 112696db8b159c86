// The developer tool as a program: what it writes and how it ends.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "glyph/GlyphPictures.h"
#include "platform/Files.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh MORLUNE_HOME from mkdtemp, removed with all its contents afterwards.
struct ToolRun : ::testing::Test {
  fs::path home;
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "glyphtool-XXXXXX").string();
    home = mkdtemp(pattern.data());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  // Every argument is single-quoted for the shell and stderr is discarded. The result is the exit
  // status, or -1 when the process did not exit normally.
  int Run(const std::string& text, const std::string& script, const fs::path& out) {
    const std::string command = "MORLUNE_HOME='" + home.string() + "' '" MORLUNE_GLYPH_TOOL "' '" + text + "' '" +
                                script + "' '" + out.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  GlyphBitmap Read(const fs::path& file) {
    std::vector<uint8_t> bytes;
    GlyphBitmap b;
    // EXPECT, not ASSERT: a gtest ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(platform::ReadWholeFile(file, bytes)) << file;
    EXPECT_TRUE(DecodePng(bytes, b)) << file;
    return b;
  }
};

int BlackPixels(const GlyphBitmap& b) {
  int n = 0;
  // Counts pixels whose R, G and B are all below 64; the i + 2 bound ignores a trailing partial
  // triple.
  for (size_t i = 0; i + 2 < b.rgb.size(); i += 3) n += b.rgb[i] < 64 && b.rgb[i + 1] < 64 && b.rgb[i + 2] < 64;
  return n;
}

TEST_F(ToolRun, RegularAndTraditionalDifferInPixels) {
  ASSERT_EQ(Run("学", "0", home / "regular.png"), 0);
  ASSERT_EQ(Run("學", "22", home / "traditional.png"), 0);
  const GlyphBitmap regular = Read(home / "regular.png"), traditional = Read(home / "traditional.png");
  EXPECT_EQ(regular.width, 100);
  EXPECT_EQ(regular.height, 100);
  EXPECT_GT(BlackPixels(regular), 100);
  EXPECT_GT(BlackPixels(traditional), 100);
  EXPECT_NE(regular.rgb, traditional.rgb);
}

TEST_F(ToolRun, UnknownScriptWritesNothing) {
  // Codes with no script and texts that fail parsing must both exit non-zero and leave no file.
  for (const char* script : {"1", "3", "23", "-1", "x", "", "0x16", "99999999999"}) {
    EXPECT_NE(Run("学", script, home / "unknown.png"), 0) << script;
    EXPECT_FALSE(fs::exists(home / "unknown.png")) << script;
  }
  EXPECT_NE(Run("", "0", home / "empty.png"), 0);
  EXPECT_FALSE(fs::exists(home / "empty.png"));
}

TEST_F(ToolRun, ScriptsWithoutFontWriteTheGridOnly) {
  for (const char* script : {"2", "4", "8"}) {
    const fs::path out = home / (std::string("script") + script + ".png");
    ASSERT_EQ(Run("学", script, out), 0) << script;
    const GlyphBitmap picture = Read(out);
    // The picture must equal the bare practice grid pixel for pixel, with no dark pixels at all.
    EXPECT_EQ(BlackPixels(picture), 0) << script;
    EXPECT_EQ(picture.rgb, DrawPracticeGrid().rgb) << script;
  }
}

}  // namespace

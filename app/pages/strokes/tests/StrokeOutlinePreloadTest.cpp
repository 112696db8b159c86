// The stroke-outline file opened ahead on a thread of its own: handed over once, its index
// checked and its records readable; a missing or damaged file refused with its reason; a
// reader nobody waited for joined when its owner goes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Files.h"
#include "strokes/StrokeOutline.h"

namespace strokes {
namespace {

namespace fs = std::filesystem;

TEST(StrokeOutlinePreload, HandsTheCheckedFileOverOnce) {
  const fs::path folder = fs::temp_directory_path() / ("morlune-outline-preload-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const Figure stroke{{PathOp::Move, {{1, 2}}}, {PathOp::Line, {{30, 40}}}};
  std::vector<uint8_t> good;
  ASSERT_TRUE(StrokeOutlineFile::Build({{U'\u5341', {stroke}}}, good));
  ASSERT_TRUE(platform::WriteFileAtomic(folder / "good.dat", good));
  std::vector<uint8_t> damaged = good;
  damaged[0] = 'X';
  ASSERT_TRUE(platform::WriteFileAtomic(folder / "damaged.dat", damaged));

  struct Case {
    const char* file;
    bool read;
  } cases[] = {{"good.dat", true}, {"missing.dat", false}, {"damaged.dat", false}};
  for (const Case& c : cases) {
    StrokeOutlinePreload preload(folder / c.file);
    StrokeOutlineFile file;
    std::string error;
    EXPECT_EQ(preload.Take(file, &error), c.read) << c.file;
    EXPECT_EQ(error.empty(), c.read) << c.file << ": " << error;
    std::vector<Figure> figures;
    EXPECT_EQ(file.Find(U'\u5341', figures), c.read) << c.file;
    // Handed over once: a second taker gets nothing and is told why.
    StrokeOutlineFile again;
    EXPECT_FALSE(preload.Take(again, &error)) << c.file;
    EXPECT_FALSE(error.empty()) << c.file;
    EXPECT_EQ(again.CharacterCount(), 0u) << c.file;
  }
  // Owners that go before anyone took the file wait for their readers.
  for (int i = 0; i < 20; ++i) StrokeOutlinePreload gone(folder / "good.dat");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace strokes

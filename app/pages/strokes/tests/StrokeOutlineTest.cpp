/*
 * Tests reading stroke outlines: SVG path strings inside JSON fixtures are parsed into figures,
 * scaled into an em box with y pointing down, and flattened into a bounded number of points. The
 * figures are also stored in the compact binary file and read back, both from memory and by path.
 * Damaged paths, JSON and files must be refused with a reason. Polygons are filled on a byte grid
 * by pixel centres under the even-odd rule. Fixtures come from the folder named by
 * MORLUNE_STROKE_FIXTURES.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "strokes/StrokeOutline.h"
#include "strokes/StrokeRaster.h"

namespace strokes {
namespace {

// Reads the whole fixture as bytes; a file that cannot be opened gives an empty string.
std::string Fixture(const char* name) {
  std::ifstream in(std::string(MORLUNE_STROKE_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns whatever was parsed even when parsing fails. The failure is a non-fatal expectation, so
// the calling test goes on.
std::vector<Figure> ReadFixture(const char* name) {
  std::vector<Figure> figures;
  std::string error;
  EXPECT_TRUE(ParseStrokeJson(Fixture(name), figures, &error)) << name << ": " << error;
  return figures;
}

// Counts the cells that hold any nonzero value.
int Count(const std::vector<uint8_t>& grid) {
  int n = 0;
  for (uint8_t b : grid) n += b != 0;
  return n;
}

TEST(StrokeOutlineReader, ReadsTheStrokeDataFixtures) {
  // The first stroke starts with a move to (541, 450), follows with a quadratic curve and ends
  // with a close.
  std::vector<Figure> ten = ReadFixture("5341.json");
  ASSERT_EQ(ten.size(), 2u);
  ASSERT_FALSE(ten[0].empty());
  EXPECT_EQ(ten[0].front().op, PathOp::Move);
  EXPECT_DOUBLE_EQ(ten[0].front().p[0].x, 541);
  EXPECT_DOUBLE_EQ(ten[0].front().p[0].y, 450);
  EXPECT_EQ(ten[0][1].op, PathOp::Quad);
  EXPECT_DOUBLE_EQ(ten[0][1].p[1].x, 901);
  EXPECT_EQ(ten[0].back().op, PathOp::Close);

  EXPECT_EQ(ReadFixture("6C38.json").size(), 5u);

  // Cubic curves, repeated arguments after L, a lower-case z and sub-paths with a hole.
  std::vector<Figure> curves = ReadFixture("curves.json");
  ASSERT_EQ(curves.size(), 2u);
  std::vector<PathOp> ops;
  for (const PathCommand& c : curves[0]) ops.push_back(c.op);
  EXPECT_EQ(ops, (std::vector<PathOp>{PathOp::Move, PathOp::Cubic, PathOp::Line, PathOp::Line, PathOp::Quad,
                                      PathOp::Line, PathOp::Close}));
  EXPECT_DOUBLE_EQ(curves[0][1].p[2].x, 400);
  EXPECT_DOUBLE_EQ(curves[0][3].p[0].x, 300);
  EXPECT_EQ(Flatten(curves[1]).size(), 2u);
}

TEST(StrokeOutlineReader, ScalesToTheEmBoxWithYDown) {
  // With side 256, x is scaled by a quarter and y is measured down from 900: 450 becomes (900 -
  // 450) / 4 = 112.5.
  std::vector<Figure> ten = ScaleToEm(ReadFixture("5341.json"), 256);
  EXPECT_DOUBLE_EQ(ten[0].front().p[0].x, 541 / 4.0);
  EXPECT_DOUBLE_EQ(ten[0].front().p[0].y, (900 - 450) / 4.0);
  Bounds b = OutlineBounds(ten);
  EXPECT_GE(b.x, 0);
  EXPECT_LE(b.x + b.width, 256);
  EXPECT_GE(b.y, 0);
  EXPECT_LE(b.y + b.height, 256);
  // The horizontal stroke is wider than tall, the vertical one taller than wide.
  Bounds h = OutlineBounds({ten[0]}), v = OutlineBounds({ten[1]});
  EXPECT_GT(h.width, 3 * h.height);
  EXPECT_GT(v.height, 3 * v.width);
}

TEST(StrokeOutlineReader, RefusesBadPaths) {
  // Each bad path is paired with a substring its error message must contain.
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"L 1 2", "does not start with M"},
      {"M 1", "missing or bad number"},
      {"M 1 2 A 3 4 0 0 1 5 6", "unsupported path command 'A'"},
      {"M 1 2 l 3 4", "unsupported path command 'l'"},
      {"", "empty path"},
      {"M 1 2 Z 3 4", "a number without a command"},
      {"M 1 2 Q 3 4 5", "missing or bad number"},
      // Coordinates beyond what the compact file holds (16 bits): damage, and a curve
      // through them would be too long to cut into pieces.
      {"M 1111111111111111111111111111111111111111111111111111111111111111111111111111111111111111100 800 "
       "C 200 900, 300 900, 400 800 L 400 600",
       "coordinate out of range"},
      {"M 0 0 Q 2.6e42 1 5 5", "coordinate out of range"},
      {"M 0 0 L 5 5 C 1 2 3 4 5 -6.25e22", "coordinate out of range"},
      {"M 32767.5 0", "coordinate out of range"},
      {"M 0 -32768", "coordinate out of range"},
  };
  for (const Case& c : cases) {
    Figure f;
    std::string error;
    EXPECT_FALSE(ParseSvgPath(c.text, f, &error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
  }
  Figure edge;
  // 32767.4 is accepted while 32767.5 is refused, and -32767 is accepted while -32768 is refused.
  EXPECT_TRUE(ParseSvgPath("M -32767 32767.4 L 32767 -32767 Z", edge));
  std::vector<Figure> figures;
  // Refused JSON: a top-level array, a strokes value that is not an array, a non-string stroke,
  // and an unclosed object holding a bad path.
  EXPECT_FALSE(ParseStrokeJson("[1, 2]", figures));
  EXPECT_FALSE(ParseStrokeJson("{\"strokes\": 5}", figures));
  EXPECT_FALSE(ParseStrokeJson("{\"strokes\": [7]}", figures));
  EXPECT_FALSE(ParseStrokeJson("{\"strokes\": [\"M 1 2 X\"]", figures));
}

TEST(StrokeOutlineReader, CutsCurvesOfAnyLengthIntoABoundedNumberOfPieces) {
  // Each count is the start point plus the curve's pieces. A quadratic curve stays within 33
  // points and a cubic within 49, however far its points lie. A NaN point or a tiny curve leaves
  // just the start and the end.
  const double far = 1e300, nan = std::nan("");
  struct Case {
    PathCommand curve;
    size_t points;  // the start point and the curve's pieces
  } cases[] = {
      {{PathOp::Quad, {{0, 0}, {1, 1}}}, 2},
      {{PathOp::Quad, {{300, 0}, {300, 300}}}, 33},
      {{PathOp::Quad, {{far, 0}, {-far, far}}}, 33},
      {{PathOp::Quad, {{nan, 0}, {5, 5}}}, 2},
      {{PathOp::Cubic, {{1, 0}, {1, 1}, {0, 1}}}, 2},
      {{PathOp::Cubic, {{far, far}, {-far, far}, {far, -far}}}, 49},
      {{PathOp::Cubic, {{0, 0}, {0, nan}, {9, 9}}}, 2},
  };
  for (const Case& c : cases) {
    auto polys = Flatten({PathCommand{PathOp::Move, {{0, 0}}}, c.curve});
    ASSERT_EQ(polys.size(), 1u);
    // PointCount(op) - 1 indexes the curve's end point, which labels a failing case.
    EXPECT_EQ(polys[0].size(), c.points) << int(c.curve.op) << " to " << c.curve.p[PointCount(c.curve.op) - 1].x;
  }
}

TEST(StrokeOutlineFileTest, KeepsEveryCommandThroughTheCompactFile) {
  // Three characters round-trip; for each, every command's op and every point it uses must come
  // back equal.
  std::vector<StrokeOutlineFile::Entry> entries{
      {U'\u6C38', ReadFixture("6C38.json")}, {U'\u5341', ReadFixture("5341.json")}, {U'a', ReadFixture("curves.json")}};
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(StrokeOutlineFile::Build(entries, bytes));
  StrokeOutlineFile file;
  ASSERT_TRUE(file.Load(bytes));
  EXPECT_EQ(file.CharacterCount(), 3u);
  for (const auto& [ch, figures] : entries) {
    std::vector<Figure> back;
    ASSERT_TRUE(file.Find(ch, back));
    ASSERT_EQ(back.size(), figures.size());
    for (size_t s = 0; s < figures.size(); ++s) {
      ASSERT_EQ(back[s].size(), figures[s].size());
      for (size_t c = 0; c < figures[s].size(); ++c) {
        EXPECT_EQ(back[s][c].op, figures[s][c].op);
        for (int i = 0; i < PointCount(figures[s][c].op); ++i) {
          EXPECT_DOUBLE_EQ(back[s][c].p[i].x, figures[s][c].p[i].x);
          EXPECT_DOUBLE_EQ(back[s][c].p[i].y, figures[s][c].p[i].y);
        }
      }
    }
  }
  std::vector<Figure> none;
  EXPECT_FALSE(file.Find(U'\u4E00', none));
  // Building with the same character twice is refused.
  EXPECT_FALSE(StrokeOutlineFile::Build({entries[0], entries[0]}, bytes));
}

TEST(StrokeOutlineFileTest, RefusesDamagedFiles) {
  std::vector<uint8_t> good;
  ASSERT_TRUE(StrokeOutlineFile::Build({{U'\u5341', ReadFixture("5341.json")}, {U'\u6C38', ReadFixture("6C38.json")}},
                                       good));
  // Each damage is tried on the file in memory and on the file opened by path, whose
  // records are read only when asked for.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("morlune-outline-damage-" + std::to_string(::getpid()) + ".dat");
  // Either loads from memory or writes the bytes to the temporary path and opens that. The error
  // string must be empty exactly when the open succeeds.
  auto loads = [&](const std::vector<uint8_t>& bytes, StrokeOutlineFile& file, bool byPath) {
    if (!byPath) return file.Load(bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  std::streamsize(bytes.size()));
    std::string error;
    const bool opened = file.Open(path, &error);
    EXPECT_EQ(error.empty(), opened) << error;
    return opened;
  };
  for (bool byPath : {false, true}) {
    SCOPED_TRACE(byPath ? "opened by path" : "loaded from memory");
    StrokeOutlineFile file;
    std::vector<uint8_t> bad = good;
    bad[0] = 'X';
    EXPECT_FALSE(loads(bad, file, byPath));
    bad = good;
    bad[8] = 0xFF, bad[9] = 0xFF, bad[10] = 0xFF, bad[11] = 0x7F;  // a huge count
    EXPECT_FALSE(loads(bad, file, byPath));
    bad = good;
    bad[19] = 0xF0;  // the first record's offset past the end
    EXPECT_FALSE(loads(bad, file, byPath));
    // Every cut of the file is either refused or its records are refused one by one.
    for (size_t size = 0; size < good.size(); ++size) {
      // Each prefix of the file, from empty to one byte short, must be refused at load or have its
      // records found or refused one by one. The results of Find are not checked here.
      std::vector<uint8_t> cut(good.begin(), good.begin() + long(size));
      if (!loads(cut, file, byPath)) continue;
      std::vector<Figure> figures;
      file.Find(U'\u5341', figures);
      file.Find(U'\u6C38', figures);
    }
    // A damaged record: its stroke count becomes huge. The other record still reads.
    bad = good;
    // Loading still succeeds because the damage lies inside a record. Find on the damaged
    // character fails and leaves figures empty, while the other character reads its five strokes.
    bad[12 + 2 * 12] = 0x7F;
    ASSERT_TRUE(loads(bad, file, byPath));
    std::vector<Figure> figures;
    EXPECT_FALSE(file.Find(U'\u5341', figures));
    EXPECT_TRUE(figures.empty());
    EXPECT_TRUE(file.Find(U'\u6C38', figures));
    EXPECT_EQ(figures.size(), 5u);
  }
  // Not a file: refused with its reason.
  StrokeOutlineFile file;
  std::string error;
  // The temporary directory is a folder, so Open must refuse it and give a reason.
  EXPECT_FALSE(file.Open(std::filesystem::temp_directory_path(), &error));
  EXPECT_FALSE(error.empty());
  std::filesystem::remove(path);
}

TEST(StrokeRasterTest, FillsByPixelCentresWithTheEvenOddRule) {
  std::vector<uint8_t> grid(12 * 12, 0);
  // A 4 x 4 square from (2, 2): 16 pixels.
  FillPolygons({{{2, 2}, {6, 2}, {6, 6}, {2, 6}}}, grid.data(), 12, 12, 1);
  EXPECT_EQ(Count(grid), 16);
  EXPECT_EQ(grid[2 * 12 + 2], 1);
  EXPECT_EQ(grid[6 * 12 + 6], 0);
  // A square with a square hole.
  std::fill(grid.begin(), grid.end(), 0);
  // The outer square covers 10 x 10 = 100 centres and the hole removes 4 x 4 = 16. Pixel (5, 5)
  // lies in the hole.
  FillPolygons({{{1, 1}, {11, 1}, {11, 11}, {1, 11}}, {{4, 4}, {8, 4}, {8, 8}, {4, 8}}}, grid.data(), 12, 12, 1);
  EXPECT_EQ(Count(grid), 100 - 16);
  EXPECT_EQ(grid[5 * 12 + 5], 0);
  // Outlines beyond the grid are clipped.
  std::fill(grid.begin(), grid.end(), 0);
  // The polygon spans every column, but only rows 0 to 2 have centres below y = 3: 12 x 3 = 36.
  FillPolygons({{{-5, -5}, {50, -5}, {50, 3}, {-5, 3}}}, grid.data(), 12, 12, 1);
  EXPECT_EQ(Count(grid), 36);
}

}  // namespace
}  // namespace strokes

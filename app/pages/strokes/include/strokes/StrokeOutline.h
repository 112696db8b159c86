// Stroke outlines: one closed figure per stroke, in writing order.
//
// The stroke data gives each stroke as an SVG path (commands M, L, Q, C, Z with absolute
// coordinates) in a box of 1024 units with y pointing up, the em box spanning y = -124 to
// 900. The reader turns them into figures in pixels of an em box with y pointing down, the
// coordinates the stroke analysis and the animation work in.
//
// The stroke-outline file ("strokeoutlines.dat" in the data folder) holds those paths for
// every character of the dictionary, compactly: a sorted index of code points and, per
// character, its strokes as commands with delta-coded integer coordinates.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
class ByteReader;
}

namespace strokes {

struct PointF {
  double x = 0;
  double y = 0;
};

enum class PathOp : uint8_t { Move, Line, Quad, Cubic, Close };

// One path command; `p` holds 1 (M, L), 2 (Q) or 3 (C) points, the end point last.
struct PathCommand {
  PathOp op = PathOp::Close;
  PointF p[3];
};

// One stroke: a closed figure (it may hold more than one sub-path).
using Figure = std::vector<PathCommand>;

// Stroke-data units.
constexpr double kDataEm = 1024;
constexpr double kDataTop = 900;

// The number of points a command carries.
int PointCount(PathOp op);

// Parses an absolute SVG path of M, L, Q, C and Z (commands may repeat their arguments, as
// SVG allows). Fails with a reason on any other command, a missing number, a coordinate
// the compact file cannot hold (beyond -32,767 to 32,767 once rounded) or a path that does
// not start with M.
bool ParseSvgPath(std::string_view text, Figure& out, std::string* error = nullptr);

// Reads one character of the stroke data ({"strokes": ["M ...", ...], ...}) into figures
// in data units.
bool ParseStrokeJson(std::string_view json, std::vector<Figure>& out, std::string* error = nullptr);

// Data units -> pixels of an em box of `em` pixels, y down.
Figure ScaleToEm(const Figure& raw, double em);
std::vector<Figure> ScaleToEm(const std::vector<Figure>& raw, double em);

// Moves every point by (dx, dy).
void Translate(Figure& figure, double dx, double dy);

// Integer bounds of figures (left, top, width, height) as the control places them: the
// floor of the smallest and the ceiling of the largest coordinates of every point, control
// points included. All zero for figures without points.
struct Bounds {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
Bounds OutlineBounds(const std::vector<Figure>& figures);

// The flattened polygons of a figure (curves cut into short lines), one per sub-path.
std::vector<std::vector<PointF>> Flatten(const Figure& figure);

// The compact stroke-outline file.
class StrokeOutlineFile {
 public:
  // One character and its strokes, in data units (coordinates are stored as integers).
  using Entry = std::pair<char32_t, std::vector<Figure>>;

  // The file's bytes for the entries (sorted here; a later duplicate code point is refused).
  static bool Build(std::vector<Entry> entries, std::vector<uint8_t>& out, std::string* error = nullptr);

  // Checks the file's index and keeps it, with the file open: each record is read when
  // its character is asked for. A damaged index is refused with a reason.
  bool Open(const std::filesystem::path& path, std::string* error = nullptr);
  // The same over the whole file in memory.
  bool Load(std::vector<uint8_t> bytes, std::string* error = nullptr);

  // The strokes of `ch` in data units; false when the character is not in the file or its
  // record is damaged.
  bool Find(char32_t ch, std::vector<Figure>& out) const;
  size_t CharacterCount() const { return index_.size(); }
  char32_t CharacterAt(size_t i) const { return i < index_.size() ? index_[i].ch : 0; }

 private:
  struct IndexEntry {
    char32_t ch;
    uint32_t offset;
    uint32_t length;
  };
  // The blob's size is what follows the index (a file in memory).
  static constexpr uint64_t kBlobAfterIndex = ~uint64_t(0);
  // Reads and checks the head and the index; each record must end within `blobSize`.
  static bool ReadIndex(platform::ByteReader& r, uint64_t blobSize, std::vector<IndexEntry>& index,
                        std::string* error);

  std::vector<uint8_t> bytes_;              // the whole file, when loaded from memory
  std::shared_ptr<const int> file_;         // the open file, when opened by path
  std::vector<IndexEntry> index_;
  size_t blobStart_ = 0;
};

// The stroke-outline file of a program folder.
std::filesystem::path StrokeOutlinePath(const std::filesystem::path& programFolder);

// Opens a stroke-outline file and reads and checks its index on a thread of its own,
// started at once, so that whoever needs the file later finds it ready. The thread
// touches nothing but this object; Take and the destructor wait for it.
class StrokeOutlinePreload {
 public:
  explicit StrokeOutlinePreload(std::filesystem::path path);
  StrokeOutlinePreload(const StrokeOutlinePreload&) = delete;
  StrokeOutlinePreload& operator=(const StrokeOutlinePreload&) = delete;

  // Waits for the read and hands the file over; false, with the reason, when it could
  // not be read, was refused as damaged, or was handed over before.
  bool Take(StrokeOutlineFile& file, std::string* error = nullptr);

 private:
  std::filesystem::path path_;
  StrokeOutlineFile file_;
  bool read_ = false;
  std::string error_;
  bool taken_ = false;
  std::jthread thread_;  // last: started once the rest is in place, asked to stop and joined first
};

}  // namespace strokes

/*
 * Reads stroke outlines for characters, turns them into point lists and stores them in a compact
 * indexed file. ParseStrokeJson takes a JSON object whose "strokes" array holds one SVG-like path
 * per stroke, and ParseSvgPath turns each path into a Figure of absolute commands. ScaleToEm,
 * Translate, OutlineBounds and Flatten then place, measure and cut a Figure into polylines.
 * StrokeOutlineFile::Build writes a header, an index of 12 bytes per character sorted by
 * character, and delta-coded records. Open keeps only the index and reads each record from disk on
 * Find, while Load keeps the whole file in memory; StrokeOutlinePreload runs Open on its own
 * thread so that Take can hand the result over later.
 */
#include "strokes/StrokeOutline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/ByteIO.h"
#include "platform/Files.h"
#include "platform/Saturate.h"

namespace strokes {

namespace {

// Stores the reason only when the caller gave somewhere to put it, and always returns false so
// that callers can write return Fail(...).
bool Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

// Reads a path text left to right; commas and white space between tokens are skipped, so "M1,2 3
// 4" and "M 1 2,3,4" read the same.
class PathScanner {
 public:
  explicit PathScanner(std::string_view text) : text_(text) {}

  void SkipSeparators() {
    while (pos_ < text_.size() && (std::isspace(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == ','))
      ++pos_;
  }
  bool AtEnd() {
    SkipSeparators();
    return pos_ >= text_.size();
  }
  // A sign or a dot also starts a number, so "-.5" is read as a number and never as a command.
  bool AtNumber() {
    SkipSeparators();
    if (pos_ >= text_.size()) return false;
    char c = text_[pos_];
    return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
  }
  // Takes one character unchecked; ParseSvgPath calls it only after AtEnd and AtNumber showed that
  // a non-number character is there.
  char Command() { return text_[pos_++]; }
  // Reads an optional sign, then digits with an optional fraction, then an exponent only when a
  // digit follows the e and its sign: "1.5e3" gives 1500, while in "2e" or "2e-x" the e is left
  // unread. A lone sign or dot fails, as does a value that strtod turns into infinity.
  bool Number(double& v) {
    SkipSeparators();
    size_t start = pos_;
    if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) ++pos_;
    bool digits = false;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_, digits = true;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_, digits = true;
    }
    if (digits && pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      size_t mark = pos_++;
      if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) ++pos_;
      if (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      } else {
        // Backs off to the e so that it is left for the next read.
        pos_ = mark;
      }
    }
    if (!digits) return false;
    std::string number(text_.substr(start, pos_ - start));
    v = std::strtod(number.c_str(), nullptr);
    return std::isfinite(v);
  }
  size_t Position() const { return pos_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Zig-zag varints for the delta-coded coordinates.
void WriteVarint(platform::ByteWriter& w, uint32_t v) {
  // Writes seven bits per byte, low bits first, with the top bit set on every byte but the last:
  // 300 is written as 0xAC 0x02.
  while (v >= 0x80) {
    w.WriteU8(uint8_t(v | 0x80));
    v >>= 7;
  }
  w.WriteU8(uint8_t(v));
}
void WriteSigned(platform::ByteWriter& w, int32_t v) {
  // Zig-zag maps 0, -1, 1, -2 to 0, 1, 2, 3, so small deltas of either sign stay one byte; -3
  // becomes 5.
  WriteVarint(w, (uint32_t(v) << 1) ^ uint32_t(v >> 31));
}
bool ReadVarint(platform::ByteReader& r, uint32_t& v) {
  v = 0;
  // Reads at most five bytes (shifts 0 to 28); a fifth byte that still has its top bit set fails
  // the read.
  for (int shift = 0; shift < 35; shift += 7) {
    uint8_t b = 0;
    if (!r.ReadU8(b)) return false;
    v |= uint32_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}
bool ReadSigned(platform::ByteReader& r, int32_t& v) {
  uint32_t u = 0;
  if (!ReadVarint(r, u)) return false;
  // Undoes the zig-zag: 5 gives 2 xor -1, which is -3.
  v = int32_t(u >> 1) ^ -int32_t(u & 1);
  return true;
}

constexpr char kMagic[4] = {'M', 'L', 'S', 'O'};
constexpr uint32_t kVersion = 1;
// No character has nearly this many strokes or commands; larger counts mean damage.
constexpr uint32_t kMaxStrokes = 64;
// Rounded coordinates must lie strictly between -32768 and 32768; Build rejects anything else, and
// Find treats it as damage.
constexpr int32_t kCoordinateLimit = 1 << 15;
// Open refuses files larger than 256 MiB.
constexpr uint64_t kMaxOutlineFileSize = uint64_t(1) << 28;

// A coordinate the compact file can hold: rounded, within 16 bits. The stroke box is 1024
// units; anything near the limit is damage.
bool InCoordinateRange(double v) { return std::fabs(std::round(v)) < kCoordinateLimit; }

// The pieces a curve of this length is cut into: one about every 3 units, 1 to `most`.
int CurvePieces(double length, int most) { return std::clamp(platform::SaturatingCast<int>(length / 3), 1, most); }

// Appends the quadratic curve from a through control b to c as n straight pieces at equal steps of
// t. Point a is not appended, because the pen point is already the polyline's last point. The
// control polygon's length stands in for the curve's: 60 units gives 20 pieces, and 200 units is
// capped at 32.
void FlattenQuad(std::vector<PointF>& poly, PointF a, PointF b, PointF c) {
  double len = std::hypot(b.x - a.x, b.y - a.y) + std::hypot(c.x - b.x, c.y - b.y);
  int n = CurvePieces(len, 32);
  for (int i = 1; i <= n; ++i) {
    double t = double(i) / n, u = 1 - t;
    poly.push_back({u * u * a.x + 2 * u * t * b.x + t * t * c.x, u * u * a.y + 2 * u * t * b.y + t * t * c.y});
  }
}
// Works like FlattenQuad for a cubic, with the Bernstein weights k0 to k3 and at most 48 pieces.
void FlattenCubic(std::vector<PointF>& poly, PointF a, PointF b, PointF c, PointF d) {
  double len = std::hypot(b.x - a.x, b.y - a.y) + std::hypot(c.x - b.x, c.y - b.y) + std::hypot(d.x - c.x, d.y - c.y);
  int n = CurvePieces(len, 48);
  for (int i = 1; i <= n; ++i) {
    double t = double(i) / n, u = 1 - t;
    double k0 = u * u * u, k1 = 3 * u * u * t, k2 = 3 * u * t * t, k3 = t * t * t;
    poly.push_back({k0 * a.x + k1 * b.x + k2 * c.x + k3 * d.x, k0 * a.y + k1 * b.y + k2 * c.y + k3 * d.y});
  }
}

}  // namespace

// Gives the number of points each command carries: Close has none, and a curve's last point is its
// end point while the others are its controls.
int PointCount(PathOp op) {
  switch (op) {
    case PathOp::Move:
    case PathOp::Line:
      return 1;
    case PathOp::Quad:
      return 2;
    case PathOp::Cubic:
      return 3;
    case PathOp::Close:
      return 0;
  }
  return 0;
}

// Accepts only absolute M, L, Q and C, plus Z or z, and the first command must be M. Numbers after
// a command repeat it, and pairs after an M become lines: "M0 0 10 0 10 10 Z" gives Move, Line,
// Line, Close. After a Close, a number without a new command fails. On failure, out may still hold
// the commands read so far.
bool ParseSvgPath(std::string_view text, Figure& out, std::string* error) {
  out.clear();
  PathScanner scan(text);
  // Close here means that no command is active yet, or that the last command was a Z.
  PathOp op = PathOp::Close;
  bool haveCommand = false;
  while (!scan.AtEnd()) {
    if (!scan.AtNumber()) {
      char c = scan.Command();
      switch (c) {
        case 'M': op = PathOp::Move; break;
        case 'L': op = PathOp::Line; break;
        case 'Q': op = PathOp::Quad; break;
        case 'C': op = PathOp::Cubic; break;
        case 'Z':
        case 'z': op = PathOp::Close; break;
        default:
          return Fail(error, std::string("unsupported path command '") + c + "' at " + std::to_string(scan.Position() - 1));
      }
      if (!haveCommand && op != PathOp::Move) return Fail(error, "the path does not start with M");
      haveCommand = true;
      if (op == PathOp::Close) {
        out.push_back(PathCommand{PathOp::Close, {}});
        continue;
      }
    } else if (!haveCommand || op == PathOp::Close) {
      return Fail(error, "a number without a command at " + std::to_string(scan.Position()));
    }
    PathCommand cmd{op, {}};
    // Checks each coordinate for finiteness (Number) and for the compact file's range, so that
    // Build does not fail later on this path.
    for (int i = 0; i < PointCount(op); ++i) {
      if (!scan.Number(cmd.p[i].x) || !scan.Number(cmd.p[i].y))
        return Fail(error, "a missing or bad number at " + std::to_string(scan.Position()));
      if (!InCoordinateRange(cmd.p[i].x) || !InCoordinateRange(cmd.p[i].y))
        return Fail(error, "a coordinate out of range at " + std::to_string(scan.Position()));
    }
    out.push_back(cmd);
    if (op == PathOp::Move) op = PathOp::Line;  // further pairs after M are lines
  }
  // A text holding only separators gives no commands and is refused.
  if (out.empty()) return Fail(error, "an empty path");
  return true;
}

// Expects an object such as {"strokes": ["M0 0 L5 5", ...]} with at most 64 strokes. The first bad
// stroke fails the whole list, and the reason names that stroke's 1-based number.
bool ParseStrokeJson(std::string_view json, std::vector<Figure>& out, std::string* error) {
  out.clear();
  // Parses without exceptions, so bad JSON comes back as a discarded value.
  nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Fail(error, "not a JSON object");
  auto it = doc.find("strokes");
  if (it == doc.end() || !it->is_array()) return Fail(error, "no \"strokes\" array");
  if (it->size() > kMaxStrokes) return Fail(error, "too many strokes");
  for (size_t i = 0; i < it->size(); ++i) {
    const auto& path = (*it)[i];
    if (!path.is_string()) return Fail(error, "stroke " + std::to_string(i + 1) + " is not a text");
    Figure figure;
    std::string reason;
    if (!ParseSvgPath(path.get<std::string>(), figure, &reason))
      return Fail(error, "stroke " + std::to_string(i + 1) + ": " + reason);
    out.push_back(std::move(figure));
  }
  return true;
}

// Maps data units to an em of the given size and flips y, so that kDataTop becomes 0 and y grows
// downwards: y' = (kDataTop - y) * em / kDataEm.
Figure ScaleToEm(const Figure& raw, double em) {
  Figure out = raw;
  double s = em / kDataEm;
  for (PathCommand& c : out) {
    for (int i = 0; i < PointCount(c.op); ++i) c.p[i] = {c.p[i].x * s, (kDataTop - c.p[i].y) * s};
  }
  return out;
}

std::vector<Figure> ScaleToEm(const std::vector<Figure>& raw, double em) {
  std::vector<Figure> out;
  out.reserve(raw.size());
  for (const Figure& f : raw) out.push_back(ScaleToEm(f, em));
  return out;
}

void Translate(Figure& figure, double dx, double dy) {
  for (PathCommand& c : figure) {
    for (int i = 0; i < PointCount(c.op); ++i) c.p[i].x += dx, c.p[i].y += dy;
  }
}

// Returns the integer box holding every point, control points included, so it can be larger than
// the curves themselves. Near edges are floored and far edges rounded up: x from 1.2 to 3.5 gives
// x 1 and width 3. With no points, the result is an empty Bounds.
Bounds OutlineBounds(const std::vector<Figure>& figures) {
  double l = 0, t = 0, r = 0, b = 0;
  bool any = false;
  for (const Figure& f : figures) {
    for (const PathCommand& c : f) {
      for (int i = 0; i < PointCount(c.op); ++i) {
        const PointF& p = c.p[i];
        if (!any) l = r = p.x, t = b = p.y, any = true;
        l = std::min(l, p.x), r = std::max(r, p.x), t = std::min(t, p.y), b = std::max(b, p.y);
      }
    }
  }
  if (!any) return {};
  int x = int(std::floor(l)), y = int(std::floor(t));
  return {x, y, int(std::ceil(r)) - x, int(std::ceil(b)) - y};
}

// Each Move starts a new polyline, and lines and curves add to the latest one. A Z only sets the
// pen back to the start point without adding a point, because FillPolygons closes each polygon
// itself; drawing after a Z without a new M continues the same polyline from the start point.
std::vector<std::vector<PointF>> Flatten(const Figure& figure) {
  std::vector<std::vector<PointF>> polys;
  PointF pen{}, start{};
  for (const PathCommand& c : figure) {
    switch (c.op) {
      case PathOp::Move:
        polys.push_back({c.p[0]});
        pen = start = c.p[0];
        break;
      case PathOp::Line:
        // A draw before any Move starts its polyline at the pen, which is (0, 0) at first.
        if (polys.empty()) polys.push_back({pen});
        polys.back().push_back(c.p[0]);
        pen = c.p[0];
        break;
      case PathOp::Quad:
        if (polys.empty()) polys.push_back({pen});
        FlattenQuad(polys.back(), pen, c.p[0], c.p[1]);
        pen = c.p[1];
        break;
      case PathOp::Cubic:
        if (polys.empty()) polys.push_back({pen});
        FlattenCubic(polys.back(), pen, c.p[0], c.p[1], c.p[2]);
        pen = c.p[2];
        break;
      case PathOp::Close:
        pen = start;
        break;
    }
  }
  return polys;
}

// Writes the magic, version and entry count, then one 12-byte index entry per character
// (character, record offset from the blob's start, record length), then the blob. A record is a
// varint stroke count; each stroke then holds a varint command count, and each command an op byte
// and its points as zig-zag deltas from the stroke's previous point, starting at (0, 0). For
// example, (10, 20) then (13, 18) are stored as 20, 40, 6, 3.
bool StrokeOutlineFile::Build(std::vector<Entry> entries, std::vector<uint8_t>& out, std::string* error) {
  // Sorting by character lets the duplicate check compare neighbours, and it gives the strictly
  // increasing order that ReadIndex demands and Find's binary search needs.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
  for (size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].first == entries[i - 1].first) return Fail(error, "a character is listed twice");
  }
  platform::ByteWriter blob;
  std::vector<IndexEntry> index;
  for (const Entry& e : entries) {
    if (e.second.size() > kMaxStrokes) return Fail(error, "too many strokes");
    size_t begin = blob.Size();
    WriteVarint(blob, uint32_t(e.second.size()));
    for (const Figure& f : e.second) {
      WriteVarint(blob, uint32_t(f.size()));
      int32_t px = 0, py = 0;
      for (const PathCommand& c : f) {
        blob.WriteU8(uint8_t(c.op));
        for (int i = 0; i < PointCount(c.op); ++i) {
          if (!InCoordinateRange(c.p[i].x) || !InCoordinateRange(c.p[i].y))
            return Fail(error, "a coordinate out of range");
          int32_t x = int32_t(std::round(c.p[i].x)), y = int32_t(std::round(c.p[i].y));
          WriteSigned(blob, x - px);
          WriteSigned(blob, y - py);
          px = x, py = y;
        }
      }
    }
    index.push_back({e.first, uint32_t(begin), uint32_t(blob.Size() - begin)});
  }
  platform::ByteWriter w;
  w.WriteBytes(kMagic, 4);
  w.WriteU32(kVersion);
  w.WriteU32(uint32_t(index.size()));
  for (const IndexEntry& i : index) {
    w.WriteU32(uint32_t(i.ch));
    w.WriteU32(i.offset);
    w.WriteU32(i.length);
  }
  w.WriteBytes(blob.Bytes().data(), blob.Size());
  out = w.Take();
  return true;
}

namespace {

// Reads `count` bytes at `offset` of `fd`, whole or not at all.
bool ReadAt(int fd, uint64_t offset, size_t count, uint8_t* into) {
  size_t done = 0;
  while (done < count) {
    // pread may return fewer bytes than asked, so the loop reads on from where it stopped. An
    // interrupted call is retried, while end of file (0) or any other error fails the read.
    const ssize_t got = ::pread(fd, into + done, count - done, off_t(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += size_t(got);
  }
  return true;
}

}  // namespace

// Checks the magic and version, then reads count entries of 12 bytes each. It then requires
// strictly increasing characters and every record to lie within blobSize bytes; kBlobAfterIndex
// means the blob is whatever the reader still holds.
bool StrokeOutlineFile::ReadIndex(platform::ByteReader& r, uint64_t blobSize, std::vector<IndexEntry>& index,
                                  std::string* error) {
  char magic[4] = {};
  uint32_t version = 0, count = 0;
  if (!r.ReadBytes(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return Fail(error, "not a stroke-outline file");
  if (!r.ReadU32(version) || version != kVersion) return Fail(error, "unknown stroke-outline file version");
  if (!r.ReadCount(count, 12)) return Fail(error, "a damaged stroke-outline index");
  index.assign(count, IndexEntry{});
  for (IndexEntry& e : index) {
    uint32_t ch = 0;
    r.ReadU32(ch);
    r.ReadU32(e.offset);
    r.ReadU32(e.length);
    e.ch = char32_t(ch);
  }
  if (r.Failed()) return Fail(error, "a damaged stroke-outline index");
  if (blobSize == kBlobAfterIndex) blobSize = r.Remaining();
  for (size_t i = 0; i < index.size(); ++i) {
    if (i > 0 && index[i].ch <= index[i - 1].ch) return Fail(error, "the stroke-outline index is not sorted");
    // The sum is done in 64 bits so that offset plus length cannot wrap past 32 bits and slip
    // under blobSize.
    if (uint64_t(index[i].offset) + index[i].length > blobSize) return Fail(error, "a stroke-outline record past the end");
  }
  return true;
}

bool StrokeOutlineFile::Open(const std::filesystem::path& path, std::string* error) {
  // Only the index is read and kept: a record is read when its character is asked for, so
  // that the several megabytes of outlines are not held for a pane the learner may never
  // open.
  index_.clear();
  bytes_.clear();
  file_.reset();
  const int fd = platform::OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return Fail(error, "cannot open " + path.string() + ": " + std::strerror(errno));
  // The descriptor is closed when the last owner of this pointer lets go. That includes each early
  // return below, where file is the only owner.
  auto file = std::shared_ptr<const int>(new int(fd), [](const int* held) {
    ::close(*held);
    delete held;
  });
  struct stat st {};
  if (::fstat(fd, &st) != 0 || uint64_t(st.st_size) > kMaxOutlineFileSize)
    return Fail(error, "cannot read " + path.string());
  const uint64_t size = uint64_t(st.st_size);
  // The head: magic, version and the number of index entries (12 bytes each).
  uint8_t head[12];
  if (size < sizeof head || !ReadAt(fd, 0, sizeof head, head)) return Fail(error, "not a stroke-outline file");
  // Decodes the entry count as little-endian from header bytes 8 to 11; index entries are 12 bytes
  // each, so indexEnd is where the blob starts.
  const uint64_t count = uint64_t(head[8]) | uint64_t(head[9]) << 8 | uint64_t(head[10]) << 16 | uint64_t(head[11]) << 24;
  const uint64_t indexEnd = sizeof head + count * 12;
  // When a count claims more entries than the file holds, only the bytes up to the file's end are
  // read, so ReadIndex fails on the short index instead of allocating for the claim.
  std::vector<uint8_t> indexBytes(size_t(std::min(indexEnd, size)));
  if (!ReadAt(fd, 0, indexBytes.size(), indexBytes.data())) return Fail(error, "cannot read " + path.string());
  platform::ByteReader r(indexBytes.data(), indexBytes.size());
  std::vector<IndexEntry> index;
  // The blob is everything after the index, or nothing when the index would run past the file's
  // end.
  if (!ReadIndex(r, indexEnd <= size ? size - indexEnd : 0, index, error)) return false;
  index_ = std::move(index);
  blobStart_ = size_t(indexEnd);
  file_ = std::move(file);
  return true;
}

// Keeps the whole file in memory; the blob starts right where the index ends.
bool StrokeOutlineFile::Load(std::vector<uint8_t> bytes, std::string* error) {
  index_.clear();
  bytes_.clear();
  file_.reset();
  platform::ByteReader r(bytes.data(), bytes.size());
  std::vector<IndexEntry> index;
  if (!ReadIndex(r, kBlobAfterIndex, index, error)) return false;
  blobStart_ = r.Position();
  bytes_ = std::move(bytes);
  index_ = std::move(index);
  return true;
}

// Finds ch by binary search, takes its record from the file or from memory, and decodes it as
// Build wrote it. Coordinates are summed in 64 bits, and each one must stay within the coordinate
// range. Bytes left over after the last stroke mark the record as damaged and clear out; other
// failures can leave out partly filled.
bool StrokeOutlineFile::Find(char32_t ch, std::vector<Figure>& out) const {
  out.clear();
  auto it = std::lower_bound(index_.begin(), index_.end(), ch, [](const IndexEntry& e, char32_t c) { return e.ch < c; });
  if (it == index_.end() || it->ch != ch) return false;
  std::vector<uint8_t> record;
  // Points into the memory copy; when a file is open, this is replaced by the record just read
  // from disk.
  const uint8_t* at = bytes_.data() + blobStart_ + it->offset;
  if (file_) {
    record.resize(it->length);
    if (!ReadAt(*file_, uint64_t(blobStart_) + it->offset, record.size(), record.data())) return false;
    at = record.data();
  }
  platform::ByteReader r(at, it->length);
  uint32_t strokes = 0;
  if (!ReadVarint(r, strokes) || strokes > kMaxStrokes) return false;
  for (uint32_t s = 0; s < strokes; ++s) {
    uint32_t commands = 0;
    // Every command takes at least one byte.
    if (!ReadVarint(r, commands) || commands > r.Remaining()) return false;
    Figure f;
    f.reserve(commands);
    int64_t px = 0, py = 0;
    for (uint32_t c = 0; c < commands; ++c) {
      uint8_t op = 0;
      // Op bytes above Close's value are refused as damage.
      if (!r.ReadU8(op) || op > uint8_t(PathOp::Close)) return false;
      PathCommand cmd{PathOp(op), {}};
      for (int i = 0; i < PointCount(cmd.op); ++i) {
        int32_t dx = 0, dy = 0;
        if (!ReadSigned(r, dx) || !ReadSigned(r, dy)) return false;
        px += dx, py += dy;
        if (px <= -kCoordinateLimit || px >= kCoordinateLimit || py <= -kCoordinateLimit || py >= kCoordinateLimit) return false;
        cmd.p[i] = {double(px), double(py)};
      }
      f.push_back(cmd);
    }
    out.push_back(std::move(f));
  }
  if (!r.AtEnd()) {
    out.clear();
    return false;
  }
  return true;
}

// Gives the data file's fixed place below the program folder.
std::filesystem::path StrokeOutlinePath(const std::filesystem::path& programFolder) {
  return programFolder / "data" / "strokeoutlines.dat";
}

// The thread starts as soon as the object is built and calls Open once, filling file_, error_ and
// read_.
StrokeOutlinePreload::StrokeOutlinePreload(std::filesystem::path path)
    : path_(std::move(path)), thread_([this](std::stop_token stop) {
        // The program is ending and nobody needed the file: it is not read.
        if (stop.stop_requested()) {
          error_ = "the read was stopped";
          return;
        }
        read_ = file_.Open(path_, &error_);
      }) {}

// Waits for the read to finish, which also makes its results visible here, then hands the file
// over once. A second call, or a failed read, returns false with the reason.
bool StrokeOutlinePreload::Take(StrokeOutlineFile& file, std::string* error) {
  if (thread_.joinable()) thread_.join();
  if (taken_ || !read_) {
    if (error) *error = taken_ ? "the stroke outlines were handed over before" : error_;
    return false;
  }
  taken_ = true;
  file = std::move(file_);
  return true;
}

}  // namespace strokes

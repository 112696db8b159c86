// File and memory streams, and the choice between them and the network stream.
#include "InputStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace tonvale {
namespace {

// Owns the descriptor it is given and closes it on destruction, so each descriptor must go to one
// stream only.
class FileStream final : public InputStream {
 public:
  explicit FileStream(int fd) : fd_(fd) {}
  ~FileStream() override { ::close(fd_); }

  bool Read(void* buffer, size_t count, size_t& got) override {
    got = 0;
    // Loops because read may return fewer bytes than asked. An interrupted call is retried, and
    // end of file leaves with true and a short count. An error returns false, with got holding the
    // bytes already read.
    while (got < count) {
      ssize_t n = ::read(fd_, static_cast<uint8_t*>(buffer) + got, count - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      got += size_t(n);
    }
    return true;
  }

  bool Seek(int64_t offset, SeekOrigin origin) override {
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    return ::lseek(fd_, off_t(offset), whence) >= 0;
  }

  uint64_t Tell() override {
    off_t p = ::lseek(fd_, 0, SEEK_CUR);
    // A failed lseek reports position 0, the same as the start.
    return p < 0 ? 0 : uint64_t(p);
  }

  uint64_t Size() override {
    struct stat st;
    // A failed fstat or a non-positive size gives 0, which callers take as unknown size.
    return ::fstat(fd_, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
  }

  bool Seekable() const override { return true; }

 private:
  int fd_;
};

// Reads a caller's bytes in place; `owner_` keeps them alive as long as the stream.
class MemoryStream final : public InputStream {
 public:
  MemoryStream(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner)
      : bytes_(bytes), owner_(std::move(owner)) {}

  bool Read(void* buffer, size_t count, size_t& got) override {
    // Seek keeps pos_ within the size, so this cannot wrap: with 10 bytes at position 7, asking 5
    // gives 3, and at the end it gives 0.
    got = std::min(count, bytes_.size() - pos_);
    if (got) std::memcpy(buffer, bytes_.data() + pos_, got);
    pos_ += got;
    return true;
  }

  // A position past the end stays at the end, so that a later read gives nothing rather
  // than bytes read before; a position before the start fails.
  bool Seek(int64_t offset, SeekOrigin origin) override {
    int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? int64_t(pos_) : int64_t(bytes_.size());
    // Checked before adding: at position 3, Current with -5 fails instead of wrapping below zero.
    if (offset < 0 && -offset > base) return false;
    pos_ = size_t(std::min<uint64_t>(uint64_t(base + offset), bytes_.size()));
    return true;
  }

  uint64_t Tell() override { return pos_; }
  uint64_t Size() override { return bytes_.size(); }
  bool Seekable() const override { return true; }

 private:
  std::span<const uint8_t> bytes_;
  std::shared_ptr<const void> owner_;
  size_t pos_ = 0;
};

}  // namespace

bool IsHttpLocation(std::string_view location) {
  // Matches case-insensitively and needs something after the colon; "https:" does not match, as
  // its fifth character is 's'.
  return location.size() > 5 && platform::EqualsNoCaseAscii(location.substr(0, 5), "http:");
}

std::unique_ptr<InputStream> OpenFileStream(const std::string& path) {
  if (path.empty()) return nullptr;
  // A pipe under a sound's name would hold the player for good: only a regular file opens.
  const int fd = platform::OpenRegularFile(path);
  if (fd < 0) return nullptr;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<FileStream>(fd);
}

std::unique_ptr<InputStream> OpenMemoryStream(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner) {
  if (bytes.empty() || !bytes.data()) return nullptr;
  return std::make_unique<MemoryStream>(bytes, std::move(owner));
}

std::unique_ptr<InputStream> OpenInputStream(const SoundSource& source) {
  // The memory flag wins, so an "http:" location with memory set is read from memory.
  if (!source.memory && IsHttpLocation(source.location)) return OpenHttpStream(source.location, source.cancelled);
  if (source.memory) return OpenMemoryStream(source.bytes, source.owner);
  return OpenFileStream(source.location);
}

bool ReadFully(InputStream& input, void* buffer, size_t count, size_t* got) {
  size_t done = 0;
  while (done < count) {
    size_t n = 0;
    bool ok = input.Read(static_cast<uint8_t*>(buffer) + done, count - done, n);
    // Bytes from a failed read count too; the loop then stops on failure or on zero bytes, so got
    // reports the partial amount.
    done += n;
    if (!ok || n == 0) break;
  }
  if (got) *got = done;
  return done == count;
}

bool SkipForward(InputStream& input, uint64_t count) {
  if (count == 0) return true;
  if (input.Seekable()) {
    uint64_t size = input.Size();
    uint64_t target = input.Tell() + count;
    // With a known size, skipping past the end fails without moving: at 90 of 100, skipping 20
    // fails. An unknown size (0) skips this check.
    if (size && target > size) return false;
    return target <= uint64_t(INT64_MAX) && input.Seek(int64_t(target), SeekOrigin::Begin);
  }
  // Reads through a buffer of at most 64 KiB: skipping 200000 bytes reads three 65536-byte chunks,
  // then 3392.
  std::vector<uint8_t> scratch(size_t(std::min<uint64_t>(count, 65536)));
  while (count) {
    size_t want = size_t(std::min<uint64_t>(count, scratch.size()));
    size_t got = 0;
    // A short read means the stream ended before count bytes were passed.
    if (!ReadFully(input, scratch.data(), want, &got)) return false;
    count -= got;
  }
  return true;
}

}  // namespace tonvale

// Whole-file reading with a size cap, and the atomic replace that every rewritten file
// goes through: the new content is written to a temporary file in the same folder,
// flushed to disk and renamed over the old file, so that a crash or a full disk never
// leaves a half-written file and a failed write keeps the old one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Opens a file of the program's own without ever waiting on it: a pipe, a device or a
// socket planted under the file's name would hold a plain open (or its first read) until
// a writer came, so the open never waits, and anything but a regular file is refused
// (errno EINVAL; ENXIO for a pipe opened to write with no reader; ELOOP for a link when
// `flags` holds O_NOFOLLOW). `flags` are those of
// open(2), read-only (0) by default; the descriptor is close-on-exec and blocking again.
// -1 on failure, errno saying why.
int OpenRegularFile(const std::filesystem::path& path, int flags = 0, unsigned mode = 0644);

// Reads a whole file. Fails (with a reason in `error`) when it cannot be opened or read,
// when it is no regular file (a pipe there never makes it wait), or when it is larger
// than `maxSize` bytes.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error = nullptr,
                   uint64_t maxSize = uint64_t(1) << 31);
bool ReadWholeFile(const std::filesystem::path& path, std::string& out, std::string* error = nullptr,
                   uint64_t maxSize = uint64_t(1) << 31);

// Reads `relative` below `base` as ReadWholeFile does, never through a link: each part
// of `relative` ("/" between them, each a plain name) is opened without following one, so
// a link at a folder on the way or at the file is refused (`base` itself may be one).
bool ReadWholeFileBelow(const std::filesystem::path& base, std::string_view relative, std::string& out,
                        std::string* error = nullptr, uint64_t maxSize = uint64_t(1) << 31);

// Replaces `path` with `bytes` atomically. The new file takes the permission bits (0777
// of them) of the regular file it replaces; where none stands, or a link or anything else
// does, it gets 0644. The same holds for AtomicFileWriter.
bool WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string* error = nullptr);
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr);
// The same replace without waiting for the disk, for files that are made again whenever
// they are missing (pictures drawn from fonts): readers still see the old file or the
// whole new one, but a power cut may leave the file empty, and its maker then makes it
// again.
bool WriteCacheFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                          std::string* error = nullptr);

// The temporary files of the atomic replace are named "." + the target's name + "." + six
// letters or digits. Each writer holds a lock on its temporary file until it is renamed or
// removed; a writer killed before that leaves one behind, unheld, and the next writer of
// the folder or of that file removes it.
bool IsAtomicTemporaryName(std::string_view name);
// Removes such leftovers from `folder` (regular files that no writer holds); the number
// removed.
int RemoveAtomicLeftovers(const std::filesystem::path& folder);
// Removes the leftovers of the atomic replace of `target` alone (for folders without a
// lock of their own, such as the program folder); the number removed.
int RemoveAtomicLeftoversOf(const std::filesystem::path& target);

// Streaming form of the atomic replace for large files: Write as often as needed, then
// Commit. Destroying it without Commit removes the temporary file and leaves the old
// file as it was.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  bool Open(const std::filesystem::path& path);
  bool Write(const void* data, size_t count);
  // Renames the temporary file over the target; with `flush` (the rule) after the data
  // has reached the disk, and the rename made durable too.
  bool Commit(bool flush = true);
  void Discard();
  const std::string& Error() const { return error_; }

 private:
  std::filesystem::path target_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
  std::string error_;
};

// Writes all `count` bytes to `fd`, going on after short writes and interrupted calls;
// false when it cannot, with errno saying why (ENOSPC when nothing more could be written).
bool WriteAll(int fd, const void* data, size_t count);

// A folder's path as wide text ending in '/' (empty for an empty path), for joining names to.
std::wstring FolderWithSlash(const std::filesystem::path& folder);

}  // namespace platform

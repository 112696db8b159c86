#include "platform/PendingFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/Files.h"

namespace platform {
namespace {

// How long a writer waits for a placement under way, and a placement for writers: either
// takes a few milliseconds.
constexpr std::chrono::milliseconds kHoldWait{1000};

void SetError(std::string* error, const std::string& what, const std::filesystem::path& path, int err) {
  if (error) *error = what + " " + path.string() + ": " + std::strerror(err);
}

bool LockWithin(int fd, int operation) {
  const auto deadline = std::chrono::steady_clock::now() + kHoldWait;
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The folder `path` opened without following a link; -1 with errno.
int OpenFolder(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The whole regular file `name` of the folder `dir`, never through a link, at most
// `maxSize` bytes. False when it is anything else (errno ENOENT when it is gone).
bool ReadEntry(int dir, const std::string& name, uint64_t maxSize, std::vector<uint8_t>& bytes, struct stat& st) {
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= maxSize;
  if (ok) {
    bytes.resize(size_t(st.st_size));
    size_t done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t r = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) ok = false;  // shorter than it said: not the file that was written
      else done += size_t(r);
    }
  }
  ::close(fd);
  if (!ok) errno = EINVAL;
  return ok;
}

}  // namespace

PendingFolderHold::~PendingFolderHold() {
  if (fd_ >= 0) ::close(fd_);
}

bool PendingFolderHold::Take(const std::filesystem::path& folder, std::string* error) {
  const std::filesystem::path path = folder / kPendingFolderName;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(path.c_str()) != 0) {
    SetError(error, "cannot remove what stands in place of the folder", path, errno);
    return false;
  }
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    SetError(error, "cannot make the folder", path, errno);
    return false;
  }
  fd_ = OpenFolder(path);
  if (fd_ < 0) {
    SetError(error, "cannot open the folder", path, errno);
    return false;
  }
  // A placement holds it for moments: a writer that still finds it held writes anyway
  // rather than lose what it holds.
  if (!LockWithin(fd_, LOCK_SH) && error) *error = "the folder " + path.string() + " stays held by a placement";
  return true;
}

int PlacePendingFiles(const std::filesystem::path& folder, const std::function<bool(const std::string&)>& allowed,
                      const std::function<PendingChoice(const std::string& name, std::span<const uint8_t> bytes,
                                                        const struct stat& status)>& decide,
                      uint64_t maxSize, std::string* error) {
  const std::filesystem::path pendingPath = folder / kPendingFolderName;
  const int dir = OpenFolder(pendingPath);
  if (dir < 0) {
    if (errno == ENOENT) return 0;
    SetError(error, "cannot open the folder", pendingPath, errno);
    return -1;
  }
  if (!LockWithin(dir, LOCK_EX)) {
    SetError(error, "a writer holds", pendingPath, EWOULDBLOCK);
    ::close(dir);
    return -1;
  }
  // What a killed writer left half-written there goes first.
  RemoveAtomicLeftovers(pendingPath);
  std::vector<std::string> names;
  const int listed = ::dup(dir);
  if (DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr) {
    while (dirent* e = ::readdir(listing))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 && allowed(e->d_name))
        names.emplace_back(e->d_name);
    ::closedir(listing);
  } else if (listed >= 0) {
    ::close(listed);
  }
  std::sort(names.begin(), names.end());
  int placed = 0;
  for (const std::string& name : names) {
    std::vector<uint8_t> bytes;
    struct stat st {};
    if (!ReadEntry(dir, name, maxSize, bytes, st)) {
      if (errno != ENOENT) ::unlinkat(dir, name.c_str(), 0);  // a link, a pipe, a file too large
      continue;
    }
    if (decide(name, bytes, st) == PendingChoice::Place) {
      std::string failure;
      if (!WriteFileAtomic(folder / name, bytes, &failure)) {
        if (error) *error = failure;
        continue;  // kept for the next time
      }
      ++placed;
    }
    ::unlinkat(dir, name.c_str(), 0);
  }
  ::close(dir);
  return placed;
}

}  // namespace platform

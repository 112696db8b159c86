#include "platform/PendingFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "platform/Files.h"
#include "platform/KillPoint.h"
#include "FileError.h"

namespace platform {
namespace {

// How long a writer waits for a placement under way, and a placement for writers: either
// takes a few milliseconds.
constexpr std::chrono::milliseconds kHoldWait{1000};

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
int OpenFolder(const std::filesystem::path& path, int noFollow = O_NOFOLLOW) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC);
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

// One file as read, and when it says it was written (none: absent, damaged, no file).
struct Stamped {
  bool read = false;
  bool absent = false;
  std::vector<uint8_t> bytes;
  struct stat status {};
  std::optional<PendingStamp> written;
};

// `entry` of `dir`, asked of the rule as the file `name` (a claim is asked by its name).
Stamped ReadStamped(int dir, const std::string& entry, const std::string& name, const PendingRule& rule) {
  Stamped s;
  s.read = ReadEntry(dir, entry, rule.maxSize, s.bytes, s.status);
  if (s.read) s.written = rule.written(name, s.bytes, s.status);
  else s.absent = errno == ENOENT;
  return s;
}

void Report(const PendingRule& rule, const std::string& name, PendingOutcome outcome) {
  if (rule.report) rule.report(name, outcome);
}

// Puts the claimed file of `name` in place or removes it; whether it was placed. A claim
// that cannot be moved stays for the next placement.
bool PlaceClaimed(int pending, int place, const std::filesystem::path& folder, const std::string& name,
                  const PendingRule& rule, std::string* error) {
  const std::string claimed = kClaimedPrefix + name;
  Stamped kept = ReadStamped(pending, claimed, name, rule);
  if (kept.absent) return false;
  if (!kept.written) {
    ::unlinkat(pending, claimed.c_str(), 0);
    Report(rule, name, PendingOutcome::Damaged);
    return false;
  }
  if (!KeptFileWins(kept.written, ReadStamped(place, name, name, rule).written)) {
    ::unlinkat(pending, claimed.c_str(), 0);
    Report(rule, name, PendingOutcome::Older);
    return false;
  }
  // Moved in place as it was read and checked, keeping the time it was written; a file
  // with other names elsewhere (or on another file system) is never moved: its checked
  // bytes are copied in place.
  if (kept.status.st_nlink == 1) {
    KillPoint("rename");
    if (::renameat(pending, claimed.c_str(), place, name.c_str()) == 0) {
      ::fsync(place);
      Report(rule, name, PendingOutcome::Placed);
      return true;
    }
    if (errno != EXDEV) {
      SetFileError(error, "cannot put in place", folder / name, errno);
      return false;
    }
  }
  if (!WriteFileAtomic(folder / name, kept.bytes, error)) return false;
  ::unlinkat(pending, claimed.c_str(), 0);
  Report(rule, name, PendingOutcome::Placed);
  return true;
}

}  // namespace

PendingFolderHold::~PendingFolderHold() {
  if (fd_ >= 0) ::close(fd_);
}

bool PendingFolderHold::Take(const std::filesystem::path& folder, std::string* error) {
  const std::filesystem::path path = folder / kPendingFolderName;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(path.c_str()) != 0) {
    SetFileError(error, "cannot remove what stands in place of the folder", path, errno);
    return false;
  }
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    SetFileError(error, "cannot make the folder", path, errno);
    return false;
  }
  fd_ = OpenFolder(path);
  if (fd_ < 0) {
    SetFileError(error, "cannot open the folder", path, errno);
    return false;
  }
  // A placement holds it for moments: a writer that still finds it held writes anyway
  // rather than lose what it holds. The placement's claims keep that file from it.
  if (!LockWithin(fd_, LOCK_SH) && error) *error = "the folder " + path.string() + " stays held by a placement";
  return true;
}

bool KeptFileWins(const std::optional<PendingStamp>& kept, const std::optional<PendingStamp>& inPlace) {
  return kept && (!inPlace || *kept >= *inPlace);
}

int PlacePendingFiles(const std::filesystem::path& folder, const PendingRule& rule, bool wait, std::string* error) {
  const std::filesystem::path pendingPath = folder / kPendingFolderName;
  const int dir = OpenFolder(pendingPath);
  if (dir < 0) {
    if (errno == ENOENT) return 0;
    SetFileError(error, "cannot open the folder", pendingPath, errno);
    return -1;
  }
  if (wait ? !LockWithin(dir, LOCK_EX) : ::flock(dir, LOCK_EX | LOCK_NB) != 0) {
    SetFileError(error, "a writer holds", pendingPath, EWOULDBLOCK);
    ::close(dir);
    return kPendingBusy;
  }
  // The folder itself as the caller names it (it may be a link of the learner's).
  const int place = OpenFolder(folder, 0);
  if (place < 0) {
    SetFileError(error, "cannot open the folder", folder, errno);
    ::close(dir);
    return -1;
  }
  // What a killed writer left half-written there goes first (never a writer's under way:
  // each holds its temporary file).
  RemoveAtomicLeftovers(pendingPath);
  struct Kept {
    bool underName = false, claimed = false;
  };
  std::map<std::string, Kept> names;  // in name order
  const int listed = ::dup(dir);
  if (DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr) {
    const size_t prefix = std::strlen(kClaimedPrefix);
    while (dirent* e = ::readdir(listing)) {
      const std::string entry = e->d_name;
      if (entry == "." || entry == "..") continue;
      const bool claim = entry.compare(0, prefix, kClaimedPrefix) == 0;
      const std::string name = claim ? entry.substr(prefix) : entry;
      if (!rule.allowed(name)) continue;
      (claim ? names[name].claimed : names[name].underName) = true;
    }
    ::closedir(listing);
  } else {
    if (listed >= 0) ::close(listed);
    SetFileError(error, "cannot read the folder", pendingPath, errno);
    ::close(place);
    ::close(dir);
    return -1;
  }
  int placed = 0;
  for (const auto& [name, kept] : names) {
    // A claim a killed placement left was kept before whatever is under the name now.
    const std::string claimed = kClaimedPrefix + name;
    if (kept.claimed && PlaceClaimed(dir, place, folder, name, rule, error)) ++placed;
    // One that could not be moved stays for the next time, and so does the file under the
    // name, which its claim would replace.
    struct stat st {};
    if (!kept.underName || ::fstatat(dir, claimed.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    // Claimed before it is read: a writer that keeps the name anew meanwhile puts its file
    // beside the claim, for the next placement, and the claim replaces only this one.
    KillPoint("rename");
    if (::renameat(dir, name.c_str(), dir, claimed.c_str()) != 0) continue;
    if (PlaceClaimed(dir, place, folder, name, rule, error)) ++placed;
  }
  ::close(place);
  ::close(dir);
  return placed;
}

bool ReadKeptFile(const std::filesystem::path& folder, const std::string& name, const PendingRule& rule,
                  std::vector<uint8_t>& bytes) {
  if (!rule.allowed(name)) return false;
  const int dir = OpenFolder(folder / kPendingFolderName);
  if (dir < 0) return false;
  // In the order a placement moves a file (under its name, claimed, in place): a file
  // moved meanwhile is found at its next place.
  Stamped underName = ReadStamped(dir, name, name, rule);
  Stamped claimed = ReadStamped(dir, kClaimedPrefix + name, name, rule);
  ::close(dir);
  if (!underName.written && !claimed.written) return false;
  std::optional<PendingStamp> current;
  if (const int place = OpenFolder(folder, 0); place >= 0) {
    current = ReadStamped(place, name, name, rule).written;
    ::close(place);
  }
  // Then as the placement takes them: the claim, then the file under the name.
  Stamped* winner = nullptr;
  for (Stamped* kept : {&claimed, &underName}) {
    if (KeptFileWins(kept->written, current)) {
      winner = kept;
      current = kept->written;
    }
  }
  if (!winner) return false;
  bytes = std::move(winner->bytes);
  return true;
}

bool HasKeptFile(const std::filesystem::path& folder, const std::string& name) {
  const int dir = OpenFolder(folder / kPendingFolderName);
  if (dir < 0) return false;
  struct stat st {};
  const bool kept = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
                    ::fstatat(dir, (kClaimedPrefix + name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  ::close(dir);
  return kept;
}

}  // namespace platform

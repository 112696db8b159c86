#include "platform/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/KillPoint.h"
#include "platform/TextCodec.h"
#include "FileError.h"

namespace platform {
namespace {

// A temporary of the atomic replace goes only when no writer holds it (its writer was
// killed); it is removed under its lock, so a writer that took it just before finds it gone.
bool RemoveIfNotHeld(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat held {}, named {};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
      ::lstat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
    removed = ::unlink(file.c_str()) == 0;
  ::close(fd);
  return removed;
}

// Removes the unheld temporaries of `folder` whose names `matches` accepts.
template <class Match>
int RemoveUnheldTemporaries(const std::filesystem::path& folder, Match matches) {
  int removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsAtomicTemporaryName(name) && matches(name) && RemoveIfNotHeld(it->path())) ++removed;
  }
  return removed;
}

// Reads the whole of the open regular file `fd` (closed here).
template <class Buffer>
bool ReadOpened(int fd, const std::filesystem::path& path, Buffer& out, std::string* error, uint64_t maxSize) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    SetFileError(error, "cannot read", path, errno);
    ::close(fd);
    return false;
  }
  if (uint64_t(st.st_size) > maxSize) {
    if (error) *error = "file too large: " + path.string();
    ::close(fd);
    return false;
  }
  out.resize(size_t(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    ssize_t r = ::read(fd, reinterpret_cast<char*>(out.data()) + done, out.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      SetFileError(error, "cannot read", path, errno);
      ::close(fd);
      out.clear();
      return false;
    }
    if (r == 0) break;  // the file shrank while we read it
    done += size_t(r);
  }
  out.resize(done);
  ::close(fd);
  return true;
}

void SetOpenError(std::string* error, const std::filesystem::path& path, int err) {
  if (err == EINVAL) SetFileError(error, "not a regular file:", path, err);
  else if (err == ELOOP) SetFileError(error, "a link:", path, err);
  else SetFileError(error, "cannot open", path, err);
}

// Names below a folder: "/" between plain parts (not empty, ".", ".." or holding a "\\").
bool IsBelow(std::string_view relative) {
  if (relative.empty() || relative.size() > 4096) return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = relative.find('/', start);
    const std::string_view part = relative.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                       : slash - start);
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string_view::npos ||
        part.find('\0') != std::string_view::npos)
      return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

template <class Buffer>
bool ReadInto(const std::filesystem::path& path, Buffer& out, std::string* error, uint64_t maxSize) {
  out.clear();
  const int fd = OpenRegularFile(path);
  if (fd < 0) {
    SetOpenError(error, path, errno);
    return false;
  }
  return ReadOpened(fd, path, out, error, maxSize);
}

}  // namespace

namespace {

// `fd`, opened without waiting, when it is a regular file, made blocking again (only the
// open was not to wait; reads and writes of a regular file never do anyway); else closed,
// and -1 with errno EINVAL.
int KeepRegular(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

}  // namespace

int OpenRegularFile(const std::filesystem::path& path, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode_t(mode));
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? -1 : KeepRegular(fd);
}

bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error, uint64_t maxSize) {
  return ReadInto(path, out, error, maxSize);
}

bool ReadWholeFile(const std::filesystem::path& path, std::string& out, std::string* error, uint64_t maxSize) {
  return ReadInto(path, out, error, maxSize);
}

bool ReadWholeFileBelow(const std::filesystem::path& base, std::string_view relative, std::string& out,
                        std::string* error, uint64_t maxSize) {
  out.clear();
  const std::filesystem::path path = base / std::string(relative);
  if (!IsBelow(relative)) {
    SetFileError(error, "not a name below its folder:", path, EINVAL);
    return false;
  }
  int dir;
  do {
    dir = ::open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (dir < 0 && errno == EINTR);
  if (dir < 0) {
    SetFileError(error, "cannot open", base, errno);
    return false;
  }
  size_t start = 0;
  for (;;) {
    const size_t slash = relative.find('/', start);
    const std::string part(
        relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) {
      int fd;
      do {
        fd = ::openat(dir, part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      } while (fd < 0 && errno == EINTR);
      if (fd >= 0) fd = KeepRegular(fd);
      const int err = errno;
      ::close(dir);
      if (fd < 0) {
        SetOpenError(error, path, err);
        return false;
      }
      return ReadOpened(fd, path, out, error, maxSize);
    }
    int next;
    do {
      next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (next < 0 && errno == EINTR);
    const int err = errno;
    ::close(dir);
    if (next < 0) {
      // A link on the way is refused here (ELOOP or ENOTDIR).
      SetOpenError(error, base / std::string(relative.substr(0, slash)), err);
      return false;
    }
    dir = next;
    start = slash + 1;
  }
}

namespace {

bool Replace(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string* error, bool flush) {
  AtomicFileWriter writer;
  if (!writer.Open(path) || !writer.Write(bytes.data(), bytes.size()) || !writer.Commit(flush)) {
    if (error) *error = writer.Error();
    return false;
  }
  return true;
}

}  // namespace

bool WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string* error) {
  return Replace(path, bytes, error, true);
}

bool WriteCacheFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string* error) {
  return Replace(path, bytes, error, false);
}

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
  return WriteFileAtomic(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                         error);
}

bool IsAtomicTemporaryName(std::string_view name) {
  constexpr size_t kSuffix = 7;  // "." and the six characters mkostemp fills in
  if (name.size() < 1 + 1 + kSuffix || name[0] != '.') return false;
  std::string_view suffix = name.substr(name.size() - kSuffix);
  if (suffix[0] != '.') return false;
  for (char c : suffix.substr(1))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

int RemoveAtomicLeftovers(const std::filesystem::path& folder) {
  return RemoveUnheldTemporaries(folder, [](const std::string&) { return true; });
}

int RemoveAtomicLeftoversOf(const std::filesystem::path& target) {
  // "." + the name + "." + six characters (appended: see Open).
  std::string prefix = ".";
  prefix += target.filename().string();
  prefix += '.';
  return RemoveUnheldTemporaries(target.parent_path(), [&](const std::string& name) {
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
  });
}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

bool AtomicFileWriter::Open(const std::filesystem::path& path) {
  Discard();
  target_ = path;
  failed_ = false;
  error_.clear();
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string tempName = ".";  // built by appending: g++ 12 warns falsely on "lit" + string
  tempName += path.filename().string();
  tempName += ".XXXXXX";
  // Held from its creation to its rename or removal. A cleaner that removed it before the
  // lock was taken leaves it without a name: then another is made.
  for (int attempt = 0;; ++attempt) {
    std::string pattern = (folder / tempName).string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
      SetFileError(&error_, "cannot create a temporary file for", path, errno);
      failed_ = true;
      return false;
    }
    struct stat held {};
    if (::flock(fd_, LOCK_EX) == 0 && ::fstat(fd_, &held) == 0 && held.st_nlink > 0) {
      temp_ = pattern;
      break;
    }
    ::close(fd_);
    fd_ = -1;
    if (attempt == 2) {
      SetFileError(&error_, "cannot hold a temporary file for", path, EAGAIN);
      failed_ = true;
      return false;
    }
  }
  // Keep the permissions of the regular file being replaced (never its setuid, setgid
  // or sticky bits), else the usual default. What stands there is looked at, not
  // followed: a link planted at the name to a file anyone may write would otherwise hand
  // its mode to the new file.
  struct stat st {};
  mode_t mode = 0644;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 0777;
  ::fchmod(fd_, mode);
  return true;
}

bool WriteAll(int fd, const void* data, size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t w = ::write(fd, p, count);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    p += w;
    count -= size_t(w);
  }
  return true;
}

bool AtomicFileWriter::Write(const void* data, size_t count) {
  if (fd_ < 0 || failed_) return false;
  if (!WriteAll(fd_, data, count)) {
    SetFileError(&error_, "cannot write", target_, errno);
    failed_ = true;
    return false;
  }
  return true;
}

bool AtomicFileWriter::Commit(bool flush) {
  if (fd_ < 0 || failed_) {
    Discard();
    return false;
  }
  if (flush) KillPoint("fsync");
  if (flush && ::fsync(fd_) != 0) {
    SetFileError(&error_, "cannot flush", target_, errno);
    Discard();
    return false;
  }
  // Renamed while still held: until then it is a temporary under way, never a leftover.
  KillPoint("rename");
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    SetFileError(&error_, "cannot replace", target_, errno);
    Discard();
    return false;
  }
  temp_.clear();
  ::close(fd_);
  fd_ = -1;
  // Make the rename itself durable.
  std::filesystem::path folder = target_.parent_path();
  if (folder.empty()) folder = ".";
  int dfd = flush ? ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void AtomicFileWriter::Discard() {
  // Removed while still held.
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::wstring FolderWithSlash(const std::filesystem::path& folder) {
  std::wstring wide = Utf8ToWideOrEmpty(folder.string());
  if (!wide.empty() && wide.back() != L'/') wide += L'/';
  return wide;
}

}  // namespace platform

/*
 * Takes an exclusive advisory flock on a lock file, polling every 20 ms until a deadline. The
 * descriptor stays open in fd_ until Release unlocks and closes it, and any failure leaves its
 * reason in error_.
 */
#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace platform {

bool FolderLock::Acquire(const std::filesystem::path& lockFile, std::chrono::milliseconds wait) {
  // Any lock already held is dropped first, so calling Acquire again never leaks a descriptor.
  Release();
  error_.clear();
  int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error_ = "cannot open the lock file " + lockFile.string() + ": " + std::strerror(errno);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // EINTR retries at once and any error but EWOULDBLOCK fails; a zero wait gives exactly one try.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      error_ = "cannot lock " + lockFile.string() + ": " + std::strerror(err);
      ::close(fd);
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error_ = "another program is writing " + lockFile.parent_path().string() + " (it holds " +
               lockFile.filename().string() + "); try again when it has finished";
      ::close(fd);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  fd_ = fd;
  return true;
}

void FolderLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform

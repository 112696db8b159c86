// The lock that writers of one folder take turns with, across processes (Morlune, the
// update program, the developer tools): an advisory flock on a lock file in the folder,
// held for the length of one writing operation. flock belongs to the open file, so two
// holders in one process exclude each other too, and a killed holder's lock goes with it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace platform {

class FolderLock {
 public:
  // How long a writer waits for another before it gives up.
  static constexpr std::chrono::milliseconds kDefaultWait{3000};

  FolderLock() = default;
  ~FolderLock() { Release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock on `lockFile` (created when missing), waiting up to `wait` while
  // another holds it. False with a reason in Error() when it stays taken or cannot be
  // opened.
  bool Acquire(const std::filesystem::path& lockFile, std::chrono::milliseconds wait = kDefaultWait);
  // Takes the lock only when no one holds it now, never waiting (a writer on the
  // user-interface thread that can as well try again later). False with a reason in
  // Error() when it is taken or cannot be opened.
  bool TryAcquire(const std::filesystem::path& lockFile) { return Acquire(lockFile, std::chrono::milliseconds(0)); }
  void Release();
  bool Held() const { return fd_ >= 0; }
  const std::string& Error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace platform

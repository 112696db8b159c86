/*
 * Decides from the command line which mode the update program runs in, and takes an exclusive
 * flock on a file in the program folder so that one update program at a time changes it. The lock
 * lasts while ProgramFolderLock keeps the descriptor open.
 */
#include "updatelogic/UpdateMode.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shellcommon/RestartHandOver.h"

namespace update {

ModeChoice ChooseMode(const std::vector<std::string>& args, const std::function<bool(const std::string&)>& fileExists) {
  ModeChoice choice;
  if (args.size() == 2 && args[1] == restartplan::kFinishRestartArgument) {
    choice.mode = UpdateMode::kFinishRestart;
    return choice;
  }
  if (args.size() < 3) return choice;  // program path and at most one argument: offline
  // From here a launch with the wrong code, or naming a list file that does not exist, does
  // nothing.
  choice.mode = UpdateMode::kNothing;
  if (args[1] != kLaunchCode) return choice;
  if (!fileExists(args[2])) return choice;
  choice.mode = UpdateMode::kOnline;
  choice.listPath = args[2];
  return choice;
}

ProgramFolderLock::~ProgramFolderLock() {
  if (fd_ >= 0) close(fd_);  // the lock goes with the open file
}

bool ProgramFolderLock::Take(const std::filesystem::path& programFolder, std::string* message) {
  // A second Take on a held lock succeeds without reopening.
  if (fd_ >= 0) return true;
  const std::filesystem::path file = programFolder / std::string(kUpdateLockName);
  // O_NONBLOCK: a FIFO planted at the name must not hang the start.
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  std::string why = fd < 0 ? std::strerror(errno) : "";
  bool busy = false;
  if (fd >= 0) {
    struct stat st {};
    int r = -1;
    // Only a regular file is locked; anything else leaves r at -1 and the descriptor is closed.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      why = "not a plain file";
    } else {
      // Retried on EINTR so a signal is not taken as failure.
      do r = flock(fd, LOCK_EX | LOCK_NB);
      while (r != 0 && errno == EINTR);
      // Only EWOULDBLOCK means another process holds it; other errors give the generic message.
      busy = r != 0 && errno == EWOULDBLOCK;
      if (r != 0) why = std::strerror(errno);
    }
    if (r == 0) {
      fd_ = fd;
      return true;
    }
    close(fd);
  }
  if (message) {
    if (busy)
      *message = "Another update program is updating " + programFolder.string() +
                 " already. This one ends without changing anything; the other one restarts Morlune.";
    else
      *message = "The update program cannot lock " + file.string() + " (" + why + "). It ends without changing anything.";
  }
  return false;
}

}  // namespace update

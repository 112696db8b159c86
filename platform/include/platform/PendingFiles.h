// Whole files that a writer could not put in place (another writer held the folder's lock
// past the wait) are kept in the folder's "pending" folder, each written by the atomic
// replace; the next writer that holds the lock puts them in place. Only names the caller
// allows are ever taken from there, never through a link, and what lands in place is the
// bytes that were checked.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace platform {

inline constexpr char kPendingFolderName[] = "pending";

// Holds `folder`/pending for writing into it: writers share it, and a placement
// (PlacePendingFiles) takes it alone for the few moments it runs, so that it never removes
// a file that a writer has just renamed there. Take makes the folder when missing (a link
// or anything else planted under its name is removed first, so that nothing is written
// through it) and waits a moment for a placement under way.
class PendingFolderHold {
 public:
  PendingFolderHold() = default;
  ~PendingFolderHold();
  PendingFolderHold(const PendingFolderHold&) = delete;
  PendingFolderHold& operator=(const PendingFolderHold&) = delete;
  // False, with a reason in `error`, when the folder cannot be made or held.
  bool Take(const std::filesystem::path& folder, std::string* error = nullptr);

 private:
  int fd_ = -1;
};

enum class PendingChoice {
  Place,    // it replaces the file in place
  Discard,  // it goes (damaged, or older than the file in place)
};

// For each entry of `folder`/pending whose name `allowed` accepts: a regular file of at
// most `maxSize` bytes is read (never through a link) and `decide` told its bytes and its
// status; Place writes those bytes over `folder`/name by the atomic replace, then removes
// the pending file; Discard removes it. An allowed name that is no regular file, or is too
// large, is removed unread. Entries of other names are left as they are. A kill at any
// point leaves each file in place old or new, and the pending file still there until its
// bytes are in place. The number of files placed (0 without a pending folder); -1 when
// `folder`/pending is no folder of its own (a link there is never followed) or a writer
// holds it past a moment.
int PlacePendingFiles(const std::filesystem::path& folder, const std::function<bool(const std::string&)>& allowed,
                      const std::function<PendingChoice(const std::string& name, std::span<const uint8_t> bytes,
                                                        const struct stat& status)>& decide,
                      uint64_t maxSize, std::string* error = nullptr);

}  // namespace platform

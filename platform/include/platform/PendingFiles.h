// Whole files that a writer could not put in place (another writer held the folder's lock
// past the wait) are kept in the folder's "pending" folder, each written by the atomic
// replace; the next writer that holds the lock puts them in place. Only names the caller
// allows are ever taken from there, never through a link. Until a kept file is placed,
// readers take it as the file in place where a placement would put it there
// (ReadKeptFile), so that nothing studied meanwhile is built on an older file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform {

inline constexpr char kPendingFolderName[] = "pending";
// A placement renames each kept file to this prefix and its name before it reads it (its
// claim), so that a file a writer keeps under the name meanwhile is never the one it
// removes. Names that begin with it are the placement's own.
inline constexpr char kClaimedPrefix[] = "claimed.";

// Holds `folder`/pending for writing into it: writers share it, and a placement
// (PlacePendingFiles) takes it alone for the few moments it runs, so that it places a set
// of files that a writer keeps together whole, not half of it. Take makes the folder when
// missing (a link or anything else planted under its name is removed first, so that
// nothing is written through it) and waits a moment for a placement under way.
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

// When a file was written, as the file itself tells it (seconds and nanoseconds): later
// is newer.
using PendingStamp = std::pair<int64_t, int64_t>;

enum class PendingOutcome {
  Placed,   // it replaced the file in place
  Damaged,  // not whole, or no regular file (a link, a pipe), or too large: removed
  Older,    // the file in place was written later: removed
};

// What a caller tells about the files it keeps in one folder.
struct PendingRule {
  // The names it writes there (and so may be placed).
  std::function<bool(const std::string& name)> allowed;
  // When the file `name` with these bytes and this status was written; none when it is not
  // whole (damaged, cut short, not of its kind). Asked of kept files and of the one in
  // place alike.
  std::function<std::optional<PendingStamp>(const std::string& name, std::span<const uint8_t> bytes,
                                            const struct stat& status)>
      written;
  uint64_t maxSize = 0;
  // Told what became of each kept file (may be empty).
  std::function<void(const std::string& name, PendingOutcome outcome)> report;
};

// A kept file goes in place when it is whole and the one in place is not, or was written
// no later than it: a tie goes to the kept file, which a close wrote because it could not
// write in place.
bool KeptFileWins(const std::optional<PendingStamp>& kept, const std::optional<PendingStamp>& inPlace);

// PlacePendingFiles' result when a writer holds `folder`/pending (nothing was done).
inline constexpr int kPendingBusy = -2;

// For each name of `folder`/pending that `rule` allows: the file under it is claimed (see
// kClaimedPrefix), read (a regular file of at most maxSize bytes, never through a link)
// and put in place by rename when KeptFileWins, else removed; a claim that a killed
// placement left goes first, as kept before anything now under its name. Entries of other
// names are left as they are. A kill at any point leaves each file in place old or new,
// and each kept file kept (under its name or claimed) until it is in place or removed.
// Callers place one at a time (under the lock of `folder`). The number of files placed (0
// without a pending folder); -1 when `folder`/pending is no folder of its own (a link
// there is never followed) or cannot be read; kPendingBusy when a writer holds it (for a
// moment with `wait`).
int PlacePendingFiles(const std::filesystem::path& folder, const PendingRule& rule, bool wait,
                      std::string* error = nullptr);

// The kept file of `name` (allowed by `rule`) that a placement now would leave in place of
// `folder`/name, as its bytes; false when it would leave the one in place (nothing whole
// kept under the name, or the one in place written later) or `folder`/pending is no folder
// of its own. The files are read in the order a placement moves them (kept, claimed, in
// place), so that one running meanwhile never hides one from it.
bool ReadKeptFile(const std::filesystem::path& folder, const std::string& name, const PendingRule& rule,
                  std::vector<uint8_t>& bytes);

// Whether anything is kept, whole or not, under `name` in `folder`/pending (claimed too).
bool HasKeptFile(const std::filesystem::path& folder, const std::string& name);

}  // namespace platform

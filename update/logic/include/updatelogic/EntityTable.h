// Where the entities of an update package go on Linux, shared by the offline install and
// the install thread: the checks on an entity's final destination, the program files
// (every file that decides what runs or whom the programs trust) with those among them
// that are staged as "new_<name>" and renamed over the old file when Morlune is
// restarted, and the safe writer that never follows a link planted below the program
// folder and leaves no temporary file behind, even across a kill.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shellcommon/RestartHandOver.h"
#include "updatelogic/UpdateMode.h"

namespace update {

inline constexpr std::string_view kUpdateProgramName = restartplan::kUpdateProgramName;
inline constexpr std::string_view kMainProgramName = "Morlune";
// Files that are running or mapped while the update program works: written beside the
// old file under kStagedPrefix and renamed over it by the update program at restart.
inline constexpr std::array<std::string_view, 5> kStagedProgramNames = {
    kUpdateProgramName, kMainProgramName, "libLexmora.so", "libFormwyn.so", "libTonvale.so"};
inline constexpr std::string_view kStagedPrefix = "new_";
// The crash-report program Morlune starts: executable, but not running during an update.
inline constexpr std::string_view kCrashReporterName = "Faultline";
// Files at the top of the program folder that decide whom the programs trust or what
// runs: the settings (the service's address, the certificates trusted for it, the keys),
// the help page the desktop opens, the update program's own files ("update.dat" carries
// the mark of a list that came over verified HTTPS, "update.xml" decides what Morlune
// offers, the lock keeps a second update program out, the ledger names what the next run
// removes, the plan names what the next run renames) and the offline package,
// whose every entity the next start without arguments installs with the rights of a
// package the learner placed. The offline package and the restart plan are never written
// by a package at all.
inline constexpr std::array<std::string_view, 8> kProgramTopFiles = {
    "config.xml",  "help.html",          "update.dat",        "update.xml",
    "update.lock", "update.temporaries", kOfflinePackageName, restartplan::kPlanName};
// Folders of the program folder whose every file is a program file: the page store (its
// templates and scripts run in every page), the language files (their texts enter pages
// as they are) and the plug-ins.
inline constexpr std::array<std::string_view, 3> kProgramFolders = {"Halvane", "Language", "Plugins"};
// Six characters an entity name carries as a folder separator (the container has no
// folders); only the first occurrence counts.
inline constexpr std::string_view kFolderMarker = "##<<<<";
inline constexpr uint32_t kProgramFileMode = 0755;
inline constexpr uint32_t kDataFileMode = 0644;

// How one package is laid out (the entry's kind and install folder).
struct PackageLayout {
  std::wstring installFolder;  // below the program folder; may be empty
  // A course package (kind 1) writes every entity into its install folder under its own
  // name; a system package stages the program files in the program folder, whatever its
  // install folder.
  bool course = false;
};

struct EntityDestination {
  bool ok = false;
  std::string error;         // why the entity is refused (for the user and the trace)
  std::string relativePath;  // UTF-8, "/"-separated, below the program folder
  std::string stagedFor;     // the program file the staged file replaces at restart, or empty
  bool programFile = false;  // only from a trusted update list, and only with all of its package
  uint32_t mode = kDataFileMode;  // kProgramFileMode for executables and libraries
};

// The entity's destination: the name (GBK, as the container stores it) with its first
// "##<<<<" as a separator, below the install folder; "\" and "/" both separate. A program
// name of a system package goes to "new_<name>" in the program folder. Refused:
// NUL and control characters, an absolute name or drive, "." and ".." and empty
// components, a marker that remains, a name that does not convert from GBK, and every
// destination DestinationRefusal refuses.
EntityDestination MapEntity(std::string_view entityNameGbk, const PackageLayout& layout);

// Why `relativePath` (UTF-8, "/"-separated) is no destination an install may write, or
// empty when it is one: it stays below the program folder (not absolute, no drive, no
// ".", ".." or empty part, no control character, no "\"), is UTF-8 text,
// and is neither the offline package nor the plan of the renames, nor lies below a
// folder of their names. Every destination MapEntity gives passes it, and every
// name a plan read from disk holds must.
std::string DestinationRefusal(std::string_view relativePath);

// Opens the folder that holds `relativePath` below `folder`, never following a link on the
// way (with `create`, missing folders are made); its descriptor, which the caller closes,
// and the last part of the path in `leaf`; -1 with the reason in `error`.
int OpenParentBelow(const std::filesystem::path& folder, std::string_view relativePath, bool create,
                    std::string& leaf, std::string* error);

// True for a relative destination (UTF-8, "/"-separated) that decides what runs or whom
// the programs trust: an executable or library (IsExecutableFile), a file of
// kProgramTopFiles at the top, anything in a folder of kProgramFolders, and anything below
// a folder named as a file of kProgramTopFiles (that folder would stand where the file
// belongs). Names compare without regard to case.
bool IsProgramFile(std::string_view relativePath);
// True for executable code, written with mode 0755: a staged program name (or its
// "new_" form) and the crash reporter at the top, a shared library anywhere, anything in
// "Plugins".
bool IsExecutableFile(std::string_view relativePath);

// The staged program name (kStagedProgramNames) that `name` stands for, compared without
// regard to case; empty for none.
std::string_view StagedProgramName(std::string_view name);

// The temporaries the writer makes below the program folder, each noted (and flushed to
// disk) before it is created, in "update.temporaries" of the program folder. A run killed
// while it writes leaves the ledger behind, and the next run removes what it notes
// (RemoveNotedTemporaries): only files of the writer's own names that a run of ours made.
// The ledger file goes once nothing noted remains. One ledger per program folder and
// process; the update program runs one at a time per folder.
inline constexpr char kTemporaryLedgerName[] = "update.temporaries";
class TemporaryLedger {
 public:
  explicit TemporaryLedger(std::filesystem::path programFolder) : folder_(std::move(programFolder)) {}
  ~TemporaryLedger();
  TemporaryLedger(const TemporaryLedger&) = delete;
  TemporaryLedger& operator=(const TemporaryLedger&) = delete;
  const std::filesystem::path& Folder() const { return folder_; }
  // Notes a temporary about to be made (`relativePath` below the program folder); false
  // when the note cannot be written, and then the temporary must not be made.
  bool Note(const std::string& relativePath, std::string* error);
  // The noted temporary is gone (renamed into place or removed).
  void Done();
  // Notes a second name of the restart's plan that an install committed to: it stays
  // noted while that plan waits on disk, until PlanSettled.
  bool NoteForPlan(const std::string& relativePath, std::string* error);
  // The plan whose second names NoteForPlan noted is settled (finished or undone): they
  // are gone.
  void PlanSettled();

 private:
  std::filesystem::path folder_;
  std::mutex mutex_;
  int fd_ = -1;
  int open_ = 0;      // noted and not yet done
  int forPlan_ = 0;   // of those, the waiting plan's
};

// True for the names the writer gives its temporaries (".~upd<digits>.tmp").
bool IsWriterTemporaryName(std::string_view name);
// A fresh name of that form.
std::string NewWriterTemporaryName();
// Removes the temporaries that the ledger of `programFolder` notes and that are still
// there (regular files of the writer's names, found without following links), then the
// ledger; those named in `keep` (paths below the program folder) stay. Call it before this
// run writes anything.
void RemoveNotedTemporaries(const std::filesystem::path& programFolder, const std::vector<std::string>& keep = {});

// Bytes for a file, handed over in pieces: `produce` calls its sink for each piece and
// returns false when it could not deliver them all (the sink's own false included).
using ByteSink = std::function<bool(const uint8_t* bytes, size_t count)>;
using ByteProducer = std::function<bool(const ByteSink& sink)>;

// A file written below a folder but not yet in place: its bytes, flushed to disk, wait in
// a temporary beside its destination. Destroyed without Commit, the temporary goes.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile() { Discard(); }
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Writes the bytes of `produce` for `relativePath` below `folder`: the missing folders
  // on the way are created and no existing link on the way is followed. False with the
  // reason in `error`; `writeFailed` tells a file that was created but could not take its
  // bytes (a full disk, say) from a file or folder that could not be made.
  bool Stage(const std::filesystem::path& folder, std::string_view relativePath, uint32_t mode,
             const ByteProducer& produce, TemporaryLedger* ledger, std::string* error, bool* writeFailed = nullptr);
  // Renames the temporary over the destination (a link there is replaced, not followed;
  // a folder of that name makes it fail).
  bool Commit(std::string* error);
  void Discard();
  bool Staged() const { return dir_ >= 0 && !temp_.empty(); }
  // The temporary's path while it is staged.
  std::filesystem::path Path() const { return root_ / folder_ / temp_; }
  const std::string& Leaf() const { return leaf_; }

 private:
  friend bool CommitTogether(std::vector<StagedFile>& files, std::string* error,
                             const std::vector<std::string>& restartNames);
  void Forget();

  int dir_ = -1;  // the destination's folder
  std::filesystem::path root_;  // the folder Stage was given
  std::string folder_;  // the destination's folder below it ("" at the top)
  std::string temp_, leaf_;
  TemporaryLedger* ledger_ = nullptr;
};

// Puts every staged file in place, or none, under a plan of the renames no kill leaves
// half done (RestartPlan.h; the files are program files staged below one folder, the
// program folder, which holds the plan). Before the first rename the plan is written and
// flushed; when one file cannot go in (a folder has its name, say), the files already put
// in place are given back their old content, kept meanwhile under a second name, and the
// new ones go; the old contents go once all are in and the plan is gone. A kill meanwhile
// leaves the plan, which the next start of the update program settles (undone: every old
// file back). Where a later file of `files` has the destination of an earlier one, the
// later one goes in. Each of `files` is spent either way.
// `restartNames`: program names (kStagedProgramNames) whose "new_" file is among `files`.
// Once every file is in, the plan is not removed but replaced, in one rename, by the
// restart's plan for them (committed: the next start after a kill finishes it, and so
// does the restart at the end of the run, RestartMainProgram). A restart plan an earlier
// install of the run committed to is finished before this plan is written.
bool CommitTogether(std::vector<StagedFile>& files, std::string* error,
                   const std::vector<std::string>& restartNames = {});

// Writes `bytes` as `relativePath` below `folder` (stage and commit in one).
bool WriteBelow(const std::filesystem::path& folder, std::string_view relativePath, std::span<const uint8_t> bytes,
                uint32_t mode, std::string* error, bool* writeFailed = nullptr, TemporaryLedger* ledger = nullptr);
bool WriteBelowFrom(const std::filesystem::path& folder, std::string_view relativePath, uint32_t mode,
                    const ByteProducer& produce, std::string* error, bool* writeFailed = nullptr,
                    TemporaryLedger* ledger = nullptr);

// Removes the file `relativePath` below `folder` without following links on the way.
bool RemoveBelow(const std::filesystem::path& folder, std::string_view relativePath);

}  // namespace update

/*
 * Maps package entity names to checked paths below a program folder and writes files there without
 * following links: bytes go to a randomly named temporary beside the target, are synced, then
 * renamed over the name. OpenParent walks each folder component with openat and O_NOFOLLOW, so
 * every later create, rename or unlink is relative to a held folder descriptor. TemporaryLedger
 * appends and syncs each temporary's relative path before the temporary is created, and
 * RemoveNotedTemporaries later deletes those a killed run left. StagedFile holds the parent
 * folder, temporary and leaf from Stage until Commit renames or Discard unlinks, releasing its
 * ledger note either way.
 */
#include "updatelogic/EntityTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "platform/Files.h"
#include "platform/SafeName.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"

namespace update {
namespace {

// Splits on every '/', keeping empty parts: "a//b/" gives "a", "", "b", "". The result always has
// at least one part ("" gives {""}), so callers may use front() and back() unchecked.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = path.find('/', start);
    parts.emplace_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Owns one descriptor and closes it on destruction; move assignment closes the held descriptor
// before taking the other's.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Opens the folder holding `relativePath` below `folder`, creating missing folders and
// refusing links on the way. `leaf` gets the last component.
bool OpenParent(const std::filesystem::path& folder, std::string_view relativePath, bool create, Fd& out,
                std::string& leaf, std::string* error) {
  // Only '/' separates components here, so a backslash is refused rather than left inside a name.
  if (!platform::IsContainedRelativePath(relativePath) || relativePath.find('\\') != std::string_view::npos) {
    if (error) *error = "not a contained path";
    return false;
  }
  Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    if (error) *error = "cannot open " + folder.string() + ": " + std::strerror(errno);
    return false;
  }
  auto parts = SplitPath(relativePath);
  leaf = parts.back();
  parts.pop_back();
  for (const auto& part : parts) {
    // With O_NOFOLLOW a component that is a symbolic link fails to open, so the walk never leaves
    // the folder through a link.
    int fd = openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST is tolerated when the folder appeared between the open and the mkdirat; the reopen
      // below still refuses a link.
      if (mkdirat(dir.get(), part.c_str(), 0755) != 0 && errno != EEXIST) {
        if (error) *error = "cannot create folder " + part + ": " + std::strerror(errno);
        return false;
      }
      fd = openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      if (error) *error = "folder " + part + " unusable (a link or not a folder): " + std::strerror(errno);
      return false;
    }
    // The move closes the previous folder, so only the deepest is held: "a/b/c.txt" opens
    // `folder`, then a, then b, and leaves leaf "c.txt".
    dir = Fd(fd);
  }
  out = std::move(dir);
  return true;
}

// "x/y/z" gives "z"; a path without a slash is returned whole.
std::string_view Leaf(std::string_view relativePath) {
  size_t slash = relativePath.rfind('/');
  return slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1);
}

// "x/y/z" gives "x/y"; without a slash the result is empty, which JoinRelative treats as the top
// folder.
std::string_view FolderPart(std::string_view relativePath) {
  size_t slash = relativePath.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : relativePath.substr(0, slash);
}

std::string JoinRelative(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
}


void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

// Produces ".~upd", the decimal digits of one random_device draw, and ".tmp", the form
// IsWriterTemporaryName accepts; a name already taken is retried by Stage through O_EXCL.
std::string NewWriterTemporaryName() {
  static thread_local std::random_device random;
  return ".~upd" + std::to_string(random()) + ".tmp";
}

// Returns the spelling listed in kStagedProgramNames for a case-insensitive match, or an empty
// view when none matches.
std::string_view StagedProgramName(std::string_view name) {
  for (auto program : kStagedProgramNames)
    if (platform::EqualsNoCaseAscii(name, program)) return program;
  return {};
}

namespace {

template <size_t N>
bool AmongNoCase(std::string_view name, const std::array<std::string_view, N>& names) {
  for (auto n : names)
    if (platform::EqualsNoCaseAscii(name, n)) return true;
  return false;
}

}  // namespace

// True for a top-level staged program name, with or without kStagedPrefix, for the crash reporter,
// for any ".so" or ".so." library at any depth, and for anything below "Plugins": "lib/libx.so.1"
// and "Plugins/readme.txt" both count.
bool IsExecutableFile(std::string_view relativePath) {
  auto parts = SplitPath(relativePath);
  const std::string& leaf = parts.back();
  if (parts.size() == 1) {
    std::string_view name = leaf;
    // A name that is exactly the prefix is not stripped, so it is left to match as it stands.
    if (name.size() > kStagedPrefix.size() &&
        platform::EqualsNoCaseAscii(name.substr(0, kStagedPrefix.size()), kStagedPrefix))
      name.remove_prefix(kStagedPrefix.size());
    if (!StagedProgramName(name).empty() || platform::EqualsNoCaseAscii(leaf, kCrashReporterName)) return true;
  }
  std::string lower = platform::LowerAscii(leaf);
  if (EndsWith(lower, ".so") || lower.find(".so.") != std::string::npos) return true;
  return parts.size() > 1 && platform::EqualsNoCaseAscii(parts.front(), "Plugins");
}

bool IsProgramFile(std::string_view relativePath) {
  if (IsExecutableFile(relativePath)) return true;
  auto parts = SplitPath(relativePath);
  // A folder of a top file's name would stand where the file belongs, and a file of a
  // program folder's name where the folder belongs: both count as what they displace.
  return AmongNoCase(parts.front(), kProgramTopFiles) || AmongNoCase(parts.front(), kProgramFolders);
}

// An empty result means the path may be written; checks run in order: containment, UTF-8 decoding,
// then the reserved first components.
std::string DestinationRefusal(std::string_view path) {
  if (!platform::IsContainedRelativePath(path) || path.find('\\') != std::string_view::npos)
    return "entity name leaves its folder (absolute, \"..\", empty part or control character): " + std::string(path);
  std::wstring wide;
  if (!platform::DecodeUtf8(std::string(path), wide)) return "entity name is not text";
  const std::string first = SplitPath(path).front();
  // The offline package is the learner's to place: whatever a package writes there (or
  // below a folder of its name) would be installed with a placed package's rights.
  if (platform::EqualsNoCaseAscii(first, kOfflinePackageName))
    return "the offline package is placed by the learner, never written by a package: " + std::string(path);
  // The plan is the update program's own: it decides which files the next start renames.
  if (platform::EqualsNoCaseAscii(first, restartplan::kPlanName))
    return "the restart plan is the update program's own, never written by a package: " + std::string(path);
  return {};
}

// The returned descriptor belongs to the caller, who must close it; -1 means failure, with `error`
// set when given.
int OpenParentBelow(const std::filesystem::path& folder, std::string_view relativePath, bool create,
                    std::string& leaf, std::string* error) {
  Fd dir;
  if (!OpenParent(folder, relativePath, create, dir, leaf, error)) return -1;
  return dir.release();
}

EntityDestination MapEntity(std::string_view entityNameGbk, const PackageLayout& layout) {
  EntityDestination d;
  // Checked on the raw bytes, since names reach the system calls as C strings and an embedded NUL
  // would cut them short.
  if (entityNameGbk.find('\0') != std::string_view::npos) {
    d.error = "entity name holds NUL";
    return d;
  }
  std::string name;
  if (!platform::GbkToUtf8(entityNameGbk, name)) {
    d.error = "entity name is not GBK text";
    return d;
  }
  std::string folder;
  if (!layout.installFolder.empty() && !platform::EncodeUtf8(layout.installFolder, folder)) {
    d.error = "install folder does not convert";
    return d;
  }
  // Lists write install folders with or without a closing separator.
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  size_t marker = name.find(kFolderMarker);
  if (marker != std::string::npos) {
    // The marker's first character becomes the separator and the rest goes (no replace
    // in place: g++ 12 warns falsely on it).
    name[marker] = '/';
    name.erase(marker + 1, kFolderMarker.size() - 1);
  }
  // Checked after the first marker is replaced, so a name may hold at most one.
  if (name.find(kFolderMarker) != std::string::npos) {
    d.error = "entity name holds a second folder marker";
    return d;
  }
  for (char& c : name)
    if (c == '\\') c = '/';
  std::string path = folder.empty() ? name : folder + "/" + name;
  // A second pass, because the install folder may still hold backslashes.
  for (char& c : path)
    if (c == '\\') c = '/';
  if (!platform::IsContainedRelativePath(path)) {
    d.error = "entity name leaves its folder (absolute, \"..\", empty part or control character): " + path;
    return d;
  }
  // The running programs and libraries are never written in place: staged beside the old
  // file and renamed over it at restart.
  if (!layout.course && name.find('/') == std::string::npos) {
    std::string_view staged = StagedProgramName(name);
    if (!staged.empty()) {
      d.stagedFor = std::string(staged);
      path = std::string(kStagedPrefix) + d.stagedFor;
    }
  }
  // Checked on the final path, so a staged name passes the same reserved-name test.
  d.error = DestinationRefusal(path);
  if (!d.error.empty()) return d;
  d.relativePath = path;
  d.programFile = IsProgramFile(path);
  // The staged path still counts as executable, because IsExecutableFile strips kStagedPrefix.
  d.mode = IsExecutableFile(path) ? kProgramFileMode : kDataFileMode;
  d.ok = true;
  return d;
}

// Closes without unlinking: a ledger with open notes stays on disk for RemoveNotedTemporaries.
TemporaryLedger::~TemporaryLedger() {
  if (fd_ >= 0) close(fd_);
}

// The ledger is opened on first use in append mode, and each line is synced before returning, so
// the note is durable before the temporary it names is created; each success raises open_, which
// one Done releases.
bool TemporaryLedger::Note(const std::string& relativePath, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) {
    // Never through a link, and never waiting on a pipe planted under the name.
    fd_ = platform::OpenRegularFile(folder_ / kTemporaryLedgerName, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW);
    if (fd_ < 0) {
      SetError(error, std::string(kTemporaryLedgerName) + ": " + std::strerror(errno));
      return false;
    }
  }
  std::string line = relativePath + "\n";
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes is reported as ENOSPC, since it sets no errno.
    if (n <= 0) {
      SetError(error, std::string(kTemporaryLedgerName) + ": " + std::strerror(n == 0 ? ENOSPC : errno));
      return false;
    }
    done += size_t(n);
  }
  if (fdatasync(fd_) != 0) {
    SetError(error, std::string(kTemporaryLedgerName) + ": " + std::strerror(errno));
    return false;
  }
  ++open_;
  return true;
}

void TemporaryLedger::Done() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The ledger file is unlinked only when the last open note is released; a Done with nothing open
  // does nothing.
  if (open_ > 0 && --open_ == 0 && fd_ >= 0) {
    close(fd_);
    fd_ = -1;
    unlink((folder_ / kTemporaryLedgerName).c_str());
  }
}

// The note is counted twice: once in open_ and once in forPlan_, so no StagedFile release can drop
// it; only PlanSettled does.
bool TemporaryLedger::NoteForPlan(const std::string& relativePath, std::string* error) {
  if (!Note(relativePath, error)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  ++forPlan_;
  return true;
}

void TemporaryLedger::PlanSettled() {
  int held = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count is taken under the lock and released outside it, because Done takes the same
    // mutex.
    held = std::exchange(forPlan_, 0);
  }
  for (; held > 0; --held) Done();
}

bool IsWriterTemporaryName(std::string_view name) {
  constexpr std::string_view kHead = ".~upd", kTail = ".tmp";
  // Accepts ".~upd", one to twenty digits and ".tmp"; twenty digits is enough for any 64-bit
  // decimal. ".~upd123.tmp" passes, ".~upd.tmp" does not.
  if (name.size() <= kHead.size() + kTail.size() || name.size() > kHead.size() + kTail.size() + 20) return false;
  if (name.substr(0, kHead.size()) != kHead || !EndsWith(name, kTail)) return false;
  for (char c : name.substr(kHead.size(), name.size() - kHead.size() - kTail.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

void RemoveNotedTemporaries(const std::filesystem::path& programFolder, const std::vector<std::string>& keep) {
  const std::filesystem::path ledger = programFolder / kTemporaryLedgerName;
  // O_NONBLOCK keeps the open from waiting on a pipe planted under the ledger's name; the fstat
  // check then keeps only a regular file.
  Fd fd(open(ledger.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  std::string text;
  // Only a plain file of a sane size is read; anything else of the name just goes.
  if (fd.get() >= 0 && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (16 << 20)) {
    text.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
      ssize_t n = read(fd.get(), text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      // A failed or short read stops here, and only the bytes received are parsed.
      if (n <= 0) break;
      got += size_t(n);
    }
    text.resize(got);
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view path(text.data() + start, end - start);
    start = end + 1;
    // Each line must be contained, end in a writer temporary name and not be kept; anything else
    // is skipped without touching the disk.
    if (path.find('\\') != std::string_view::npos || !platform::IsContainedRelativePath(path) ||
        !IsWriterTemporaryName(Leaf(path)) || std::find(keep.begin(), keep.end(), path) != keep.end())
      continue;
    Fd dir;
    std::string leaf;
    struct stat file {};
    // The folders are reopened without links and the entry must be a regular file, so a link or
    // folder placed at a noted name is left alone.
    if (!OpenParent(programFolder, path, false, dir, leaf, nullptr) ||
        fstatat(dir.get(), leaf.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode))
      continue;
    if (unlinkat(dir.get(), leaf.c_str(), 0) == 0)
      platform::Trace(L"Removed %s, left by an update that did not finish", platform::Utf8ToWideOrEmpty(std::string(path)));
  }
  unlink(ledger.c_str());
}

StagedFile::StagedFile(StagedFile&& other) noexcept { *this = std::move(other); }

// Any temporary this object holds is discarded first; the other's temp_ and ledger_ are cleared so
// its later Forget neither unlinks the moved file nor releases the note twice.
StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    Discard();
    dir_ = std::exchange(other.dir_, -1);
    root_ = std::move(other.root_);
    folder_ = std::move(other.folder_);
    temp_ = std::move(other.temp_);
    leaf_ = std::move(other.leaf_);
    ledger_ = std::exchange(other.ledger_, nullptr);
    other.temp_.clear();
  }
  return *this;
}

// Up to eight temporary names are tried; each is noted in the ledger before it is created, and a
// failed create releases that note. A success leaves the file staged until Commit or Discard.
bool StagedFile::Stage(const std::filesystem::path& folder, std::string_view relativePath, uint32_t mode,
                       const ByteProducer& produce, TemporaryLedger* ledger, std::string* error, bool* writeFailed) {
  Discard();
  if (writeFailed) *writeFailed = false;
  Fd dir;
  std::string leaf;
  if (!OpenParent(folder, relativePath, true, dir, leaf, error)) return false;
  const std::string folderPart(FolderPart(relativePath));
  int fd = -1;
  std::string temp;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = NewWriterTemporaryName();
    std::string why;
    if (ledger && !ledger->Note(JoinRelative(folderPart, temp), &why)) {
      SetError(error, "cannot note a temporary for " + leaf + ": " + why);
      return false;
    }
    // O_EXCL and O_NOFOLLOW mean an existing entry or planted link under the name is never opened;
    // mode 0600 holds until the bytes are complete.
    fd = openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && ledger) ledger->Done();
    // Only EEXIST retries with a new name; any other error stops at once.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    SetError(error, "cannot create a file beside " + leaf + ": " + std::strerror(errno));
    return false;
  }
  // The members are set before writing, so Discard can remove the temporary on any failure below;
  // the file descriptor closes on return while the folder stays held.
  dir_ = dir.release();
  root_ = folder;
  folder_ = folderPart;
  temp_ = temp;
  leaf_ = leaf;
  ledger_ = ledger;
  Fd file(fd);
  int writeErrno = 0;
  // The sink returns false to stop the producer; writeErrno separates a disk that refuses bytes
  // from a producer that cannot deliver them.
  bool delivered = produce([&](const uint8_t* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
      ssize_t n = write(fd, bytes + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        writeErrno = n == 0 ? ENOSPC : errno;
        return false;
      }
      done += size_t(n);
    }
    return true;
  });
  if (writeErrno != 0 || !delivered) {
    if (writeErrno != 0) {
      SetError(error, "cannot write " + leaf + ": " + std::strerror(writeErrno));
      if (writeFailed) *writeFailed = true;
    } else {
      SetError(error, "the container cannot deliver the data of " + leaf);
    }
    Discard();
    return false;
  }
  // The mode is applied after the bytes, and fsync runs before Commit's rename, so the name never
  // takes an incomplete file.
  if (fchmod(fd, mode) != 0 || fsync(fd) != 0) {
    SetError(error, "cannot finish " + leaf + ": " + std::strerror(errno));
    if (writeFailed) *writeFailed = true;
    Discard();
    return false;
  }
  return true;
}

// The rename is relative to the held folder, so it lands where Stage created the temporary; the
// ledger note goes once the temporary no longer exists.
bool StagedFile::Commit(std::string* error) {
  if (!Staged()) {
    SetError(error, "nothing staged");
    return false;
  }
  // The rename replaces whatever entry has the name (a planted link included) without
  // following it; a folder of that name makes it fail.
  if (renameat(dir_, temp_.c_str(), dir_, leaf_.c_str()) != 0) {
    SetError(error, "cannot put " + leaf_ + " in place: " + std::strerror(errno));
    Discard();
    return false;
  }
  Forget();
  return true;
}

void StagedFile::Discard() {
  if (Staged()) unlinkat(dir_, temp_.c_str(), 0);
  Forget();
}

// The ledger note is released only when a temporary was held, matching the one Note that Stage
// made.
void StagedFile::Forget() {
  if (!temp_.empty() && ledger_) ledger_->Done();
  if (dir_ >= 0) close(dir_);
  dir_ = -1;
  temp_.clear();
  leaf_.clear();
  root_.clear();
  folder_.clear();
  ledger_ = nullptr;
}

// Stages and then commits; `error` holds the message of whichever step failed.
bool WriteBelowFrom(const std::filesystem::path& folder, std::string_view relativePath, uint32_t mode,
                    const ByteProducer& produce, std::string* error, bool* writeFailed, TemporaryLedger* ledger) {
  StagedFile file;
  return file.Stage(folder, relativePath, mode, produce, ledger, error, writeFailed) && file.Commit(error);
}

// The whole span is handed to the sink in one call.
bool WriteBelow(const std::filesystem::path& folder, std::string_view relativePath, std::span<const uint8_t> bytes,
                uint32_t mode, std::string* error, bool* writeFailed, TemporaryLedger* ledger) {
  return WriteBelowFrom(
      folder, relativePath, mode, [&](const ByteSink& sink) { return sink(bytes.data(), bytes.size()); }, error,
      writeFailed, ledger);
}

// Never creates folders; unlinkat with no flags removes a file or a link itself but refuses a
// folder, and a missing or linked folder on the way gives false.
bool RemoveBelow(const std::filesystem::path& folder, std::string_view relativePath) {
  Fd dir;
  std::string leaf;
  if (!OpenParent(folder, relativePath, false, dir, leaf, nullptr)) return false;
  return unlinkat(dir.get(), leaf.c_str(), 0) == 0;
}

}  // namespace update

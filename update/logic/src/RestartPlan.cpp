#include "updatelogic/RestartPlan.h"

#include <fcntl.h>
#include <nettle/md5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/Files.h"
#include "platform/KillPoint.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "updatelogic/EntityTable.h"

namespace update {
namespace {

constexpr std::string_view kHeader = "morlune restart plan 1";
constexpr uint64_t kMaxPlanSize = 64 * 1024;

std::string Md5Hex(std::string_view text) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t start = 0;
  while (start <= line.size()) {
    size_t space = line.find(' ', start);
    if (space == std::string_view::npos) space = line.size();
    words.push_back(line.substr(start, space - start));
    start = space + 1;
  }
  return words;
}

bool ReadUnsigned(std::string_view word, uint64_t& value) {
  if (word.empty() || word.size() > 20 || (word.size() > 1 && word[0] == '0')) return false;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  return ec == std::errc() && end == word.data() + word.size();
}

bool ReadVersion(std::string_view word) {
  if (word.empty() || word.size() > 11) return false;
  int32_t value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  return ec == std::errc() && end == word.data() + word.size() && std::to_string(value) == word;
}

std::string Identity(const FileIdentity& id) {
  return std::to_string(id.inode) + " " + std::to_string(id.size) + " " + std::to_string(id.modifiedNs);
}

bool ReadIdentity(const std::vector<std::string_view>& words, size_t at, FileIdentity& id) {
  return ReadUnsigned(words[at], id.inode) && ReadUnsigned(words[at + 1], id.size) &&
         ReadUnsigned(words[at + 2], id.modifiedNs);
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string StagedName(const std::string& name) { return std::string(kStagedPrefix) + name; }

class Dir {
 public:
  explicit Dir(const std::filesystem::path& folder) : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~Dir() {
    if (fd_ >= 0) close(fd_);
  }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  int fd() const { return fd_; }
  // Makes the renames and removals done so far durable.
  void Sync() const { fsync(fd_); }

 private:
  int fd_;
};

// What a name of the folder holds, not followed.
struct Seen {
  bool present = false;
  bool folder = false;
  FileIdentity id;
};

Seen Look(int dir, const std::string& name) {
  Seen s;
  struct stat st {};
  if (name.empty() || fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return s;
  s.present = true;
  s.folder = S_ISDIR(st.st_mode);
  s.id.inode = uint64_t(st.st_ino);
  s.id.size = uint64_t(st.st_size);
  s.id.modifiedNs = uint64_t(st.st_mtim.tv_sec) * 1000000000u + uint64_t(st.st_mtim.tv_nsec);
  return s;
}

bool Holds(const Seen& s, const FileIdentity& id) {
  return s.present && !s.folder && s.id == id;
}

// One program file of the plan as the folder shows it now.
struct EntryState {
  bool hadOld = false;
  bool oldAtName = false;    // the program name holds the old file
  bool newAtName = false;    // ... the new file
  bool nameEmpty = false;    // ... nothing
  bool oldAtBackup = false;  // the second name holds the old file
  bool newStaged = false;    // the staged name holds the new file

  bool Finishable() const { return newAtName || (newStaged && (oldAtName || nameEmpty)); }
  bool Undoable() const {
    if (!hadOld) return nameEmpty || newAtName;
    return oldAtName || (oldAtBackup && (newAtName || nameEmpty));
  }
};

EntryState Observe(int dir, const RestartPlanEntry& e) {
  EntryState s;
  s.hadOld = !e.backup.empty();
  Seen name = Look(dir, e.name);
  s.nameEmpty = !name.present;
  s.newAtName = Holds(name, e.newFile);
  s.oldAtName = s.hadOld && Holds(name, e.oldFile);
  s.oldAtBackup = s.hadOld && Holds(Look(dir, e.backup), e.oldFile);
  s.newStaged = Holds(Look(dir, StagedName(e.name)), e.newFile);
  return s;
}

// `err`: the errno of the step that failed, taken before anything else can change it.
std::string Why(int err, const std::string& what, const std::string& name) {
  return "cannot " + what + " " + name + ": " + std::strerror(err);
}

// Puts every new file in place; false (with the reason) at the first step that fails.
bool Finish(const Dir& dir, const RestartPlan& plan, std::string* error) {
  for (const auto& e : plan.entries) {
    EntryState s = Observe(dir.fd(), e);
    if (s.newAtName) continue;
    if (s.hadOld && s.oldAtName && !s.oldAtBackup) {
      // The old file keeps a second name until the plan is settled: a hard link, or, where
      // the file system has none, the old name moved aside.
      if (linkat(dir.fd(), e.name.c_str(), dir.fd(), e.backup.c_str(), 0) != 0) {
        if (errno == EEXIST) {
          SetError(error, Why(EEXIST, "keep the old " + e.name + " as", e.backup));
          return false;
        }
        platform::KillPoint("rename");
        if (renameat(dir.fd(), e.name.c_str(), dir.fd(), e.backup.c_str()) != 0) {
          const int err = errno;
          SetError(error, Why(err, "keep the old", e.name));
          return false;
        }
      }
    }
    platform::KillPoint("rename");
    if (renameat(dir.fd(), StagedName(e.name).c_str(), dir.fd(), e.name.c_str()) != 0) {
      const int err = errno;
      SetError(error, Why(err, "put in place", e.name));
      return false;
    }
  }
  return true;
}

// Puts every old file back, last renamed first; false (with the reason) at the first
// step that fails.
bool Undo(const Dir& dir, const RestartPlan& plan, std::string* error) {
  for (auto it = plan.entries.rbegin(); it != plan.entries.rend(); ++it) {
    const RestartPlanEntry& e = *it;
    EntryState s = Observe(dir.fd(), e);
    if (s.hadOld && !s.oldAtName) {
      platform::KillPoint("rename");
      if (renameat(dir.fd(), e.backup.c_str(), dir.fd(), e.name.c_str()) != 0) {
        const int err = errno;
        SetError(error, Why(err, "put back the old", e.name));
        return false;
      }
    } else if (!s.hadOld && s.newAtName && unlinkat(dir.fd(), e.name.c_str(), 0) != 0) {
      const int err = errno;
      SetError(error, Why(err, "remove the new", e.name));
      return false;
    }
    if (s.newStaged) unlinkat(dir.fd(), StagedName(e.name).c_str(), 0);
  }
  return true;
}

// The plan is done with: it goes (durably) before the second names it gives the old files.
void Close(const Dir& dir, const RestartPlan& plan) {
  dir.Sync();
  unlinkat(dir.fd(), std::string(restartplan::kPlanName).c_str(), 0);
  dir.Sync();
  for (const auto& e : plan.entries)
    if (!e.backup.empty() && Holds(Look(dir.fd(), e.backup), e.oldFile))
      unlinkat(dir.fd(), e.backup.c_str(), 0);
}

std::vector<std::string> FailedArguments(std::vector<std::string> arguments) {
  if (arguments.empty()) arguments = {"failed", "0"};
  arguments[0] = "failed";
  return arguments;
}

std::vector<std::string> Backups(const RestartPlan& plan) {
  std::vector<std::string> names;
  for (const auto& e : plan.entries)
    if (!e.backup.empty()) names.push_back(e.backup);
  return names;
}

// Settles a plan that lies on disk: finish, else undo, else keep it.
PlanResult Settle(const Dir& dir, const RestartPlan& plan) {
  PlanResult r;
  bool finishable = true, undoable = true;
  for (const auto& e : plan.entries) {
    EntryState s = Observe(dir.fd(), e);
    finishable = finishable && s.Finishable();
    undoable = undoable && s.Undoable();
  }
  std::string error;
  if (finishable) {
    if (Finish(dir, plan, &error)) {
      Close(dir, plan);
      r.outcome = PlanOutcome::kFinished;
      r.arguments = plan.arguments;
      return r;
    }
    r.errors.push_back(error);
    undoable = true;
    for (const auto& e : plan.entries) undoable = undoable && Observe(dir.fd(), e).Undoable();
  }
  if (undoable) {
    if (Undo(dir, plan, &error)) {
      Close(dir, plan);
      r.outcome = PlanOutcome::kUndone;
      r.arguments = FailedArguments(plan.arguments);
      if (!r.errors.empty()) r.errors.back() += "; the old program files were put back";
      return r;
    }
    r.errors.push_back(error);
  } else {
    r.errors.push_back("a program file of the restart plan was changed since: neither the new nor the old set of "
                       "program files can be made");
  }
  r.outcome = PlanOutcome::kKept;
  r.arguments = FailedArguments(plan.arguments);
  r.keep = Backups(plan);
  r.errors.push_back("the restart plan " + std::string(restartplan::kPlanName) +
                     " is kept with the old files it names; the program files may be of two versions");
  return r;
}

}  // namespace

std::string FormatRestartPlan(const RestartPlan& plan) {
  // Appended piece by piece: g++ 12 warns falsely on "lit" + string.
  std::string text(kHeader);
  text += "\narguments";
  for (const auto& a : plan.arguments) {
    text += ' ';
    text += a;
  }
  text += '\n';
  for (const auto& e : plan.entries) {
    text += "file ";
    text += e.name;
    text += ' ';
    if (e.backup.empty()) {
      text += "- - - -";
    } else {
      text += e.backup;
      text += ' ';
      text += Identity(e.oldFile);
    }
    text += ' ';
    text += Identity(e.newFile);
    text += '\n';
  }
  const std::string sum = Md5Hex(text);
  text += "md5 ";
  text += sum;
  text += '\n';
  return text;
}

bool ParseRestartPlan(std::string_view text, RestartPlan& plan, std::string* error) {
  plan = RestartPlan();
  if (text.size() > kMaxPlanSize) {
    SetError(error, "larger than a plan can be");
    return false;
  }
  if (text.empty() || text.back() != '\n') {
    SetError(error, "cut short");
    return false;
  }
  size_t md5At = text.rfind("\nmd5 ", text.size() - 2);
  if (md5At == std::string_view::npos) {
    SetError(error, "no checksum");
    return false;
  }
  std::string_view body = text.substr(0, md5At + 1);
  std::string_view sum = text.substr(md5At + 5, text.size() - md5At - 6);
  if (sum != Md5Hex(body)) {
    SetError(error, "wrong checksum");
    return false;
  }
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < body.size();) {
    size_t end = body.find('\n', start);
    lines.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 3 || lines[0] != kHeader) {
    SetError(error, "not a restart plan of this version");
    return false;
  }
  auto arguments = Words(lines[1]);
  if (arguments.size() != 3 || arguments[0] != "arguments" || (arguments[1] != "finished" && arguments[1] != "failed") ||
      !ReadVersion(arguments[2])) {
    SetError(error, "its arguments line is out of form");
    return false;
  }
  plan.arguments = {std::string(arguments[1]), std::string(arguments[2])};
  for (size_t i = 2; i < lines.size(); ++i) {
    auto w = Words(lines[i]);
    RestartPlanEntry e;
    if (w.size() != 9 || w[0] != "file") {
      SetError(error, "a line is out of form");
      return false;
    }
    // Only the staged program names, exactly as the table spells them: the names come
    // from a file on disk.
    std::string_view program = StagedProgramName(w[1]);
    if (program.empty() || program != w[1]) {
      SetError(error, "it names a file that is no program file: " + std::string(w[1]));
      return false;
    }
    e.name = std::string(program);
    if (w[2] == "-") {
      if (w[3] != "-" || w[4] != "-" || w[5] != "-") {
        SetError(error, "a line is out of form");
        return false;
      }
    } else if (!IsWriterTemporaryName(w[2])) {
      SetError(error, "it names a second name that is not the update program's: " + std::string(w[2]));
      return false;
    } else if (!ReadIdentity(w, 3, e.oldFile)) {
      SetError(error, "a line is out of form");
      return false;
    } else {
      e.backup = std::string(w[2]);
    }
    if (!ReadIdentity(w, 6, e.newFile)) {
      SetError(error, "a line is out of form");
      return false;
    }
    for (const auto& other : plan.entries)
      if (other.name == e.name || (!e.backup.empty() && other.backup == e.backup)) {
        SetError(error, "it names a file twice");
        return false;
      }
    plan.entries.push_back(std::move(e));
  }
  return true;
}

bool RestartPlanPresent(const std::filesystem::path& programFolder) {
  struct stat st {};
  return lstat((programFolder / std::string(restartplan::kPlanName)).c_str(), &st) == 0;
}

PlanResult RenameWithPlan(const std::filesystem::path& programFolder, const std::vector<std::string>& staged,
                          const std::vector<std::string>& arguments, TemporaryLedger* ledger) {
  PlanResult r;
  r.arguments = arguments;
  RestartPlan plan;
  plan.arguments = arguments;
  for (const auto& name : staged) {
    std::string_view program = StagedProgramName(name);
    if (program.empty()) {
      r.errors.push_back("not a program file: " + name);
      continue;
    }
    bool twice = std::any_of(plan.entries.begin(), plan.entries.end(),
                             [&](const RestartPlanEntry& e) { return e.name == program; });
    if (twice) continue;
    RestartPlanEntry e;
    e.name = std::string(program);
    plan.entries.push_back(std::move(e));
  }
  if (plan.entries.empty()) return r;

  auto refuse = [&](const std::string& why) {
    r.errors.push_back(why + "; the old program files stay");
    r.outcome = PlanOutcome::kUndone;
    r.arguments = FailedArguments(arguments);
    return r;
  };
  Dir dir(programFolder);
  if (dir.fd() < 0) return refuse("cannot open " + programFolder.string() + ": " + std::strerror(errno));
  // An earlier plan that could not be settled is left for a person: no second one.
  if (RestartPlanPresent(programFolder))
    return refuse("an earlier restart plan (" + std::string(restartplan::kPlanName) + ") is not settled");
  if (arguments.size() != 2 || (arguments[0] != "finished" && arguments[0] != "failed") || !ReadVersion(arguments[1]))
    return refuse("Morlune's arguments are out of form");
  for (auto& e : plan.entries) {
    Seen staged = Look(dir.fd(), StagedName(e.name));
    struct stat st {};
    if (!staged.present || fstatat(dir.fd(), StagedName(e.name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
      return refuse("no new file " + StagedName(e.name));
    e.newFile = staged.id;
    Seen old = Look(dir.fd(), e.name);
    if (old.folder) return refuse("cannot put " + e.name + " in place: a folder has its name");
    if (!old.present) continue;
    e.oldFile = old.id;
    do {
      e.backup = NewWriterTemporaryName();
    } while (Look(dir.fd(), e.backup).present);
  }
  int noted = 0;
  auto release = [&] {
    for (; noted > 0; --noted) ledger->Done();
  };
  if (ledger) {
    for (const auto& e : plan.entries) {
      std::string why;
      if (e.backup.empty()) continue;
      if (!ledger->Note(e.backup, &why)) {
        release();
        return refuse("cannot note a temporary: " + why);
      }
      ++noted;
    }
  }
  std::string error;
  if (!platform::WriteFileAtomic(programFolder / std::string(restartplan::kPlanName), FormatRestartPlan(plan), &error)) {
    release();
    return refuse("cannot write the restart plan: " + error);
  }
  PlanResult settled = Settle(dir, plan);
  settled.errors.insert(settled.errors.begin(), r.errors.begin(), r.errors.end());
  // A kept plan names its second names; the ledger keeps them noted too.
  if (settled.outcome != PlanOutcome::kKept) release();
  return settled;
}

PlanResult SettleRestartPlan(const std::filesystem::path& programFolder) {
  PlanResult r;
  const std::filesystem::path path = programFolder / std::string(restartplan::kPlanName);
  // A writer of the plan killed before its rename leaves only its temporary.
  platform::RemoveAtomicLeftoversOf(path);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return r;
  if (!S_ISREG(st.st_mode)) {
    // Our plan is only ever a regular file put there by a rename: anything else is
    // planted, and no rename follows it.
    const bool folder = S_ISDIR(st.st_mode);
    if (unlinkat(AT_FDCWD, path.c_str(), folder ? AT_REMOVEDIR : 0) == 0)
      r.errors.push_back("removed something that was no restart plan at " + path.string());
    else
      r.errors.push_back("something that is no restart plan lies at " + path.string() + ": " + std::strerror(errno));
    return r;
  }
  std::string text, error;
  RestartPlan plan;
  if (!platform::ReadWholeFileBelow(programFolder, restartplan::kPlanName, text, &error, kMaxPlanSize) ||
      !ParseRestartPlan(text, plan, &error)) {
    r.outcome = PlanOutcome::kKept;
    r.keepAllTemporaries = true;
    r.arguments = FailedArguments({});
    r.errors.push_back("the restart plan " + path.string() + " is damaged (" + error +
                       "): nothing was renamed, and it is kept with every file it may name; the program files may "
                       "be of two versions");
    return r;
  }
  Dir dir(programFolder);
  if (dir.fd() < 0) {
    r.outcome = PlanOutcome::kKept;
    r.arguments = FailedArguments(plan.arguments);
    r.keep = Backups(plan);
    r.errors.push_back("cannot open " + programFolder.string() + ": " + std::strerror(errno));
    return r;
  }
  r = Settle(dir, plan);
  for (const auto& e : r.errors) platform::Trace(L"Restart plan: %s", platform::Utf8ToWideOrEmpty(e));
  return r;
}

}  // namespace update

#include "updatelogic/RestartPlan.h"
#include "LowerHex.h"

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

constexpr std::string_view kRestartHeader = "morlune restart plan 1";
constexpr std::string_view kInstallHeader = "morlune install plan 1";
// Room for some thousand files of an install (each line about 200 bytes).
constexpr uint64_t kMaxPlanSize = 1 << 20;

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

// An install plan's names as one word each: every byte but the visible ASCII ones (and
// "%" itself) as "%" and two upper-case hexadecimal digits.
std::string EncodeName(std::string_view name) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string word;
  for (unsigned char c : name) {
    if (c > 0x20 && c < 0x7f && c != '%') {
      word += char(c);
    } else {
      word += '%';
      word += kDigits[c >> 4];
      word += kDigits[c & 15];
    }
  }
  return word;
}

// The name a word encodes; false unless the word is exactly what EncodeName writes.
bool DecodeName(std::string_view word, std::string& name) {
  name.clear();
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      name += word[i];
      continue;
    }
    if (i + 2 >= word.size() || digit(word[i + 1]) < 0 || digit(word[i + 2]) < 0) return false;
    name += char(digit(word[i + 1]) * 16 + digit(word[i + 2]));
    i += 2;
  }
  return EncodeName(name) == word;
}

std::string FolderOf(std::string_view name) {
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash));
}

// `leaf` in the folder of `name`, as a path below the program folder.
std::string Beside(std::string_view name, const std::string& leaf) {
  std::string folder = FolderOf(name);
  return folder.empty() ? leaf : folder + "/" + leaf;
}

std::string StagedLeaf(const RestartPlanEntry& e) {
  return e.staged.empty() ? std::string(kStagedPrefix) + e.name : e.staged;
}

// Why an install plan may not hold `name`: only the program files an install may write.
std::string InstallNameRefusal(std::string_view name) {
  std::string why = DestinationRefusal(name);
  if (!why.empty()) return why;
  if (!IsProgramFile(name)) return "not a program file: " + std::string(name);
  return {};
}

std::string Label(const RestartPlan& plan) {
  return plan.kind == PlanKind::kInstall ? "the install plan " : "the restart plan ";
}

// What a name of a folder holds, not followed.
struct Seen {
  bool present = false;
  bool folder = false;
  FileIdentity id;
};

Seen Look(int dir, const std::string& name) {
  Seen s;
  struct stat st {};
  if (dir < 0 || name.empty() || fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return s;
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

// The folder of each file of a plan, opened without following a link on the way (-1 where
// it cannot be: nothing there is then seen), and the file's name in it.
class Places {
 public:
  Places(const std::filesystem::path& programFolder, const RestartPlan& plan) : folder_(programFolder) {
    for (const auto& e : plan.entries) {
      Place p;
      p.dir = OpenParentBelow(programFolder, e.name, false, p.leaf, nullptr);
      places_.push_back(std::move(p));
    }
  }
  ~Places() {
    for (const Place& p : places_)
      if (p.dir >= 0) close(p.dir);
  }
  Places(const Places&) = delete;
  Places& operator=(const Places&) = delete;
  const std::filesystem::path& Folder() const { return folder_; }
  int Dir(size_t i) const { return places_[i].dir; }
  const std::string& Leaf(size_t i) const { return places_[i].leaf; }
  // Makes the renames and removals done so far in every folder durable.
  void Sync() const {
    for (const Place& p : places_)
      if (p.dir >= 0) fsync(p.dir);
  }

 private:
  struct Place {
    int dir = -1;
    std::string leaf;
  };
  std::filesystem::path folder_;
  std::vector<Place> places_;
};

// One file of the plan as its folder shows it now.
struct EntryState {
  bool hadOld = false;
  bool oldAtName = false;    // the file's name holds the old file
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

EntryState Observe(const Places& places, size_t i, const RestartPlanEntry& e) {
  const int dir = places.Dir(i);
  EntryState s;
  s.hadOld = !e.backup.empty();
  Seen name = Look(dir, places.Leaf(i));
  s.nameEmpty = dir >= 0 && !name.present;
  s.newAtName = Holds(name, e.newFile);
  s.oldAtName = s.hadOld && Holds(name, e.oldFile);
  s.oldAtBackup = s.hadOld && Holds(Look(dir, e.backup), e.oldFile);
  s.newStaged = Holds(Look(dir, StagedLeaf(e)), e.newFile);
  return s;
}

// `err`: the errno of the step that failed, taken before anything else can change it.
std::string Why(int err, const std::string& what, const std::string& name) {
  return "cannot " + what + " " + name + ": " + std::strerror(err);
}

// Puts every new file in place; false (with the reason) at the first step that fails.
bool Finish(const Places& places, const RestartPlan& plan, std::string* error) {
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    const RestartPlanEntry& e = plan.entries[i];
    const int dir = places.Dir(i);
    const char* leaf = places.Leaf(i).c_str();
    EntryState s = Observe(places, i, e);
    if (s.newAtName) continue;
    if (s.hadOld && s.oldAtName && !s.oldAtBackup) {
      // The old file keeps a second name until the plan is settled: a hard link, or, where
      // the file system has none, the old name moved aside.
      if (linkat(dir, leaf, dir, e.backup.c_str(), 0) != 0) {
        if (errno == EEXIST) {
          SetError(error, Why(EEXIST, "keep the old " + e.name + " as", e.backup));
          return false;
        }
        platform::KillPoint("rename");
        if (renameat(dir, leaf, dir, e.backup.c_str()) != 0) {
          const int err = errno;
          SetError(error, Why(err, "keep the old", e.name));
          return false;
        }
      }
    }
    platform::KillPoint("rename");
    if (renameat(dir, StagedLeaf(e).c_str(), dir, leaf) != 0) {
      const int err = errno;
      SetError(error, Why(err, "put in place", e.name));
      return false;
    }
  }
  return true;
}

// Puts every old file back, last renamed first; false (with the reason) at the first
// step that fails.
bool Undo(const Places& places, const RestartPlan& plan, std::string* error) {
  for (size_t i = plan.entries.size(); i-- > 0;) {
    const RestartPlanEntry& e = plan.entries[i];
    const int dir = places.Dir(i);
    const char* leaf = places.Leaf(i).c_str();
    EntryState s = Observe(places, i, e);
    if (s.hadOld && !s.oldAtName) {
      platform::KillPoint("rename");
      if (renameat(dir, e.backup.c_str(), dir, leaf) != 0) {
        const int err = errno;
        SetError(error, Why(err, "put back the old", e.name));
        return false;
      }
    } else if (!s.hadOld && s.newAtName && unlinkat(dir, leaf, 0) != 0) {
      const int err = errno;
      SetError(error, Why(err, "remove the new", e.name));
      return false;
    }
    if (s.newStaged) unlinkat(dir, StagedLeaf(e).c_str(), 0);
  }
  return true;
}

// The plan is done with: it goes, or with `next` is replaced by that plan in one rename,
// durably and after every rename it ran, before the second names it gave the old files go.
// False (with the reason) only when `next` cannot be written: the plan then stays.
bool Close(int programDir, const Places& places, const RestartPlan& plan, const std::string* next = nullptr,
           std::string* error = nullptr) {
  places.Sync();
  if (next) {
    std::string why;
    if (!platform::WriteFileAtomic(places.Folder() / std::string(restartplan::kPlanName), *next, &why)) {
      SetError(error, "cannot write the plan of the restart: " + why);
      return false;
    }
  } else {
    unlinkat(programDir, std::string(restartplan::kPlanName).c_str(), 0);
    fsync(programDir);
  }
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    const RestartPlanEntry& e = plan.entries[i];
    if (!e.backup.empty() && Holds(Look(places.Dir(i), e.backup), e.oldFile))
      unlinkat(places.Dir(i), e.backup.c_str(), 0);
  }
  return true;
}

std::vector<std::string> FailedArguments(std::vector<std::string> arguments) {
  if (arguments.empty()) arguments = {"failed", "0"};
  arguments[0] = "failed";
  return arguments;
}

// The temporaries the plan names: second names, and an install's staged files.
std::vector<std::string> Temporaries(const RestartPlan& plan) {
  std::vector<std::string> names;
  for (const auto& e : plan.entries) {
    if (!e.backup.empty()) names.push_back(Beside(e.name, e.backup));
    if (!e.staged.empty()) names.push_back(Beside(e.name, e.staged));
  }
  return names;
}

// Settles a plan that lies on disk: finish or undo, in the order asked for, else keep it.
// With `next`, a finished plan is replaced by that one rather than removed (undone when it
// cannot be).
PlanResult Settle(int programDir, const Places& places, const RestartPlan& plan, bool undoFirst,
                  const std::string* next = nullptr) {
  PlanResult r;
  auto every = [&](bool (EntryState::*test)() const) {
    for (size_t i = 0; i < plan.entries.size(); ++i)
      if (!(Observe(places, i, plan.entries[i]).*test)()) return false;
    return true;
  };
  bool tried = false;
  for (int round = 0; round < 2; ++round) {
    const bool undo = (round == 0) == undoFirst;
    std::string error;
    if (undo) {
      if (!every(&EntryState::Undoable)) continue;
      tried = true;
      if (Undo(places, plan, &error)) {
        Close(programDir, places, plan);
        r.outcome = PlanOutcome::kUndone;
        r.arguments = FailedArguments(plan.arguments);
        if (!r.errors.empty()) r.errors.back() += "; the old files were put back";
        return r;
      }
    } else {
      if (!every(&EntryState::Finishable)) continue;
      tried = true;
      if (Finish(places, plan, &error) && Close(programDir, places, plan, next, &error)) {
        r.outcome = PlanOutcome::kFinished;
        r.arguments = plan.arguments;
        return r;
      }
    }
    r.errors.push_back(error);
  }
  if (!tried)
    r.errors.push_back("a file of " + Label(plan) + "was changed since: neither the new nor the old set of files can "
                       "be made");
  r.outcome = PlanOutcome::kKept;
  r.arguments = FailedArguments(plan.arguments);
  r.keep = Temporaries(plan);
  r.errors.push_back(Label(plan) + std::string(restartplan::kPlanName) +
                     " is kept with the files it names; the program files may be of two versions");
  return r;
}

// The restart's plan for `names` (staged program names), which an install's `plan` stages
// as "new_<name>" at the top of the program folder: each new file is the install's, each
// old file the one at the name now, with a second name none of the install's temporaries
// has; `text` as its file will hold it. False with the reason when a name is none of the
// table's, or the install stages no such file, or writes the file itself, or a folder has
// its name.
bool RestartAfterInstall(int programDir, const RestartPlan& plan, const std::vector<std::string>& names,
                         RestartPlan& restart, std::string& text, std::string* error) {
  auto refuse = [&](const std::string& why) {
    SetError(error, why);
    return false;
  };
  restart = RestartPlan();
  restart.kind = PlanKind::kRestart;
  restart.arguments = plan.arguments;
  std::vector<std::string> taken;  // temporaries at the top of the program folder
  for (const auto& e : plan.entries) {
    if (e.name.find('/') != std::string::npos) continue;
    taken.push_back(e.staged);
    if (!e.backup.empty()) taken.push_back(e.backup);
  }
  for (const auto& name : names) {
    if (StagedProgramName(name) != name) return refuse("not a program name of the restart: " + name);
    if (std::any_of(restart.entries.begin(), restart.entries.end(),
                    [&](const RestartPlanEntry& r) { return r.name == name; }))
      continue;
    const std::string stagedName = std::string(kStagedPrefix) + name;
    const RestartPlanEntry* staged = nullptr;
    for (const auto& e : plan.entries) {
      if (e.name == name) return refuse("the install writes " + name + " itself");
      if (e.name == stagedName) staged = &e;
    }
    if (!staged) return refuse("the install stages no " + stagedName);
    RestartPlanEntry r;
    r.name = name;
    // The install's rename keeps the staged file's identity.
    r.newFile = staged->newFile;
    Seen old = Look(programDir, name);
    if (old.folder) return refuse("cannot put " + name + " in place: a folder has its name");
    if (old.present) {
      r.oldFile = old.id;
      do {
        r.backup = NewWriterTemporaryName();
      } while (Look(programDir, r.backup).present || std::find(taken.begin(), taken.end(), r.backup) != taken.end());
      taken.push_back(r.backup);
    }
    restart.entries.push_back(std::move(r));
  }
  text = FormatRestartPlan(restart);
  RestartPlan read;
  std::string why;
  if (!ParseRestartPlan(text, read, &why)) return refuse("no plan can hold the restart's renames: " + why);
  return true;
}

// Runs a new plan: takes the identity of each file as it is now and a second name for each
// old one, notes those in `ledger`, writes the plan and flushes it, then finishes it, or,
// when a step fails, undoes it. `plan` holds the names and, for an install, the staged
// files; nothing is renamed when anything is out of order, or a plan lies there already.
// With `restartNames` (an install's staged program files), the finished plan is replaced
// by the restart's plan for them, whose second names stay noted until it is settled.
PlanResult RunNewPlan(const std::filesystem::path& programFolder, RestartPlan plan, TemporaryLedger* ledger,
                      const std::vector<std::string>& restartNames = {}) {
  PlanResult r;
  r.arguments = plan.arguments;
  auto refuse = [&](const std::string& why) {
    r.errors.push_back(why + "; the old files stay");
    r.outcome = PlanOutcome::kUndone;
    r.arguments = FailedArguments(plan.arguments);
    return r;
  };
  const int programDir = open(programFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (programDir < 0) return refuse("cannot open " + programFolder.string() + ": " + std::strerror(errno));
  struct CloseDir {
    int fd;
    ~CloseDir() { close(fd); }
  } closeDir{programDir};
  // An earlier plan that could not be settled is left for a person: no second one.
  if (RestartPlanPresent(programFolder))
    return refuse("an earlier plan (" + std::string(restartplan::kPlanName) + ") is not settled");
  Places places(programFolder, plan);
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    RestartPlanEntry& e = plan.entries[i];
    const int dir = places.Dir(i);
    if (dir < 0) return refuse("cannot open the folder of " + e.name);
    struct stat st {};
    if (fstatat(dir, StagedLeaf(e).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      return refuse("no new file " + Beside(e.name, StagedLeaf(e)));
    e.newFile = Look(dir, StagedLeaf(e)).id;
    Seen old = Look(dir, places.Leaf(i));
    if (old.folder) return refuse("cannot put " + e.name + " in place: a folder has its name");
    if (!old.present) continue;
    e.oldFile = old.id;
    do {
      e.backup = NewWriterTemporaryName();
    } while (Look(dir, e.backup).present || e.backup == e.staged);
  }
  // What the next start would read is what runs now: a plan it could not read (a name it
  // may not hold, too many files) renames nothing.
  const std::string text = FormatRestartPlan(plan);
  RestartPlan read;
  std::string error;
  if (!ParseRestartPlan(text, read, &error)) return refuse("no plan can hold these renames: " + error);
  // The restart's plan that follows is made whole before anything is renamed.
  RestartPlan restart;
  std::string restartText;
  if (!restartNames.empty()) {
    if (!RestartAfterInstall(programDir, plan, restartNames, restart, restartText, &error)) return refuse(error);
  }
  int noted = 0;
  auto release = [&] {
    for (; noted > 0; --noted) ledger->Done();
  };
  auto releaseRestart = [&] {
    if (ledger && !restartText.empty()) ledger->PlanSettled();
  };
  if (ledger) {
    std::string why;
    for (const auto& e : plan.entries) {
      if (e.backup.empty()) continue;
      if (!ledger->Note(Beside(e.name, e.backup), &why)) {
        release();
        return refuse("cannot note a temporary: " + why);
      }
      ++noted;
    }
    for (const auto& e : restart.entries) {
      if (e.backup.empty()) continue;
      if (!ledger->NoteForPlan(e.backup, &why)) {
        release();
        releaseRestart();
        return refuse("cannot note a temporary: " + why);
      }
    }
  }
  if (!platform::WriteFileAtomic(programFolder / std::string(restartplan::kPlanName), text, &error)) {
    release();
    releaseRestart();
    return refuse("cannot write the plan of the renames: " + error);
  }
  PlanResult settled = Settle(programDir, places, plan, false, restartText.empty() ? nullptr : &restartText);
  // A kept plan names its second names; the ledger keeps them noted too. The restart's
  // stay noted while its plan waits.
  if (settled.outcome != PlanOutcome::kKept) release();
  if (settled.outcome != PlanOutcome::kFinished) releaseRestart();
  return settled;
}

}  // namespace

std::string PlanChecksum(std::string_view text) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
  return LowerHex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string FormatRestartPlan(const RestartPlan& plan) {
  const bool install = plan.kind == PlanKind::kInstall;
  // Appended piece by piece: g++ 12 warns falsely on "lit" + string.
  std::string text(install ? kInstallHeader : kRestartHeader);
  text += "\narguments";
  for (const auto& a : plan.arguments) {
    text += ' ';
    text += a;
  }
  text += '\n';
  for (const auto& e : plan.entries) {
    text += "file ";
    text += install ? EncodeName(e.name) : e.name;
    if (install) {
      text += ' ';
      text += e.staged;
    }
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
  const std::string sum = PlanChecksum(text);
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
  if (sum != PlanChecksum(body)) {
    SetError(error, "wrong checksum");
    return false;
  }
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < body.size();) {
    size_t end = body.find('\n', start);
    lines.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 3 || (lines[0] != kRestartHeader && lines[0] != kInstallHeader)) {
    SetError(error, "not a plan of this version");
    return false;
  }
  const bool install = lines[0] == kInstallHeader;
  plan.kind = install ? PlanKind::kInstall : PlanKind::kRestart;
  auto arguments = Words(lines[1]);
  if (arguments.size() != 3 || arguments[0] != "arguments" || (arguments[1] != "finished" && arguments[1] != "failed") ||
      !ReadVersion(arguments[2])) {
    SetError(error, "its arguments line is out of form");
    return false;
  }
  plan.arguments = {std::string(arguments[1]), std::string(arguments[2])};
  std::vector<std::string> names, temporaries;  // below the program folder, each named once
  for (size_t i = 2; i < lines.size(); ++i) {
    auto w = Words(lines[i]);
    RestartPlanEntry e;
    const size_t at = install ? 1 : 0;  // an install's file lines name the staged file too
    if (w.size() != 9 + at || w[0] != "file") {
      SetError(error, "a line is out of form");
      return false;
    }
    if (install) {
      // The names come from a file on disk: only what the install itself may write.
      std::string why;
      if (!DecodeName(w[1], e.name)) {
        SetError(error, "a name is out of form");
        return false;
      }
      why = InstallNameRefusal(e.name);
      if (!why.empty()) {
        SetError(error, "it names a file an install may not write (" + why + ")");
        return false;
      }
      if (!IsWriterTemporaryName(w[2])) {
        SetError(error, "it names a staged file that is not the update program's: " + std::string(w[2]));
        return false;
      }
      e.staged = std::string(w[2]);
      temporaries.push_back(Beside(e.name, e.staged));
    } else {
      // Only the staged program names, exactly as the table spells them.
      std::string_view program = StagedProgramName(w[1]);
      if (program.empty() || program != w[1]) {
        SetError(error, "it names a file that is no program file: " + std::string(w[1]));
        return false;
      }
      e.name = std::string(program);
    }
    if (w[2 + at] == "-") {
      if (w[3 + at] != "-" || w[4 + at] != "-" || w[5 + at] != "-") {
        SetError(error, "a line is out of form");
        return false;
      }
    } else if (!IsWriterTemporaryName(w[2 + at])) {
      SetError(error, "it names a second name that is not the update program's: " + std::string(w[2 + at]));
      return false;
    } else if (!ReadIdentity(w, 3 + at, e.oldFile)) {
      SetError(error, "a line is out of form");
      return false;
    } else {
      e.backup = std::string(w[2 + at]);
      temporaries.push_back(Beside(e.name, e.backup));
    }
    if (!ReadIdentity(w, 6 + at, e.newFile)) {
      SetError(error, "a line is out of form");
      return false;
    }
    names.push_back(e.name);
    plan.entries.push_back(std::move(e));
  }
  // Sorted once rather than each line against all before it: a planted plan of the
  // largest size would otherwise hold every start for seconds.
  std::sort(names.begin(), names.end());
  std::sort(temporaries.begin(), temporaries.end());
  if (std::adjacent_find(names.begin(), names.end()) != names.end() ||
      std::adjacent_find(temporaries.begin(), temporaries.end()) != temporaries.end()) {
    SetError(error, "it names a file twice");
    return false;
  }
  return true;
}

bool RestartPlanPresent(const std::filesystem::path& programFolder) {
  struct stat st {};
  return lstat((programFolder / std::string(restartplan::kPlanName)).c_str(), &st) == 0;
}

bool CommitTogether(std::vector<StagedFile>& files, std::string* error, const std::vector<std::string>& restartNames) {
  auto fail = [&](const std::string& why) {
    SetError(error, why);
    for (StagedFile& f : files) f.Discard();
    return false;
  };
  if (files.empty()) return true;
  RestartPlan plan;
  plan.kind = PlanKind::kInstall;
  // The run that commits is not over: whatever settles this plan after a kill tells
  // Morlune so.
  plan.arguments = {"failed", "0"};
  const std::filesystem::path root = files.front().root_;
  TemporaryLedger* ledger = nullptr;
  std::vector<StagedFile*> planned;
  for (size_t i = 0; i < files.size(); ++i) {
    StagedFile& f = files[i];
    if (!f.Staged()) return fail("a file was not staged");
    if (f.root_ != root) return fail("files staged below different folders");
    if (!ledger) ledger = f.ledger_;
    RestartPlanEntry e;
    e.name = f.folder_.empty() ? f.leaf_ : f.folder_ + "/" + f.leaf_;
    e.staged = f.temp_;
    // A later file for the same place goes in; the earlier one is spent now.
    auto same = std::find_if(plan.entries.begin(), plan.entries.end(),
                             [&](const RestartPlanEntry& p) { return p.name == e.name; });
    if (same != plan.entries.end()) {
      const size_t k = size_t(same - plan.entries.begin());
      planned[k]->Discard();
      plan.entries.erase(same);
      planned.erase(planned.begin() + std::ptrdiff_t(k));
    }
    plan.entries.push_back(std::move(e));
    planned.push_back(&f);
  }
  // One plan at a time: the restart an earlier install of this run committed to is
  // finished first (a plan a kill left, settled at the start, is tried once more); one
  // that cannot be settled stops this install.
  if (RestartPlanPresent(root)) {
    PlanResult earlier = SettleRestartPlan(root);
    if (earlier.outcome == PlanOutcome::kKept) {
      std::string why = "an earlier plan (" + std::string(restartplan::kPlanName) + ") is not settled";
      for (const auto& e : earlier.errors) why += "; " + e;
      return fail(why);
    }
    if (ledger) ledger->PlanSettled();
  }
  PlanResult r = RunNewPlan(root, std::move(plan), ledger, restartNames);
  std::string why;
  for (const auto& e : r.errors) why += (why.empty() ? "" : "; ") + e;
  if (r.outcome == PlanOutcome::kFinished) {
    for (StagedFile* f : planned) f->Forget();
    return true;
  }
  SetError(error, why);
  for (StagedFile* f : planned) {
    // A kept plan names the staged files: they stay for whoever settles it.
    if (r.outcome == PlanOutcome::kKept)
      f->Forget();
    else
      f->Discard();
  }
  return false;
}

bool SetRestartArguments(const std::filesystem::path& programFolder, const std::vector<std::string>& arguments,
                         std::string* error) {
  std::string text;
  RestartPlan plan;
  if (!platform::ReadWholeFileBelow(programFolder, restartplan::kPlanName, text, error, kMaxPlanSize) ||
      !ParseRestartPlan(text, plan, error))
    return false;
  if (plan.kind != PlanKind::kRestart) {
    SetError(error, "the plan is no restart's");
    return false;
  }
  plan.arguments = arguments;
  text = FormatRestartPlan(plan);
  RestartPlan read;
  if (!ParseRestartPlan(text, read, error)) return false;
  return platform::WriteFileAtomic(programFolder / std::string(restartplan::kPlanName), text, error);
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
      r.errors.push_back("removed something that was no plan of the renames at " + path.string());
    else
      r.errors.push_back("something that is no plan of the renames lies at " + path.string() + ": " +
                         std::strerror(errno));
    return r;
  }
  std::string text, error;
  RestartPlan plan;
  if (!platform::ReadWholeFileBelow(programFolder, restartplan::kPlanName, text, &error, kMaxPlanSize) ||
      !ParseRestartPlan(text, plan, &error)) {
    r.outcome = PlanOutcome::kKept;
    r.keepAllTemporaries = true;
    r.arguments = FailedArguments({});
    r.errors.push_back("the plan of the renames " + path.string() + " is damaged (" + error +
                       "): nothing was renamed, and it is kept with every file it may name; the program files may "
                       "be of two versions");
    return r;
  }
  const int programDir = open(programFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (programDir < 0) {
    r.outcome = PlanOutcome::kKept;
    r.arguments = FailedArguments(plan.arguments);
    r.keep = Temporaries(plan);
    r.errors.push_back("cannot open " + programFolder.string() + ": " + std::strerror(errno));
    return r;
  }
  {
    Places places(programFolder, plan);
    // An install's plan left by a kill goes back to the files before the run; the
    // restart's is finished, the update being over.
    r = Settle(programDir, places, plan, plan.kind == PlanKind::kInstall);
  }
  close(programDir);
  for (const auto& e : r.errors) platform::Trace(L"Plan of the renames: %s", platform::Utf8ToWideOrEmpty(e));
  return r;
}

}  // namespace update

// The plan of the renames as the next start finds it: what a kill at each step of a
// restart leaves is finished, of an install undone, to one set of files; a file changed
// since by someone else keeps the plan, and a plan that is damaged, planted as a link or a
// pipe, or names files outside what it may name (the staged program names for a restart,
// the program files an install may write for an install) renames nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ContainerSupport.h"
#include "updatelogic/EntityTable.h"
#include "updatelogic/RestartPlan.h"
#include "updatelogic/UpdateSession.h"

namespace fs = std::filesystem;
using update::PlanOutcome;
using update::RestartPlan;
using update::RestartPlanEntry;

namespace {

const char* const kNames[] = {"update", "libLexmora.so", "Morlune"};

update::FileIdentity Identity(const fs::path& p) {
  struct stat st {};
  update::FileIdentity id;
  if (lstat(p.c_str(), &st) != 0) return id;
  id.inode = uint64_t(st.st_ino);
  id.size = uint64_t(st.st_size);
  id.modifiedNs = uint64_t(st.st_mtim.tv_sec) * 1000000000u + uint64_t(st.st_mtim.tv_nsec);
  return id;
}

// A program folder with the three old program files and their staged new ones, and the plan
// that puts them in (as the update program writes it before its first rename).
struct Folder {
  updatetest::TempFolder dir;
  RestartPlan plan;
  fs::path Path(const std::string& name) const { return dir.path / name; }
  std::string Read(const std::string& name) const { return updatetest::ReadText(Path(name)); }

  Folder() {
    plan.arguments = {"finished", "1206"};
    int i = 0;
    for (const char* name : kNames) {
      std::ofstream(Path(name)) << "old " << name;
      std::ofstream(Path(std::string("new_") + name)) << "new " << name << " " << i;
      RestartPlanEntry e;
      e.name = name;
      e.backup = ".~upd" + std::to_string(1000 + i++) + ".tmp";
      e.oldFile = Identity(Path(name));
      e.newFile = Identity(Path(std::string("new_") + name));
      plan.entries.push_back(e);
    }
  }
  void WritePlan(const std::string& text) const { std::ofstream(Path("update.plan"), std::ios::binary) << text; }
  void WritePlan() const { WritePlan(update::FormatRestartPlan(plan)); }
  // Entry `i` as its step of the renames left it: its old file given its second name
  // (`linked`), then its new file renamed in (`moved`).
  void Step(int i, bool linked, bool moved) const {
    const RestartPlanEntry& e = plan.entries[size_t(i)];
    if (linked) {
      ASSERT_EQ(link(Path(e.name).c_str(), Path(e.backup).c_str()), 0);
    }
    if (moved) fs::rename(Path("new_" + e.name), Path(e.name));
  }
  // "old" or "new" when every program file is of one version, else what each holds.
  std::string Set() const {
    int olds = 0, news = 0;
    std::string each;
    int i = 0;
    for (const char* name : kNames) {
      std::string text = Read(name);
      olds += text == std::string("old ") + name;
      news += text == "new " + std::string(name) + " " + std::to_string(i++);
      each += text + "; ";
    }
    return olds == 3 ? "old" : news == 3 ? "new" : each;
  }
  // Nothing of the renames is left: no plan, no staged file, no second name.
  bool Clean() const {
    for (auto& e : fs::directory_iterator(dir.path)) {
      std::string name = e.path().filename().string();
      if (name == "update.plan" || name.rfind("new_", 0) == 0 || update::IsWriterTemporaryName(name)) return false;
    }
    return true;
  }
};

std::string Md5(const std::string& text) {
  updatetest::TempFolder dir;
  std::ofstream(dir.path / "t", std::ios::binary) << text;
  std::string hex;
  update::FileMd5(dir.path / "t", hex);
  return hex;
}

// `body` signed with its checksum, as the writer would: only its content is wrong.
std::string Signed(const std::string& body) { return body + "md5 " + Md5(body) + "\n"; }

}  // namespace

TEST(RestartPlan, FormatsAndReadsBack) {
  Folder f;
  f.plan.entries[1].backup.clear();
  f.plan.entries[1].oldFile = {};
  RestartPlan read;
  std::string error;
  ASSERT_TRUE(update::ParseRestartPlan(update::FormatRestartPlan(f.plan), read, &error)) << error;
  EXPECT_EQ(read, f.plan);
}

// Each step a kill can interrupt, the plan on disk: finished to the new set, every time.
// The steps: entries before the one under way are done; that one has its old file's second
// name or not; the later ones are untouched; then the second names going one by one.
TEST(RestartPlan, WhatAKillAtEachStepLeavesIsFinished) {
  struct Case {
    int done;          // entries whose new file is in
    bool nextLinked;   // the next entry's old file has its second name
    int backupsGone;   // after all: second names removed before the kill
  } cases[] = {{0, false, 0}, {0, true, 0}, {1, false, 0}, {1, true, 0}, {2, true, 0},
               {3, false, 0}, {3, false, 1}, {3, false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.done) + (c.nextLinked ? " linked " : " ") + std::to_string(c.backupsGone));
    Folder f;
    f.WritePlan();
    for (int i = 0; i < 3; ++i) f.Step(i, i < c.done || (i == c.done && c.nextLinked), i < c.done);
    for (int i = 0; i < c.backupsGone; ++i) fs::remove(f.Path(f.plan.entries[size_t(i)].backup));
    update::PlanResult r = update::SettleRestartPlan(f.dir.path);
    EXPECT_EQ(r.outcome, PlanOutcome::kFinished);
    EXPECT_EQ(r.arguments, (std::vector<std::string>{"finished", "1206"}));
    EXPECT_EQ(f.Set(), "new");
    EXPECT_TRUE(f.Clean());
    // Settled once: a start after it finds nothing to do.
    EXPECT_EQ(update::SettleRestartPlan(f.dir.path).outcome, PlanOutcome::kNone);
  }
}

// A new file gone (an undo had begun putting old files back over the new ones, or someone
// removed it): the old set, and Morlune told "failed". A file replaced by a stranger on
// both sides: nothing renamed, the plan and its second names kept.
TEST(RestartPlan, UndoneWhenANewFileIsGoneKeptWhenNeitherSetCanBeMade) {
  {
    // The undo had put the last entry's old file back (its new file overwritten).
    Folder f;
    f.WritePlan();
    for (int i = 0; i < 3; ++i) f.Step(i, true, true);
    fs::rename(f.Path(f.plan.entries[2].backup), f.Path("Morlune"));
    update::PlanResult r = update::SettleRestartPlan(f.dir.path);
    EXPECT_EQ(r.outcome, PlanOutcome::kUndone);
    EXPECT_EQ(r.arguments, (std::vector<std::string>{"failed", "1206"}));
    EXPECT_EQ(f.Set(), "old");
    EXPECT_TRUE(f.Clean());
  }
  {
    // A staged new file that is not the one the plan names (another file of the name,
    // which may even have the old one's inode number and size).
    Folder f;
    f.WritePlan();
    f.Step(0, true, true);
    fs::remove(f.Path("new_Morlune"));
    std::ofstream(f.Path("new_Morlune")) << "new Morlune 2";
    fs::last_write_time(f.Path("new_Morlune"), fs::last_write_time(f.Path("new_Morlune")) + std::chrono::seconds(1));
    EXPECT_EQ(update::SettleRestartPlan(f.dir.path).outcome, PlanOutcome::kUndone);
    EXPECT_EQ(f.Set(), "old");
    // The stranger is not the update program's to remove.
    EXPECT_EQ(f.Read("new_Morlune"), "new Morlune 2");
    fs::remove(f.Path("new_Morlune"));
    EXPECT_TRUE(f.Clean());
  }
  {
    // Halfway, and then the old library's second name and the new Morlune both gone.
    Folder f;
    f.WritePlan();
    f.Step(0, true, true);
    f.Step(1, true, true);
    fs::remove(f.Path(f.plan.entries[1].backup));
    fs::remove(f.Path("new_Morlune"));
    const std::string before = f.Set();
    update::PlanResult r = update::SettleRestartPlan(f.dir.path);
    EXPECT_EQ(r.outcome, PlanOutcome::kKept);
    EXPECT_EQ(r.arguments, (std::vector<std::string>{"failed", "1206"}));
    EXPECT_EQ(r.keep, (std::vector<std::string>{f.plan.entries[0].backup, f.plan.entries[1].backup,
                                                 f.plan.entries[2].backup}));
    EXPECT_EQ(f.Set(), before);
    EXPECT_TRUE(fs::exists(f.Path("update.plan")));
    EXPECT_TRUE(fs::exists(f.Path(f.plan.entries[0].backup)));
  }
}

// What lies at the plan's name is read only as a plan the update program wrote: anything
// else renames nothing and leaves every program file as it was. A link or a pipe is no
// plan (removed, never followed or waited on); a damaged file is kept and reported.
TEST(RestartPlan, NoPlanButOursIsFollowed) {
  const std::string header = "morlune restart plan 1\narguments finished 1206\n";
  struct Case {
    const char* what;
    std::function<void(const Folder&)> plant;
    PlanOutcome outcome;
  } cases[] = {
      {"a link to a good plan elsewhere",
       [](const Folder& f) {
         std::ofstream(f.dir.path / "elsewhere") << update::FormatRestartPlan(f.plan);
         fs::create_symlink(f.dir.path / "elsewhere", f.Path("update.plan"));
       },
       PlanOutcome::kNone},
      {"a pipe", [](const Folder& f) { ASSERT_EQ(mkfifo(f.Path("update.plan").c_str(), 0644), 0); }, PlanOutcome::kNone},
      {"an empty folder", [](const Folder& f) { fs::create_directory(f.Path("update.plan")); }, PlanOutcome::kNone},
      {"a wrong checksum",
       [](const Folder& f) {
         std::string text = update::FormatRestartPlan(f.plan);
         text[text.find("finished")] = 'F';
         f.WritePlan(text);
       },
       PlanOutcome::kKept},
      {"cut short",
       [](const Folder& f) {
         std::string text = update::FormatRestartPlan(f.plan);
         f.WritePlan(text.substr(0, text.size() / 2));
       },
       PlanOutcome::kKept},
      {"a file outside the program files",
       [&](const Folder& f) { f.WritePlan(Signed(header + "file ../Morlune - - - - 1 2 3\n")); }, PlanOutcome::kKept},
      {"a library that is not one of the program's",
       [&](const Folder& f) { f.WritePlan(Signed(header + "file libc.so.6 - - - - 1 2 3\n")); }, PlanOutcome::kKept},
      {"a program name in another case",
       [&](const Folder& f) { f.WritePlan(Signed(header + "file MORLUNE - - - - 1 2 3\n")); }, PlanOutcome::kKept},
      {"a second name that is not a temporary of ours",
       [&](const Folder& f) { f.WritePlan(Signed(header + "file Morlune config.xml 1 2 3 4 5 6\n")); },
       PlanOutcome::kKept},
      {"a file named twice",
       [&](const Folder& f) {
         f.WritePlan(Signed(header + "file Morlune - - - - 1 2 3\nfile Morlune - - - - 1 2 3\n"));
       },
       PlanOutcome::kKept},
      {"a number out of form",
       [&](const Folder& f) { f.WritePlan(Signed(header + "file Morlune - - - - 99999999999999999999999 2 3\n")); },
       PlanOutcome::kKept},
      {"larger than a plan can be",
       [&](const Folder& f) { f.WritePlan(Signed(header + std::string(1100000, '#') + "\n")); }, PlanOutcome::kKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    // Halfway through: whatever the plan says, nothing here may move.
    f.Step(0, true, true);
    c.plant(f);
    const std::string before = f.Set();
    update::PlanResult r = update::SettleRestartPlan(f.dir.path);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_FALSE(r.errors.empty());
    EXPECT_EQ(f.Set(), before);
    EXPECT_TRUE(fs::exists(f.Path(f.plan.entries[0].backup)));
    EXPECT_TRUE(fs::exists(f.Path("new_Morlune")));
    if (c.outcome == PlanOutcome::kKept) {
      // A plan that cannot be read: what it names cannot be known, so nothing is removed.
      EXPECT_TRUE(r.keepAllTemporaries);
      EXPECT_EQ(r.arguments, (std::vector<std::string>{"failed", "0"}));
      EXPECT_TRUE(fs::is_regular_file(f.Path("update.plan")));
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(f.Path("update.plan"))));
      EXPECT_TRUE(fs::exists(f.dir.path / "elsewhere") || std::string(c.what) != "a link to a good plan elsewhere");
    }
  }
}

// The clean-up of a killed run's temporaries spares those a kept plan names.
TEST(RestartPlan, TemporariesAKeptPlanNamesStay) {
  updatetest::TempFolder dir;
  std::ofstream(dir.path / ".~upd11.tmp") << "old Morlune";
  std::ofstream(dir.path / ".~upd12.tmp") << "a killed write";
  std::ofstream(dir.path / "update.temporaries") << ".~upd11.tmp\n.~upd12.tmp\n";
  update::RemoveNotedTemporaries(dir.path, {".~upd11.tmp"});
  EXPECT_TRUE(fs::exists(dir.path / ".~upd11.tmp"));
  EXPECT_FALSE(fs::exists(dir.path / ".~upd12.tmp"));
}

namespace {

std::string Beside(const std::string& name, const std::string& leaf) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? leaf : name.substr(0, slash + 1) + leaf;
}

// A program folder in which an install has staged three program files as temporaries
// beside their places (a page over an old one, a page that is new, whose name needs
// spelling out in the plan, and a language file over an old one), and the plan that puts
// them in, as CommitTogether writes it before its first rename.
struct InstallFolder {
  static constexpr const char* kFiles[] = {"Halvane/INDEX.HTML", "Halvane/NEW PAGE 100%\xe6\x96\xb0.HTML",
                                           "Language/english.lang"};
  updatetest::TempFolder dir;
  RestartPlan plan;
  fs::path Path(const std::string& name) const { return dir.path / name; }

  InstallFolder() {
    plan.kind = update::PlanKind::kInstall;
    plan.arguments = {"failed", "0"};
    fs::create_directories(Path("Halvane"));
    fs::create_directories(Path("Language"));
    for (int i = 0; i < 3; ++i) {
      RestartPlanEntry e;
      e.name = kFiles[i];
      e.staged = ".~upd" + std::to_string(2000 + i) + ".tmp";
      std::ofstream(Path(Beside(e.name, e.staged))) << "new " << e.name;
      e.newFile = Identity(Path(Beside(e.name, e.staged)));
      if (i != 1) {
        std::ofstream(Path(e.name)) << "old " << e.name;
        e.backup = ".~upd" + std::to_string(3000 + i) + ".tmp";
        e.oldFile = Identity(Path(e.name));
      }
      plan.entries.push_back(e);
    }
  }
  void WritePlan(const std::string& text) const { std::ofstream(Path("update.plan"), std::ios::binary) << text; }
  void WritePlan() const { WritePlan(update::FormatRestartPlan(plan)); }
  // Entry `i` as its step of the renames left it: its old file given its second name
  // (`linked`), then its new file renamed in (`moved`).
  void Step(int i, bool linked, bool moved) const {
    const RestartPlanEntry& e = plan.entries[size_t(i)];
    if (linked && !e.backup.empty()) {
      ASSERT_EQ(link(Path(e.name).c_str(), Path(Beside(e.name, e.backup)).c_str()), 0);
    }
    if (moved) fs::rename(Path(Beside(e.name, e.staged)), Path(e.name));
  }
  // "old" or "new" when every file is of one version (the new page absent in the old), else
  // what each holds.
  std::string Set() const {
    size_t olds = 0, news = 0;
    std::string each;
    for (const char* name : kFiles) {
      const bool present = fs::exists(Path(name));
      const std::string text = present ? updatetest::ReadText(Path(name)) : "(none)";
      olds += std::string(name) == kFiles[1] ? !present : text == "old " + std::string(name);
      news += text == "new " + std::string(name);
      each += text + "; ";
    }
    return olds == 3 ? "old" : news == 3 ? "new" : each;
  }
  // Nothing of the renames is left: no plan, no temporary anywhere.
  bool Clean() const {
    return !fs::exists(Path("update.plan")) && updatetest::WriterTemporaries(dir.path).empty();
  }
};

}  // namespace

TEST(InstallPlan, FormatsAndReadsBackNamesOfAnyBytes) {
  InstallFolder f;
  const std::string text = update::FormatRestartPlan(f.plan);
  // One plain ASCII line for each file, its name spelt out.
  EXPECT_EQ(text.find("NEW PAGE"), std::string::npos);
  EXPECT_NE(text.find("file Halvane/NEW%20PAGE%20100%25%E6%96%B0.HTML .~upd2001.tmp - - - - "), std::string::npos);
  for (unsigned char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
  RestartPlan read;
  std::string error;
  ASSERT_TRUE(update::ParseRestartPlan(text, read, &error)) << error;
  EXPECT_EQ(read, f.plan);
}

// Each step a kill can interrupt, the install's plan on disk: undone to the old files, every
// time, and Morlune told "failed" (the run that wrote it did not end). The steps: entries
// before the one under way are done; that one has its old file's second name or not; the
// later ones are untouched. Only where the old set cannot be made (a second name gone after
// every file went in) is it finished instead.
TEST(InstallPlan, WhatAKillAtEachStepLeavesIsUndone) {
  struct Case {
    int done;
    bool nextLinked;
    int backupsGone;
    PlanOutcome outcome;
  } cases[] = {{0, false, 0, PlanOutcome::kUndone}, {0, true, 0, PlanOutcome::kUndone},
               {1, false, 0, PlanOutcome::kUndone}, {2, false, 0, PlanOutcome::kUndone},
               {2, true, 0, PlanOutcome::kUndone},  {3, false, 0, PlanOutcome::kUndone},
               {3, false, 1, PlanOutcome::kFinished}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.done) + (c.nextLinked ? " linked " : " ") + std::to_string(c.backupsGone));
    InstallFolder f;
    f.WritePlan();
    for (int i = 0; i < 3; ++i) f.Step(i, i < c.done || (i == c.done && c.nextLinked), i < c.done);
    if (c.backupsGone) fs::remove(f.Path(Beside(f.plan.entries[0].name, f.plan.entries[0].backup)));
    update::PlanResult r = update::SettleRestartPlan(f.dir.path);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.arguments, (std::vector<std::string>{"failed", "0"}));
    EXPECT_EQ(f.Set(), c.outcome == PlanOutcome::kUndone ? "old" : "new");
    EXPECT_TRUE(f.Clean());
    EXPECT_EQ(update::SettleRestartPlan(f.dir.path).outcome, PlanOutcome::kNone);
  }
}

// An install's plan comes from disk like any other: it may name only program files an
// install may write, each with the update program's temporaries beside it, spelt as the
// writer spells them; anything else renames nothing, and keeps every temporary.
TEST(InstallPlan, NamesNoInstallWouldWriteRenameNothing) {
  const std::string header = "morlune install plan 1\narguments failed 0\n";
  const std::string ids = " 1 2 3 4 5 6\n";
  struct Case {
    const char* what;
    std::string lines;
  } cases[] = {
      {"a data file", "file data/dicdata.mg .~upd1.tmp .~upd2.tmp" + ids},
      {"a study record", "file record/studyrecord_001.dat .~upd1.tmp .~upd2.tmp" + ids},
      {"a path that leaves the folder", "file Halvane/../../etc/passwd .~upd1.tmp .~upd2.tmp" + ids},
      {"an absolute path", "file /etc/passwd .~upd1.tmp .~upd2.tmp" + ids},
      {"the offline package", "file offlinepackage.vqp .~upd1.tmp .~upd2.tmp" + ids},
      {"the plan itself", "file update.plan .~upd1.tmp .~upd2.tmp" + ids},
      {"a staged file that is no temporary", "file Halvane/INDEX.HTML new_Morlune .~upd2.tmp" + ids},
      {"a second name that is no temporary", "file Halvane/INDEX.HTML .~upd1.tmp config.xml" + ids},
      {"a separator spelt out", "file Halvane%2FINDEX.HTML .~upd1.tmp .~upd2.tmp" + ids},
      {"a byte spelt in lower case", "file Halvane/NEW%e6%96%b0.HTML .~upd1.tmp .~upd2.tmp" + ids},
      {"a control character", "file Halvane/A%0A.HTML .~upd1.tmp .~upd2.tmp" + ids},
      {"a staged file that is its second name", "file Halvane/INDEX.HTML .~upd1.tmp .~upd1.tmp" + ids},
      {"one temporary for two files",
       "file Halvane/INDEX.HTML .~upd1.tmp .~upd2.tmp" + ids + "file Halvane/OTHER.HTML .~upd3.tmp .~upd1.tmp" + ids},
      {"a restart's line", "file Morlune .~upd2.tmp" + ids},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallFolder f;
    f.Step(0, true, true);
    f.WritePlan(Signed(header + c.lines));
    const std::string before = f.Set();
    const std::vector<std::string> temporaries = updatetest::WriterTemporaries(f.dir.path);
    update::PlanResult r = update::SettleRestartPlan(f.dir.path);
    EXPECT_EQ(r.outcome, PlanOutcome::kKept);
    EXPECT_TRUE(r.keepAllTemporaries);
    EXPECT_EQ(f.Set(), before);
    EXPECT_EQ(updatetest::WriterTemporaries(f.dir.path), temporaries);
    EXPECT_TRUE(fs::is_regular_file(f.Path("update.plan")));
  }
}

// The folders on the way are opened without following a link: a plan whose folder was
// replaced by a link (to the very files it names, moved elsewhere) renames nothing there
// and is kept, with the temporaries it names spared by the clean-up.
TEST(InstallPlan, ALinkOnTheWayIsNeverFollowed) {
  InstallFolder f;
  updatetest::TempFolder outside;
  f.WritePlan();
  f.Step(0, true, true);
  fs::rename(f.Path("Halvane"), outside.path / "Halvane");
  fs::create_directory_symlink(outside.path / "Halvane", f.Path("Halvane"));
  update::PlanResult r = update::SettleRestartPlan(f.dir.path);
  EXPECT_EQ(r.outcome, PlanOutcome::kKept);
  EXPECT_FALSE(r.keepAllTemporaries);
  EXPECT_EQ(updatetest::ReadText(outside.path / "Halvane/INDEX.HTML"), "new Halvane/INDEX.HTML");
  EXPECT_TRUE(fs::exists(outside.path / "Halvane" / f.plan.entries[0].backup));
  EXPECT_TRUE(fs::exists(outside.path / "Halvane" / f.plan.entries[1].staged));
  EXPECT_EQ(updatetest::ReadText(f.Path("Language/english.lang")), "old Language/english.lang");
  EXPECT_TRUE(fs::exists(f.Path("update.plan")));
  // Every temporary the plan names is spared; another one a killed run noted goes.
  std::ofstream(f.Path("Language/.~upd9.tmp")) << "a killed write";
  std::ofstream(f.Path("update.temporaries"))
      << "Language/.~upd2002.tmp\nLanguage/.~upd3002.tmp\nLanguage/.~upd9.tmp\n";
  ASSERT_EQ(link(f.Path("Language/english.lang").c_str(), f.Path("Language/.~upd3002.tmp").c_str()), 0);
  EXPECT_EQ(r.keep, (std::vector<std::string>{"Halvane/.~upd3000.tmp", "Halvane/.~upd2000.tmp", "Halvane/.~upd2001.tmp",
                                              "Language/.~upd3002.tmp", "Language/.~upd2002.tmp"}));
  update::RemoveNotedTemporaries(f.dir.path, r.keep);
  EXPECT_TRUE(fs::exists(f.Path("Language/.~upd2002.tmp")));
  EXPECT_TRUE(fs::exists(f.Path("Language/.~upd3002.tmp")));
  EXPECT_FALSE(fs::exists(f.Path("Language/.~upd9.tmp")));
}

// An install's program files go in under a plan only where none is left unsettled: beside
// a kept plan nothing of the package goes in, and its staged files go.
TEST(InstallPlan, NoInstallBesideAnUnsettledPlan) {
  updatetest::TempFolder dir;
  fs::create_directories(dir.path / "Halvane");
  std::ofstream(dir.path / "Halvane/INDEX.HTML") << "old";
  std::ofstream(dir.path / "update.plan") << "damaged";
  std::vector<update::StagedFile> files(1);
  std::string error;
  ASSERT_TRUE(files[0].Stage(dir.path, "Halvane/INDEX.HTML", 0644,
                             [](const update::ByteSink& sink) { return sink(reinterpret_cast<const uint8_t*>("new"), 3); },
                             nullptr, &error))
      << error;
  EXPECT_FALSE(update::CommitTogether(files, &error));
  EXPECT_NE(error.find("is not settled"), std::string::npos) << error;
  EXPECT_EQ(updatetest::ReadText(dir.path / "Halvane/INDEX.HTML"), "old");
  EXPECT_EQ(updatetest::ReadText(dir.path / "update.plan"), "damaged");
  EXPECT_EQ(updatetest::WriterTemporaries(dir.path), std::vector<std::string>{});
}

namespace {

// Stages `contents` (path below the folder, content) as an install does.
std::vector<update::StagedFile> StageAll(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& contents,
                                         update::TemporaryLedger* ledger) {
  std::vector<update::StagedFile> files;
  for (const auto& [name, text] : contents) {
    update::StagedFile f;
    std::string error;
    const std::string bytes = text;
    EXPECT_TRUE(f.Stage(folder, name, 0644,
                        [bytes](const update::ByteSink& sink) {
                          return sink(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                        },
                        ledger, &error))
        << error;
    files.push_back(std::move(f));
  }
  return files;
}

RestartPlan PlanOnDisk(const fs::path& folder) {
  RestartPlan plan;
  std::string error;
  EXPECT_TRUE(update::ParseRestartPlan(updatetest::ReadText(folder / "update.plan"), plan, &error)) << error;
  return plan;
}

std::vector<std::string> Names(const RestartPlan& plan) {
  std::vector<std::string> names;
  for (const auto& e : plan.entries) names.push_back(e.name);
  return names;
}

}  // namespace

// An install that stages program files for the restart commits the restart to them: its
// plan, once its own files are in, is replaced by the restart's, which waits while the run
// goes on and is finished when settled, with the arguments the run set last. A later
// install finishes it before its own plan; one that stages no file the restart would
// rename in changes nothing.
TEST(InstallPlan, AnInstallCommitsTheRestartToTheProgramFilesItStages) {
  updatetest::TempFolder dir;
  const fs::path& folder = dir.path;
  fs::create_directories(folder / "Halvane");
  std::ofstream(folder / "Halvane/INDEX.HTML") << "old page";
  std::ofstream(folder / "update") << "old update";
  std::ofstream(folder / "Morlune") << "old Morlune";
  update::TemporaryLedger ledger(folder);
  std::string error;

  // A restart name whose "new_" file the install does not stage: nothing goes in.
  auto files = StageAll(folder, {{"Halvane/INDEX.HTML", "stray page"}}, &ledger);
  EXPECT_FALSE(update::CommitTogether(files, &error, {"libLexmora.so"}));
  EXPECT_NE(error.find("stages no new_libLexmora.so"), std::string::npos) << error;
  EXPECT_EQ(updatetest::ReadText(folder / "Halvane/INDEX.HTML"), "old page");
  EXPECT_FALSE(fs::exists(folder / "update.plan"));

  files = StageAll(folder, {{"Halvane/INDEX.HTML", "new page"}, {"new_update", "new update"},
                                 {"new_Morlune", "new Morlune"}},
                        &ledger);
  ASSERT_TRUE(update::CommitTogether(files, &error, {"update", "Morlune"})) << error;
  EXPECT_EQ(updatetest::ReadText(folder / "Halvane/INDEX.HTML"), "new page");
  EXPECT_EQ(updatetest::ReadText(folder / "update"), "old update");
  EXPECT_EQ(updatetest::ReadText(folder / "new_Morlune"), "new Morlune");
  RestartPlan plan = PlanOnDisk(folder);
  EXPECT_EQ(plan.kind, update::PlanKind::kRestart);
  EXPECT_EQ(Names(plan), (std::vector<std::string>{"update", "Morlune"}));
  EXPECT_EQ(plan.arguments, (std::vector<std::string>{"failed", "0"}));
  // The install's second names are gone; the restart's are made when it runs, and noted
  // meanwhile.
  EXPECT_EQ(updatetest::WriterTemporaries(folder), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(folder / update::kTemporaryLedgerName));

  // The run's outcome, set before it is recorded: what the settling tells Morlune.
  EXPECT_FALSE(update::SetRestartArguments(folder, {"done", "1300"}, &error));
  ASSERT_TRUE(update::SetRestartArguments(folder, {"finished", "1300"}, &error)) << error;
  plan.arguments = {"finished", "1300"};
  EXPECT_EQ(PlanOnDisk(folder), plan);

  // A later install with program files of its own: the committed restart goes in first.
  files = StageAll(folder, {{"Halvane/INDEX.HTML", "later page"}, {"new_Morlune", "later Morlune"}}, &ledger);
  ASSERT_TRUE(update::CommitTogether(files, &error, {"Morlune"})) << error;
  EXPECT_EQ(updatetest::ReadText(folder / "update"), "new update");
  EXPECT_EQ(updatetest::ReadText(folder / "Morlune"), "new Morlune");
  EXPECT_EQ(updatetest::ReadText(folder / "new_Morlune"), "later Morlune");
  EXPECT_EQ(updatetest::ReadText(folder / "Halvane/INDEX.HTML"), "later page");
  EXPECT_EQ(Names(PlanOnDisk(folder)), std::vector<std::string>{"Morlune"});

  update::PlanResult r = update::SettleRestartPlan(folder);
  EXPECT_EQ(r.outcome, PlanOutcome::kFinished);
  EXPECT_EQ(r.arguments, (std::vector<std::string>{"failed", "0"}));
  ledger.PlanSettled();
  EXPECT_EQ(updatetest::ReadText(folder / "Morlune"), "later Morlune");
  EXPECT_FALSE(fs::exists(folder / "new_Morlune"));
  EXPECT_FALSE(fs::exists(folder / "update.plan"));
  EXPECT_EQ(updatetest::WriterTemporaries(folder), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(folder / update::kTemporaryLedgerName));
  // No restart plan to set arguments in.
  EXPECT_FALSE(update::SetRestartArguments(folder, {"finished", "1300"}, &error));
}

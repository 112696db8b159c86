// The plan of the restart's renames as the next start finds it: what a kill at each step
// leaves is settled to one set of program files, a file changed since by someone else
// keeps the plan, and a plan that is damaged, planted as a link or a pipe, or names files
// outside the staged program names renames nothing.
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
       [&](const Folder& f) { f.WritePlan(Signed(header + std::string(70000, '#') + "\n")); }, PlanOutcome::kKept},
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

// The restart itself: the staged files go in under a plan that is gone afterwards, the
// second names with it; an earlier plan that could not be settled stops a second one.
TEST(RestartPlan, RenamesUnderAPlanAndNeverBesideAnUnsettledOne) {
  {
    Folder f;
    update::PlanResult r = update::RenameWithPlan(f.dir.path, {"update", "libLexmora.so", "Morlune", "../etc"},
                                                  {"finished", "1206"});
    EXPECT_EQ(r.outcome, PlanOutcome::kFinished);
    EXPECT_EQ(f.Set(), "new");
    EXPECT_TRUE(f.Clean());
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find("../etc"), std::string::npos);
  }
  {
    Folder f;
    f.WritePlan("damaged");
    update::PlanResult r = update::RenameWithPlan(f.dir.path, {"update", "libLexmora.so", "Morlune"},
                                                  {"finished", "1206"});
    EXPECT_EQ(r.outcome, PlanOutcome::kUndone);
    EXPECT_EQ(r.arguments, (std::vector<std::string>{"failed", "1206"}));
    EXPECT_EQ(f.Set(), "old");
    EXPECT_EQ(f.Read("update.plan"), "damaged");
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

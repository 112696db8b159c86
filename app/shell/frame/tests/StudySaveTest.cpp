// The study saves between the close's: what they write and when, with the data folder's
// lock taken by another writer, and what a kill at each rename and flush of a save leaves.
#include "framelogic/StudySave.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "Lexmora.h"
#include "StudyRecordStore.h"
#include "TempFolder.h"
#include "platform/FolderLock.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------
// The saves' decisions on a store that only counts

class CountingStore : public IStudyRecordStore {
 public:
  bool busy = false;
  bool courseChanged = false;
  bool failWrites = false;
  std::vector<uint8_t> characters = std::vector<uint8_t>(3, 1);  // an image of three bytes
  int tries = 0, waits = 0, unlocks = 0, courseSaves = 0, characterWrites = 0;

  bool TryLock() override {
    ++tries;
    return !busy;
  }
  bool Lock() override {
    ++waits;
    return !busy;
  }
  void Unlock() override { ++unlocks; }
  std::wstring LastError() override { return L"busy"; }
  bool CourseRecordsChanged() override { return courseChanged; }
  void SaveCourseRecords() override {
    ++courseSaves;
    if (!failWrites) courseChanged = false;
  }
  std::vector<uint8_t> CharacterRecordImage() override { return characters; }
  bool WriteCharacterRecord(const fs::path&) override {
    ++characterWrites;
    return !failWrites;
  }
};

TEST(StudySaveDecisions, OnlyChangesAreWrittenAndTheLockIsOnlyTried) {
  TempFolder folder;
  auto statistics = std::make_unique<LearningStatistics>();
  CountingStore store;
  StudySaver saver(folder.Path(), true);
  saver.TakeAsSaved(store, *statistics);
  const fs::path statsFile = LearningStatisticsPath(folder.Path());

  // Nothing changed: not even the lock is asked for.
  EXPECT_EQ(saver.SaveChanged(store, *statistics), StudySaver::Outcome::Unchanged);
  EXPECT_EQ(store.tries + store.waits, 0);

  // Changes while another writer holds the lock: tried, never waited for; nothing written,
  // and every change is still there at the next try.
  store.busy = true;
  store.courseChanged = true;
  store.characters.push_back(4);
  AddLearningSession(statistics->total, 1700049600, 30);
  for (int tick = 0; tick < 3; ++tick) EXPECT_EQ(saver.SaveChanged(store, *statistics), StudySaver::Outcome::Busy);
  EXPECT_EQ(store.tries, 3);
  EXPECT_EQ(store.waits, 0);
  EXPECT_EQ(store.courseSaves + store.characterWrites, 0);
  EXPECT_FALSE(fs::exists(statsFile));

  store.busy = false;
  EXPECT_EQ(saver.SaveChanged(store, *statistics), StudySaver::Outcome::Saved);
  EXPECT_EQ(store.waits, 0);
  EXPECT_EQ(store.unlocks, 1);
  EXPECT_EQ(store.courseSaves, 1);
  EXPECT_EQ(store.characterWrites, 1);
  ASSERT_TRUE(fs::exists(statsFile));
  EXPECT_EQ(saver.SaveChanged(store, *statistics), StudySaver::Outcome::Unchanged);

  // A write that fails is tried again at the next save; what was written is not.
  store.failWrites = true;
  store.characters.push_back(5);
  EXPECT_EQ(saver.SaveChanged(store, *statistics), StudySaver::Outcome::Failed);
  store.failWrites = false;
  EXPECT_EQ(saver.SaveChanged(store, *statistics), StudySaver::Outcome::Saved);
  EXPECT_EQ(store.characterWrites, 3);
  EXPECT_EQ(store.courseSaves, 1);
  EXPECT_EQ(saver.SaveChanged(store, *statistics), StudySaver::Outcome::Unchanged);

  // A character record that did not load whole is never written, and its changes are none.
  CountingStore partial;
  StudySaver keeper(folder.Path(), false);
  keeper.TakeAsSaved(partial, *statistics);
  partial.characters.push_back(9);
  EXPECT_EQ(keeper.SaveChanged(partial, *statistics), StudySaver::Outcome::Unchanged);
  keeper.SaveAll(partial, *statistics);
  EXPECT_EQ(partial.characterWrites, 0);

  // The close waits for the lock as before, and writes the statistics even without it.
  fs::remove(statsFile);
  CountingStore closing;
  closing.busy = true;
  saver.SaveAll(closing, *statistics);
  EXPECT_EQ(closing.waits, 1);
  EXPECT_EQ(closing.tries, 0);
  EXPECT_EQ(closing.unlocks, 0);
  EXPECT_TRUE(fs::exists(statsFile));
}

TEST(StudySaveDecisions, IntervalIsAMinuteOrShorter) {
  const struct {
    const char* text;
    int seconds;
  } rows[] = {{nullptr, 60}, {"", 60}, {"5", 5}, {"1", 1}, {"60", 60}, {"61", 60}, {"0", 60}, {"-5", 60},
              {"5s", 60}, {" 5", 60}, {"99999999999", 60}};
  for (const auto& r : rows) EXPECT_EQ(StudySaveInterval(r.text), r.seconds) << (r.text ? r.text : "(unset)");
}

// ---------------------------------------------------------------------------------------
// The saves on the real file store

constexpr int kCourse = 5031;
constexpr int kSlots = 40;

// A program folder with one course file of three lessons and a small dictionary, and the
// study of it at `stage` (0 before, 1 after): marks, a lesson's learn time, character
// marks and the statistics, each different between the stages.
struct Study {
  CZYDicFileManage store;
  _Course_File_Item* courseFile = nullptr;
  std::unique_ptr<LearningStatistics> statistics = std::make_unique<LearningStatistics>();

  explicit Study(const fs::path& programFolder) {
    store.SetCurrentPath(programFolder.wstring().c_str());
    const std::string data = (programFolder / "data" / "c.dat").string();
    if (!fs::exists(data)) {
      auto file = std::make_unique<_Course_File_Item>();
      for (int i = 0; i < 3; ++i) {
        _Course_Item item;
        item.name = "item";
        item.secondName = "Lesson" + std::to_string(i);
        item.itemNumber = uint8_t(i + 1);
        file->items.push_back(item);
      }
      EXPECT_EQ(store.SaveCourseFile(data.c_str(), file.get(), kCourse), 1);
    }
    EXPECT_EQ(store.LoadCourseFile(data.c_str(), kCourse, &courseFile, 1), 1);
    EXPECT_EQ(store.InitCharacterInfo(kSlots), 1);
  }

  void At(int stage) {
    for (int i = 0; i < 2; ++i) {
      _Course_Item& item = courseFile->items[size_t(i)];
      for (int key = 1; key <= 2 + stage; ++key) {
        _Course_Study_Record* r = store.CreateNewStudyRecord();
        r->key = key;
        r->status = (key + stage) % 2;
        r->learnCount = 1 + stage;
        if (item.studyTail) item.studyTail->next = r;
        else item.studyList = r;
        item.studyTail = r;
        ++item.studyRecordCount;
      }
      item.studyHead = store.CreateNewStudyHead();
      item.studyHead->recordCount = item.studyRecordCount;
      item.studyHead->seconds[0] = 100 + 1000 * stage + i;
      item.studyChanged = 1;
    }
    int n = 0;
    for (_Character_Dict_Item* slot = store.GetFirstCharacterItem(); slot; slot = store.GetNextCharacterItem(), ++n)
      slot->study.status = (n + stage) % 3;
    AddLearningSession(statistics->total, 1700049600, 60 + 600 * stage);
    AddLearningSession(*StatisticsOfCourse(*statistics, kCourse), 1700049600, 60 + 600 * stage);
  }
};

// What one file of the save holds, as its reader takes it; empty when it does not load.
std::map<std::string, std::string> WhatTheFilesHold(const fs::path& programFolder) {
  std::map<std::string, std::string> held;
  Study reader(programFolder);
  if (reader.store.LoadCourseStudyRecord(reader.courseFile, kCourse) == 1) {
    for (const _Course_Item& item : reader.courseFile->items) {
      if (!item.studyHead && !item.studyList) continue;  // no file of its own
      std::string text;
      if (item.studyHead) text += "seconds " + std::to_string(item.studyHead->seconds[0]) + ";";
      for (const _Course_Study_Record* r = item.studyList; r; r = r->next)
        text += std::to_string(r->key) + ":" + std::to_string(r->status) + ":" + std::to_string(r->learnCount) + ";";
      held[item.secondName] = text;
    }
  }
  const fs::path marks = programFolder / "record" / "studyrecord_001.dat";
  if (fs::exists(marks)) {
    std::string text = "unreadable";
    if (reader.store.LoadZovevuzuvOvoveRecord(marks.string().c_str()) == 1) {
      text.clear();
      for (_Character_Dict_Item* slot = reader.store.GetFirstCharacterItem(); slot;
           slot = reader.store.GetNextCharacterItem())
        text += std::to_string(slot->study.status);
    }
    held["characters"] = text;
  }
  std::vector<uint8_t> stats;
  const fs::path statsFile = LearningStatisticsPath(programFolder);
  if (fs::exists(statsFile)) {
    stats = ReadBytes(statsFile);
    held["statistics"] = std::string(stats.begin(), stats.end());
  }
  return held;
}

// Saves the study of `stage` into `programFolder` as the timer does (every file changed).
StudySaver::Outcome SaveStage(const fs::path& programFolder, int stage) {
  Study study(programFolder);
  study.At(stage);
  DicStudyRecordStore store(study.store);
  StudySaver saver(programFolder, true);
  return saver.SaveChanged(store, *study.statistics);
}

TEST(StudySaveOnTheStore, BusyFolderWaitsForTheNextTryThenAllIsWritten) {
  TempFolder folder;
  Study study(folder.Path());
  DicStudyRecordStore store(study.store);
  StudySaver saver(folder.Path(), true);
  saver.TakeAsSaved(store, *study.statistics);
  EXPECT_EQ(saver.SaveChanged(store, *study.statistics), StudySaver::Outcome::Unchanged);
  study.At(1);

  // Another program (an import) holds the data folder's lock.
  auto other = std::make_unique<platform::FolderLock>();
  ASSERT_TRUE(other->Acquire(folder.Data() / "dicdata.lock"));
  EXPECT_EQ(saver.SaveChanged(store, *study.statistics), StudySaver::Outcome::Busy);
  EXPECT_TRUE(WhatTheFilesHold(folder.Path()).empty());
  EXPECT_FALSE(fs::exists(folder.Path() / "record" / "recorddata.dat"));
  EXPECT_EQ(study.courseFile->items[0].studyChanged, 1);

  other.reset();
  EXPECT_EQ(saver.SaveChanged(store, *study.statistics), StudySaver::Outcome::Saved);
  EXPECT_EQ(study.courseFile->items[0].studyChanged, 0);
  EXPECT_EQ(saver.SaveChanged(store, *study.statistics), StudySaver::Outcome::Unchanged);

  TempFolder expected;
  ASSERT_EQ(SaveStage(expected.Path(), 1), StudySaver::Outcome::Saved);
  const auto held = WhatTheFilesHold(folder.Path());
  EXPECT_EQ(held, WhatTheFilesHold(expected.Path()));
  EXPECT_EQ(held.size(), 4u);  // two lessons studied, the characters, the statistics
  EXPECT_NE(held.at("Lesson0").find("seconds 1100"), std::string::npos);
}

// The child of KillAtEachRenameOrFlushLeavesEachFileOldOrNew: saves stage 1 into the folder
// MORLUNE_STUDY_SAVE_FOLDER names, with the kill plan it was given.
TEST(StudySaveKill, SaverChild) {
  const char* folder = std::getenv("MORLUNE_STUDY_SAVE_FOLDER");
  if (!folder) GTEST_SKIP() << "run by KillAtEachRenameOrFlushLeavesEachFileOldOrNew";
  ASSERT_EQ(SaveStage(folder, 1), StudySaver::Outcome::Saved);
}

#ifdef MORLUNE_TEST_HOOKS
// A save killed at each of its renames and flushes in turn: every file it writes is whole,
// the one before it or the new one, and the next save writes them all.
TEST(StudySaveKill, KillAtEachRenameOrFlushLeavesEachFileOldOrNew) {
  TempFolder before, after;
  ASSERT_EQ(SaveStage(before.Path(), 0), StudySaver::Outcome::Saved);
  ASSERT_EQ(SaveStage(after.Path(), 1), StudySaver::Outcome::Saved);
  const auto old = WhatTheFilesHold(before.Path());
  const auto fresh = WhatTheFilesHold(after.Path());
  ASSERT_EQ(old.size(), 4u);
  ASSERT_EQ(fresh.size(), 4u);
  for (const auto& [name, text] : old) ASSERT_NE(text, fresh.at(name)) << name;

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string program = fs::path(self).filename().string();
  for (const char* step : {"rename", "fsync"}) {
    bool finished = false;
    for (int n = 1; !finished; ++n) {
      ASSERT_LE(n, 10) << "a save of four files renames and flushes four times";
      SCOPED_TRACE(std::string(step) + " " + std::to_string(n));
      TempFolder folder;
      ASSERT_EQ(SaveStage(folder.Path(), 0), StudySaver::Outcome::Saved);

      std::string planVar = "MORLUNE_TEST_KILL_AT=" + program + ":" + step + ":" + std::to_string(n);
      std::string folderVar = "MORLUNE_STUDY_SAVE_FOLDER=" + folder.Path().string();
      std::vector<char*> env;
      for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "MORLUNE_TEST_KILL_AT=", 21) != 0) env.push_back(*e);
      env.push_back(planVar.data());
      env.push_back(folderVar.data());
      env.push_back(nullptr);
      std::string filter = "--gtest_filter=StudySaveKill.SaverChild";
      char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
      pid_t pid = -1;
      ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(n, 5);  // each of the four files had its step before the save finished
        finished = true;
      } else {
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_EQ(WTERMSIG(status), SIGKILL);
      }

      const auto held = WhatTheFilesHold(folder.Path());
      ASSERT_EQ(held.size(), 4u);
      int renewed = 0;
      for (const auto& [name, text] : held) {
        EXPECT_TRUE(text == old.at(name) || text == fresh.at(name)) << name << " is neither the old nor the new";
        if (text == fresh.at(name)) ++renewed;
      }
      // Killed at its nth step (each file is flushed, then renamed), a save has replaced the
      // files before that one, and no others.
      EXPECT_EQ(renewed, finished ? 4 : n - 1);

      // The next start's save finds what the killed one left and writes everything.
      ASSERT_EQ(SaveStage(folder.Path(), 1), StudySaver::Outcome::Saved);
      EXPECT_EQ(WhatTheFilesHold(folder.Path()), fresh);
      for (const auto& entry : fs::recursive_directory_iterator(folder.Path()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "left " << entry.path();
    }
  }
}
#endif

}  // namespace

// The study saves between the close's and the close's own: what they write and when, with
// the data folder's lock or the study records' taken by another writer, what a close
// keeps for the next start and how that start puts it in place, and what a kill at each
// rename and flush of a save, a keep or a placement leaves.
#include "framelogic/StudySave.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "Lexmora.h"
#include "StudyRecordStore.h"
#include "LoadingAdapters.h"
#include "TempFolder.h"
#include "framelogic/LoadingSequence.h"
#include "platform/FolderLock.h"
#include "platform/PendingFiles.h"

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
  int tries = 0, unlocks = 0, courseSaves = 0, pendingSaves = 0, characterWrites = 0;
  fs::path lastCharacterFile;

  bool TryLock() override {
    ++tries;
    return !busy;
  }
  void Unlock() override { ++unlocks; }
  std::wstring LastError() override { return L"busy"; }
  bool CourseRecordsChanged() override { return courseChanged; }
  void SaveCourseRecords() override {
    ++courseSaves;
    if (!failWrites) courseChanged = false;
  }
  void SaveCourseRecordsPending() override {
    ++pendingSaves;
    courseChanged = false;
  }
  int PlaceKeptRecords(const std::string&) override { return 0; }
  std::vector<uint8_t> CharacterRecordImage() override { return characters; }
  bool WriteCharacterRecord(const fs::path& file) override {
    ++characterWrites;
    lastCharacterFile = file;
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
  EXPECT_EQ(store.tries, 0);

  // Changes while another writer holds the lock: tried, never waited for; nothing written,
  // and every change is still there at the next try.
  store.busy = true;
  store.courseChanged = true;
  store.characters.push_back(4);
  AddLearningSession(statistics->total, 1700049600, 30);
  for (int tick = 0; tick < 3; ++tick) EXPECT_EQ(saver.SaveChanged(store, *statistics), StudySaver::Outcome::Busy);
  EXPECT_EQ(store.tries, 3);
  EXPECT_EQ(store.courseSaves + store.characterWrites, 0);
  EXPECT_FALSE(fs::exists(statsFile));

  store.busy = false;
  EXPECT_EQ(saver.SaveChanged(store, *statistics), StudySaver::Outcome::Saved);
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
  EXPECT_EQ(keeper.SaveAtClose(partial, *statistics, {}, true), StudySaver::CloseStep::Saved);
  EXPECT_EQ(partial.characterWrites, 0);
}

// The close never waits on the window's thread: while another writer holds the study
// records' lock it only tries again, each call at once, until its wait has passed; then,
// or when the learner closes again, every file goes into "record/pending", the statistics
// with the records; a lock freed meanwhile gets them in place.
TEST(StudySaveDecisions, CloseTriesForAWhileThenKeepsEverythingForTheNextStart) {
  TempFolder folder;
  auto statistics = std::make_unique<LearningStatistics>();
  AddLearningSession(statistics->total, 1700049600, 30);
  const fs::path inPlace = LearningStatisticsPath(folder.Path());
  const fs::path kept = folder.Path() / "record" / "pending" / "recorddata.dat";
  const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  const auto wait = StudySaver::kCloseWait;
  const struct {
    const char* what;
    std::vector<std::chrono::milliseconds> calls;  // after t0, the last one giving up when asked
    bool giveUp;
    int freeAtCall;  // the other writer lets go before this call (-1: never)
    StudySaver::CloseStep last;
  } cases[] = {
      {"free at once", {std::chrono::milliseconds(0)}, false, 0, StudySaver::CloseStep::Saved},
      {"freed while waiting", {std::chrono::milliseconds(0), wait / 2, wait - std::chrono::milliseconds(1)}, false, 2,
       StudySaver::CloseStep::Saved},
      {"held past the wait", {std::chrono::milliseconds(0), wait / 2, wait}, false, -1, StudySaver::CloseStep::Kept},
      {"closed again", {std::chrono::milliseconds(0), wait / 10}, true, -1, StudySaver::CloseStep::Kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder.Path() / "record");
    CountingStore store;
    store.busy = c.freeAtCall != 0;
    store.courseChanged = true;
    StudySaver saver(folder.Path(), true);
    StudySaver::CloseStep step = StudySaver::CloseStep::Waiting;
    for (size_t i = 0; i < c.calls.size(); ++i) {
      ASSERT_EQ(step, StudySaver::CloseStep::Waiting);
      if (int(i) == c.freeAtCall) store.busy = false;
      step = saver.SaveAtClose(store, *statistics, t0 + c.calls[i], c.giveUp && i + 1 == c.calls.size());
    }
    EXPECT_EQ(step, c.last);
    EXPECT_EQ(store.tries, int(c.calls.size()));
    const bool inPlaceExpected = c.last == StudySaver::CloseStep::Saved;
    EXPECT_EQ(store.courseSaves, inPlaceExpected ? 1 : 0);
    EXPECT_EQ(store.pendingSaves, inPlaceExpected ? 0 : 1);
    EXPECT_EQ(store.characterWrites, 1);
    EXPECT_EQ(store.lastCharacterFile.parent_path().filename(), inPlaceExpected ? "record" : "pending");
    EXPECT_EQ(fs::exists(inPlace), inPlaceExpected);
    EXPECT_EQ(fs::exists(kept), !inPlaceExpected);
  }
}

TEST(StudySaveDecisions, IntervalIsAMinuteOrShorterAndTheCloseWaitsSeconds) {
  const struct {
    const char* text;
    int seconds;
  } rows[] = {{nullptr, 60}, {"", 60}, {"5", 5}, {"1", 1}, {"60", 60}, {"61", 60}, {"0", 60}, {"-5", 60},
              {"5s", 60}, {" 5", 60}, {"99999999999", 60}};
  for (const auto& r : rows) EXPECT_EQ(StudySaveInterval(r.text), r.seconds) << (r.text ? r.text : "(unset)");
  // The close's wait: 3 s, or up to ten minutes for tests.
  EXPECT_EQ(StudyCloseWait(nullptr), 3);
  EXPECT_EQ(StudyCloseWait("600"), 600);
  EXPECT_EQ(StudyCloseWait("601"), 3);
  EXPECT_EQ(StudyCloseWait("0"), 3);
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

// The seconds a statistics record or a study head holds over its days (the free slot of
// a ring holds -1).
template <class Record>
int64_t SecondsOf(const Record& record) {
  int64_t sum = 0;
  for (int32_t v : record.seconds)
    if (v > 0) sum += v;
  return sum;
}

// The statistics file in short: its size, the seconds of the course and in total, and a
// digest of every byte.
std::string StatisticsText(const std::vector<uint8_t>& bytes) {
  auto statistics = std::make_unique<LearningStatistics>();
  ParseLearningStatistics(bytes, *statistics);
  uint64_t digest = 1469598103934665603ull;
  for (uint8_t b : bytes) digest = (digest ^ b) * 1099511628211ull;
  return std::to_string(bytes.size()) + " bytes, course " +
         std::to_string(SecondsOf(*StatisticsOfCourse(*statistics, kCourse))) + " s, total " +
         std::to_string(SecondsOf(statistics->total)) + " s, digest " + std::to_string(digest);
}

// What each file of a program folder holds as the next start reads it (a file kept in
// "record/pending" where that start would put it in place); empty when it does not load.
std::map<std::string, std::string> WhatAStartReads(const fs::path& programFolder) {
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
  if (fs::exists(marks) || platform::HasKeptFile(marks.parent_path(), marks.filename().string())) {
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
  if (ReadKeptStatistics(programFolder, stats) || (fs::exists(statsFile) && (stats = ReadBytes(statsFile), true)))
    held["statistics"] = StatisticsText(stats);
  return held;
}

// What the files in place hold, whatever "record/pending" keeps.
std::map<std::string, std::string> WhatTheFilesHold(const fs::path& programFolder) {
  TempFolder copy;
  for (const char* folder : {"data", "record"}) {
    fs::create_directories(copy.Path() / folder);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(programFolder / folder, ec))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), copy.Path() / folder / entry.path().filename());
  }
  return WhatAStartReads(copy.Path());
}

// Saves the study of `stage` into `programFolder` as the timer does (every file changed).
StudySaver::Outcome SaveStage(const fs::path& programFolder, int stage) {
  Study study(programFolder);
  study.At(stage);
  DicStudyRecordStore store(study.store);
  StudySaver saver(programFolder, true);
  return saver.SaveChanged(store, *study.statistics);
}

TEST(StudySaveOnTheStore, BusyRecordsWaitForTheNextTryThenAllIsWritten) {
  TempFolder folder;
  Study study(folder.Path());
  DicStudyRecordStore store(study.store);
  StudySaver saver(folder.Path(), true);
  saver.TakeAsSaved(store, *study.statistics);
  EXPECT_EQ(saver.SaveChanged(store, *study.statistics), StudySaver::Outcome::Unchanged);
  study.At(1);

  // Another program writes the study records.
  auto other = std::make_unique<platform::FolderLock>();
  fs::create_directories(folder.Path() / "record");
  ASSERT_TRUE(other->Acquire(folder.Path() / "record" / "record.lock"));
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

// The close of the study of `stage` in `programFolder`, giving up at once when "record"
// is taken.
StudySaver::CloseStep CloseStage(const fs::path& programFolder, int stage) {
  Study study(programFolder);
  study.At(stage);
  DicStudyRecordStore store(study.store);
  StudySaver saver(programFolder, true);
  return saver.SaveAtClose(store, *study.statistics, std::chrono::steady_clock::now(), true);
}

// The next start's first step on "record", as loading takes it.
void StartAgain(const fs::path& programFolder) {
  Study next(programFolder);
  DicFileStoreLoader loader(next.store);
  PlaceKeptStudy(loader, programFolder);
}

// One run of the program on a program folder: its start (what a close kept put in place
// when the records are free, else each kept file read where it would be), then marks and
// learn time as the study actions make them, and its timer's save or its close.
struct Session : Study {
  static constexpr int32_t kDay = 1700049600;
  fs::path folder;
  DicStudyRecordStore records{store};
  StudySaver saver;

  explicit Session(const fs::path& programFolder) : Study(programFolder), folder(programFolder), saver(folder, true) {
    DicFileStoreLoader loader(store);
    PlaceKeptStudy(loader, folder);
    EXPECT_EQ(store.LoadCourseStudyRecord(courseFile, kCourse), 1);
    store.LoadZovevuzuvOvoveRecord((folder / "record" / "studyrecord_001.dat").string().c_str());
    StatisticsLoader loaded(*statistics);
    ReadLearningStatistics(loaded, folder);
    saver.TakeAsSaved(records, *statistics);
  }
  _Course_Study_Record* Find(int item, int key) {
    for (_Course_Study_Record* r = courseFile->items[size_t(item)].studyList; r; r = r->next)
      if (r->key == key) return r;
    return nullptr;
  }
  // Remembers card `key` of lesson `item` after `seconds` on it.
  void Mark(int item, int key, int seconds) {
    _Course_Item& lesson = courseFile->items[size_t(item)];
    _Course_Study_Record* r = Find(item, key);
    if (!r) {
      r = store.CreateNewStudyRecord();
      r->key = key;
      if (lesson.studyTail) lesson.studyTail->next = r;
      else lesson.studyList = r;
      lesson.studyTail = r;
      ++lesson.studyRecordCount;
    }
    r->status = 1;
    ++r->learnCount;
    if (!lesson.studyHead) lesson.studyHead = store.CreateNewStudyHead();
    lesson.studyHead->recordCount = lesson.studyRecordCount;
    lesson.studyHead->seconds[0] += seconds;
    lesson.studyChanged = 1;
    AddLearningSession(*StatisticsOfCourse(*statistics, kCourse), kDay, seconds);
    AddLearningSession(statistics->total, kDay, seconds);
  }
  bool Remembered(int item, int key) {
    const _Course_Study_Record* r = Find(item, key);
    return r && r->status == 1;
  }
  _Course_Study_Record& Character(int slot) { return store.GetCharacterInfo(slot)->study; }
  int64_t ItemSeconds() {
    int64_t sum = 0;
    for (const _Course_Item& item : courseFile->items)
      if (item.studyHead) sum += SecondsOf(*item.studyHead);
    return sum;
  }
  StudySaver::CloseStep Close() { return saver.SaveAtClose(records, *statistics, std::chrono::steady_clock::now(), true); }
};

// Kept files of a program folder's "record/pending", claims among them.
std::vector<std::string> KeptFiles(const fs::path& programFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(programFolder / "record" / "pending", ec))
    names.push_back(entry.path().filename().string());
  return names;
}

// Another writer holds "record" across two runs, each closed while it holds it: the second
// run starts from what the first kept (its marks shown, its statistics counted), and its
// close keeps its own files over those alone, so the next start with "record" free puts
// both runs' study in place, the statistics agreeing with the lessons. Or the second run's
// timer saves once "record" is free: it puts the kept files in place first, so that none is
// left to be put over what it wrote.
TEST(StudySaveOnTheStore, StudyKeptAtTwoClosesOrAClosedAndASaveComesBackWhole) {
  for (const bool secondSaves : {false, true}) {
    SCOPED_TRACE(secondSaves ? "the second run saves once the records are free" : "two closes");
    TempFolder folder;
    Study(folder.Path());  // the course file
    auto other = std::make_unique<platform::FolderLock>();
    fs::create_directories(folder.Path() / "record");
    ASSERT_TRUE(other->Acquire(folder.Path() / "record" / "record.lock"));
    {
      Session first(folder.Path());
      first.Mark(0, 5, 70);
      first.Mark(2, 8, 15);
      first.Character(3).status = 1;
      ASSERT_EQ(first.Close(), StudySaver::CloseStep::Kept);
    }
    {
      Session second(folder.Path());  // waits its few seconds, then reads what was kept
      EXPECT_TRUE(second.Remembered(0, 5));
      EXPECT_EQ(second.Character(3).status, 1);
      EXPECT_EQ(SecondsOf(second.statistics->total), 85);
      second.Mark(0, 7, 20);
      second.Mark(1, 6, 30);
      if (secondSaves) {
        second.Character(4).status = 1;
        other.reset();
        ASSERT_EQ(second.saver.SaveChanged(second.records, *second.statistics), StudySaver::Outcome::Saved);
        EXPECT_EQ(KeptFiles(folder.Path()), std::vector<std::string>()) << "a kept file waits to go over the save";
      } else {
        ASSERT_EQ(second.Close(), StudySaver::CloseStep::Kept);
      }
    }
    other.reset();
    Session next(folder.Path());
    for (const auto& [item, key] : {std::pair{0, 5}, {0, 7}, {1, 6}, {2, 8}})
      EXPECT_TRUE(next.Remembered(item, key)) << "lesson " << item << " card " << key;
    EXPECT_EQ(next.Character(3).status, 1);
    EXPECT_EQ(next.Character(4).status, secondSaves ? 1 : 0);
    EXPECT_EQ(next.ItemSeconds(), 135);
    EXPECT_EQ(SecondsOf(*StatisticsOfCourse(*next.statistics, kCourse)), 135);
    EXPECT_EQ(SecondsOf(next.statistics->total), 135);
    EXPECT_EQ(KeptFiles(folder.Path()), std::vector<std::string>());
  }
}

// An import of many entities holds the data folder's lock for as long as it runs: the
// close writes every file in place all the same, at once.
TEST(StudySaveOnTheStore, CloseWhileAnImportHoldsTheDataFolderWritesEverythingInPlace) {
  TempFolder folder, expected;
  ASSERT_EQ(SaveStage(expected.Path(), 1), StudySaver::Outcome::Saved);
  Study(folder.Path());  // the course file, written before the import begins
  platform::FolderLock import;
  ASSERT_TRUE(import.Acquire(folder.Data() / "dicdata.lock"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CloseStage(folder.Path(), 1), StudySaver::CloseStep::Saved);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(WhatTheFilesHold(folder.Path()), WhatTheFilesHold(expected.Path()));
  EXPECT_FALSE(fs::exists(folder.Path() / "record" / "pending"));
}

// Another writer of "record" past the close's wait: the whole study is kept in
// "record/pending", nothing in place changes, and the next start puts all of it in place
// (a start while the other writer still holds it leaves it waiting).
TEST(StudySaveOnTheStore, CloseWhileRecordIsTakenKeepsAllForTheNextStart) {
  TempFolder folder, expected;
  ASSERT_EQ(SaveStage(folder.Path(), 0), StudySaver::Outcome::Saved);
  ASSERT_EQ(SaveStage(expected.Path(), 1), StudySaver::Outcome::Saved);
  const auto before = WhatTheFilesHold(folder.Path());
  auto other = std::make_unique<platform::FolderLock>();
  ASSERT_TRUE(other->Acquire(folder.Path() / "record" / "record.lock"));
  EXPECT_EQ(CloseStage(folder.Path(), 1), StudySaver::CloseStep::Kept);
  EXPECT_EQ(WhatTheFilesHold(folder.Path()), before);
  size_t kept = 0;
  for (const auto& entry : fs::directory_iterator(folder.Path() / "record" / "pending")) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    ++kept;
  }
  EXPECT_EQ(kept, 4u);  // two lessons, the characters, the statistics

  StartAgain(folder.Path());  // waits its few seconds, then leaves them
  EXPECT_EQ(WhatTheFilesHold(folder.Path()), before);
  // Meanwhile a start reads the kept study, where it would have put it in place.
  EXPECT_EQ(WhatAStartReads(folder.Path()), WhatTheFilesHold(expected.Path()));
  other.reset();
  StartAgain(folder.Path());
  EXPECT_EQ(WhatTheFilesHold(folder.Path()), WhatTheFilesHold(expected.Path()));
  EXPECT_TRUE(fs::is_empty(folder.Path() / "record" / "pending"));
}

// The children of the kill tests: in the folder MORLUNE_STUDY_SAVE_FOLDER names, with the
// kill plan they were given, a save of stage 1 ("save"), a close of it that keeps it
// ("keep"; another process holds "record"), or the next start's placement ("place").
TEST(StudySaveKill, SaverChild) {
  const char* folder = std::getenv("MORLUNE_STUDY_SAVE_FOLDER");
  const char* mode = std::getenv("MORLUNE_STUDY_SAVE_MODE");
  if (!folder || !mode) GTEST_SKIP() << "run by the kill tests";
  const std::string what = mode;
  if (what == "save") {
    ASSERT_EQ(SaveStage(folder, 1), StudySaver::Outcome::Saved);
  } else if (what == "keep") {
    ASSERT_EQ(CloseStage(folder, 1), StudySaver::CloseStep::Kept);
  } else {
    StartAgain(folder);
  }
}

#ifdef MORLUNE_TEST_HOOKS
// A save, a close that keeps the study, and the next start's placement of it, each killed
// at each of its renames and flushes in turn: every file in place is whole, the one before
// or the new one, and the next start (and its save) brings every file to the new. A save
// or a keep flushes each file and renames it; a placement claims each kept file by a
// rename and puts it in place by another, flushing nothing (the keep did).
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
  for (const std::string mode : {"save", "keep", "place"}) {
    for (const char* step : {"rename", "fsync"}) {
      // The steps of its kind for each of the four files.
      const int steps = mode != "place" ? 1 : std::string(step) == "rename" ? 2 : 0;
      bool finished = false;
      for (int n = 1; !finished; ++n) {
        ASSERT_LE(n, 10) << "four files are renamed and flushed four times";
        SCOPED_TRACE(mode + " " + step + " " + std::to_string(n));
        TempFolder folder;
        ASSERT_EQ(SaveStage(folder.Path(), 0), StudySaver::Outcome::Saved);
        // Another program holds "record" while the study is kept.
        auto other = std::make_unique<platform::FolderLock>();
        ASSERT_TRUE(other->Acquire(folder.Path() / "record" / "record.lock"));
        if (mode == "place") {
          ASSERT_EQ(CloseStage(folder.Path(), 1), StudySaver::CloseStep::Kept);
        }
        if (mode != "keep") other.reset();

        std::string planVar = "MORLUNE_TEST_KILL_AT=" + program + ":" + step + ":" + std::to_string(n);
        std::string folderVar = "MORLUNE_STUDY_SAVE_FOLDER=" + folder.Path().string();
        std::string modeVar = "MORLUNE_STUDY_SAVE_MODE=" + mode;
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
          if (std::strncmp(*e, "MORLUNE_TEST_KILL_AT=", 21) != 0) env.push_back(*e);
        env.push_back(planVar.data());
        env.push_back(folderVar.data());
        env.push_back(modeVar.data());
        env.push_back(nullptr);
        std::string filter = "--gtest_filter=StudySaveKill.SaverChild";
        char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status)) {
          EXPECT_EQ(WEXITSTATUS(status), 0);
          EXPECT_EQ(n, 4 * steps + 1);  // each of the four files had its steps before the child finished
          finished = true;
        } else {
          ASSERT_TRUE(WIFSIGNALED(status));
          ASSERT_EQ(WTERMSIG(status), SIGKILL);
        }
        other.reset();

        // Killed at its nth step, a save or a placement has replaced the files before that
        // one, and no others; a keep, none in place.
        auto renewedFiles = [&] {
          const auto held = WhatTheFilesHold(folder.Path());
          EXPECT_EQ(held.size(), 4u);
          int renewed = 0;
          for (const auto& [name, text] : held) {
            EXPECT_TRUE(text == old.at(name) || text == fresh.at(name)) << name << " is neither the old nor the new";
            if (text == fresh.at(name)) ++renewed;
          }
          return renewed;
        };
        const int reached = finished ? 4 : (n - 1) / steps;
        EXPECT_EQ(renewedFiles(), mode == "keep" ? 0 : reached);

        // The next start puts in place what was kept whole; its save writes the rest.
        StartAgain(folder.Path());
        EXPECT_EQ(renewedFiles(), mode == "place" ? 4 : reached);
        ASSERT_EQ(SaveStage(folder.Path(), 1), StudySaver::Outcome::Saved);
        EXPECT_EQ(WhatTheFilesHold(folder.Path()), fresh);
        for (const auto& entry : fs::recursive_directory_iterator(folder.Path())) {
          EXPECT_NE(entry.path().filename().string().front(), '.') << "left " << entry.path();
          EXPECT_NE(entry.path().parent_path().filename(), "pending") << "left " << entry.path();
        }
      }
    }
  }
}
#endif

}  // namespace

/*
 * Tests LoadingSequence against fake file store, statistics and progress objects in a temporary
 * folder per test, and also tests PostGate. Each fake logs what it is asked, so a test can check
 * the order of store calls, the progress steps and hold, which statistics file was read, and the
 * LoadFlags that follow from each store result. FakeStore shares the fixture's mutex with the
 * sequence and probes it on every call, so a call made without the lock shows up in lockMisses.
 * Tests that vary results per case build a fresh store and progress but share the fixture's lock,
 * statistics and folder.
 */
#include "framelogic/LoadingSequence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include <unistd.h>
#include <vector>

#include "framelogic/PostGate.h"
#include "shellcore/LearningStatistics.h"

namespace {

// Records every call and checks that the program's lock is held for it.
struct FakeStore : ILoadingFileStore {
  // The store keeps a reference to the same mutex given to LoadingSequence, so probing it shows
  // whether the sequence holds it during the call.
  explicit FakeStore(std::mutex& lock) : lock(lock) {}
  std::mutex& lock;
  std::vector<std::string> calls;
  std::map<std::string, int> results;  // call name -> result (default 1)
  std::map<int, std::pair<int32_t, int32_t>> courses;  // loaded courses and their sums
  int lockMisses = 0;
  std::function<void(const std::string&)> onCall;

  // The probe runs in a separate thread because try_lock by a thread that already owns a
  // std::mutex is undefined. From another thread, try_lock succeeds only when nobody holds the
  // lock, so success means the sequence called in unlocked.
  int Call(const std::string& name) {
    // Another thread must not get the lock while a call runs.
    bool free = false;
    std::thread([&] {
      if (lock.try_lock()) {
        free = true;
        lock.unlock();
      }
    }).join();
    if (free) ++lockMisses;
    calls.push_back(name);
    // The hook lets a test act in the middle of a call, for example by requesting a stop while
    // "characters" runs.
    if (onCall) onCall(name);
    auto it = results.find(name);
    return it == results.end() ? 1 : it->second;
  }
  int LoadAllSoundFile() override { return Call("sounds"); }
  int LoadAllCharacterInfo() override { return Call("characters"); }
  int AutoLoadStrokeInfo() override { return Call("strokes"); }
  int LoadCourseSort(const std::string& path) override {
    sortPath = path;
    return Call("sorts");
  }
  int LoadAllCourseFile(int id) override {
    courseArgument = id;
    return Call("courses");
  }
  int LoadZovevuzuvOvoveRecord(const std::string& path) override {
    recordPath = path;
    return Call("record");
  }
  std::wstring GetLastError() override {
    ++errorReads;
    return L"some error";
  }
  // This logs "totals" even for unknown ids and returns false for them, so only the courses put in
  // the map reach the statistics.
  bool CourseTotals(int id, int32_t& fileSum, int32_t& itemCount) override {
    Call("totals");
    auto it = courses.find(id);
    if (it == courses.end()) return false;
    fileSum = it->second.first;
    itemCount = it->second.second;
    return true;
  }
  // Only a result of 1, the default, counts as having the record. Setting "record lock" to 0 makes
  // the record appear held by another writer.
  bool BeginRecordWrite() override { return Call("record lock") == 1; }
  void EndRecordWrite() override { Call("record unlock"); }
  int PlacePendingStudyRecords(const std::string&) override { return Call("place pending"); }
  std::string sortPath, recordPath;
  int courseArgument = -1;
  int errorReads = 0;
};

struct FakeStatistics : ILoadingStatistics {
  std::vector<std::string> calls;
  std::map<int, std::pair<int32_t, int32_t>> totals;
  void Clear() override { calls.push_back("clear"); }
  // Only the file name is logged, so the expectations do not depend on the temporary folder.
  void ReadFile(const std::filesystem::path& path) override { calls.push_back("read " + path.filename().string()); }
  // The byte count is logged so a test can tell a kept file from the one in place. A full kept
  // file logs "read kept 35092".
  void ReadKept(std::span<const uint8_t> bytes) override { calls.push_back("read kept " + std::to_string(bytes.size())); }
  void SetCourseTotals(int index, int32_t fileSum, int32_t itemCount) override {
    totals[index] = {fileSum, itemCount};
  }
  void SumTotals() override { calls.push_back("sum"); }
};

struct FakeProgress : ILoadingProgress {
  std::vector<std::pair<int, std::wstring>> steps;
  int finished = 0;
  std::vector<LoadFlags> holds;
  // The steps already announced when the hold began, and whether the finish had come.
  size_t stepsAtHold = 0;
  // A value of -1 means no hold has come yet. After a hold it is the finish count at that moment.
  int finishedAtHold = -1;
  void OnLoadingStep(int progress, const std::wstring& text) override { steps.emplace_back(progress, text); }
  void OnLoadingHold(const LoadFlags& flags) override {
    holds.push_back(flags);
    stepsAtHold = steps.size();
    finishedAtHold = finished;
  }
  void OnLoadingFinished() override { ++finished; }
};

class LoadingSequenceTest : public testing::Test {
 protected:
  void SetUp() override {
    // One folder per test: ctest runs the tests of this file in parallel processes.
    folder = std::filesystem::path(testing::TempDir()) /
             ("loading-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
              std::to_string(::getpid()));
    // Leftovers under the same name are cleared before the record folder is created.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "record");
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  // The file gets one byte. The name may include a subfolder such as "pending/", which must
  // already exist.
  void Touch(const char* name) { std::ofstream(folder / "record" / name) << "x"; }

  // Each call builds a new sequence on the fixture's fakes. The zero finish delay keeps the pause
  // before the finish from slowing the test. A default stop_token never requests a stop.
  LoadFlags Run(std::stop_token stop = {}) {
    LoadingSequence s(store, lock, statistics, progress, folder);
    s.SetFinishDelay(std::chrono::milliseconds(0));
    return s.Run(stop);
  }

  std::filesystem::path folder;
  std::mutex lock;
  FakeStore store{lock};
  FakeStatistics statistics;
  FakeProgress progress;
};

TEST_F(LoadingSequenceTest, LoadsEverythingInOrderUnderTheLock) {
  Touch("studyrecord_001.dat");
  Touch("recorddata.dat");
  const LoadFlags flags = Run();
  // With every store call returning the default 1 and both record files present, all eight flags
  // are set.
  EXPECT_EQ(flags, (LoadFlags{1, 1, 1, 1, 1, 1, 1, 1}));

  const std::vector<std::pair<int, std::wstring>> steps = {
      {0, L"sound data ..."},       {30, L"chinese character data ..."}, {50, L" auto stroke data  ..."},
      {60, L" all course data ..."}, {70, L" user data ..."},             {80, L" all course data ..."},
      {90, L" learning data ..."},   {100, L"Finished!"}};
  EXPECT_EQ(progress.steps, steps);
  EXPECT_EQ(progress.finished, 1);
  // The hold comes once, after "Finished!" and before the finish, with the final flags.
  EXPECT_EQ(progress.holds, std::vector<LoadFlags>{flags});
  EXPECT_EQ(progress.stepsAtHold, steps.size());
  EXPECT_EQ(progress.finishedAtHold, 0);

  std::vector<std::string> expected = {"sounds", "characters", "strokes", "sorts", "courses", "record"};
  // One totals query per course follows the record, for kCourseCount queries in all. No "record
  // lock" call happens here.
  expected.insert(expected.end(), LoadingSequence::kCourseCount, "totals");
  EXPECT_EQ(store.calls, expected);
  EXPECT_EQ(store.lockMisses, 0);
  EXPECT_EQ(store.courseArgument, 0);
  // The sort path is built under "data" even though that folder is never created. The fake only
  // records the path.
  EXPECT_EQ(store.sortPath, (folder / "data" / "course.srt").string());
  EXPECT_EQ(store.recordPath, (folder / "record" / "studyrecord_001.dat").string());
  EXPECT_EQ(store.errorReads, 0);
}

TEST_F(LoadingSequenceTest, ResultsSetTheFlags) {
  // Each case sets one store result and expects the flags. Tracing the table: "characters" at -1
  // or 0 clears the second and seventh flags, but 17 clears only the seventh. "sounds" 17 and
  // "courses" 17 leave everything set. Every failing or odd result reads the store's error text
  // exactly once.
  struct Case {
    const char* call;
    int result;
    LoadFlags flags;
    int errorReads;
  } cases[] = {
      {"sounds", -1, {0, 1, 1, 1, 1, 1, 1, 1}, 1},      {"sounds", 17, {1, 1, 1, 1, 1, 1, 1, 1}, 1},
      {"sounds", 0, {0, 1, 1, 1, 1, 1, 1, 1}, 1},       {"characters", -1, {1, 0, 1, 1, 1, 1, 0, 1}, 1},
      {"characters", 17, {1, 1, 1, 1, 1, 1, 0, 1}, 1},  {"characters", 0, {1, 0, 1, 1, 1, 1, 0, 1}, 1},
      {"strokes", -1, {1, 1, 0, 1, 1, 1, 1, 1}, 1},     {"sorts", 0, {1, 1, 1, 0, 1, 1, 1, 1}, 1},
      {"courses", 17, {1, 1, 1, 1, 1, 1, 1, 1}, 1},     {"record", 0, {1, 1, 1, 1, 0, 1, 1, 1}, 1},
      {"record", 17, {1, 1, 1, 1, 0, 1, 1, 1}, 1},
  };
  // The study record exists, so every case reaches the "record" call.
  Touch("studyrecord_001.dat");
  for (const auto& c : cases) {
    // A fresh store per case keeps results and error reads from carrying over between cases.
    FakeStore fresh(lock);
    fresh.results[c.call] = c.result;
    FakeProgress p;
    LoadingSequence s(fresh, lock, statistics, p, folder);
    s.SetFinishDelay(std::chrono::milliseconds(0));
    EXPECT_EQ(s.Run(), c.flags) << c.call << " " << c.result;
    EXPECT_EQ(fresh.errorReads, c.errorReads) << c.call << " " << c.result;
    EXPECT_EQ(p.finished, 1);
  }
}

TEST_F(LoadingSequenceTest, FolderWithoutCatalogueStillFinishes) {
  // Every load fails and the sorts return 0. No study record was touched, so all flags come out 0.
  for (const char* call : {"sounds", "characters", "strokes", "courses"}) store.results[call] = -1;
  store.results["sorts"] = 0;
  const LoadFlags flags = Run();
  EXPECT_EQ(flags, (LoadFlags{}));
  EXPECT_TRUE(NothingLoaded(flags));
  // No study record file: it is not asked for.
  EXPECT_EQ(std::count(store.calls.begin(), store.calls.end(), "record"), 0);
  EXPECT_EQ(progress.steps.back().first, 100);
  EXPECT_EQ(progress.finished, 1);
}

TEST_F(LoadingSequenceTest, DamagedCatalogueMeansNothingLoadedEvenWithCourseSorts) {
  // The course sorts lie outside the catalogue; without the catalogue there is still
  // nothing to study.
  for (const char* call : {"sounds", "characters", "strokes", "courses"}) store.results[call] = -1;
  const LoadFlags flags = Run();
  EXPECT_EQ(flags.m_bCourseSortLoaded, 1);
  EXPECT_EQ(flags.m_bCatalogueRead, 0);
  EXPECT_TRUE(NothingLoaded(flags));
  EXPECT_EQ(progress.finished, 1);

  // By position: the fourth flag with the sixth is not "nothing loaded", while the sixth alone is.
  EXPECT_FALSE(NothingLoaded(LoadFlags{0, 0, 0, 1, 0, 1}));
  EXPECT_TRUE(NothingLoaded(LoadFlags{0, 0, 0, 0, 0, 1}));
  EXPECT_FALSE(NothingLoaded(LoadFlags{1, 1, 1, 1, 1, 1}));
}

TEST_F(LoadingSequenceTest, CharacterRecordIsRewrittenOnlyOverWholeLoads) {
  // A dictionary without slots (0) and a record that placed nothing: the record file
  // holding the learner's marks must survive the close.
  Touch("studyrecord_001.dat");
  store.results["characters"] = 0;
  store.results["record"] = 0;
  LoadFlags flags = Run();
  EXPECT_EQ(flags.m_bCharacterLoaded, 0);
  EXPECT_EQ(flags.m_bCharacterRecordLoaded, 0);
  EXPECT_FALSE(MayWriteCharacterRecord(flags));

  // A record kept at a close that another writer's hold left out of place is read as well
  // (the store reads it where its placement would put it): what it read tells whether
  // there was one.
  struct Case {
    int characters, record;
    bool recordFile, kept, mayWrite;
  } cases[] = {
      {1, 1, true, false, true},    {1, 0, false, false, true},  {1, 0, true, false, false},
      {1, 17, true, false, false},  {17, 1, true, false, false}, {17, 0, false, false, false},
      {0, 1, true, false, false},   {0, 0, false, false, false}, {-1, 0, false, false, false},
      {1, 1, false, true, true},    {1, 17, false, true, false}, {1, 0, false, true, true},
      {1, 0, true, true, false},
  };
  for (const Case& c : cases) {
    // Each case rebuilds the record folder with an empty "pending" subfolder, so files from the
    // previous case are gone and pending files can be touched.
    std::filesystem::remove_all(folder / "record");
    std::filesystem::create_directories(folder / "record" / "pending");
    if (c.recordFile) Touch("studyrecord_001.dat");
    if (c.kept) Touch("pending/studyrecord_001.dat");
    FakeStore fresh(lock);
    fresh.results["characters"] = c.characters;
    fresh.results["record"] = c.record;
    FakeProgress p;
    LoadingSequence s(fresh, lock, statistics, p, folder);
    s.SetFinishDelay(std::chrono::milliseconds(0));
    EXPECT_EQ(MayWriteCharacterRecord(s.Run()), c.mayWrite)
        << c.characters << " " << c.record << " " << c.recordFile << " " << c.kept;
    // The record is asked for exactly once when a file is in place or kept, and never otherwise.
    // For example, {1, 0, false, false} never calls it and still may write, while {1, 0, true,
    // false} calls it, gets 0 and may not.
    EXPECT_EQ(std::count(fresh.calls.begin(), fresh.calls.end(), "record"), c.recordFile || c.kept ? 1 : 0);
  }
}

TEST_F(LoadingSequenceTest, StatisticsTakeTheLoadedCoursesSums) {
  // Store ids 5031 and 5060 come out at statistics indices 0 and 29. The other courses return
  // false and set no totals.
  store.courses[5031] = {100, 7};
  store.courses[5060] = {200, 9};
  Run();
  // No "recorddata.dat": nothing read, the sums still made.
  EXPECT_EQ(statistics.calls, (std::vector<std::string>{"clear", "sum"}));
  EXPECT_EQ(statistics.totals.size(), 2u);
  EXPECT_EQ(statistics.totals[0], (std::pair<int32_t, int32_t>{100, 7}));
  EXPECT_EQ(statistics.totals[29], (std::pair<int32_t, int32_t>{200, 9}));

  Touch("recorddata.dat");
  statistics.calls.clear();
  Run();
  EXPECT_EQ(statistics.calls, (std::vector<std::string>{"clear", "read recorddata.dat", "sum"}));

  // One a close kept while another writer held "record", which still holds it: read in
  // place of the one there when it is whole and written no earlier (as its placement would
  // put it in place).
  store.results["record lock"] = 0;
  namespace fs = std::filesystem;
  const fs::path kept = folder / "record" / "pending" / "recorddata.dat";
  const fs::path inPlace = folder / "record" / "recorddata.dat";
  fs::create_directories(kept.parent_path());
  // Both modification times are set relative to one captured instant, so "later" is exact.
  const auto now = fs::file_time_type::clock::now();
  // Tracing the table: a full kept file is read when it is the same age or newer. It is not read
  // when it is older than a full file in place, or when it is one byte short. When the file in
  // place is only 5 bytes, the kept one wins even though it is 10 seconds older.
  const struct {
    size_t keptSize, inPlaceSize;
    int later;  // seconds the kept one was written after the one in place
    const char* read;
  } cases[] = {{kStatisticsFileSize, kStatisticsFileSize, 10, "read kept 35092"},
               {kStatisticsFileSize, kStatisticsFileSize, 0, "read kept 35092"},
               {kStatisticsFileSize, kStatisticsFileSize, -10, "read recorddata.dat"},
               {kStatisticsFileSize - 1, kStatisticsFileSize, 10, "read recorddata.dat"},
               {kStatisticsFileSize, 5, -10, "read kept 35092"}};
  for (const auto& c : cases) {
    std::ofstream(inPlace, std::ios::binary | std::ios::trunc) << std::string(c.inPlaceSize, '\0');
    std::ofstream(kept, std::ios::binary | std::ios::trunc) << std::string(c.keptSize, '\0');
    // Times are set after both writes, since writing would move them.
    fs::last_write_time(inPlace, now);
    fs::last_write_time(kept, now + std::chrono::seconds(c.later));
    statistics.calls.clear();
    Run();
    EXPECT_EQ(statistics.calls, (std::vector<std::string>{"clear", c.read, "sum"}))
        << c.keptSize << " " << c.inPlaceSize << " " << c.later;
  }
}

TEST_F(LoadingSequenceTest, StopEndsBetweenStepsWithoutFinishing) {
  std::stop_source source;
  // The stop is requested during the second step. That step completes, and the sequence checks the
  // stop before "strokes", so only two calls happen.
  store.onCall = [&](const std::string& name) {
    if (name == "characters") source.request_stop();
  };
  const LoadFlags flags = Run(source.get_token());
  // Steps never run leave their flags 0, except the sixth and seventh, which stay 1.
  EXPECT_EQ(flags, (LoadFlags{1, 1, 0, 0, 0, 1, 1, 0}));
  EXPECT_EQ(store.calls, (std::vector<std::string>{"sounds", "characters"}));
  EXPECT_EQ(progress.finished, 0);
  EXPECT_TRUE(progress.holds.empty());
}

TEST_F(LoadingSequenceTest, StopCutsTheFinishPauseShort) {
  // The thread waits before it announces the finish; a stop ends the wait.
  std::atomic<bool> reached{false};
  struct Progress : FakeProgress {
    std::atomic<bool>* reached;
    void OnLoadingStep(int p, const std::wstring& t) override {
      FakeProgress::OnLoadingStep(p, t);
      if (p == 100) *reached = true;
    }
  } p;
  p.reached = &reached;
  LoadingSequence s(store, lock, statistics, p, folder);
  // With an hour's delay, the test ends only if the stop wakes the wait.
  s.SetFinishDelay(std::chrono::hours(1));
  std::jthread worker([&](std::stop_token stop) { s.Run(stop); });
  while (!reached) std::this_thread::yield();
  worker.request_stop();
  worker.join();
  // The hold was announced before the pause, but the finish never was.
  EXPECT_EQ(p.holds.size(), 1u);
  EXPECT_EQ(p.finished, 0);
  EXPECT_FALSE(s.Finished());
}

TEST(PostGate, CountsTasksUntilTheyStart) {
  auto gate = PostGate::Create();
  std::vector<PostGate::Task> queue;
  // Delivery pushes into a queue, so the test decides when each task starts.
  gate->Open([&](PostGate::Task t) { queue.push_back(std::move(t)); });
  int waitingInside = -1;
  ASSERT_TRUE(gate->Post([&] { waitingInside = gate->Waiting(); }));
  ASSERT_TRUE(gate->Post([] {}));
  EXPECT_EQ(gate->Waiting(), 2);
  queue[0]();
  // Inside the first task the count has already dropped to 1.
  EXPECT_EQ(waitingInside, 1);  // a task that runs no longer waits
  queue[1]();
  EXPECT_EQ(gate->Waiting(), 0);
  gate->Close();
  EXPECT_FALSE(gate->Post([] {}));
  EXPECT_EQ(gate->Waiting(), 0);  // a dropped post never waits
}

TEST(PostGate, DropsPostsOnceClosed) {
  auto gate = PostGate::Create();
  std::atomic<int> delivered{0};
  // A post before Open is refused.
  EXPECT_FALSE(gate->Post([] {}));
  gate->Open([&](PostGate::Task t) {
    t();
    ++delivered;
  });
  std::atomic<bool> stop{false};
  std::thread poster([&] {
    while (!stop) gate->Post([] {});
  });
  while (delivered < 100) std::this_thread::yield();
  gate->Close();
  // Reading delivered after Close returns fixes the count that no later post may change, even
  // while the poster thread keeps going.
  const int atClose = delivered;
  // Nothing reaches the closed window, however long the worker keeps posting.
  for (int i = 0; i < 1000; ++i) gate->Post([] {});
  EXPECT_EQ(delivered, atClose);
  stop = true;
  poster.join();
  EXPECT_EQ(delivered, atClose);
}

}  // namespace

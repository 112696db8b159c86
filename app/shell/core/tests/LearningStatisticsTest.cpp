// The learning statistics: the daily rings' push and newest-slot rules, sessions on the
// same or a new day, and "recorddata.dat" read back, short or damaged.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/Files.h"
#include "shellcore/LearningStatistics.h"

namespace {

// This has the same shape as a daily ring in the statistics: head and tail bytes and 30 int32
// slots. Zeroed, it counts as empty because head equals tail.
struct Ring {
  uint8_t head = 0;
  uint8_t tail = 0;
  int32_t values[30] = {};
};

// A push writes at head, steps head on, and writes -1 into the new head slot, so an empty slot
// always follows the newest value.
TEST(DailyRing, PushAndNewestSlot) {
  Ring r;
  EXPECT_EQ(GetPreviousDailySlot(r.head, r.values, r.tail), nullptr);
  ASSERT_EQ(PushDailyValue(&r.head, 7, &r.tail, r.values), 1);
  EXPECT_EQ(r.head, 1);
  EXPECT_EQ(r.tail, 0);
  EXPECT_EQ(r.values[0], 7);
  EXPECT_EQ(r.values[1], -1);
  EXPECT_EQ(GetPreviousDailySlot(r.head, r.values, r.tail), &r.values[0]);

  // That makes 29 pushes in all. Head reaches 29 while tail is still 0, so one of the 30 slots is
  // always kept free and the ring holds at most 29 days.
  for (int i = 2; i <= 29; ++i) PushDailyValue(&r.head, i, &r.tail, r.values);
  EXPECT_EQ(r.head, 29);
  EXPECT_EQ(r.tail, 0);
  ASSERT_EQ(PushDailyValue(&r.head, 30, &r.tail, r.values), 1);  // the oldest day goes
  EXPECT_EQ(r.values[29], 30);
  // Head wraps from 29 to 0 and meets tail. Tail therefore moves to 1, and slot 0, the oldest day,
  // becomes -1.
  EXPECT_EQ(r.head, 0);
  EXPECT_EQ(r.tail, 1);
  EXPECT_EQ(r.values[0], -1);
  // The newest slot is the one before head, wrapping from 0 to 29.
  EXPECT_EQ(GetPreviousDailySlot(r.head, r.values, r.tail), &r.values[29]);
}

// A ring is full when the slot after head is tail. A push then moves both ends on, wrapping at 30:
// head 28 and tail 29 become 29 and 0.
TEST(DailyRing, FullRingsAdvanceBothEnds) {
  struct Case {
    uint8_t head, tail, headAfter, tailAfter;
  };
  for (Case c : {Case{5, 6, 6, 7}, Case{28, 29, 29, 0}, Case{29, 0, 0, 1}}) {
    Ring r;
    r.head = c.head;
    r.tail = c.tail;
    ASSERT_EQ(PushDailyValue(&r.head, 42, &r.tail, r.values), 1);
    EXPECT_EQ(r.values[c.head], 42);
    EXPECT_EQ(r.head, c.headAfter);
    EXPECT_EQ(r.tail, c.tailAfter);
    EXPECT_EQ(r.values[c.headAfter], -1);
  }
  // Head 0 with tail 3 is not empty, so the newest value sits at slot 29 by wrap-around.
  // SetLastDailyValue overwrites that slot in place rather than pushing.
  Ring r;
  r.tail = 3;
  EXPECT_EQ(GetPreviousDailySlot(r.head, r.values, r.tail), &r.values[29]);
  EXPECT_EQ(SetLastDailyValue(&r.head, 9, r.values, &r.tail), 1);
  EXPECT_EQ(r.values[29], 9);
}

// In the cases checked, a head or tail of 30 or more, or a null slot array, makes the call return
// 0 or null instead of touching a slot.
TEST(DailyRing, PositionsOutsideTheRingAreRefused) {
  Ring r;
  r.head = 30;
  EXPECT_EQ(PushDailyValue(&r.head, 1, &r.tail, r.values), 0);
  EXPECT_EQ(GetPreviousDailySlot(r.head, r.values, r.tail), nullptr);
  EXPECT_EQ(SetLastDailyValue(&r.head, 1, r.values, &r.tail), 0);
  r.head = 0;
  r.tail = 200;
  EXPECT_EQ(PushDailyValue(&r.head, 1, &r.tail, r.values), 0);
  EXPECT_EQ(PushDailyValue(&r.head, 1, &r.tail, nullptr), 0);
  EXPECT_EQ(SetLastDailyValue(&r.head, 1, nullptr, &r.tail), 0);
}

// Times are built at 10:00 local time so that +1 h and +2 h stay on the same calendar day while +2
// days falls on another, whatever the current date.
TEST(LearningSessions, SameDayAddsNewDayOpens) {
  CourseLearnStatistics r{};
  std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  day.tm_hour = 10;
  day.tm_min = 0;
  day.tm_sec = 0;
  int32_t morning = int32_t(std::mktime(&day));
  AddLearningSession(r, morning, 60);
  EXPECT_EQ(r.head, 1);
  EXPECT_EQ(r.seconds[0], 60);
  EXPECT_EQ(r.dayStamp[0], morning);
  EXPECT_EQ(r.sessions[0], 1);
  // This is set so the new day below can be seen to start from 0 rather than carry it over.
  r.firstAction[0] = 5;
  AddLearningSession(r, morning + 3600, 30);  // later the same day
  EXPECT_EQ(r.head, 1);
  EXPECT_EQ(r.seconds[0], 90);
  EXPECT_EQ(r.sessions[0], 2);
  AddLearningSession(r, morning + 7200, 0);  // no time learned: nothing counted
  EXPECT_EQ(r.sessions[0], 2);
  AddLearningSession(r, morning + 2 * 86400, 15);  // another day
  EXPECT_EQ(r.head, 2);
  EXPECT_EQ(r.seconds[1], 15);
  EXPECT_EQ(r.sessions[1], 1);
  EXPECT_EQ(r.firstAction[1], 0);
  EXPECT_EQ(r.dayStamp[1], morning + 2 * 86400);
  // The slot after the newest day holds -1, the ring's empty mark.
  EXPECT_EQ(r.seconds[2], -1);
}

TEST(LearningSessions, FullDayCountersSaturate) {
  // Counters read from a file may already hold the largest value.
  CourseLearnStatistics r{};
  std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  day.tm_hour = 10;
  day.tm_min = 0;
  day.tm_sec = 0;
  const auto morning = int32_t(std::mktime(&day));
  AddLearningSession(r, morning, 60);
  r.seconds[0] = INT32_MAX - 10;
  r.sessions[0] = INT32_MAX;
  // INT32_MAX - 10 plus 30 stops at INT32_MAX, and a session count already at the maximum stays
  // there.
  AddLearningSession(r, morning + 60, 30);
  EXPECT_EQ(r.seconds[0], INT32_MAX);
  EXPECT_EQ(r.sessions[0], INT32_MAX);
  AddLearningSession(r, morning + 120, INT32_MAX);
  EXPECT_EQ(r.seconds[0], INT32_MAX);
  r.seconds[0] = -5;  // a damaged day still counts up from what it holds
  AddLearningSession(r, morning + 180, 30);
  EXPECT_EQ(r.seconds[0], 25);
}

// mkdtemp replaces XXXXXX in the buffer and creates a new folder, so each test writes into its
// own.
class StatisticsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "statistics-XXXXXX").string();
    folder = mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

TEST_F(StatisticsFileTest, RecordsRoundTripThroughTheFile) {
  auto statistics = std::make_unique<LearningStatistics>();
  // StatisticsOfCourse gives a record for the ids used here and null for 5030 and 5061.
  // SumStatisticsTotals adds the courses' item and file counts into total.
  AddLearningSession(*StatisticsOfCourse(*statistics, 5031), 1700000000, 100);
  AddLearningSession(statistics->total, 1700000000, 100);
  StatisticsOfCourse(*statistics, 5060)->itemCount = 12;
  StatisticsOfCourse(*statistics, 5033)->courseFileSum = 3;
  // A byte deep in a reserved area, set so the round trip is seen to keep reserved bytes too.
  statistics->courses[4].reserved620[511] = 0x77;
  EXPECT_EQ(StatisticsOfCourse(*statistics, 5061), nullptr);
  EXPECT_EQ(StatisticsOfCourse(*statistics, 5030), nullptr);
  SumStatisticsTotals(*statistics);
  EXPECT_EQ(statistics->total.itemCount, 12);
  EXPECT_EQ(statistics->total.courseFileSum, 3);

  std::filesystem::path file = LearningStatisticsPath(folder);
  ASSERT_TRUE(SaveLearningStatistics(file, *statistics));  // creates "record"
  // 35092 bytes is 31 records of 1132 bytes, the record stride the damaged-file test also uses.
  EXPECT_EQ(std::filesystem::file_size(file), 35092u);
  auto back = std::make_unique<LearningStatistics>();
  ASSERT_TRUE(LoadLearningStatistics(file, *back));
  // Comparing the whole struct byte for byte shows that every field, reserved bytes included, came
  // back.
  EXPECT_EQ(std::memcmp(back.get(), statistics.get(), sizeof(LearningStatistics)), 0);
  // Offsets on disk: record 0's head at 9, its first seconds slot at 12.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::ReadWholeFile(file, bytes));
  EXPECT_EQ(bytes[9], 1);
  EXPECT_EQ(bytes[12], 100);

  // A missing file leaves everything zero.
  auto none = std::make_unique<LearningStatistics>();
  none->total.itemCount = 5;
  // A missing file is not an error: the load succeeds and clears what the struct held.
  EXPECT_TRUE(LoadLearningStatistics(folder / "none.dat", *none));
  EXPECT_EQ(none->total.itemCount, 0);
}

TEST_F(StatisticsFileTest, ShortOrDamagedFilesAreReadSafely) {
  auto statistics = std::make_unique<LearningStatistics>();
  // Each course gets one 50-second session, so every record starts with head 1.
  for (auto& r : statistics->courses) AddLearningSession(r, 1700000000, 50);
  std::vector<uint8_t> bytes = BuildLearningStatistics(*statistics);
  // Record n starts at n × 1132. Within a record the tail is byte 8 and the head byte 9, and 31
  // lies outside the 30-slot ring.
  bytes[1132 + 9] = 31;   // record 1: a head outside the ring
  bytes[2 * 1132 + 8] = 200;  // record 2: a tail outside the ring
  // 3 × 1132 + 100 = 3496 bytes: records 0 to 2 whole, the first 100 bytes of record 3, and
  // nothing after.
  bytes.resize(1132 * 3 + 100);  // and the file ends inside record 3
  std::filesystem::path file = folder / "recorddata.dat";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  auto back = std::make_unique<LearningStatistics>();
  // The short file makes the load return false, yet what could be read is kept. Records with
  // out-of-ring positions are emptied, and records past the end stay zero.
  EXPECT_FALSE(LoadLearningStatistics(file, *back));
  EXPECT_EQ(back->courses[0].head, 1);
  EXPECT_EQ(back->courses[0].seconds[0], 50);
  EXPECT_EQ(back->courses[1].head, 0);  // emptied, not trusted
  EXPECT_EQ(back->courses[1].tail, 0);
  EXPECT_EQ(back->courses[2].tail, 0);
  EXPECT_EQ(GetPreviousDailySlot(back->courses[1].head, back->courses[1].seconds, back->courses[1].tail), nullptr);
  EXPECT_EQ(back->courses[3].seconds[0], 50);  // within the 100 bytes that remain
  EXPECT_EQ(back->courses[4].head, 0);
  AddLearningSession(back->courses[1], 1700000000, 10);  // usable again
  EXPECT_EQ(back->courses[1].seconds[0], 10);
}

TEST_F(StatisticsFileTest, FailedWriteKeepsTheOldFile) {
  auto statistics = std::make_unique<LearningStatistics>();
  std::filesystem::path file = folder / "recorddata.dat";
  ASSERT_TRUE(SaveLearningStatistics(file, *statistics));
  std::filesystem::path blocked = folder / "blocked" / "recorddata.dat";
  // A directory at the target path makes the save fail. The directory and the earlier file are
  // both left as they were.
  std::filesystem::create_directories(blocked);  // a folder in the file's place
  EXPECT_FALSE(SaveLearningStatistics(blocked, *statistics));
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
  EXPECT_EQ(std::filesystem::file_size(file), 35092u);
}

}  // namespace

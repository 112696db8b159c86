// The learning statistics "recorddata.dat" in the folder "record": for each of the course
// ids 5031 to 5060 and in total, parallel rings of 30 day slots (seconds learned, the day's
// stamp, sessions and two action counters) with a shared head and tail. The file holds the
// 30 course records and then the total record, with no header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

// One record, 1,132 bytes, the same layout in memory and on disk (little-endian).
struct CourseLearnStatistics {
  uint8_t reserved0[8];       //    0  kept as read
  uint8_t tail;               //    8  slot of the oldest day
  uint8_t head;               //    9  slot after the newest day
  uint8_t reserved10[2];      //   10
  int32_t seconds[30];        //   12  seconds learned per day
  int32_t dayStamp[30];       //  132  time of the session that opened the day
  int32_t sessions[30];       //  252
  int32_t firstAction[30];    //  372  set to 0 when a day opens
  int32_t secondAction[30];   //  492  set to 0 when a day opens
  int32_t courseFileSum;      //  612  sum of the course files' head field at offset 20
  int32_t itemCount;          //  616  course items in the course's files
  uint8_t reserved620[512];   //  620  kept as read
};
static_assert(sizeof(CourseLearnStatistics) == 1132, "the record is stored as it lies in memory");

constexpr int kStatisticsSlots = 30;
constexpr int kFirstStatisticsCourse = 5031;
constexpr int kStatisticsCourses = 30;  // course ids 5031 to 5060
constexpr size_t kStatisticsFileSize = (kStatisticsCourses + 1) * sizeof(CourseLearnStatistics);

// The 30 course records (record i for course id 5031 + i) and the total.
struct LearningStatistics {
  CourseLearnStatistics courses[kStatisticsCourses];
  CourseLearnStatistics total;
};

// Stores `value` in slot *head and advances the ring (dropping the oldest day when it is
// full); the new head slot gets -1. 0 for null pointers or a head or tail outside the ring.
int PushDailyValue(uint8_t* head, int32_t value, uint8_t* tail, int32_t* values);
// The newest day's slot (slot head - 1, or 29 when head is 0); null for an empty ring,
// null values or positions outside the ring.
int32_t* GetPreviousDailySlot(uint8_t head, int32_t* values, uint8_t tail);
// Stores `value` in the newest day's slot; 0 when there is none.
int SetLastDailyValue(uint8_t* head, int32_t value, int32_t* values, uint8_t* tail);

// Counts a session of `seconds` at `time` in a record: on the newest day when it is the
// same local day, else in a new day slot (stamp `time`, one session, action counters 0).
// `carried` of those seconds are on the newest day already (AddToNewestDay): the session
// counts as before, and only the rest is added.
void AddLearningSession(CourseLearnStatistics& record, int32_t time, int32_t seconds, int32_t carried = 0);
// True when the record's newest day is the local day of `time` (neither of them zero).
bool IsNewestDay(CourseLearnStatistics& record, int32_t time);
// Adds `seconds` to the newest day's seconds, counting no session; nothing on an empty ring.
void AddToNewestDay(CourseLearnStatistics& record, int32_t seconds);

// The record of a course id, or null outside 5031 to 5060.
CourseLearnStatistics* StatisticsOfCourse(LearningStatistics& statistics, int courseId);
// The total record's course-file sum and item count become the sums over the 30 records.
void SumStatisticsTotals(LearningStatistics& statistics);

// Reads the records from the file's bytes: what a short file holds is filled in, the rest
// stays zero. A record whose head or tail lies outside the ring has its rings emptied.
void ParseLearningStatistics(std::span<const uint8_t> bytes, LearningStatistics& statistics);
std::vector<uint8_t> BuildLearningStatistics(const LearningStatistics& statistics);

// "record/recorddata.dat" in the program folder.
std::filesystem::path LearningStatisticsPath(const std::filesystem::path& programFolder);
// Clears the records, then reads the file when it exists. False when it exists but cannot
// be read, or is short (what it holds is kept).
bool LoadLearningStatistics(const std::filesystem::path& file, LearningStatistics& statistics);
// Replaces the file atomically, creating its folder when missing.
bool SaveLearningStatistics(const std::filesystem::path& file, const LearningStatistics& statistics);

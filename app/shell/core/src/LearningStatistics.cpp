/*
 * Keeps each course's daily learning history in fixed rings and moves the whole set to and from
 * one binary file of fixed size. A record holds five parallel int32 rings that share one head and
 * tail: PushDailyValue moves them on the seconds ring, and SetLastDailyValue then fills the same
 * newest column of the other rings. AddLearningSession either adds to that newest day or opens a
 * new one. ParseLearningStatistics and BuildLearningStatistics use the same field order per
 * record, courses first and the total last, and Load and Save wrap them with file access.
 */
#include "shellcore/LearningStatistics.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/ByteIO.h"
#include "platform/Files.h"
#include "shellcommon/TextHelpers.h"

namespace {

constexpr int kLastSlot = kStatisticsSlots - 1;

bool InRing(uint8_t position) { return position < kStatisticsSlots; }

// Day values come from the file: a day that already holds the most a counter can carry
// stays there instead of overflowing.
void AddSaturated(int32_t& value, int32_t amount) {
  const int64_t sum = int64_t(value) + amount;
  value = int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Field order here is the file layout and must match WriteRecord exactly; tail comes before head.
void ReadRecord(platform::ByteReader& in, CourseLearnStatistics& r) {
  in.ReadBytes(r.reserved0, sizeof r.reserved0);
  in.ReadU8(r.tail);
  in.ReadU8(r.head);
  in.ReadBytes(r.reserved10, sizeof r.reserved10);
  for (int32_t* ring : {r.seconds, r.dayStamp, r.sessions, r.firstAction, r.secondAction})
    for (int i = 0; i < kStatisticsSlots; ++i) in.ReadI32(ring[i]);
  in.ReadI32(r.courseFileSum);
  in.ReadI32(r.itemCount);
  in.ReadBytes(r.reserved620, sizeof r.reserved620);
}

void WriteRecord(platform::ByteWriter& out, const CourseLearnStatistics& r) {
  out.WriteBytes(r.reserved0, sizeof r.reserved0);
  out.WriteU8(r.tail);
  out.WriteU8(r.head);
  out.WriteBytes(r.reserved10, sizeof r.reserved10);
  for (const int32_t* ring : {r.seconds, r.dayStamp, r.sessions, r.firstAction, r.secondAction})
    for (int i = 0; i < kStatisticsSlots; ++i) out.WriteI32(ring[i]);
  out.WriteI32(r.courseFileSum);
  out.WriteI32(r.itemCount);
  out.WriteBytes(r.reserved620, sizeof r.reserved620);
}

}  // namespace

// Writes value at head and moves head on, so after a push the newest value sits just behind head.
// From the last slot head goes to 0 and a tail of 0 moves to 1. When head would land on tail, tail
// moves too and the oldest day drops out. The new head slot is then set to -1. Example: head 3 and
// tail 4 store at slot 3, then head becomes 4 and tail 5. Null pointers or positions outside the
// ring return 0 and change nothing.
int PushDailyValue(uint8_t* head, int32_t value, uint8_t* tail, int32_t* values) {
  if (!head || !tail || !values || !InRing(*head) || !InRing(*tail)) return 0;
  values[*head] = value;
  if (*head >= kLastSlot) {
    *head = 0;
    if (*tail == 0) *tail = 1;
  } else if (*head + 1 == *tail) {
    ++*head;
    *tail = *tail >= kLastSlot ? 0 : uint8_t(*tail + 1);
  } else {
    ++*head;
  }
  values[*head] = -1;
  return 1;
}

// Null when the ring is empty (head equals tail) or a position is out of range; from head 0 it
// wraps to the last slot.
int32_t* GetPreviousDailySlot(uint8_t head, int32_t* values, uint8_t tail) {
  if (!values || head == tail || !InRing(head) || !InRing(tail)) return nullptr;
  return &values[head == 0 ? kLastSlot : head - 1];
}

// Overwrites the newest entry of a ring without moving head or tail.
int SetLastDailyValue(uint8_t* head, int32_t value, int32_t* values, uint8_t* tail) {
  if (!head || !tail) return 0;
  int32_t* slot = GetPreviousDailySlot(*head, values, *tail);
  if (!slot) return 0;
  *slot = value;
  return 1;
}

void AddLearningSession(CourseLearnStatistics& r, int32_t time, int32_t seconds, int32_t carried) {
  // What was carried lies on the newest day already; the session is still one of `seconds`.
  const int32_t rest = carried > 0 ? int32_t(std::max<int64_t>(int64_t(seconds) - carried, 0)) : seconds;
  if (IsNewestDay(r, time)) {
    if (seconds > 0) {
      // IsNewestDay found a newest stamp with these same positions, so these slots are not null.
      AddSaturated(*GetPreviousDailySlot(r.head, r.seconds, r.tail), rest);
      AddSaturated(*GetPreviousDailySlot(r.head, r.sessions, r.tail), 1);
    }
    return;
  }
  // The push on the seconds ring moves the head and tail shared by all five rings, so it must come
  // first; the other rings then get their values in the same new column.
  if (!PushDailyValue(&r.head, rest, &r.tail, r.seconds)) return;
  SetLastDailyValue(&r.head, time, r.dayStamp, &r.tail);
  SetLastDailyValue(&r.head, 0, r.firstAction, &r.tail);
  SetLastDailyValue(&r.head, 0, r.secondAction, &r.tail);
  SetLastDailyValue(&r.head, 1, r.sessions, &r.tail);
}

bool IsNewestDay(CourseLearnStatistics& r, int32_t time) {
  int32_t* stamp = GetPreviousDailySlot(r.head, r.dayStamp, r.tail);
  // A zero stamp or a zero time never counts as the same day.
  return stamp && *stamp != 0 && time != 0 && IsSameDay(stamp, &time);
}

void AddToNewestDay(CourseLearnStatistics& r, int32_t seconds) {
  if (int32_t* slot = GetPreviousDailySlot(r.head, r.seconds, r.tail)) AddSaturated(*slot, seconds);
}

CourseLearnStatistics* StatisticsOfCourse(LearningStatistics& statistics, int courseId) {
  // Course ids start at kFirstStatisticsCourse; ids outside the array give null.
  int index = courseId - kFirstStatisticsCourse;
  if (index < 0 || index >= kStatisticsCourses) return nullptr;
  return &statistics.courses[index];
}

void SumStatisticsTotals(LearningStatistics& statistics) {
  // Sums in 64 bits over all courses and stores the results into the total record's fields.
  int64_t files = 0, items = 0;
  for (const CourseLearnStatistics& r : statistics.courses) {
    files += r.courseFileSum;
    items += r.itemCount;
  }
  statistics.total.courseFileSum = int32_t(files);
  statistics.total.itemCount = int32_t(items);
}

void ParseLearningStatistics(std::span<const uint8_t> bytes, LearningStatistics& statistics) {
  // A short file fills what it holds; the rest reads as zeros.
  std::vector<uint8_t> whole(kStatisticsFileSize, 0);
  if (!bytes.empty()) std::memcpy(whole.data(), bytes.data(), std::min(bytes.size(), whole.size()));
  platform::ByteReader in(whole);
  for (CourseLearnStatistics& r : statistics.courses) ReadRecord(in, r);
  ReadRecord(in, statistics.total);
  // Ring positions come from the file: one outside the ring would index past the arrays.
  auto check = [](CourseLearnStatistics& r) {
    if (InRing(r.head) && InRing(r.tail)) return;
    DebugTrace(L"Learning statistics: ring positions %d and %d refused", int(r.head), int(r.tail));
    // Both reset to zero, which reads as an empty ring.
    r.head = r.tail = 0;
  };
  for (CourseLearnStatistics& r : statistics.courses) check(r);
  check(statistics.total);
}

std::vector<uint8_t> BuildLearningStatistics(const LearningStatistics& statistics) {
  platform::ByteWriter out;
  for (const CourseLearnStatistics& r : statistics.courses) WriteRecord(out, r);
  WriteRecord(out, statistics.total);
  return out.Take();
}

std::filesystem::path LearningStatisticsPath(const std::filesystem::path& programFolder) {
  return programFolder / "record" / "recorddata.dat";
}

bool LoadLearningStatistics(const std::filesystem::path& file, LearningStatistics& statistics) {
  // Starts empty, so a missing file loads as no history and succeeds.
  statistics = LearningStatistics{};
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return true;
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFile(file, bytes, nullptr, kStatisticsFileSize * 4)) {
    DebugTrace(L"Get Study date failed!");
    return false;
  }
  ParseLearningStatistics(bytes, statistics);
  // Parsing has already run, so on a short file the statistics keep what was read even when false
  // comes back.
  if (bytes.size() < kStatisticsCourses * sizeof(CourseLearnStatistics)) DebugTrace(L"Get Study date failed!");
  if (bytes.size() < kStatisticsFileSize) {
    DebugTrace(L"Get total learned record failed!");
    return false;
  }
  return true;
}

bool SaveLearningStatistics(const std::filesystem::path& file, const LearningStatistics& statistics) {
  std::error_code ec;
  // Errors from creating the folder are ignored here; the write below reports failure.
  std::filesystem::create_directories(file.parent_path(), ec);
  // Its writer takes no folder lock: what a killed writer of it left goes now.
  platform::RemoveAtomicLeftoversOf(file);
  if (!platform::WriteFileAtomic(file, BuildLearningStatistics(statistics))) {
    DebugTrace(L"Save Study date failed!");
    return false;
  }
  return true;
}

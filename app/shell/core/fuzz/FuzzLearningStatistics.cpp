// "recorddata.dat" from arbitrary bytes: whatever the file says, the rings stay usable.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "shellcore/LearningStatistics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto statistics = std::make_unique<LearningStatistics>();
  ParseLearningStatistics(std::span<const uint8_t>(data, size), *statistics);
  for (CourseLearnStatistics& r : statistics->courses) {
    // ParseLearningStatistics empties a ring whose head or tail lies outside the 30 slots, so no
    // parsed record may still hold such a position.
    if (r.head >= kStatisticsSlots || r.tail >= kStatisticsSlots) abort();
    // Two sessions 90,000 seconds (25 hours) apart push through the ring from whatever head and
    // tail the file left.
    AddLearningSession(r, 1700000000, 30);
    AddLearningSession(r, 1700090000, 30);
  }
  // Whatever was read, the rebuilt file is 31 records of 1,132 bytes: 35,092 bytes.
  if (BuildLearningStatistics(*statistics).size() != kStatisticsFileSize) abort();
  return 0;
}

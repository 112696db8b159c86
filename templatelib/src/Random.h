// The random source of the exam lists: one generator per thread, seeded by Parse with the
// time in seconds and by each exam list with the tick count.
#pragma once

#include <cstdint>

namespace formwyn {

void SeedRandom(uint32_t seed);
uint32_t NextRandom();

// Milliseconds of a monotonic clock (the tick count the exam lists seed with).
uint32_t TickCount();

// The time in seconds that Parse seeds with.
uint32_t ClockSeconds();

// Lets tests and fuzz targets replace the clock the draws are seeded from, so that they run
// the drawing under chosen seeds: the tick count, and the seconds as the tick count / 1000.
using TickSource = uint32_t (*)();
void SetTickSource(TickSource source);

}  // namespace formwyn

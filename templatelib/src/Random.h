// The random source of the exam lists: one generator per thread, seeded by Parse with the
// time in seconds and by each exam list with the tick count.
#pragma once

#include <cstdint>

namespace formwyn {

void SeedRandom(uint32_t seed);
uint32_t NextRandom();

// Milliseconds of a monotonic clock (the tick count the exam lists seed with).
uint32_t TickCount();

// Lets tests replace the tick count, so that they can run the drawing under chosen seeds.
using TickSource = uint32_t (*)();
void SetTickSource(TickSource source);

}  // namespace formwyn

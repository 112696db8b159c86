/*
 * Keeps one permuted congruential generator per thread, reached through Generator, so that
 * SeedRandom and NextRandom on one thread never move another thread's sequence. TickCount and
 * ClockSeconds read the monotonic clock and the calendar time, unless SetTickSource has stored a
 * function, in which case both come from that one function. The seconds are then its value divided
 * by 1000.
 */
#include "Random.h"

#include <atomic>
#include <ctime>

namespace formwyn {
namespace {

// A small permuted congruential generator: uniform 32-bit output, and seeding (done on
// every Parse and every exam list) costs next to nothing.
struct Pcg32 {
  uint64_t state = 0x853C49E6748FEA9BULL;
  static constexpr uint64_t kMultiplier = 6364136223846793005ULL;
  static constexpr uint64_t kIncrement = 1442695040888963407ULL;

  void Seed(uint32_t seed) {
    // Zeroing first makes the state depend only on `seed`, whatever was drawn before, so the same
    // seed always gives the same sequence.
    state = 0;
    Next();
    state += seed;
    Next();
  }
  uint32_t Next() {
    uint64_t old = state;
    state = old * kMultiplier + kIncrement;
    uint32_t shifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    uint32_t rotation = static_cast<uint32_t>(old >> 59);
    // Rotates right by the old state's top five bits; the `& 31` keeps the left shift below 32
    // when the rotation is 0.
    return (shifted >> rotation) | (shifted << ((32 - rotation) & 31));
  }
};

Pcg32& Generator() {
  thread_local Pcg32 generator;
  return generator;
}

std::atomic<TickSource> g_tickSource{nullptr};

}  // namespace

void SeedRandom(uint32_t seed) { Generator().Seed(seed); }

uint32_t NextRandom() { return Generator().Next(); }

uint32_t TickCount() {
  if (TickSource source = g_tickSource.load(std::memory_order_relaxed)) return source();
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec * 1000u + now.tv_nsec / 1000000);
}

uint32_t ClockSeconds() {
  if (TickSource source = g_tickSource.load(std::memory_order_relaxed)) return source() / 1000;
  return static_cast<uint32_t>(std::time(nullptr));
}

void SetTickSource(TickSource source) { g_tickSource.store(source, std::memory_order_relaxed); }

}  // namespace formwyn

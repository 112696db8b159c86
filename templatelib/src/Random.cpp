#include "Random.h"

#include <atomic>
#include <ctime>
#include <random>

namespace formwyn {
namespace {

std::mt19937& Generator() {
  thread_local std::mt19937 generator(5489u);
  return generator;
}

std::atomic<TickSource> g_tickSource{nullptr};

}  // namespace

void SeedRandom(uint32_t seed) { Generator().seed(seed); }

uint32_t NextRandom() { return Generator()(); }

uint32_t TickCount() {
  if (TickSource source = g_tickSource.load(std::memory_order_relaxed)) return source();
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec * 1000u + now.tv_nsec / 1000000);
}

void SetTickSource(TickSource source) { g_tickSource.store(source, std::memory_order_relaxed); }

}  // namespace formwyn

// Sides of a comparison timed in turn, round after round, so that the machine's speed,
// which drifts while a benchmark runs beside other work, moves every side alike: each
// round runs every side once (A B C, then C B A, and so on), gives the ratio of each
// side's time to the first side's, and the figures are the medians of those ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace benchpair {

struct Side {
  std::string name;                        // the counters' prefix ("fetch", "curl")
  std::function<void()> prepare;           // untimed, before each run; may be empty
  std::function<bool()> run;               // the timed run; false when it failed
  std::function<std::string()> check;      // untimed, after each run: empty when right, else why
};

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One round of `sides` per iteration of `state` (its time is the first side's). Counters:
// "<name>_ms", the median time of each side, and for every side but `reference`
// "ratio_<name>", the median of the rounds' ratios of its time to the reference's time
// (above 1 it was the slower). False, with the benchmark skipped, when a run failed or
// its check did not hold.
inline bool RunInTurn(benchmark::State& state, const std::vector<Side>& sides, size_t reference = 0) {
  std::vector<std::vector<double>> seconds(sides.size()), ratios(sides.size());
  size_t round = 0;
  for (auto _ : state) {
    std::vector<double> took(sides.size());
    for (size_t k = 0; k < sides.size(); ++k) {
      const size_t i = round % 2 == 0 ? k : sides.size() - 1 - k;
      const Side& side = sides[i];
      if (side.prepare) side.prepare();
      auto start = std::chrono::steady_clock::now();
      bool ran = side.run();
      took[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::string wrong = !ran ? side.name + " failed" : side.check ? side.check() : std::string();
      if (!wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return false;
      }
    }
    for (size_t i = 0; i < sides.size(); ++i) {
      seconds[i].push_back(took[i]);
      if (took[reference] > 0) ratios[i].push_back(took[i] / took[reference]);
    }
    state.SetIterationTime(took[0]);
    ++round;
  }
  for (size_t i = 0; i < sides.size(); ++i) {
    state.counters[sides[i].name + "_ms"] = Median(seconds[i]) * 1000;
    if (i != reference) state.counters["ratio_" + sides[i].name] = Median(ratios[i]);
  }
  return true;
}

}  // namespace benchpair

// The converter of course texts on its costliest shape, markup that never closes: a text of
// "[[" without "]]" of 100 KB and of 1 MB, converted in turn (alternating pairs, so that a
// machine whose speed drifts slows both alike). Read `ratio`, the median of the pairs'
// ratios of the 1 MB time to the 100 KB time: about 10 for a converter linear in its
// input, goal at most 15; `ms_100kb` and `ms_1mb` are the medians of the two times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "TextHelpers.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double MillisecondsToConvert(const std::string& text) {
  const auto start = std::chrono::steady_clock::now();
  std::string html = formwyn::DataTextToHtml(text);
  benchmark::DoNotOptimize(html.data());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_DataTextOpenMarkup(benchmark::State& state) {
  const std::string small(100 << 10, '['), large(1 << 20, '[');
  std::vector<double> smallMs, largeMs, ratios;
  for (auto _ : state) {
    const bool smallFirst = ratios.size() % 2 == 0;  // each pair in the other order than the last
    double s = 0, l = 0;
    if (smallFirst) s = MillisecondsToConvert(small);
    l = MillisecondsToConvert(large);
    if (!smallFirst) s = MillisecondsToConvert(small);
    smallMs.push_back(s);
    largeMs.push_back(l);
    ratios.push_back(l / s);
  }
  state.counters["ms_100kb"] = Median(smallMs);
  state.counters["ms_1mb"] = Median(largeMs);
  state.counters["ratio"] = Median(ratios);
}

}  // namespace

BENCHMARK(BM_DataTextOpenMarkup)->Iterations(21)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

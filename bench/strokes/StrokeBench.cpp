// Stroke engine benchmarks. Goal: under 20 ms per stroke (analysis and every sweep step)
// at size 220; read the counter time_per_stroke (shown as a rate's inverse: "454us" is
// 0.454 ms). The noisy blob shows what the branch search's work budget costs at most
// (goal: within 50 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "strokes/StrokeAnimator.h"
#include "strokes/StrokeGlyphs.h"
#include "strokes/StrokeSweep.h"

namespace {

constexpr int kSide = 220;
const char32_t kCharacters[] = {U'的', U'一', U'是', U'我', U'学', U'国', U'永', U'爱', U'道', U'看'};

std::vector<strokes::Figure> LoadStrokes() {
  const char* demo = std::getenv("MORLUNE_DEMO");
  strokes::StrokeOutlineFile file;
  std::string error;
  if (!file.Open(strokes::StrokeOutlinePath(demo ? demo : MORLUNE_DEMO_FOLDER), &error)) return {};
  std::vector<strokes::Figure> all;
  for (char32_t ch : kCharacters) {
    std::vector<strokes::Figure> raw;
    if (!file.Find(ch, raw)) return {};
    for (strokes::Figure& f : strokes::ScaleToEm(raw, strokes::GlyphEmSize(kSide))) all.push_back(std::move(f));
  }
  return all;
}

void BM_StrokeFrames(benchmark::State& state) {
  std::vector<strokes::Figure> figures = LoadStrokes();
  if (figures.empty()) {
    state.SkipWithError("no stroke outlines in the demo folder (set MORLUNE_DEMO)");
    return;
  }
  strokes::StrokeAnalyser analyser;
  int64_t frames = 0;
  for (auto _ : state) {
    for (const strokes::Figure& f : figures) {
      strokes::StrokeFrames r = strokes::ComputeStrokeFrames(analyser, f, kSide, 2);
      frames += int64_t(r.steps.size());
      benchmark::DoNotOptimize(r);
    }
  }
  state.counters["strokes"] = double(figures.size());
  state.counters["time_per_stroke"] = benchmark::Counter(double(figures.size()),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
  state.counters["steps_per_stroke"] = double(frames) / double(state.iterations()) / double(figures.size());
}
BENCHMARK(BM_StrokeFrames)->Unit(benchmark::kMillisecond);

// A seeded noisy 60 x 60 blob as one stroke: its skeleton branches everywhere, and the
// branch search runs until its budget is spent.
void BM_NoisyBlobAnalysis(benchmark::State& state) {
  strokes::Figure blob;
  std::mt19937 rng(20261214);
  std::bernoulli_distribution set(0.55);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) {
      if (!set(rng)) continue;
      double px = 80 + x, py = 80 + y;
      blob.push_back({strokes::PathOp::Move, {{px, py}}});
      blob.push_back({strokes::PathOp::Line, {{px + 1, py}}});
      blob.push_back({strokes::PathOp::Line, {{px + 1, py + 1}}});
      blob.push_back({strokes::PathOp::Line, {{px, py + 1}}});
      blob.push_back({strokes::PathOp::Close, {}});
    }
  }
  strokes::StrokeAnalyser analyser;
  strokes::StrokeShape shape;
  strokes::AnalysisResult result{};
  for (auto _ : state) {
    result = analyser.BuildStrokeSkeleton(blob, kSide, kSide, 1, shape);
    benchmark::DoNotOptimize(result);
  }
  state.counters["over_budget"] = result == strokes::AnalysisResult::OutOfBudget ? 1 : 0;
  state.counters["work"] = double(analyser.LastWork());
}
BENCHMARK(BM_NoisyBlobAnalysis)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

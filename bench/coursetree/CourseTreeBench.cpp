// The course tree's part of a course command on the demo folder (MORLUNE_DEMO overrides
// the build's own), on a scratch copy, with the tree in memory and no browser:
//  - CourseCommand5048: the tree of course 5048 rebuilt and its root's page (the analysis
//    page, rendered and written into the page store);
//  - ListPageShortTexts: the list page of the sort "Short texts" (loading page, XML,
//    rendering).
// The browser's own loading comes on top; the goal for the whole road is under 100 ms.
#include <benchmark/benchmark.h>

#include "../common/DemoTree.h"

namespace {

using BenchHost = benchtree::DemoTreeHost;

struct Demo : benchtree::DemoTreeFolder {
  Demo() : DemoTreeFolder("morlune-tree-bench", {}) { course = store.FindCourse(5048); }
  _Course_Data* course = nullptr;
};

void CourseCommand5048(benchmark::State& state) {
  Demo demo;
  BenchHost host(demo.folder, demo.ui, demo.store);
  CMemoryTreeControl control;
  CItemTreeLogic logic(control, host);
  control.onSelect = [&](TreeNode node) { logic.OnSelectionChanged(node); };
  for (auto _ : state) logic.RefreshTreeList(demo.course, 0);
  if (!demo.course || logic.Tree().ItemCount() < 3) state.SkipWithError("course 5048 did not load");
}
BENCHMARK(CourseCommand5048)->Unit(benchmark::kMillisecond);

void ListPageShortTexts(benchmark::State& state) {
  Demo demo;
  BenchHost host(demo.folder, demo.ui, demo.store);
  CMemoryTreeControl control;
  CItemTreeLogic logic(control, host);
  control.onSelect = [&](TreeNode node) { logic.OnSelectionChanged(node); };
  logic.RefreshTreeList(demo.course, 0);
  CourseTreeItem* sort = logic.Tree().FindByLabel(L"Short texts");
  if (!sort) {
    state.SkipWithError("no sort \"Short texts\"");
    return;
  }
  for (auto _ : state) logic.GotoItem(sort, 1);
}
BENCHMARK(ListPageShortTexts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

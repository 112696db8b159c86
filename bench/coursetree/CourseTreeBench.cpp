// The course tree's part of a course command on the demo folder (MORLUNE_DEMO overrides
// the build's own), on a scratch copy, with the tree in memory and no browser:
//  - CourseCommand5048: the tree of course 5048 rebuilt and its root's page (the analysis
//    page, rendered and written into the page store);
//  - ListPageShortTexts: the list page of the sort "Short texts" (loading page, XML,
//    rendering).
// The browser's own loading comes on top; the goal for the whole road is under 100 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Lexmora.h"
#include "coursetree/ItemTreeLogic.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/PageCallbacks.h"
#include "shellcore/SettingsStore.h"

namespace fs = std::filesystem;

namespace {

fs::path DemoFolder() {
  const char* demo = std::getenv("MORLUNE_DEMO");
  return demo && *demo ? fs::path(demo) : fs::path(MORLUNE_DEMO_FOLDER);
}

class BenchHost : public IItemTreeHost {
 public:
  BenchHost(const fs::path& folder, const CLanguageTable& ui, CZYDicFileManage& store)
      : folder_(folder), ui_(ui), store_(store) {}
  bool HasMainFrame() const override { return true; }
  int CurrentCourse() const override { return 5048; }
  int ContentLanguage() const override { return 1; }
  PageLook Look() const override { return {}; }
  fs::path ProgramFolder() const override { return folder_; }
  std::wstring UiText(int id) const override { return LoadLangString(ui_, id, L""); }
  std::vector<_tagCourseSortItem*> CourseSorts() override {
    std::vector<_tagCourseSortItem*> sorts;
    for (_tagCourseSortItem* sort = store_.GetFirstCourseSort(); sort; sort = store_.GetNextCourseSort())
      sorts.push_back(sort);
    return sorts;
  }
  int64_t Now() const override { return 1'700'000'000; }
  bool LoadHtml(const std::wstring& html, const std::wstring&, bool) override {
    bytes += html.size();
    return true;
  }
  bool Navigate(const std::wstring& address) override {
    bytes += address.size();
    return true;
  }
  void ClearStrokeFlag() override {}
  void ShowBrowser() override {}
  void SwitchCourse(int) override {}
  size_t bytes = 0;

 private:
  fs::path folder_;
  const CLanguageTable& ui_;
  CZYDicFileManage& store_;
};

struct Demo {
  Demo() {
    folder = fs::temp_directory_path() / ("morlune-tree-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "data");
    for (const char* name : {"course.srt", "course5048.dat", "course5048.dat.idx"})
      fs::copy_file(DemoFolder() / "data" / name, folder / "data" / name);
    fs::copy(DemoFolder() / "Halvane", folder / "Halvane", fs::copy_options::recursive);
    fs::copy(DemoFolder() / "Language", folder / "Language", fs::copy_options::recursive);
    std::wstring language = L"english";
    int index = 0;
    LoadLanguageFiles(folder / "Language", ServiceSettings().languageKey, content, ui, language, index);
    ui.SelectLanguage(L"English");
    SetPageCallbackContext(folder, &ui);
    store.SetCurrentPath(folder.wstring().c_str());
    store.LoadCourseSort((folder / "data" / "course.srt").string().c_str());
    store.LoadCourseFile((folder / "data" / "course5048.dat").string().c_str(), 5048, nullptr, 0);
    course = store.FindCourse(5048);
  }
  ~Demo() {
    SetPageCallbackContext({}, nullptr);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path folder;
  CLanguageTable content, ui;
  CZYDicFileManage store;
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

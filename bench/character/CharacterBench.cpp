/*
 * Times two windowless page builds on a temporary copy of the demo folder named by MORLUNE_DEMO:
 * the character page of 学 from its look-up to HTML, and a list page of a character course. Demo
 * copies the data files and folders, loads the languages and the store, and sets ok only when
 * every load succeeded; each benchmark skips when it did not. ListHost gives the course tree and
 * road that store's course sorts and keeps only the size of the page handed to it. Each benchmark
 * builds its page once before timing, so the loop measures the later builds.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include "characterpages/CharacterCourses.h"
#include "characterpages/CharacterPage.h"
#include "coursetree/TreeControl.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/PageCallbacks.h"
#include "shellcore/SettingsStore.h"

#include "../common/QuietTreeHost.h"

namespace {

namespace fs = std::filesystem;

// A copy of the demo folder's dictionary, page store, languages and Temp.
struct Demo {
  // Stays empty when MORLUNE_DEMO is unset, and then the destructor removes nothing.
  fs::path home;
  CLanguageTable content, ui;
  CZYDicFileManage store;
  bool ok = false;

  Demo() {
    const char* demo = std::getenv("MORLUNE_DEMO");
    if (!demo) return;
    std::string pattern = (fs::temp_directory_path() / "charbench-XXXXXX").string();
    home = mkdtemp(pattern.data());
    // Copy errors land in ec instead of being thrown; a file that failed to copy shows only
    // through the loads below.
    std::error_code ec;
    fs::create_directories(home / "data");
    for (const char* name : {"course.srt", "dicdata.mg", "dictionary.dat", "dictionary.dat.idx"})
      fs::copy_file(fs::path(demo) / "data" / name, home / "data" / name, ec);
    for (const char* folder : {"Language", "Halvane", "Temp"})
      fs::copy(fs::path(demo) / folder, home / folder, fs::copy_options::recursive, ec);
    std::wstring language = L"english";
    int index = 0;
    // Any result but 2 returns here with ok still false.
    if (LoadLanguageFiles(home / "Language", ServiceSettings().languageKey, content, ui, language, index) != 2) return;
    ui.SelectLanguage(L"English");
    SetPageCallbackContext(home, &ui);
    // All three store calls must return 1; the && chain stops at the first that does not.
    ok = store.SetCurrentPath(home.wstring().c_str()) == 1 && store.LoadAllCharacterInfo() == 1 &&
         store.LoadCourseSort((home / "data" / "course.srt").string().c_str()) == 1;
  }
  ~Demo() {
    std::error_code ec;
    if (!home.empty()) fs::remove_all(home, ec);
  }
  std::wstring Text(int id) const { return LoadLangString(ui, id, L""); }
};

// Click to HTML: look-up, five pictures drawn and saved, page XML, template rendered.
void BM_CharacterPageOfXue(benchmark::State& state) {
  Demo demo;
  if (!demo.ok) {
    state.SkipWithError("MORLUNE_DEMO is not set or incomplete");
    return;
  }
  CCharacterPageBuilder builder(demo.home);
  const auto text = [&](int id) { return demo.Text(id); };
  // The untimed first build opens the fonts, so the loop times builds that find them already open.
  benchmark::DoNotOptimize(builder.Build(&demo.store, {L"学"}, {}, text));  // fonts found once
  for (auto _ : state) {
    CharacterPageResult page = builder.Build(&demo.store, {L"学"}, {}, text);
    if (!page.Shown()) state.SkipWithError("page not built");
    benchmark::DoNotOptimize(page.html.data());
  }
}
BENCHMARK(BM_CharacterPageOfXue)->Unit(benchmark::kMillisecond);

// A list page of thirty characters whose small pictures exist already.
class ListHost : public benchtree::QuietTreeHost {
 public:
  explicit ListHost(Demo& demo) : demo_(demo) {}
  bool HasMainFrame() const override { return true; }
  int CurrentCourse() const override { return 5033; }
  int ContentLanguage() const override { return 1; }
  PageLook Look() const override { return {}; }
  fs::path ProgramFolder() const override { return demo_.home; }
  std::wstring UiText(int id) const override { return demo_.Text(id); }
  std::vector<_tagCourseSortItem*> CourseSorts() override {
    std::vector<_tagCourseSortItem*> sorts;
    for (_tagCourseSortItem* sort = demo_.store.GetFirstCourseSort(); sort; sort = demo_.store.GetNextCourseSort())
      sorts.push_back(sort);
    return sorts;
  }
  int64_t Now() const override { return 0; }
  bool LoadHtml(const std::wstring& html, const std::wstring&, bool) override {
    // Only the length of the last page is kept; nothing is shown.
    size = html.size();
    return true;
  }
  bool Navigate(const std::wstring&) override { return true; }
  void ClearStrokeFlag() override {}
  void ShowBrowser() override {}
  void SwitchCourse(int) override {}
  size_t size = 0;

 private:
  Demo& demo_;
};

void BM_CharacterListPage(benchmark::State& state) {
  Demo demo;
  if (!demo.ok) {
    state.SkipWithError("MORLUNE_DEMO is not set or incomplete");
    return;
  }
  ListHost host(demo);
  CMemoryTreeControl control;
  CCourseTree tree(control);
  CourseTreeSource source;
  source.sorts = host.CourseSorts();
  source.courseId = 5033;
  tree.Build(source);
  CCharacterRoad road(host);
  road.LinkCharacters(tree, &demo.store);
  CourseTreeItem* course = nullptr;
  // Keeps the character course with the most characters; on a tie the earlier one stays, since
  // only a strictly greater count replaces it.
  for (CourseTreeItem* c : tree.CharacterCourses())
    if (!course || c->count > course->count) course = c;
  // A page of thirty needs a course of at least thirty characters.
  if (!course || course->count < 30) {
    state.SkipWithError("no character course of thirty");
    return;
  }
  // The untimed first call draws the small pictures, so every timed call finds them in place.
  road.ShowCharacterListPage(*course, 1, {});  // the pictures drawn once
  for (auto _ : state) {
    benchmark::DoNotOptimize(road.ShowCharacterListPage(*course, 1, {}));
  }
}
BENCHMARK(BM_CharacterListPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

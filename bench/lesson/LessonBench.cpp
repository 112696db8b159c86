// The click on the lesson "春天" (course 5048, demo folder; MORLUNE_DEMO overrides the
// build's own) to the first sound block at the output: the tree's page road builds the
// content page (the browser's own loading is not in it) and the page's recording starts
// through the content view's page sound on Tonvale's file backend. Goal: under 150 ms.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Lexmora.h"
#include "Tonvale.h"
#include "contentview/ContentAdapters.h"
#include "contentview/PageSound.h"
#include "coursetree/TreeCommands.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/PageCallbacks.h"
#include "shellcore/SettingsStore.h"

namespace fs = std::filesystem;

namespace {

fs::path DemoFolder() {
  const char* demo = std::getenv("MORLUNE_DEMO");
  return demo && *demo ? fs::path(demo) : fs::path(MORLUNE_DEMO_FOLDER);
}

class BenchHost : public IItemTreeHost, public IContentPageHost {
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
  bool LoadHtml(const std::wstring&, const std::wstring&, bool) override { return true; }
  bool Navigate(const std::wstring&) override { return true; }
  void ClearStrokeFlag() override {}
  void ShowBrowser() override {}
  void SwitchCourse(int) override {}
  int ShowContentPage(CourseTreeItem& item, int page) override { return commands->ShowContentPage(item, page); }

  ContentSettings Settings() const override { return {}; }
  bool LoadCourseItem(_Course_Item& item, int index) override {
    return store_.LoadCourseItem(static_cast<_Course_File_Item*>(item.owner), index) == 1;
  }
  bool HasBrowser(PageTarget) const override { return true; }
  bool LoadPageHtml(PageTarget, const std::wstring& html) override {
    bytes += html.size();
    return true;
  }
  void ClearHistory(PageTarget) override {}
  void ShowMovieRow() override {}
  void PlayPageSound(const char* name) override { sound->Play(name); }

  CTreeCommands* commands = nullptr;
  contentview::CPageSound* sound = nullptr;
  size_t bytes = 0;

 private:
  fs::path folder_;
  const CLanguageTable& ui_;
  CZYDicFileManage& store_;
};

struct Demo {
  Demo() {
    folder = fs::temp_directory_path() / ("morlune-lesson-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "data");
    fs::create_directories(folder / "out");
    for (const char* name : {"course.srt", "course5048.dat", "course5048.dat.idx", "coursesounds.dat",
                             "coursesounds.dat.idx"})
      fs::copy_file(DemoFolder() / "data" / name, folder / "data" / name);
    fs::copy(DemoFolder() / "Halvane", folder / "Halvane", fs::copy_options::recursive);
    fs::copy(DemoFolder() / "Language", folder / "Language", fs::copy_options::recursive);
    const std::string backend = "file:" + (folder / "out").string();
    ::setenv("TONVALE_AUDIO", backend.c_str(), 1);
    std::wstring language = L"english";
    int index = 0;
    LoadLanguageFiles(folder / "Language", ServiceSettings().languageKey, content, ui, language, index);
    ui.SelectLanguage(L"English");
    SetPageCallbackContext(folder, &ui);
    store.SetCurrentPath(folder.wstring().c_str());
    store.LoadCourseSort((folder / "data" / "course.srt").string().c_str());
    store.LoadCourseFile((folder / "data" / "course5048.dat").string().c_str(), 5048, nullptr, 0);
    store.LoadSoundFile((folder / "data" / "coursesounds.dat").string().c_str(), nullptr, 0);
    course = store.FindCourse(5048);
  }
  ~Demo() {
    SetPageCallbackContext({}, nullptr);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // Waits until play-N.wav holds a sample beyond its header.
  bool WaitForFirstSample(int n) {
    const std::string path = (folder / "out" / ("play-" + std::to_string(n) + ".wav")).string();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    struct stat st {};
    while (std::chrono::steady_clock::now() < give_up) {
      if (::stat(path.c_str(), &st) == 0 && st.st_size > 44) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }
  fs::path folder;
  CLanguageTable content, ui;
  CZYDicFileManage store;
  _Course_Data* course = nullptr;
};

void ClickLessonToFirstSound(benchmark::State& state) {
  Demo demo;
  CZy_Sound tonvale;
  if (!demo.course || !tonvale.Initial(nullptr, 1)) {
    state.SkipWithError("no course 5048 or no player");
    return;
  }
  contentview::TonvaleContentPlayer player(tonvale);
  contentview::LexmoraPageSoundSource packages([&](const std::function<void(CZYDicFileManage*)>& use) { use(&demo.store); });
  contentview::CPageSound sound(player, packages, demo.folder / "data");
  BenchHost host(demo.folder, demo.ui, demo.store);
  CMemoryTreeControl control;
  CItemTreeLogic logic(control, host);
  LearningStatistics statistics{};
  CTreeCommands commands(logic, host, statistics);
  host.commands = &commands;
  host.sound = &sound;
  commands.SetContentHost(&host);
  control.onSelect = [&](TreeNode node) { logic.OnSelectionChanged(node); };
  logic.RefreshTreeList(demo.course, 0);
  CourseTreeItem* lesson = logic.Tree().FindByLabel(L"Spring");
  if (!lesson) lesson = logic.Tree().FindByLabel(L"春天");
  if (!lesson) {
    state.SkipWithError("no lesson \"春天\"");
    return;
  }
  int played = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    logic.GotoItem(lesson, 1);
    if (!demo.WaitForFirstSample(++played)) {
      state.SkipWithError("no sample reached the output");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    tonvale.Stop();
    while (tonvale.GetStatus() != CPE_STATE_STOPPED) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  commands.Study().ForgetItems();
  if (commands.Deck().sentences.empty()) state.SkipWithError("the page captured no sentences");
}
BENCHMARK(ClickLessonToFirstSound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();

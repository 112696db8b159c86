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
#include "../common/DemoTree.h"
#include "shellcore/SettingsStore.h"

namespace fs = std::filesystem;

namespace {

// Serves both the tree and the content view. ShowContentPage is handed on to the CTreeCommands,
// and LoadPageHtml only adds the page's length to `bytes` instead of showing the page.
class BenchHost : public benchtree::DemoTreeHost, public IContentPageHost {
 public:
  using DemoTreeHost::DemoTreeHost;
  // `commands` must be set before the first page is shown; ClickLessonToFirstSound sets it right
  // after building CTreeCommands and before any GotoItem.
  int ShowContentPage(CourseTreeItem& item, int page) override { return commands->ShowContentPage(item, page); }

  ContentSettings Settings() const override { return {}; }
  // The item's owner is treated as its course file; only a result of 1 from the store counts as
  // loaded.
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
  // Sends the page's sound to CPageSound, which starts the recording whose first sample the
  // benchmark waits for.
  void PlayPageSound(const char* name) override { sound->Play(name); }

  CTreeCommands* commands = nullptr;
  contentview::CPageSound* sound = nullptr;
};

struct Demo : benchtree::DemoTreeFolder {
  Demo() : DemoTreeFolder("morlune-lesson-bench", {"coursesounds.dat", "coursesounds.dat.idx"}) {
    fs::create_directories(folder / "out");
    // Set in the constructor, so the file backend is in the environment before the CZy_Sound in
    // ClickLessonToFirstSound is created and initialised; playback is written to files under out.
    const std::string backend = "file:" + (folder / "out").string();
    ::setenv("TONVALE_AUDIO", backend.c_str(), 1);
    store.LoadSoundFile((folder / "data" / "coursesounds.dat").string().c_str(), nullptr, 0);
    course = store.FindCourse(5048);
  }
  // Waits until play-N.wav holds a sample beyond its header.
  bool WaitForFirstSample(int n) {
    // Each play writes its own play-N.wav, and N is the number of the click counted by the caller.
    const std::string path = (folder / "out" / ("play-" + std::to_string(n) + ".wav")).string();
    // The file is polled every 200 µs for at most 5 s.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    struct stat st {};
    while (std::chrono::steady_clock::now() < give_up) {
      // More than 44 bytes, the size of a canonical WAV header, means at least one byte of sample
      // data has been written.
      if (::stat(path.c_str(), &st) == 0 && st.st_size > 44) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }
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
  // The lesson is looked up by its English label first, then by its Chinese label.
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
    // `played` counts iterations, so the n-th click is expected to produce play-n.wav.
    if (!demo.WaitForFirstSample(++played)) {
      state.SkipWithError("no sample reached the output");
      break;
    }
    // Manual time covers the span from just before GotoItem to the first sample; stopping the
    // player afterwards is not counted.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    tonvale.Stop();
    while (tonvale.GetStatus() != CPE_STATE_STOPPED) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  commands.Study().ForgetItems();
  // An empty deck after the clicks means the content page was built without sentences, so the
  // timings do not reflect a real lesson page.
  if (commands.Deck().sentences.empty()) state.SkipWithError("the page captured no sentences");
}
BENCHMARK(ClickLessonToFirstSound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();

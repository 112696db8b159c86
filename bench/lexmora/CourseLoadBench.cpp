// The bulk course load at start-up: 30 generated courses of 200 items each. The loader
// reads heads and indexes only (and each file's first content), so the time per course
// file should stay small whatever the size of the contents.
//
// Every text field is DES-enciphered with one key. Building the key schedule for each
// field took a third of the load; keeping it per thread (Release, shared 8-core machine,
// median of 5): 16.2 ms (538 us per course file) before, 9.8 ms (325 us) after.
#include <benchmark/benchmark.h>

#include <memory>

#include "TempFolder.h"
#include "Lexmora.h"

namespace {

constexpr int kCourses = 30;
constexpr int kItems = 200;

void GenerateCourses(const TempFolder& folder) {
  CZYDicFileManage store;
  store.SetCurrentPath(folder.Wide().c_str());
  for (int c = 0; c < kCourses; ++c) {
    short id = short(5031 + c);
    auto file = std::make_unique<_Course_File_Item>();
    for (int i = 0; i < kItems; ++i) {
      _Course_Item item;
      item.name = "lesson " + std::to_string(i);
      item.secondName = "L" + std::to_string(i);
      item.description = "a description of the lesson";
      item.templateFile = "Halvane";
      item.templateName = "TEMPLATE_CONTENT_" + std::to_string(id) + ".HTML";
      item.itemNumber = uint8_t(i);
      item.content = "<Root>" + std::string(2000, 'x') + "</Root>";
      file->items.push_back(std::move(item));
    }
    std::string name = "course" + std::to_string(id) + ".dat";
    std::string path = folder.DataFile(name);
    store.SaveCourseFile(path.c_str(), file.get(), id);
    store.AddFile(name.c_str(), name.c_str(), FILE_TYPE_COURSE, id, 0, 1);
  }
  store.SaveFile(L"dicdata.mg", FILE_TYPE_CATALOGUE, 0);
}

// Generated once, removed at exit.
const TempFolder& CourseFolder() {
  static TempFolder folder;
  static bool generated = (GenerateCourses(folder), true);
  (void)generated;
  return folder;
}

void BM_LoadAllCourseFile(benchmark::State& state) {
  const TempFolder& folder = CourseFolder();
  std::wstring path = folder.Wide();
  for (auto _ : state) {
    CZYDicFileManage store;
    store.SetCurrentPath(path.c_str());
    if (store.LoadAllCourseFile(0) != 1) state.SkipWithError("bulk load failed");
    benchmark::DoNotOptimize(store.FindCourse(5031));
  }
  state.counters["per_course_file"] =
      benchmark::Counter(kCourses, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadAllCourseFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

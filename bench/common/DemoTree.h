// What the windowless course-tree benchmarks share: a scratch folder holding course 5048
// of the demo folder with its page templates and languages, loaded into a store, and a
// tree host on it that keeps pages in memory.
// A benchmark that includes this defines MORLUNE_DEMO_FOLDER (the build's demo folder).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "Lexmora.h"
#include "ProgramRun.h"
#include "QuietTreeHost.h"
#include "coursetree/ItemTreeLogic.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/PageCallbacks.h"
#include "shellcore/SettingsStore.h"

namespace benchtree {

namespace fs = std::filesystem;

using benchrun::DemoFolder;

class DemoTreeHost : public QuietTreeHost {
 public:
  DemoTreeHost(const fs::path& folder, const CLanguageTable& ui, CZYDicFileManage& store)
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
  size_t bytes = 0;  // of pages and addresses handed to the browser

 protected:
  fs::path folder_;
  const CLanguageTable& ui_;
  CZYDicFileManage& store_;
};

// `name`-PID in the temporary folder: course 5048 and `moreData` from the demo's data,
// its templates and languages; the English interface; the store with the course sorts
// and course 5048 loaded.
struct DemoTreeFolder {
  DemoTreeFolder(const std::string& name, std::initializer_list<const char*> moreData) {
    folder = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "data");
    for (const char* file : {"course.srt", "course5048.dat", "course5048.dat.idx"})
      fs::copy_file(DemoFolder() / "data" / file, folder / "data" / file);
    for (const char* file : moreData) fs::copy_file(DemoFolder() / "data" / file, folder / "data" / file);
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
  }
  ~DemoTreeFolder() {
    SetPageCallbackContext({}, nullptr);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  DemoTreeFolder(const DemoTreeFolder&) = delete;
  DemoTreeFolder& operator=(const DemoTreeFolder&) = delete;
  fs::path folder;
  CLanguageTable content, ui;
  CZYDicFileManage store;
};

}  // namespace benchtree

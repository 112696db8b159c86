// Shared pieces of the course tree's tests: sorts and courses built in memory, a scratch
// program folder with the page store of the demo folder, and a host that records what
// the tree shows.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lexmora.h"
#include "coursetree/ItemTreeLogic.h"

namespace treetest {

namespace fs = std::filesystem;

inline _tagCourseSortItem Sort(int number, int id, int kind, int parent, int order, int nameId, uint32_t descId = 0) {
  _tagCourseSortItem sort;
  sort.number = number;
  sort.id = id;
  sort.kind = kind;
  sort.parent = parent;
  sort.order = order;
  sort.nameStringId = nameId;
  sort.wordH = descId;
  return sort;
}

inline _Course_Item Item(const std::string& name, uint32_t courseType, uint8_t itemNumber, uint8_t itemType = 0,
                         int32_t stamp = 0) {
  _Course_Item item;
  item.name = name;
  item.secondName = name + "-2";
  item.courseType = courseType;
  item.itemNumber = itemNumber;
  item.itemType = itemType;
  item.timeStamp = stamp;
  return item;
}

inline std::unique_ptr<_Course_Data> Course(int16_t id, std::vector<_Course_Item> items) {
  auto course = std::make_unique<_Course_Data>();
  course->courseId = id;
  auto file = std::make_unique<_Course_File_Item>();
  file->dataPath = "/course" + std::to_string(id) + ".dat";
  file->items = std::move(items);
  course->files.push_back(std::move(file));
  return course;
}

// A scratch folder removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "coursetree-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

inline fs::path DemoFolder() {
  const char* demo = std::getenv("MORLUNE_DEMO");
  return demo ? fs::path(demo) : fs::path();
}

// The demo page store copied into `folder`.
inline bool CopyHalvane(const fs::path& folder) {
  std::error_code ec;
  fs::copy(DemoFolder() / "Halvane", folder / "Halvane", fs::copy_options::recursive, ec);
  return !ec && fs::exists(folder / "Halvane" / "template_index_34.html");
}

struct Shown {
  std::wstring html;  // empty for a navigation
  std::wstring name;
  bool history = false;
  std::wstring address;
};

class FakeHost : public IItemTreeHost {
 public:
  bool mainFrame = true;
  int currentCourse = 0;
  int contentLanguage = 0;
  fs::path folder;
  std::map<int, std::wstring> texts;
  std::vector<_tagCourseSortItem*> sorts;
  int64_t now = 1'700'000'000;
  std::vector<Shown> shown;
  std::vector<int> switches;
  std::vector<std::wstring> seams;
  bool browser = true;
  // The course switch the frame would run: the tree of the new category.
  std::function<void(int)> onSwitch;

  bool HasMainFrame() const override { return mainFrame; }
  int CurrentCourse() const override { return currentCourse; }
  int ContentLanguage() const override { return contentLanguage; }
  PageLook Look() const override { return {}; }
  fs::path ProgramFolder() const override { return folder; }
  std::wstring UiText(int id) const override {
    auto found = texts.find(id);
    return found != texts.end() ? found->second : std::wstring();
  }
  std::vector<_tagCourseSortItem*> CourseSorts() override { return sorts; }
  int64_t Now() const override { return now; }
  // Runs for every page loaded, as the frame's page change does.
  std::function<void()> onLoad;
  bool LoadHtml(const std::wstring& html, const std::wstring& name, bool history) override {
    if (!browser) return false;
    shown.push_back({html, name, history, {}});
    if (onLoad) onLoad();
    return true;
  }
  bool Navigate(const std::wstring& address) override {
    shown.push_back({{}, {}, false, address});
    return true;
  }
  void ClearStrokeFlag() override {}
  void ShowBrowser() override {}
  void SwitchCourse(int id) override {
    switches.push_back(id);
    currentCourse = id;
    if (onSwitch) onSwitch(id);
  }
  int ShowContentPage(CourseTreeItem& item, int page) override {
    seams.push_back(L"content " + item.name + L" " + std::to_wstring(page));
    return 1;
  }
  // The roads these tests do not take (the hosts that derive from this one take them).
  void ShowAnalysisChart(int) override {}
  int ShowCharacterPage(CourseTreeItem&, int) override { return 1; }
  int ShowCharacterListPage(CourseTreeItem&, int) override { return 1; }
  void LinkCharacters(CCourseTree&) override {}
  void ShowWarning(int) override {}
  int AskQuestion(int) override { return 0; }
  _Character_Dict_Item* DictionaryEntry(int) override { return nullptr; }
  std::vector<std::string> sounds;  // GBK names, in the order asked
  int sentenceDrops = 0;
  int soundStops = 0;
  int learnType = 5;
  int tabMode = 0;
  void PlayPageSound(const char* gbkName) override { sounds.push_back(gbkName); }
  void DropSentenceList() override { ++sentenceDrops; }
  void StopPageSound() override { ++soundStops; }
  int LearnType() const override { return learnType; }
  int TabMode() const override { return tabMode; }
  void SetLearnType(int tab, int type) override {
    tabMode = tab;
    learnType = type;
  }
};

}  // namespace treetest

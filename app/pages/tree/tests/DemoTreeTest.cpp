// The course tree of the demo data: course 5048 from a copy of the demo folder, its sort
// "Short texts" and the list page of that sort.
#include <gtest/gtest.h>

#include "TreeTestSupport.h"
#include "coursetree/ItemTreeLogic.h"
#include "platform/TextCodec.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/PageCallbacks.h"
#include "shellcore/SettingsStore.h"

using namespace treetest;

namespace {

// UI texts come from the loaded language table, which must outlive the host.
class DemoHost : public FakeHost {
 public:
  explicit DemoHost(const CLanguageTable& ui) : ui_(ui) {}
  std::wstring UiText(int id) const override { return LoadLangString(ui_, id, L""); }

 private:
  const CLanguageTable& ui_;
};

TEST(DemoTree, ShortTextsOfCourse5048) {
  const fs::path demo = DemoFolder();
  // An empty demo folder stops the test at once.
  ASSERT_FALSE(demo.empty()) << "MORLUNE_DEMO is not set";
  // Work happens in a scratch copy, so the demo folder is never written.
  ScratchFolder scratch;
  const fs::path home = scratch.Path();
  fs::create_directories(home / "data");
  for (const char* name : {"course.srt", "course5048.dat", "course5048.dat.idx"})
    fs::copy_file(demo / "data" / name, home / "data" / name);
  fs::copy(demo / "Language", home / "Language", fs::copy_options::recursive);
  ASSERT_TRUE(CopyHalvane(home));

  CLanguageTable content, ui;
  std::wstring language = L"english";
  int index = 0;
  // The test expects LoadLanguageFiles to return 2 for the demo language folder.
  ASSERT_EQ(LoadLanguageFiles(home / "Language", ServiceSettings().languageKey, content, ui, language, index), 2);
  ASSERT_EQ(ui.SelectLanguage(L"English"), 1);
  // The callback context points at local objects, so it is cleared at the end of the test before
  // ui goes out of scope.
  SetPageCallbackContext(home, &ui);

  CZYDicFileManage store;
  ASSERT_EQ(store.SetCurrentPath(home.wstring().c_str()), 1);
  ASSERT_EQ(store.LoadCourseSort((home / "data" / "course.srt").string().c_str()), 1);
  ASSERT_EQ(store.LoadCourseFile((home / "data" / "course5048.dat").string().c_str(), 5048, nullptr, 0), 1);
  _Course_Data* course = store.FindCourse(5048);
  ASSERT_NE(course, nullptr);

  DemoHost host(ui);
  host.folder = home;
  host.currentCourse = 5048;
  for (_tagCourseSortItem* sort = store.GetFirstCourseSort(); sort; sort = store.GetNextCourseSort())
    host.sorts.push_back(sort);
  CMemoryTreeControl control;
  CItemTreeLogic logic(control, host);
  // Selections in the control go to the logic, so SelectByLabel below leads to the pages being
  // shown.
  control.onSelect = [&](TreeNode node) { logic.OnSelectionChanged(node); };

  logic.RefreshTreeList(course, 0);
  ASSERT_FALSE(host.shown.empty());
  // The first refresh shows the analysis page, and its file is written into the home folder's
  // resource copy.
  EXPECT_EQ(host.shown.back().address, L"res://Halvane.dll/EMPTY.HTML");  // the analysis page
  EXPECT_TRUE(fs::exists(home / "Halvane" / "EMPTY.HTML"));
  ASSERT_NE(logic.Tree().FindByLabel(L"Short texts"), nullptr);

  // ReloadTree rebuilds with the new content language; shown is cleared after it, so the count of
  // 2 covers only the selection.
  for (int contentLanguage : {0, 1}) {
    host.contentLanguage = contentLanguage;
    logic.ReloadTree();
    host.shown.clear();
    ASSERT_TRUE(logic.SelectByLabel(L"Short texts"));
    ASSERT_EQ(host.shown.size(), 2u);
    const std::wstring& page = host.shown.back().html;
    EXPECT_EQ(host.shown.back().name, L"History");
    std::string xmlUtf8;
    // The page XML is in GBK, so it is converted to UTF-8 before searching for the titles.
    ASSERT_TRUE(platform::GbkToUtf8(logic.LastPageXml(), xmlUtf8));
    if (contentLanguage == 0) {
      for (const wchar_t* title : {L"我的家", L"春天"}) EXPECT_NE(page.find(title), std::wstring::npos) << contentLanguage;
      EXPECT_NE(xmlUtf8.find("<Title>我的家</Title>"), std::string::npos);
      EXPECT_NE(xmlUtf8.find("<Title>春天</Title>"), std::string::npos);
    } else {
      for (const wchar_t* title : {L"My family", L"Spring"}) EXPECT_NE(page.find(title), std::wstring::npos);
    }
    EXPECT_NE(xmlUtf8.find("<ContentType>GotoCourse</ContentType>"), std::string::npos);
  }
  SetPageCallbackContext({}, nullptr);
}

}  // namespace

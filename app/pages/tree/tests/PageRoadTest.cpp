// The page road of the tree: a rebuild shows only the root's page; the loading page is
// always replaced (by the list page or by a page naming what failed); the root of an
// analysis course shows the analysis page unless reached through a course item; handles
// of an earlier tree do nothing.
#include <gtest/gtest.h>

#include <chrono>

#include "TreeTestSupport.h"
#include "coursetree/ItemTreeLogic.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "shellcore/PageCallbacks.h"

using namespace treetest;

namespace {

class PageRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(DemoFolder().empty()) << "MORLUNE_DEMO is not set";
    ASSERT_TRUE(CopyHalvane(scratch_.Path()));
    SetPageCallbackContext(scratch_.Path(), nullptr);
    host_.folder = scratch_.Path();
    host_.texts = {{CCourseTree::kRootTextId, L"Courses"}, {10, L"Short texts"}, {11, L"Empty sort"},
                   {CItemTreeLogic::kLoadingTipTextId, L"Please wait <a moment>"}};
    sorts_ = {Sort(1, 50480, 1, 0, 1, 10), Sort(2, 50480, 1, 0, 2, 11)};
    for (auto& sort : sorts_) host_.sorts.push_back(&sort);
    control_.onSelect = [this](TreeNode node) { logic_.OnSelectionChanged(node); };
    course_ = Course(5048, {Item("\xCE\xD2\xB5\xC4\xBC\xD2", 1, 1), Item("\xB4\xBA\xCC\xEC", 1, 2),
                            Item("free", 0, 3, 3)});
  }
  void TearDown() override { SetPageCallbackContext({}, nullptr); }

  bool LastIsLoadingPage() const {
    return !host_.shown.empty() && host_.shown.back().html.find(L"Please wait") != std::wstring::npos;
  }

  ScratchFolder scratch_;
  FakeHost host_;
  std::vector<_tagCourseSortItem> sorts_;
  std::unique_ptr<_Course_Data> course_;
  CMemoryTreeControl control_;
  CItemTreeLogic logic_{control_, host_};
};

TEST_F(PageRoadTest, RebuildShowsTheRootPageOnceAfterTheLoadingPage) {
  host_.currentCourse = 5035;
  logic_.RefreshTreeList(course_.get(), 0);
  ASSERT_EQ(host_.shown.size(), 2u);
  EXPECT_NE(host_.shown[0].html.find(L"Please wait &lt;a moment&gt;"), std::wstring::npos);
  EXPECT_EQ(host_.shown[0].name, L"");
  EXPECT_FALSE(host_.shown[0].history);
  EXPECT_EQ(host_.shown[1].name, L"History");
  EXPECT_TRUE(host_.shown[1].history);
  // The root lists its sorts and the item without a sort.
  EXPECT_NE(host_.shown[1].html.find(L"Short texts"), std::wstring::npos);
  EXPECT_NE(host_.shown[1].html.find(L"free"), std::wstring::npos);
  EXPECT_TRUE(control_.IsExpanded(control_.GetRoot()));

  // A sort's list page names its items and links them by their handles.
  host_.shown.clear();
  ASSERT_TRUE(logic_.SelectByLabel(L"Short texts"));
  ASSERT_EQ(host_.shown.size(), 2u);
  const std::wstring& page = host_.shown[1].html;
  EXPECT_NE(page.find(L"我的家"), std::wstring::npos);
  EXPECT_NE(page.find(L"春天"), std::wstring::npos);
  const CourseTreeItem* lesson = logic_.Tree().FindByLabel(L"我的家");
  EXPECT_NE(page.find(L"data=" + platform::Utf8ToWideOrEmpty(CHandleRegistry::FormatHandle(lesson->handle))),
            std::wstring::npos);
}

TEST_F(PageRoadTest, MainPageLeadsToEveryCategoryAndHome) {
  host_.currentCourse = 5035;
  logic_.RefreshTreeList(course_.get(), 0);
  ASSERT_EQ(host_.shown.size(), 2u);
  for (int id : {5033, 5035, 5037, 5039, 5045, 5048, 5050})
    EXPECT_NE(host_.shown[1].html.find(L"href=\"app://opencourse/?id=" + std::to_wstring(id) + L"\""), std::wstring::npos)
        << id;
}

// A list template asking for a sound (an "ismusic" value) has it played through the host,
// and every page switch drops the sentences of the page left before the new page is built.
TEST_F(PageRoadTest, ListPageSoundsAndPageSwitches) {
  const std::string templ = "<ul>{{ZyTag:List}}<li>{{ZyTag:Title[[ismusic:true;]]/}}</li>{{/ZyTag:List}}</ul>";
  ASSERT_TRUE(platform::WriteFileAtomic(scratch_.Path() / "Halvane" / "template_index_34.html", templ));
  host_.currentCourse = 5035;
  logic_.RefreshTreeList(course_.get(), 0);
  EXPECT_EQ(host_.sentenceDrops, 1);
  host_.sounds.clear();
  ASSERT_TRUE(logic_.SelectByLabel(L"Short texts"));
  EXPECT_EQ(host_.sounds, (std::vector<std::string>{"\xCE\xD2\xB5\xC4\xBC\xD2", "\xB4\xBA\xCC\xEC"}));
  EXPECT_EQ(host_.sentenceDrops, 2);
  ASSERT_TRUE(logic_.SelectByLabel(L"我的家"));
  EXPECT_EQ(host_.sentenceDrops, 3);
  EXPECT_EQ(host_.seams.back(), L"content 我的家 1");
}

TEST_F(PageRoadTest, AnalysisRootUnlessReachedThroughACourseItem) {
  host_.currentCourse = 5048;
  logic_.RefreshTreeList(course_.get(), 0);
  ASSERT_EQ(host_.shown.size(), 1u);
  EXPECT_EQ(host_.shown[0].address, L"res://Halvane.dll/EMPTY.HTML");
  std::string written;
  ASSERT_TRUE(platform::ReadWholeFile(scratch_.Path() / "Halvane" / "EMPTY.HTML", written));
  EXPECT_GT(written.size(), 100u);

  // Through a course item while the frame shows another category: the switch rebuilds
  // the tree, whose root shows the list page, and the item is found again in the new tree
  // (by its file and index: the old tree's handles are gone).
  host_.onSwitch = [&](int) { logic_.RefreshTreeList(course_.get(), 0); };
  host_.currentCourse = 5035;
  host_.shown.clear();
  const uint32_t key = logic_.Tree().FindByLabel(L"春天")->handle;
  EXPECT_EQ(logic_.SelectItemByKey(5048, key), 1);
  EXPECT_EQ(host_.switches, std::vector<int>{5048});
  ASSERT_EQ(host_.shown.size(), 2u);
  EXPECT_TRUE(host_.shown.back().address.empty());
  EXPECT_EQ(host_.shown.back().name, L"History");
  EXPECT_EQ(host_.seams.back(), L"content 春天 1");
  EXPECT_EQ(logic_.Tree().Find(key), nullptr);

  // In the category shown: the item's node is selected and its page shown.
  const uint32_t fresh = logic_.Tree().FindByLabel(L"春天")->handle;
  EXPECT_EQ(logic_.SelectItemByKey(5048, fresh), 1);
  EXPECT_EQ(host_.seams.back(), L"content 春天 1");
  EXPECT_EQ(logic_.Tree().FindByNode(control_.GetSelection())->handle, fresh);
}

TEST_F(PageRoadTest, FailuresReplaceTheLoadingPage) {
  host_.currentCourse = 5035;
  logic_.RefreshTreeList(course_.get(), 0);

  // A sort without entries.
  host_.shown.clear();
  ASSERT_TRUE(logic_.SelectByLabel(L"Empty sort"));
  ASSERT_EQ(host_.shown.size(), 2u);
  EXPECT_FALSE(LastIsLoadingPage());
  EXPECT_NE(host_.shown[1].html.find(L"Empty sort"), std::wstring::npos);
  EXPECT_FALSE(host_.shown[1].history);

  // The template is missing.
  std::filesystem::remove(scratch_.Path() / "Halvane" / "template_index_34.html");
  host_.shown.clear();
  ASSERT_TRUE(logic_.SelectByLabel(L"Short texts"));
  ASSERT_EQ(host_.shown.size(), 2u);
  EXPECT_FALSE(LastIsLoadingPage());
  EXPECT_NE(host_.shown[1].html.find(L"template_index_34.html"), std::wstring::npos);

  // The analysis template is missing: a page says so.
  std::filesystem::remove(scratch_.Path() / "Halvane" / "template_analysis_course.html");
  host_.currentCourse = 5048;
  host_.shown.clear();
  logic_.SelectRootItem();
  ASSERT_EQ(host_.shown.size(), 1u);
  EXPECT_NE(host_.shown[0].html.find(L"template_analysis_course.html"), std::wstring::npos);
}

TEST_F(PageRoadTest, RecordTableKeysFindTheItemInAnyCategory) {
  // The record tables list items of courses the tree may not show: their keys name the
  // item by its file and place, and find it after the switch and after any rebuild.
  host_.onSwitch = [&](int) { logic_.RefreshTreeList(course_.get(), 0); };
  host_.currentCourse = 5035;
  const std::string path = course_->files[0]->dataPath;
  const uint32_t key = logic_.CourseItemKey(path, 1);
  EXPECT_GE(key, CItemTreeLogic::kCourseItemKeyBase);
  EXPECT_EQ(logic_.CourseItemKey(path, 1), key);
  EXPECT_NE(logic_.CourseItemKey(path, 0), key);
  EXPECT_EQ(logic_.SelectItemByKey(5048, key), 1);
  EXPECT_EQ(host_.switches, std::vector<int>{5048});
  EXPECT_EQ(host_.seams.back(), L"content 春天 1");

  logic_.RefreshTreeList(course_.get(), 0);
  host_.seams.clear();
  EXPECT_EQ(logic_.SelectItemByKey(5048, key), 1);
  EXPECT_EQ(host_.seams, std::vector<std::wstring>{L"content 春天 1"});
  EXPECT_EQ(host_.switches.size(), 1u);

  // A key never given, and items no tree holds, do nothing.
  host_.seams.clear();
  for (uint32_t other : {key + 100, logic_.CourseItemKey(path, 7), logic_.CourseItemKey("/other.dat", 1)})
    EXPECT_EQ(logic_.SelectItemByKey(5048, other), 0);
  EXPECT_TRUE(host_.seams.empty());
}

TEST_F(PageRoadTest, HandlesOfAnEarlierTreeDoNothing) {
  host_.currentCourse = 5035;
  logic_.RefreshTreeList(course_.get(), 0);
  const uint32_t lesson = logic_.Tree().FindByLabel(L"春天")->handle;
  const uint32_t sort = logic_.Tree().FindByLabel(L"Short texts")->handle;
  EXPECT_EQ(logic_.OpenItemPage(lesson, 2), 1);
  EXPECT_EQ(host_.seams.back(), L"content 春天 2");

  logic_.RefreshTreeList(course_.get(), 0);
  host_.shown.clear();
  host_.seams.clear();
  const TreeNode selected = control_.GetSelection();
  for (uint32_t handle : {lesson, sort, 0u, 0xFFFFFFFFu}) {
    EXPECT_EQ(logic_.SelectCourseItem(handle), 0);
    EXPECT_EQ(logic_.OpenItemPage(handle, 1), 0);
    EXPECT_EQ(logic_.SelectItemByKey(0, handle), 0);
  }
  EXPECT_TRUE(host_.shown.empty());
  EXPECT_TRUE(host_.seams.empty());
  EXPECT_EQ(control_.GetSelection(), selected);
}

TEST_F(PageRoadTest, SelectionByType) {
  host_.currentCourse = 5035;
  logic_.RefreshTreeList(course_.get(), 0);
  host_.shown.clear();
  EXPECT_EQ(logic_.OnSelectItem(logic_.Tree().FindByLabel(L"free")->node), 1);  // item type 3: nothing
  EXPECT_TRUE(host_.shown.empty());
  EXPECT_TRUE(host_.seams.empty());
  // A list page's entry (its command) shows the item once and selects its node, also
  // when the node is the selection already.
  const CourseTreeItem* lesson = logic_.Tree().FindByLabel(L"我的家");
  EXPECT_EQ(logic_.SelectCourseItem(lesson->handle), 1);
  EXPECT_EQ(host_.seams, std::vector<std::wstring>{L"content 我的家 1"});
  EXPECT_EQ(control_.GetSelection(), lesson->node);
  EXPECT_EQ(logic_.SelectCourseItem(lesson->handle), 1);
  EXPECT_EQ(host_.seams, (std::vector<std::wstring>{L"content 我的家 1", L"content 我的家 1"}));
  EXPECT_EQ(control_.GetSelection(), lesson->node);
  host_.mainFrame = false;
  EXPECT_EQ(logic_.OnSelectItem(control_.GetRoot()), 0);
  EXPECT_EQ(logic_.ShowLoadingPage(), 0);
}

TEST_F(PageRoadTest, LoadingPageOfMegabytesOfTipPlacesIsFilledInWithinSeconds) {
  // Filled in place, every tip moved the rest of the page: about a minute for this one.
  const std::string tip = "[[TIPINFORAMTION]]";
  const size_t tips = (4u << 20) / tip.size();
  std::string page;
  for (size_t k = 0; k < tips; ++k) page += tip;
  ASSERT_TRUE(platform::WriteFileAtomic(scratch_.Path() / "Halvane" / "LOADING_PAGE.HTML", page));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(logic_.ShowLoadingPage(), 1);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
  ASSERT_EQ(host_.shown.size(), 1u);
  std::wstring expected;
  for (size_t k = 0; k < tips; ++k) expected += L"Please wait &lt;a moment&gt;";
  EXPECT_EQ(host_.shown[0].html, expected);
}

TEST_F(PageRoadTest, AClickOnTheSelectedNodeShowsItsPageOnceAnotherTookItsPlace) {
  host_.currentCourse = 5035;
  logic_.RefreshTreeList(course_.get(), 0);
  const CourseTreeItem* lesson = logic_.Tree().FindByLabel(L"我的家");
  logic_.SelectCourseItem(lesson->handle);
  host_.seams.clear();
  // A click on the node whose page is shown changes nothing.
  logic_.ClickNode(lesson->node);
  EXPECT_TRUE(host_.seams.empty());
  // A word's character page came in its place: a click on the lesson's node, still
  // selected, shows the lesson again.
  logic_.LeaveNodePage();
  logic_.ClickNode(lesson->node);
  EXPECT_EQ(host_.seams, std::vector<std::wstring>{L"content 我的家 1"});
  EXPECT_EQ(control_.GetSelection(), lesson->node);
  // A click on another node selects it.
  logic_.ClickNode(control_.GetRoot());
  EXPECT_EQ(control_.GetSelection(), control_.GetRoot());
}

TEST_F(PageRoadTest, ReloadTreeTakesTheNewTextsAndKeepsTheCategory) {
  host_.currentCourse = 5035;
  logic_.RefreshTreeList(course_.get(), 0);
  host_.texts[10] = L"短文";
  host_.contentLanguage = 1;
  logic_.ReloadTree();
  EXPECT_EQ(logic_.Tree().CourseData(), course_.get());
  EXPECT_NE(logic_.Tree().FindByLabel(L"短文"), nullptr);
  EXPECT_NE(logic_.Tree().FindByLabel(L"free-2"), nullptr);

  // A category without course data reloads by its id.
  logic_.RefreshTreeList(nullptr, 5039);
  host_.texts[CCourseTree::kRootTextId] = L"课程";
  logic_.ReloadTree();
  EXPECT_EQ(logic_.CourseId(), 5039);
  EXPECT_EQ(control_.GetItemText(control_.GetRoot()), L"课程");
}


// The history's keys: a page built from a node carries its node's lasting key, which
// outlives the tree; a course switch shows the root's page once, also when the course link
// then selects the root; Back or Forward to a page of another course switches back without
// the root's page and builds that page again, with the tree on its node.
TEST_F(PageRoadTest, HistoryKeysBringAPageBackAfterACourseSwitch) {
  std::vector<PageHistoryKey> recorded;
  host_.onLoad = [&] {
    if (host_.shown.back().history) recorded.push_back(logic_.BuildingPageKey());
  };
  host_.onSwitch = [&](int) { logic_.RefreshTreeList(course_.get(), 0); };
  host_.currentCourse = 5048;
  logic_.RefreshTreeList(course_.get(), 0);
  ASSERT_TRUE(logic_.SelectByLabel(L"Short texts"));
  ASSERT_EQ(recorded.size(), 1u);
  const PageHistoryKey list = recorded.back();
  EXPECT_EQ(list.courseId, 5048);
  EXPECT_NE(list.node, 0u);
  EXPECT_EQ(list.handle, logic_.Tree().FindByLabel(L"Short texts")->handle);
  EXPECT_TRUE(logic_.KeyLive(list));
  ASSERT_TRUE(logic_.SelectByLabel(L"春天"));
  EXPECT_EQ(host_.seams.back(), L"content 春天 1");
  // No page is being built now: nothing has a key.
  EXPECT_EQ(logic_.BuildingPageKey().node, 0u);

  // The link of another course: its root's page once, the link's own selection of the root
  // showing nothing more.
  host_.currentCourse = 5035;
  host_.shown.clear();
  recorded.clear();
  logic_.RefreshTreeList(course_.get(), 0);
  EXPECT_EQ(logic_.SelectRootItem(), 1);
  ASSERT_EQ(host_.shown.size(), 2u);  // the loading page, then the root's list
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded.back().node, CItemTreeLogic::kSortKeyBase);
  EXPECT_FALSE(logic_.KeyLive(list));

  // Back to the list of course 5048: the course comes back without its root's page (here
  // the analysis page), the list is built again and the tree shows its node.
  host_.shown.clear();
  recorded.clear();
  EXPECT_EQ(logic_.ShowHistoryPage(list, true), 1);
  EXPECT_EQ(host_.switches.back(), 5048);
  for (const Shown& page : host_.shown) EXPECT_TRUE(page.address.empty()) << platform::WideToUtf8Lossy(page.address);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded.back().node, list.node);
  EXPECT_NE(recorded.back().handle, list.handle);
  EXPECT_TRUE(logic_.KeyLive(recorded.back()));
  const CourseTreeItem* node = logic_.Tree().FindByLabel(L"Short texts");
  EXPECT_EQ(control_.GetSelection(), node->node);
  EXPECT_NE(host_.shown.back().html.find(L"春天"), std::wstring::npos);
  EXPECT_EQ(logic_.Road(), PageRoad::FirstVisit);

  // A lesson's key is its course item's: found again in a tree built anew.
  const PageHistoryKey built = recorded.back();
  PageHistoryKey lesson = built;
  lesson.node = logic_.NodeKey(*logic_.Tree().FindByLabel(L"我的家"));
  logic_.RefreshTreeList(course_.get(), 0);
  EXPECT_EQ(logic_.ShowHistoryPage(lesson, true), 1);
  EXPECT_EQ(host_.seams.back(), L"content 我的家 1");
  EXPECT_EQ(control_.GetSelection(), logic_.Tree().FindByLabel(L"我的家")->node);

  // A key that names nothing (a forged node, or a course item no longer there) does nothing.
  PageHistoryKey forged = built;
  forged.node = CItemTreeLogic::kCourseItemKeyBase + 999;
  const size_t seams = host_.seams.size();
  EXPECT_EQ(logic_.ShowHistoryPage(forged, true), 0);
  forged.node = CItemTreeLogic::kSortKeyBase + 999;
  EXPECT_EQ(logic_.ShowHistoryPage(forged, true), 0);
  EXPECT_EQ(host_.seams.size(), seams);
}

}  // namespace

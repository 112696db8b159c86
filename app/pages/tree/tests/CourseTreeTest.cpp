// The course tree: which sorts a category shows and where, the order of course items,
// the icons of new items, captions, and handles that die with their tree.
#include <gtest/gtest.h>

#include <cstring>

#include "TreeTestSupport.h"
#include "coursetree/CourseTree.h"

using namespace treetest;

namespace {

// The tip of a cut caption follows the pointer: shown on that caption, gone anywhere else.
TEST(CaptionTip, ShownOnlyWhileThePointerIsOnTheCutCaption) {
  using Change = CCaptionTip::Change;
  struct Step {
    TreeNode node;
    bool cut;
    Change change;
    TreeNode shown;
  };
  const Step steps[] = {
      {1, false, Change::None, 0},  // a caption in full view
      {2, true, Change::Show, 2},
      {2, true, Change::None, 2},   // resting on it
      {0, false, Change::Hide, 0},  // the empty part of the tree, or outside it
      {0, false, Change::None, 0},
      {2, true, Change::Show, 2},   // back on it
      {3, true, Change::Show, 3},   // straight onto another cut caption
      {1, false, Change::Hide, 0},  // onto a caption in full view
  };
  CCaptionTip tip;
  for (const Step& s : steps) {
    EXPECT_EQ(tip.PointerAt(s.node, s.cut), s.change) << s.node;
    EXPECT_EQ(tip.Shown(), s.shown) << s.node;
  }
}

class CourseTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    texts_ = {{CCourseTree::kRootTextId, L"Courses"}, {10, L"Texts"}, {11, L"Long"}, {12, L"Kind zero"},
              {13, L"Orphan"}, {14, L"Elsewhere"}, {15, L"Characters"}};
  }

  CourseTreeSource Source(_Course_Data* course, int id = 0) {
    CourseTreeSource source;
    for (auto& sort : sorts_) source.sorts.push_back(&sort);
    source.course = course;
    source.courseId = id;
    source.now = now_;
    source.text = [this](int textId) { return texts_[textId]; };
    return source;
  }

  std::vector<std::wstring> Children(const std::wstring& caption) {
    const CourseTreeItem* item = tree_.FindByLabel(caption);
    EXPECT_NE(item, nullptr) << "no node " << std::string(caption.begin(), caption.end());
    return item ? control_.ChildTexts(item->node) : std::vector<std::wstring>();
  }

  int64_t now_ = 1'700'000'000;
  std::map<int, std::wstring> texts_;
  std::vector<_tagCourseSortItem> sorts_;
  CMemoryTreeControl control_;
  CCourseTree tree_{control_};
};

TEST_F(CourseTreeTest, SortsOfTheCategoryUnderTheirParentsKindZeroUnderTheRoot) {
  sorts_ = {Sort(1, 50480, 1, 0, 1, 10),   // top-level sort
            Sort(2, 50480, 2, 1, 2, 11),   // child of sort 1
            Sort(3, 50480, 0, 1, 3, 12),   // kind 0: no parent look-up, under the root
            Sort(4, 50480, 1, 99, 4, 13),  // parent names no sort: under the root
            Sort(5, 50390, 1, 0, 1, 14),   // another category
            Sort(6, 50481, 6, 0, 5, 15)};  // id / 10 is the category too; a character course
  tree_.Build(Source(nullptr, 5048));
  const TreeNode root = control_.GetRoot();
  EXPECT_EQ(control_.GetItemText(root), L"Courses");
  EXPECT_EQ(control_.ChildTexts(root), (std::vector<std::wstring>{L"Texts", L"Kind zero", L"Orphan", L"Characters"}));
  EXPECT_EQ(Children(L"Texts"), std::vector<std::wstring>{L"Long"});
  EXPECT_TRUE(tree_.HasCharacterCourse());
  EXPECT_EQ(tree_.FindByLabel(L"Kind zero")->type, kTreeRoot);
  EXPECT_FALSE(tree_.FindByLabel(L"Kind zero")->IsRoot());
  // The tree keeps its own map: nothing is written into the sorts' reserved bytes.
  for (const auto& sort : sorts_) EXPECT_EQ(std::memcmp(sort.reserved, "\0\0\0\0", 4), 0);

  // Category 34 shows every sort of the list.
  tree_.Build(Source(nullptr, CCourseTree::kAllSortsCategory));
  EXPECT_NE(tree_.FindByLabel(L"Elsewhere"), nullptr);
  EXPECT_EQ(tree_.ItemCount(), sorts_.size() + 1);
}

TEST_F(CourseTreeTest, CourseItemsSortedByItemNumberEqualNumbersKeepFileOrder) {
  sorts_ = {Sort(7, 50480, 1, 0, 1, 10), Sort(8, 50480, 1, 0, 2, 11)};
  auto course = Course(5048, {Item("a5", 7, 5), Item("b5", 7, 5), Item("c3", 7, 3), Item("d9", 7, 9),
                              Item("e0", 8, 0), Item("free", 42, 1), Item("movie", 7, 4, 2), Item("other", 7, 6, 3),
                              Item("sound", 7, 8, 4)});
  tree_.Build(Source(course.get()));
  EXPECT_EQ(tree_.CourseId(), 5048);
  EXPECT_EQ(Children(L"Texts"),
            (std::vector<std::wstring>{L"c3", L"movie", L"a5", L"b5", L"other", L"sound", L"d9"}));
  // The first item under an empty sort goes first; an item without its sort under the root.
  EXPECT_EQ(Children(L"Long"), std::vector<std::wstring>{L"e0"});
  // Sorts count with their order: item number 1 follows the sort of order 1.
  EXPECT_EQ(Children(L"Courses"), (std::vector<std::wstring>{L"Texts", L"free", L"Long"}));

  // Records: index in the file, type by item type, running number in the reserved field.
  const auto& items = course->files[0]->items;
  for (size_t i = 0; i < items.size(); ++i) {
    const CourseTreeItem* record = tree_.FindByCourseItem(&items[i]);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->id, int(i));
    EXPECT_EQ(items[i].reserved & 0xFFFF, int(i) + 1);
    EXPECT_EQ(items[i].owner, course->files[0].get());
  }
  EXPECT_EQ(tree_.FindByLabel(L"movie")->type, kTreeMovie);
  EXPECT_EQ(tree_.FindByLabel(L"other")->type, kTreeOther);
  EXPECT_EQ(tree_.FindByLabel(L"sound")->type, kTreeSound);
  EXPECT_EQ(tree_.FindByLabel(L"a5")->type, kTreeLesson);
}

TEST_F(CourseTreeTest, FindInsertPositionCases) {
  sorts_ = {Sort(7, 50480, 1, 0, 1, 10), Sort(8, 50480, 1, 0, 2, 11)};
  auto course = Course(5048, {Item("x4", 7, 4), Item("y4", 7, 4)});
  tree_.Build(Source(course.get()));
  const TreeNode texts = tree_.FindByLabel(L"Texts")->node;
  const TreeNode y4 = tree_.FindByLabel(L"y4")->node;
  EXPECT_EQ(tree_.FindInsertPosition(0, 3), TreeInsertPos::Last());
  EXPECT_EQ(tree_.FindInsertPosition(texts, -1), TreeInsertPos::Last());
  EXPECT_EQ(tree_.FindInsertPosition(tree_.FindByLabel(L"Long")->node, 3), TreeInsertPos::First());
  EXPECT_EQ(tree_.FindInsertPosition(texts, 3), TreeInsertPos::First());
  EXPECT_EQ(tree_.FindInsertPosition(texts, 4), TreeInsertPos::After(y4));
  EXPECT_EQ(tree_.FindInsertPosition(texts, 255), TreeInsertPos::After(y4));
}

TEST_F(CourseTreeTest, NewItemIconsForSevenDays) {
  struct Case {
    int64_t age;
    TreeIcons icons;
  } cases[] = {{0, {4, 3}}, {604800, {4, 3}}, {604801, {1, 2}}, {-60, {4, 3}}, {10'000'000, {1, 2}}};
  for (const Case& c : cases) {
    const TreeIcons icons = CourseItemIcons(now_ - c.age, now_);
    EXPECT_EQ(icons.image, c.icons.image) << c.age;
    EXPECT_EQ(icons.selectedImage, c.icons.selectedImage) << c.age;
  }
  sorts_ = {Sort(7, 50480, 1, 0, 1, 10)};
  auto course = Course(5048, {Item("new", 7, 1, 0, int32_t(now_ - 604800)), Item("old", 7, 2, 0, int32_t(now_ - 604801))});
  tree_.Build(Source(course.get()));
  EXPECT_EQ(control_.Get(tree_.FindByLabel(L"new")->node)->image, 4);
  EXPECT_EQ(control_.Get(tree_.FindByLabel(L"new")->node)->selectedImage, 3);
  EXPECT_EQ(control_.Get(tree_.FindByLabel(L"old")->node)->image, 1);
  EXPECT_EQ(control_.Get(tree_.FindByLabel(L"Texts")->node)->image, 1);
  EXPECT_EQ(control_.Get(control_.GetRoot())->image, 0);
}

TEST_F(CourseTreeTest, CaptionsInTheContentLanguageCutInTheRecordOnly) {
  const std::string longName(70, 'n');
  auto course = Course(5048, {Item(longName, 0, 1), Item("\xCE\xD2\xB5\xC4\xBC\xD2", 0, 2)});  // 我的家
  CourseTreeSource source = Source(course.get());
  tree_.Build(source);
  const CourseTreeItem* item = tree_.FindByCourseItem(&course->files[0]->items[0]);
  EXPECT_EQ(item->name.size(), 63u);
  EXPECT_EQ(control_.GetItemText(item->node).size(), 70u);
  EXPECT_NE(tree_.FindByLabel(L"我的家"), nullptr);
  source.contentLanguage = 1;
  tree_.Build(source);
  EXPECT_EQ(tree_.FindByCourseItem(&course->files[0]->items[1])->name, L"我的家-2");
}

TEST_F(CourseTreeTest, RebuildReleasesHandlesAndForgetsTheCourse) {
  sorts_ = {Sort(7, 50480, 1, 0, 1, 10), Sort(9, 50390, 1, 0, 1, 14)};
  auto course = Course(5048, {Item("lesson", 7, 1)});
  tree_.Build(Source(course.get()));
  const CourseTreeItem* lesson = tree_.FindByLabel(L"lesson");
  const uint32_t oldHandle = lesson->handle;
  const std::string oldText = CHandleRegistry::FormatHandle(oldHandle);
  EXPECT_EQ(tree_.Find(oldHandle), lesson);
  EXPECT_EQ(tree_.Find(oldText), lesson);
  const TreeNode oldNode = lesson->node;

  // A category without course data: the previous course is not kept or shown.
  tree_.Build(Source(nullptr, 5039));
  EXPECT_EQ(tree_.CourseData(), nullptr);
  EXPECT_EQ(tree_.CourseId(), 5039);
  EXPECT_EQ(tree_.Find(oldHandle), nullptr);
  EXPECT_EQ(tree_.Find(oldText), nullptr);
  EXPECT_EQ(tree_.FindByNode(oldNode), nullptr);
  EXPECT_EQ(tree_.FindByLabel(L"lesson"), nullptr);
  EXPECT_NE(tree_.FindByLabel(L"Elsewhere"), nullptr);
  // No record of the new tree takes the old handle.
  for (const CourseTreeItem& item : tree_.Items()) EXPECT_NE(item.handle, oldHandle);
}

TEST(CharacterGroups, GetItemIndexCountsTheChainFromOne) {
  CourseTreeItem group, a, b, c, stranger;
  group.nextInGroup = &a;
  a.nextInGroup = &b;
  b.nextInGroup = &c;
  EXPECT_EQ(GetItemIndex(&group, &a), 1);
  EXPECT_EQ(GetItemIndex(&group, &c), 3);
  EXPECT_EQ(GetItemIndex(&group, &stranger), 4);
  EXPECT_EQ(GetItemIndex(&group, nullptr), 0);
  EXPECT_EQ(GetItemIndex(nullptr, &a), 1);
}

}  // namespace

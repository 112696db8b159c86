// The course tree: which sorts a category shows and where, the order of course items,
// the icons of new items, captions, and handles that die with their tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "TreeTestSupport.h"
#include "coursetree/CourseTree.h"
#include "platform/TextCodec.h"

using namespace treetest;

namespace {

// The tip of a cut caption follows the pointer: shown on that caption, gone anywhere else.
TEST(CaptionTip, ShownOnlyWhileThePointerIsOnTheCutCaption) {
  using Change = CCaptionTip::Change;
  // One pointer position: the node under the pointer (0 for none), whether its caption is cut, the
  // change PointerAt must report, and the node the tip must show afterwards.
  struct Step {
    TreeNode node;
    bool cut;
    Change change;
    TreeNode shown;
  };
  // The steps run in order against one tip, so each row depends on the state left by the row
  // before it; the third row expects None only because node 2 is already shown.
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
    // Streaming the node labels a failure with the step's node.
    EXPECT_EQ(tip.PointerAt(s.node, s.cut), s.change) << s.node;
    EXPECT_EQ(tip.Shown(), s.shown) << s.node;
  }
}

// The member order matters: control_ is declared before tree_, so it is built first and outlives
// the tree that holds it; each test fills sorts_ and then builds through Source.
class CourseTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Caption ids 10 to 15 are the last argument of the Sort calls below; any id missing here
    // reads as an empty caption, because the lookup in Source uses operator[].
    texts_ = {{CCourseTree::kRootTextId, L"Courses"}, {10, L"Texts"}, {11, L"Long"}, {12, L"Kind zero"},
              {13, L"Orphan"}, {14, L"Elsewhere"}, {15, L"Characters"}};
  }

  // The source holds pointers into sorts_, so sorts_ must be assigned before Source is called and
  // left alone until the build is done; the id defaults to 0 for tests that take the category from
  // the course data.
  CourseTreeSource Source(_Course_Data* course, int id = 0) {
    CourseTreeSource source;
    for (auto& sort : sorts_) source.sorts.push_back(&sort);
    source.course = course;
    source.courseId = id;
    source.now = now_;
    source.text = [this](int textId) { return texts_[textId]; };
    return source;
  }

  // A missing caption fails the test without stopping it and yields an empty list, so the caller's
  // comparison also fails instead of dereferencing null; the narrowing conversion only prints
  // ASCII captions faithfully.
  std::vector<std::wstring> Children(const std::wstring& caption) {
    const CourseTreeItem* item = tree_.FindByLabel(caption);
    EXPECT_NE(item, nullptr) << "no node " << std::string(caption.begin(), caption.end());
    return item ? control_.ChildTexts(item->node) : std::vector<std::wstring>();
  }

  // A fixed clock in seconds, handed to the tree as source.now so item ages in the icon test are
  // exact.
  int64_t now_ = 1'700'000'000;
  std::map<int, std::wstring> texts_;
  std::vector<_tagCourseSortItem> sorts_;
  CMemoryTreeControl control_;
  CCourseTree tree_{control_};
};

// Sort arguments, as the order test below spells them out: number, id, kind, parent number, order,
// caption text id.
TEST_F(CourseTreeTest, SortsOfTheCategoryUnderTheirParentsKindZeroUnderTheRoot) {
  sorts_ = {Sort(1, 50480, 1, 0, 1, 10),   // top-level sort
            Sort(2, 50480, 2, 1, 2, 11),   // child of sort 1
            Sort(3, 50480, 0, 1, 3, 12),   // kind 0: no parent look-up, under the root
            Sort(4, 50480, 1, 99, 4, 13),  // parent names no sort: under the root
            Sort(5, 50390, 1, 0, 1, 14),   // another category
            Sort(6, 50481, 6, 0, 5, 15)};  // id / 10 is the category too; a character course
  // Category 5048 keeps sorts whose id divided by 10 is 5048 (50480 and 50481); sort 5, with id
  // 50390, is left out.
  tree_.Build(Source(nullptr, 5048));
  const TreeNode root = control_.GetRoot();
  EXPECT_EQ(control_.GetItemText(root), L"Courses");
  // Root children come in list order: Texts, Kind zero, Orphan and Characters; Long is not among
  // them because its parent number 1 names Texts.
  EXPECT_EQ(control_.ChildTexts(root), (std::vector<std::wstring>{L"Texts", L"Kind zero", L"Orphan", L"Characters"}));
  EXPECT_EQ(Children(L"Texts"), std::vector<std::wstring>{L"Long"});
  EXPECT_TRUE(tree_.HasCharacterCourse());
  // The record type and IsRoot are separate: a kind 0 sort carries the root type without being the
  // root record.
  EXPECT_EQ(tree_.FindByLabel(L"Kind zero")->type, kTreeRoot);
  EXPECT_FALSE(tree_.FindByLabel(L"Kind zero")->IsRoot());
  // The tree keeps its own map: nothing is written into the sorts' reserved bytes.
  for (const auto& sort : sorts_) EXPECT_EQ(std::memcmp(sort.reserved, "\0\0\0\0", 4), 0);

  // Category 34 shows every sort of the list.
  tree_.Build(Source(nullptr, CCourseTree::kAllSortsCategory));
  // Under the all-sorts category the sort from the other category shows too.
  EXPECT_NE(tree_.FindByLabel(L"Elsewhere"), nullptr);
  // One record per sort plus one for the root: 6 + 1 = 7.
  EXPECT_EQ(tree_.ItemCount(), sorts_.size() + 1);
}

TEST_F(CourseTreeTest, CourseItemsSortedByItemNumberEqualNumbersKeepFileOrder) {
  sorts_ = {Sort(7, 50480, 1, 0, 1, 10), Sort(8, 50480, 1, 0, 2, 11)};
  // The second Item argument names the sort by its number: 7 is Texts, 8 is Long, 42 names none;
  // the fourth picks the item type.
  auto course = Course(5048, {Item("a5", 7, 5), Item("b5", 7, 5), Item("c3", 7, 3), Item("d9", 7, 9),
                              Item("e0", 8, 0), Item("free", 42, 1), Item("movie", 7, 4, 2), Item("other", 7, 6, 3),
                              Item("sound", 7, 8, 4)});
  // No id is passed here, yet the course id comes from the course data built with 5048.
  tree_.Build(Source(course.get()));
  EXPECT_EQ(tree_.CourseId(), 5048);
  // Ordered by item number: c3 (3), movie (4), a5 and b5 (both 5, file order), other (6), sound
  // (8), d9 (9).
  EXPECT_EQ(Children(L"Texts"),
            (std::vector<std::wstring>{L"c3", L"movie", L"a5", L"b5", L"other", L"sound", L"d9"}));
  // The first item under an empty sort goes first; an item without its sort under the root.
  EXPECT_EQ(Children(L"Long"), std::vector<std::wstring>{L"e0"});
  // Sorts count with their order: item number 1 follows the sort of order 1.
  EXPECT_EQ(Children(L"Courses"), (std::vector<std::wstring>{L"Texts", L"free", L"Long"}));

  // Records: index in the file, type by item type, running number in the reserved field.
  const auto& items = course->files[0]->items;
  // Build writes into the course items themselves: the record id is the item's index in its file,
  // the low 16 bits of reserved hold index + 1, and owner points at the file.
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

// FindInsertPosition takes a parent node and an item number and answers where a new item with that
// number would go.
TEST_F(CourseTreeTest, FindInsertPositionCases) {
  sorts_ = {Sort(7, 50480, 1, 0, 1, 10), Sort(8, 50480, 1, 0, 2, 11)};
  auto course = Course(5048, {Item("x4", 7, 4), Item("y4", 7, 4)});
  tree_.Build(Source(course.get()));
  const TreeNode texts = tree_.FindByLabel(L"Texts")->node;
  const TreeNode y4 = tree_.FindByLabel(L"y4")->node;
  // Parent 0 gives Last, as does a negative number in the next line.
  EXPECT_EQ(tree_.FindInsertPosition(0, 3), TreeInsertPos::Last());
  EXPECT_EQ(tree_.FindInsertPosition(texts, -1), TreeInsertPos::Last());
  // Long has no children, so the first position is the only one.
  EXPECT_EQ(tree_.FindInsertPosition(tree_.FindByLabel(L"Long")->node, 3), TreeInsertPos::First());
  // 3 is below both 4s, so it goes first; 4 goes after the last equal number (y4), keeping file
  // order, and 255 also lands after y4.
  EXPECT_EQ(tree_.FindInsertPosition(texts, 3), TreeInsertPos::First());
  EXPECT_EQ(tree_.FindInsertPosition(texts, 4), TreeInsertPos::After(y4));
  EXPECT_EQ(tree_.FindInsertPosition(texts, 255), TreeInsertPos::After(y4));
}

// The whole tree as the control shows it: "caption[child,child]".
std::wstring Render(const CMemoryTreeControl& control, TreeNode node) {
  std::wstring out = control.GetItemText(node);
  const std::vector<TreeNode>& children = control.Get(node)->children;
  if (children.empty()) return out;
  out += L'[';
  // Each child after the first is preceded by a comma, and children are rendered recursively.
  for (size_t i = 0; i < children.size(); ++i) out += (i ? L"," : L"") + Render(control, children[i]);
  return out + L']';
}

// Where sorts and course items land: sorts under their parents in list order, items
// among their siblings by their numbers (a sort counts with its order; kind 0 sorts and
// character courses have none), equal numbers in file order, nothing placed after a
// sibling more than 255 below it.
TEST(CourseTreeOrder, SortsAndItemsByTheirNumbers) {
  // Fields in the order Sort takes them.
  struct SortRow {
    const wchar_t* caption;
    int number, id, kind, parent, order;
  };
  // courseType names the sort number the item belongs under; number is the item's ordering number,
  // limited to 0..255 by its type.
  struct ItemRow {
    const char* name;
    uint32_t courseType;
    uint8_t number;
  };
  // No sort in any case has number 99, so these items go among the root's children.
  constexpr uint32_t kNoSort = 99;
  struct Case {
    const char* what;
    int category;
    std::vector<SortRow> sorts;
    std::vector<std::vector<ItemRow>> files;
    // Expected render. In "sorts out of order", i4's nearest order at or below 4 is s3 (3), so it
    // follows s3 and i3; i6 follows s5 (5). In the 255 case, neg has order -1 and 255 - (-1) =
    // 256, so x255 and w255 cannot go after it and come first.
    std::wstring tree;
  } cases[] = {
      {"equal numbers keep file order, a smaller one goes before, the first under an empty sort first", 5048,
       {{L"s1", 1, 50480, 1, 0, 1}, {L"s2", 2, 50480, 1, 0, 2}},
       {{{"a5", 1, 5}, {"b5", 1, 5}, {"c3", 1, 3}, {"d9", 1, 9}, {"e0", 2, 0}, {"f5", 1, 5}}},
       L"R[s1[c3,a5,b5,f5,d9],s2[e0]]"},
      {"items among sorts: kind 0 and character courses have no order", 5048,
       {{L"s1", 1, 50480, 1, 0, 1}, {L"k0", 3, 50480, 0, 0, 7}, {L"ch", 4, 50480, 6, 0, 3}, {L"s2", 2, 50480, 1, 0, 2}},
       {{{"f1", kNoSort, 1}, {"g0", kNoSort, 0}, {"h5", kNoSort, 5}, {"i2", kNoSort, 2}}},
       L"R[g0,s1,f1,k0,ch,s2,i2,h5]"},
      {"sorts out of order: the nearest order at or below wins", 5048,
       {{L"s5", 5, 50480, 1, 0, 5}, {L"s3", 3, 50480, 1, 0, 3}},
       {{{"i4", kNoSort, 4}, {"i6", kNoSort, 6}, {"i3", kNoSort, 3}}},
       L"R[s5,i6,s3,i3,i4]"},
      {"nothing goes after a sibling more than 255 below it", 5048,
       {{L"neg", 1, 50480, 1, 0, -1}, {L"big", 2, 50480, 1, 0, 300}},
       {{{"x255", kNoSort, 255}, {"y254", kNoSort, 254}, {"z0", kNoSort, 0}, {"w255", kNoSort, 255}, {"u7", 2, 7}}},
       L"R[x255,w255,neg,z0,y254,big[u7]]"},
      {"parents: a later parent, kind 0, a repeated number, another category, no sort", 5048,
       {{L"p", 1, 50480, 1, 0, 1},
        {L"c", 2, 50480, 2, 1, 1},
        {L"late", 5, 50480, 1, 6, 3},
        {L"six", 6, 50480, 1, 0, 4},
        {L"zero", 7, 50480, 0, 1, 5},
        {L"again", 1, 50480, 1, 0, 6},
        {L"away", 8, 50390, 1, 0, 1}},
       {{{"in-p", 1, 2}, {"in-c", 2, 0}, {"in-zero", 7, 1}, {"top", 0xFFFFFFFFu, 2}, {"away-item", 8, 9}}},
       L"R[p[c[in-c],in-p],top,late,six,zero[in-zero],again,away-item]"},
      {"category 34 shows every sort; items only under its own", 34,
       {{L"a", 1, 50480, 1, 0, 1}, {L"own", 2, 340, 1, 0, 2}, {L"b", 3, 50390, 1, 1, 3}},
       {{{"i-own", 2, 1}, {"i-a", 1, 1}}},
       L"R[a[b],i-a,own[i-own]]"},
      {"several files: equal numbers in file order across files", 5048,
       {{L"s", 1, 50480, 1, 0, 1}},
       {{{"a2", 1, 2}, {"b1", 1, 1}}, {{"c2", 1, 2}, {"d1", 1, 1}}},
       L"R[s[b1,d1,a2,c2]]"},
  };
  // Each case gets fresh sorts, texts, course, control and tree, so no state crosses cases.
  for (const Case& c : cases) {
    std::vector<_tagCourseSortItem> sorts;
    std::map<int, std::wstring> texts{{CCourseTree::kRootTextId, L"R"}};
    for (const SortRow& row : c.sorts) {
      // Caption ids are handed out by position from 100, one per sort row.
      const int nameId = 100 + int(sorts.size());
      sorts.push_back(Sort(row.number, row.id, row.kind, row.parent, row.order, nameId));
      texts[nameId] = row.caption;
    }
    auto course = std::make_unique<_Course_Data>();
    // The category is stored as the course id and source.courseId is left unset, so the tree takes
    // the category from the course data.
    course->courseId = int16_t(c.category);
    for (const auto& rows : c.files) {
      auto file = std::make_unique<_Course_File_Item>();
      for (const ItemRow& row : rows) file->items.push_back(Item(row.name, row.courseType, row.number));
      course->files.push_back(std::move(file));
    }
    CourseTreeSource source;
    for (auto& sort : sorts) source.sorts.push_back(&sort);
    source.course = course.get();
    // Captured by reference; texts must outlive the build, which it does within this iteration.
    source.text = [&](int id) { return texts[id]; };
    CMemoryTreeControl control;
    CCourseTree tree(control);
    tree.Build(source);
    EXPECT_EQ(Render(control, control.GetRoot()), c.tree) << c.what;
    // The records' own view of the tree is the control's.
    for (const CourseTreeItem& item : tree.Items()) {
      std::vector<std::wstring> names;
      for (const CourseTreeItem* child : tree.Children(item)) names.push_back(control.GetItemText(child->node));
      EXPECT_EQ(names, control.ChildTexts(item.node)) << c.what;
      EXPECT_EQ(tree.ChildNodeCount(item), int(names.size())) << c.what;
    }
  }
}

// Many items under one sort: the tree is the items stably sorted by their numbers.
TEST(CourseTreeOrder, ManyItemsStablySorted) {
  std::vector<_tagCourseSortItem> sorts{Sort(1, 50480, 1, 0, 1, 10)};
  auto course = std::make_unique<_Course_Data>();
  course->courseId = 5048;
  auto file = std::make_unique<_Course_File_Item>();
  uint32_t seed = 12345;
  for (int i = 0; i < 600; ++i) {
    // A linear congruential step; the shifted value cut to uint8_t gives numbers 0..255, so 600
    // items repeat numbers often and stability is really tested.
    seed = seed * 1103515245u + 12345u;
    file->items.push_back(Item(std::to_string(i), 1, uint8_t(seed >> 16)));
  }
  // The pointers stay valid after the file moves into the course: moving the unique_ptr leaves the
  // items vector where it is.
  std::vector<const _Course_Item*> expected;
  for (const _Course_Item& item : file->items) expected.push_back(&item);
  std::stable_sort(expected.begin(), expected.end(),
                   [](const _Course_Item* a, const _Course_Item* b) { return a->itemNumber < b->itemNumber; });
  course->files.push_back(std::move(file));
  CourseTreeSource source;
  source.sorts = {&sorts[0]};
  source.course = course.get();
  // Caption id 10 is the sort "s"; every other id, the root's included, reads "R".
  source.text = [](int id) { return id == 10 ? std::wstring(L"s") : std::wstring(L"R"); };
  CMemoryTreeControl control;
  CCourseTree tree(control);
  tree.Build(source);
  const std::vector<CourseTreeItem*> children = tree.Children(*tree.FindByLabel(L"s"));
  ASSERT_EQ(children.size(), expected.size());
  for (size_t i = 0; i < children.size(); ++i) ASSERT_EQ(children[i]->courseItem, expected[i]) << i;
  // The children's parent node is read back from the control, with 0 if the first child has no
  // node.
  const std::vector<std::wstring> shown = control.ChildTexts(children.front()->node ? control.GetParent(children.front()->node) : 0);
  ASSERT_EQ(shown.size(), expected.size());
  for (size_t i = 0; i < shown.size(); ++i) ASSERT_EQ(shown[i], platform::GbkToWideLossy(expected[i]->name)) << i;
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
  // The fifth Item argument is the item's time, cut to 32 bits.
  auto course = Course(5048, {Item("new", 7, 1, 0, int32_t(now_ - 604800)), Item("old", 7, 2, 0, int32_t(now_ - 604801))});
  tree_.Build(Source(course.get()));
  EXPECT_EQ(control_.Get(tree_.FindByLabel(L"new")->node)->image, 4);
  EXPECT_EQ(control_.Get(tree_.FindByLabel(L"new")->node)->selectedImage, 3);
  EXPECT_EQ(control_.Get(tree_.FindByLabel(L"old")->node)->image, 1);
  // A sort node gets image 1 and the root image 0.
  EXPECT_EQ(control_.Get(tree_.FindByLabel(L"Texts")->node)->image, 1);
  EXPECT_EQ(control_.Get(control_.GetRoot())->image, 0);
}

TEST_F(CourseTreeTest, CaptionsInTheContentLanguageCutInTheRecordOnly) {
  // sorts_ is empty here, so both items go under the root.
  const std::string longName(70, 'n');
  auto course = Course(5048, {Item(longName, 0, 1), Item("\xCE\xD2\xB5\xC4\xBC\xD2", 0, 2)});  // 我的家
  CourseTreeSource source = Source(course.get());
  tree_.Build(source);
  const CourseTreeItem* item = tree_.FindByCourseItem(&course->files[0]->items[0]);
  // The record name is cut to 63 characters while the control still shows all 70.
  EXPECT_EQ(item->name.size(), 63u);
  EXPECT_EQ(control_.GetItemText(item->node).size(), 70u);
  EXPECT_NE(tree_.FindByLabel(L"我的家"), nullptr);
  // With content language 1 the same build gives the second record the name with a "-2" suffix.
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
  // Find accepts both the numeric handle and its formatted text.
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

// GetItemIndex walks nextInGroup from the group: a is 1 and c is 3; an item not on the chain gives
// the chain length plus one (4), a null item gives 0, and a null group gives 1.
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

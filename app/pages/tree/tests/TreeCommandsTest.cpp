// The tree's page command targets: handles are looked up in the current tree (others do
// nothing), a picture mark redraws the item's page at that picture, and every page switch
// of the tree charges the learn time and drops the cards of the page left.
#include <gtest/gtest.h>

#include "TreeTestSupport.h"
#include "coursetree/TreeCommands.h"
#include "shellcore/PageCallbacks.h"

using namespace treetest;

namespace {

class TreeCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CopyHalvane(scratch_.Path()));
    SetPageCallbackContext(scratch_.Path(), nullptr);
    host_.folder = scratch_.Path();
    host_.currentCourse = 5035;
    host_.texts = {{10, L"Short texts"}};
    sorts_ = {Sort(1, 50350, 1, 0, 1, 10)};
    host_.sorts = {&sorts_[0]};
    control_.onSelect = [this](TreeNode node) { logic_.OnSelectionChanged(node); };
    course_ = Course(5035, {Item("lesson", 1, 1)});
    logic_.RefreshTreeList(course_.get(), 0);
  }
  void TearDown() override { SetPageCallbackContext({}, nullptr); }

  ScratchFolder scratch_;
  FakeHost host_;
  std::vector<_tagCourseSortItem> sorts_;
  std::unique_ptr<_Course_Data> course_;
  CMemoryTreeControl control_;
  CItemTreeLogic logic_{control_, host_};
  LearningStatistics statistics_{};
  int32_t now_ = 1'700'000'000;
  CTreeCommands commands_{logic_, host_, statistics_, [this] { return now_; }};
};

TEST_F(TreeCommandsTest, ImageActionOnKnownItemsOnly) {
  const CourseTreeItem* lesson = logic_.Tree().FindByLabel(L"lesson");
  const CourseTreeItem* sort = logic_.Tree().FindByLabel(L"Short texts");
  host_.seams.clear();
  EXPECT_EQ(commands_.ImageAction(L"remember", lesson->handle, 2), 1);
  EXPECT_EQ(host_.seams, std::vector<std::wstring>{L"content lesson 2"});
  EXPECT_EQ(course_->files[0]->items[0].firstStateCount, 1);

  host_.seams.clear();
  host_.shown.clear();
  EXPECT_EQ(commands_.ImageAction(L"remember", sort->handle, 1), 0);  // no course item
  EXPECT_EQ(commands_.ImageAction(L"remember", 0xABCDEF, 1), 0);
  const uint32_t old = lesson->handle;
  logic_.RefreshTreeList(course_.get(), 0);
  host_.shown.clear();
  EXPECT_EQ(commands_.ImageAction(L"forget", old, 2), 0);
  commands_.SelectCourseItem(old);
  commands_.OpenItemPage(old, 3);
  EXPECT_TRUE(host_.seams.empty());
  EXPECT_TRUE(host_.shown.empty());
  EXPECT_EQ(course_->files[0]->items[0].firstStateCount, 1);
}

TEST_F(TreeCommandsTest, PageSwitchChargesTheLearnTimeAndDropsTheCards) {
  _Course_Item& item = course_->files[0]->items[0];
  commands_.Study().OnContentPageShown(&item);
  EXPECT_EQ(commands_.Study().ChargeItem(), &item);
  commands_.Deck().sentences.resize(3);
  commands_.Deck().recordCount = 3;
  now_ += 40;
  // The root's page is shown again once another page took its place.
  logic_.LeaveNodePage();
  commands_.SelectRootItem();
  EXPECT_EQ(commands_.Study().ChargeItem(), nullptr);
  EXPECT_EQ(commands_.Study().LastPageSwitch(), now_);
  // The list page left behind no cards to move through; the count stays.
  EXPECT_TRUE(commands_.Deck().sentences.empty());
  EXPECT_EQ(commands_.Deck().recordCount, 3);
  EXPECT_EQ(commands_.Cards().GotoNextItem(), 0);
}

// A page is left by the tree or by any other road (Back and Forward, a page that is no
// node's): what it was doing ends once, also when the road loads several pages (the
// frame reports every one); its cycle read and character cards go with it, flash cards
// go on to the next lesson, and the selected node's page is shown again by a click.
TEST_F(TreeCommandsTest, LeavingAPageEndsWhatItWasDoing) {
  host_.onLoad = [this] { logic_.OnPageReplaced(); };
  const TreeNode root = control_.GetRoot();
  struct Road {
    const wchar_t* name;
    std::function<void()> go;
  };
  const Road roads[] = {
      {L"the tree",  // a loading page, then the list
       [this] {
         logic_.LeaveNodePage();
         commands_.SelectRootItem();
       }},
      {L"another road", [this] { logic_.OnPageReplaced(); }},
  };
  for (const Road& road : roads) {
    commands_.SetCycleRead(true);
    commands_.SetCycleStart(3);
    commands_.SetCycleEnd(7);
    host_.learnType = 4;  // character cards
    host_.tabMode = 1;
    const int drops = host_.sentenceDrops, stops = host_.soundStops;
    road.go();
    EXPECT_EQ(host_.sentenceDrops, drops + 1) << road.name;
    EXPECT_EQ(host_.soundStops, stops + 1) << road.name;
    EXPECT_FALSE(commands_.CycleRead()) << road.name;
    EXPECT_EQ(commands_.CycleStart(), 0) << road.name;
    EXPECT_EQ(commands_.CycleEnd(), 0) << road.name;
    EXPECT_EQ(host_.learnType, CItemTreeLogic::kSentenceCards) << road.name;
    EXPECT_EQ(host_.tabMode, 0) << road.name;

    host_.learnType = 1;  // flash cards
    host_.tabMode = 1;
    road.go();
    EXPECT_EQ(host_.learnType, 1) << road.name;
    EXPECT_EQ(host_.tabMode, 1) << road.name;
  }
  // The root is still selected: after the other road a click on it shows its page again.
  ASSERT_EQ(control_.GetSelection(), root);
  const size_t shown = host_.shown.size();
  logic_.ClickNode(root);
  EXPECT_GT(host_.shown.size(), shown);
  const size_t again = host_.shown.size();
  logic_.ClickNode(root);
  EXPECT_EQ(host_.shown.size(), again);
}

// Character cards, then a lesson: its Previous and Next move through its sentences.
TEST_F(TreeCommandsTest, CardsAfterCharacterCardsAreTheLessonsSentences) {
  host_.learnType = 4;
  host_.tabMode = 1;
  const CourseTreeItem* lesson = logic_.Tree().FindByLabel(L"lesson");
  commands_.OpenItemPage(lesson->handle, 1);
  commands_.Deck().sentences.resize(3);  // as the lesson's page captures them
  commands_.Deck().recordCount = 3;
  commands_.GotoNextItem();
  commands_.GotoNextItem();
  EXPECT_EQ(logic_.Page(), 3);
  commands_.GotoPrevItem();
  EXPECT_EQ(logic_.Page(), 2);
}

// A course switch sets the new course before it rebuilds the tree: the time on the page
// left is still charged to that page's item and course, and the items of the old tree are
// not kept.
TEST_F(TreeCommandsTest, CourseSwitchChargesTheTimeToTheCourseLeft) {
  auto texts = Course(5048, {Item("Spring", 1, 1)});
  auto words = Course(5037, {Item("Words", 1, 1)});
  _Course_Item& spring = texts->files[0]->items[0];
  spring.studyHead = new _Course_Study_Record_Head{};  // freed with its course file
  auto newestSeconds = [](int32_t* seconds, uint8_t head, uint8_t tail) {
    const int32_t* slot = GetPreviousDailySlot(head, seconds, tail);
    return slot ? *slot : 0;
  };

  host_.currentCourse = 5048;
  logic_.RefreshTreeList(texts.get(), 0);
  commands_.Study().OnContentPageShown(&spring);
  now_ += 23;
  host_.currentCourse = 5037;  // as the frame's course switch does first
  logic_.RefreshTreeList(words.get(), 0);

  CourseLearnStatistics& left = *StatisticsOfCourse(statistics_, 5048);
  CourseLearnStatistics& entered = *StatisticsOfCourse(statistics_, 5037);
  EXPECT_EQ(newestSeconds(left.seconds, left.head, left.tail), 23);
  EXPECT_EQ(newestSeconds(entered.seconds, entered.head, entered.tail), 0);
  EXPECT_EQ(newestSeconds(statistics_.total.seconds, statistics_.total.head, statistics_.total.tail), 23);
  EXPECT_EQ(newestSeconds(spring.studyHead->seconds, spring.studyHead->ringHead, spring.studyHead->ringTail), 23);
  EXPECT_EQ(commands_.Study().ChargeItem(), nullptr);
  EXPECT_EQ(commands_.Study().CurrentItem(), nullptr);

  // Later moves charge nothing more to the item left behind.
  now_ += 50;
  commands_.SelectRootItem();
  EXPECT_EQ(newestSeconds(spring.studyHead->seconds, spring.studyHead->ringHead, spring.studyHead->ringTail), 23);
  EXPECT_EQ(newestSeconds(entered.seconds, entered.head, entered.tail), 0);
}

}  // namespace

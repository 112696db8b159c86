// The card moves of a content page: the script calls each move makes, compared exactly,
// the end-of-cards warnings, skipping remembered cards, and marks that name no card.
#include <gtest/gtest.h>

#include <cstring>

#include "TreeTestSupport.h"
#include "coursetree/TreeCommands.h"

using namespace treetest;

namespace {

class Scripts : public IPageScriptRunner {
 public:
  std::vector<std::wstring> calls;
  bool CallScript(const std::wstring& name, const std::vector<std::wstring>& arguments) override {
    std::wstring call = name + L"(";
    for (size_t i = 0; i < arguments.size(); ++i) call += (i ? L"|" : L"") + arguments[i];
    calls.push_back(call + L")");
    return true;
  }
};

class CardHost : public FakeHost {
 public:
  int learnType = 1;
  int skip = 0;
  int tabMode = 1;
  bool browserShown = true;
  Scripts scripts;
  std::vector<int> warnings;

  int LearnType() const override { return learnType; }
  int SkipRemember() const override { return skip; }
  int TabMode() const override { return tabMode; }
  IPageScriptRunner* ContentScripts() override { return browserShown ? &scripts : nullptr; }
  void ShowWarning(int id) override { warnings.push_back(id); }
};

void Put(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

class CardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.currentCourse = 5037;
    course_ = Course(5037, {Item("words", 1, 1)});
    item_ = &course_->files[0]->items[0];
    item_->studyHead = new _Course_Study_Record_Head{};
    commands_.Study().OnContentPageShown(item_);
    Deck(5);
  }
  void Deck(int cards, int records = -1) {
    CardDeck& deck = commands_.Deck();
    deck.Clear();
    for (int i = 1; i <= cards; ++i) {
      _Dict_Explain_RolePlay_Item s{};
      s.index = i;
      const std::string n = std::to_string(i);
      Put(s.english, sizeof s.english, "e" + n);
      Put(s.pinyin, sizeof s.pinyin, "p" + n);
      Put(s.chinese, sizeof s.chinese, i == 1 ? "\xB4\xBA" : "c" + n);  // GBK 春
      deck.sentences.push_back(s);
    }
    deck.recordCount = records < 0 ? cards : records;
  }
  // Marks card `key` remembered, as a mark would.
  void Remember(int key) {
    _Course_Study_Record* r = commands_.Study().GetStudyRecord(item_, key);
    r->status = 1;
    ++item_->studyHead->rememberedCount;
  }
  std::vector<std::wstring> Take() { return std::exchange(host_.scripts.calls, {}); }

  CardHost host_;
  std::unique_ptr<_Course_Data> course_;
  _Course_Item* item_ = nullptr;
  CMemoryTreeControl control_;
  CItemTreeLogic logic_{control_, host_};
  LearningStatistics statistics_{};
  CTreeCommands commands_{logic_, host_, statistics_, [] { return 1'700'000'000; }};
};

using Calls = std::vector<std::wstring>;

TEST_F(CardTest, EndsOfTheDeckWarnAndRedrawTheEdgeCard) {
  logic_.SetPage(5);
  commands_.GotoNextItem();
  EXPECT_EQ(Take(), (Calls{L"stopautonext()", L"updatecard(e5|p5|c5|0)", L"updatestatics(5|5|1|0)",
                           L"setprogress(0.00)"}));
  EXPECT_EQ(host_.warnings, std::vector<int>{0x1000A4});
  EXPECT_EQ(logic_.Page(), 5);

  logic_.SetPage(1);
  host_.warnings.clear();
  commands_.GotoPrevItem();
  EXPECT_EQ(Take(), (Calls{L"updatecard(e1|p1|春|0)", L"updatestatics(5|1|2|0)", L"setprogress(0.00)"}));
  EXPECT_EQ(host_.warnings, std::vector<int>{0x1000A3});
  EXPECT_EQ(logic_.Page(), 1);
}

TEST_F(CardTest, SkipRememberJumpsOverRememberedCards) {
  host_.skip = 1;
  Remember(3);
  Remember(4);
  logic_.SetPage(2);
  commands_.GotoNextItem();
  EXPECT_EQ(Take(), (Calls{L"updatecard(e5|p5|c5|0)", L"updatestatics(5|5|3|2)", L"setprogress(0.40)"}));
  EXPECT_TRUE(host_.warnings.empty());
  EXPECT_EQ(logic_.Page(), 5);
}

TEST_F(CardTest, SkippingPastTheLastCardMakesNoPhantomCard) {
  host_.skip = 1;
  for (int key : {3, 4, 5}) Remember(key);
  logic_.SetPage(2);
  commands_.GotoNextItem();
  EXPECT_EQ(Take(), Calls{L"stopautonext()"});
  EXPECT_EQ(host_.warnings, std::vector<int>{0x1000A4});
  EXPECT_EQ(logic_.Page(), 6);

  // A mark or a redraw at the position past the last card names no card.
  const int records = item_->studyRecordCount;
  EXPECT_EQ(commands_.CourseAction(L"remember"), 0);
  EXPECT_EQ(item_->studyRecordCount, records);
  EXPECT_EQ(item_->studyHead->rememberedCount, 3);
  commands_.UpdateCard();
  EXPECT_EQ(Take(), (Calls{L"updatecard(e1|p1|春|0)", L"updatestatics(5|6|3|3)", L"setprogress(0.60)"}));
  EXPECT_EQ(item_->studyRecordCount, records);

  host_.skip = 0;
  commands_.GotoPrevItem();
  EXPECT_EQ(Take(), (Calls{L"updatecard(e5|p5|c5|1)", L"updatestatics(5|5|3|3)", L"setprogress(0.60)"}));
}

TEST_F(CardTest, DialogsHaveTwoCardsARecord) {
  host_.learnType = 3;
  Deck(8, 4);
  logic_.SetPage(7);
  commands_.GotoNextItem();
  EXPECT_TRUE(host_.warnings.empty());
  EXPECT_EQ(Take(), (Calls{L"updatecard(e8|p8|c8|0)", L"updatestatics(8|8|1|0)", L"setprogress(0.00)"}));
  commands_.GotoNextItem();
  EXPECT_EQ(host_.warnings, std::vector<int>{0x1000A4});
}

TEST_F(CardTest, UpdateWithoutEntryShowsTheCardAtThePosition) {
  logic_.SetPage(3);
  commands_.UpdateCard();  // "tabswitch" to the learn tab
  EXPECT_EQ(Take(), (Calls{L"updatecard(e3|p3|c3|0)", L"updatestatics(5|3|1|0)", L"setprogress(0.00)"}));
}

TEST_F(CardTest, ItemWithoutStudyHeadGetsOneWithTheCardCount) {
  delete item_->studyHead;  // the course file frees what is left
  item_->studyHead = nullptr;
  logic_.SetPage(1);
  commands_.UpdateCard();
  ASSERT_NE(item_->studyHead, nullptr);
  EXPECT_EQ(item_->studyHead->cardCount, 5);
  EXPECT_EQ(item_->studyHead->cardCount2, 5);
  EXPECT_EQ(Take().back(), L"setprogress(0.00)");
}

TEST_F(CardTest, ProgressNeverAboveTheWhole) {
  item_->studyHead->rememberedCount = 9;  // counts stored for a longer page
  logic_.SetPage(1);
  commands_.UpdateCard();
  EXPECT_EQ(Take().back(), L"setprogress(1.00)");
}

TEST_F(CardTest, RememberAndForgetWhileMoving) {
  logic_.SetPage(1);
  commands_.GotoNextItem();
  EXPECT_EQ(commands_.CourseAction(L"remember"), 1);
  commands_.GotoNextItem();
  EXPECT_EQ(commands_.CourseAction(L"forget"), 1);
  commands_.GotoPrevItem();
  EXPECT_EQ(Take(), (Calls{
                        L"updatecard(e2|p2|c2|0)", L"updatestatics(5|2|1|0)", L"setprogress(0.00)",  // next
                        L"updatecard(e2|p2|c2|1)", L"updatestatics(5|2|1|1)", L"setprogress(0.20)",  // remember
                        L"updatecard(e3|p3|c3|0)", L"updatestatics(5|3|2|1)", L"setprogress(0.20)",  // next
                        L"updatecard(e3|p3|c3|0)", L"updatestatics(5|3|2|1)", L"setprogress(0.20)",  // forget
                        L"updatecard(e2|p2|c2|1)", L"updatestatics(5|2|2|1)", L"setprogress(0.20)",  // previous
                    }));
  EXPECT_EQ(item_->studyHead->rememberedCount, 1);
}

TEST_F(CardTest, WorkerMessagesHighlightAndSwitchTab) {
  commands_.Cards().SoundSentence(3, 5);
  commands_.Cards().AutoReadSentence(2);
  commands_.Cards().PageReady();
  EXPECT_EQ(Take(), (Calls{L"selectitem(3|5)", L"selectitem(2|5)", L"switchtab(index|1|2)"}));
}

TEST_F(CardTest, NothingWithoutCardsOrBrowser) {
  host_.browserShown = false;
  logic_.SetPage(1);
  EXPECT_EQ(commands_.Cards().GotoNextItem(), 1);
  EXPECT_TRUE(Take().empty());
  commands_.Deck().Clear();
  host_.browserShown = true;
  EXPECT_EQ(commands_.Cards().GotoNextItem(), 0);
  EXPECT_EQ(commands_.Cards().UpdateCard(nullptr), 0);
  EXPECT_EQ(commands_.CourseAction(L"remember"), 0);  // no card to mark
  EXPECT_TRUE(Take().empty());
}

}  // namespace

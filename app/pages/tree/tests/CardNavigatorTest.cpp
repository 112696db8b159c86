// The card moves of a content page: the script calls each move makes, compared exactly,
// the end-of-cards warnings, skipping remembered cards, and marks that name no card.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <map>

#include "TreeTestSupport.h"
#include "coursetree/TreeCommands.h"
#include "shellcore/PageCallbacks.h"

using namespace treetest;

namespace {

// Hangs `member` at the end of the chain of characters of `group`, as the tree's loader does.
void AppendToGroup(CourseTreeItem* group, CourseTreeItem* member) {
  if (!group->nextInGroup) {
    group->nextInGroup = member;
  } else {
    group->lastInGroup->nextInGroup = member;
    member->previousInGroup = group->lastInGroup;
  }
  group->lastInGroup = member;
  ++group->count;
}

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
  host_.tabMode = 0;
  commands_.Cards().SoundSentence(3, 5);
  commands_.Cards().AutoReadSentence(2, 5);
  commands_.Cards().PageReady();
  EXPECT_EQ(Take(), (Calls{L"selectitem(3|5)", L"selectitem(2|5)", L"switchtab(index|1|2)"}));
}

// Role play read aloud while the cards are shown: the card follows the line read, with its
// position in the counter, as the list does (the page is told the card is being spoken, so
// its own auto read does not say it again); a line the page's cards lack moves nothing.
TEST_F(CardTest, CardsFollowTheLineReadAloud) {
  logic_.SetPage(1);
  commands_.Cards().AutoReadSentence(3, 5);
  commands_.Cards().AutoReadSentence(4, 5);
  commands_.Cards().AutoReadSentence(9, 5);
  EXPECT_EQ(Take(), (Calls{
                        L"selectitem(3|5)", L"updatecard(e3|p3|c3|0|1)", L"updatestatics(5|3|1|0)", L"setprogress(0.00)",
                        L"selectitem(4|5)", L"updatecard(e4|p4|c4|0|1)", L"updatestatics(5|4|2|0)", L"setprogress(0.00)",
                        L"selectitem(9|5)",
                    }));
  EXPECT_EQ(logic_.Page(), 4);
  // Character cards are not the lines of a role play.
  host_.learnType = 4;
  commands_.Cards().AutoReadSentence(2, 5);
  EXPECT_EQ(Take(), (Calls{L"selectitem(2|5)"}));
  EXPECT_EQ(logic_.Page(), 4);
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

// Character cards (learn type 4): a character course of ten characters linked as the
// character road links them, its records named by handles of the tree.
class CharacterCardHost : public CardHost {
 public:
  CCourseTree* tree = nullptr;
  uint32_t course = 0;
  uint32_t shown = 0;
  int answer = 1;
  std::map<int, _Character_Dict_Item*> dictionary;  // entries read whole, by position
  std::wstring strokes;                             // the stroke pane's character

  void CharacterCardShown(const std::wstring& character) override { strokes += character; }
  CourseTreeItem* ShownCharacterCourse() override { return tree ? tree->Find(course) : nullptr; }
  CourseTreeItem* ShownCharacterItem() override { return tree ? tree->Find(shown) : nullptr; }
  int AskQuestion(int) override { return answer; }
  _Character_Dict_Item* DictionaryEntry(int position) override {
    auto found = dictionary.find(position);
    return found != dictionary.end() ? found->second : nullptr;
  }
};

_Dict_Reading_Item ReadingOf(const wchar_t* pinyin, std::vector<std::wstring> english) {
  _Dict_Reading_Item reading;
  std::wcsncpy(reading.pinyin, pinyin, 7);
  for (std::wstring& e : english) reading.explanations.push_back({L"", L"", std::move(e)});
  return reading;
}

class CharacterCardTest : public ::testing::Test {
 protected:
  // 一 to 十: GB2312 characters with one reading and one meaning each.
  static constexpr const wchar_t* kCharacters = L"一二三四五六七八九十";

  void SetUp() override {
    host_.learnType = 4;
    host_.tree = &logic_.Tree();
    CourseTreeItem course;
    course.type = kTreeCharacterCourse;
    course.name = L"numbers";
    CourseTreeItem* group = logic_.Tree().AddDetachedItem(course);
    for (int i = 0; i < 10; ++i) {
      entries_[i].codeWord = kCharacters[i];
      entries_[i].readings = {ReadingOf(L"p", {L"m" + std::to_wstring(i + 1)})};
      CourseTreeItem record;
      record.type = kTreeCharacter;
      record.character = &entries_[i];
      CourseTreeItem* member = logic_.Tree().AddDetachedItem(record);
      AppendToGroup(group, member);
      members_.push_back(member->handle);
    }
    host_.course = group->handle;
  }
  _Character_Dict_Item& Entry(int n) { return entries_[n - 1]; }  // counted from 1
  std::vector<std::wstring> Take() { return std::exchange(host_.scripts.calls, {}); }

  CharacterCardHost host_;
  _Character_Dict_Item entries_[10];
  std::vector<uint32_t> members_;
  CMemoryTreeControl control_;
  CItemTreeLogic logic_{control_, host_};
  LearningStatistics statistics_{};
  CTreeCommands commands_{logic_, host_, statistics_, [] { return 1'700'000'000; }};
};

TEST_F(CharacterCardTest, RefreshCountsTheCourseAndMarksTheCardSeen) {
  for (int n : {1, 2, 3}) Entry(n).study.status = 1;
  for (int n : {4, 5}) Entry(n).study.status = 2;
  host_.shown = members_[5];  // 六, whose page was shown last
  commands_.UpdateCard();
  EXPECT_EQ(Take(), (Calls{L"updatecard(m6|p|六|0)", L"updatestatics(10|6|3|3)", L"setprogress(0.30)"}));
  EXPECT_EQ(Entry(6).study.status, 2);
  // A remembered card keeps its mark and says so.
  commands_.GotoPrevItem();
  commands_.GotoPrevItem();
  commands_.GotoPrevItem();
  EXPECT_EQ(Take().at(6), L"updatecard(m3|p|三|1)");
  EXPECT_EQ(Entry(3).study.status, 1);
}

TEST_F(CharacterCardTest, TheStrokePaneFollowsEveryCardDrawn) {
  host_.shown = members_[4];  // 五, whose page (and strokes) were shown last
  commands_.UpdateCard();
  commands_.GotoNextItem();
  commands_.GotoNextItem();
  commands_.GotoPrevItem();
  EXPECT_EQ(host_.strokes, L"五六七六");
  // At an end no card is drawn and the strokes stay with the card still shown.
  host_.shown = members_[9];
  commands_.UpdateCard();
  commands_.GotoNextItem();
  EXPECT_EQ(host_.strokes, L"五六七六十");
}

TEST_F(CharacterCardTest, EndsOfTheCourseWarnAndShowNothingNew) {
  // Without a character shown, the cards start at the course's first character.
  commands_.GotoPrevItem();
  EXPECT_EQ(host_.warnings, std::vector<int>{0x1000A3});
  EXPECT_TRUE(Take().empty());
  host_.shown = members_[9];
  commands_.UpdateCard();
  Take();
  host_.warnings.clear();
  commands_.GotoNextItem();
  EXPECT_EQ(Take(), Calls{L"stopautonext()"});
  EXPECT_EQ(host_.warnings, std::vector<int>{0x1000A4});
}

TEST_F(CharacterCardTest, SkipRememberPassesRememberedCharactersUntilOneWithoutRecord) {
  host_.skip = 1;
  for (int n : {2, 3}) Entry(n).study.status = 1;
  commands_.GotoNextItem();  // from 一 over 二 and 三
  EXPECT_EQ(Take().front(), L"updatecard(m4|p|四|0)");
  for (int n : {5, 6, 7, 8, 9, 10}) Entry(n).study.status = 1;
  commands_.GotoNextItem();
  EXPECT_EQ(Take(), Calls{L"stopautonext()"});
  EXPECT_EQ(host_.warnings, std::vector<int>{0x1000A4});
  // A character without its record stops the skipping there.
  logic_.Tree().Find(members_[6])->character = nullptr;
  commands_.GotoNextItem();
  EXPECT_TRUE(Take().empty());  // the card moved to 七, which has nothing to show
  commands_.GotoPrevItem();     // back over 六 and 五 to 四
  EXPECT_EQ(Take().front(), L"updatecard(m4|p|四|0)");
}

TEST_F(CharacterCardTest, MeaningsOfTheFirstExplanationsOfEachReadingWithinTheLimit) {
  Entry(1).readings = {ReadingOf(L"a1", {L"x1", L"", L"x3", L"x4", L"x5", L"x6"}), ReadingOf(L"a2", {L"y1"})};
  commands_.UpdateCard();
  EXPECT_EQ(Take().front(), L"updatecard(x1, x3, x4, x5, y1|a1, a2|一|0)");
  // Three readings: three explanations each.
  Entry(1).readings.push_back(ReadingOf(L"a3", {L"z1", L"z2", L"z3", L"z4"}));
  commands_.UpdateCard();
  EXPECT_EQ(Take().front(), L"updatecard(x1, x3, y1, z1, z2, z3|a1, a2, a3|一|0)");
  // The joined meanings stay shorter than 260 characters.
  Entry(1).readings = {ReadingOf(L"a1", {std::wstring(200, L'w'), std::wstring(57, L'v'), L"u"})};
  commands_.UpdateCard();
  EXPECT_EQ(Take().front(), L"updatecard(" + std::wstring(200, L'w') + L", " + std::wstring(57, L'v') + L"|a1|一|0)");
  // An entry without its explanations is read whole by its position (一 is 3,222).
  _Character_Dict_Item whole;
  whole.readings = {ReadingOf(L"yi1", {L"one"})};
  host_.dictionary[3222] = &whole;
  Entry(1).readings.clear();
  commands_.UpdateCard();
  EXPECT_EQ(Take().front(), L"updatecard(one|yi1|一|0)");
}

TEST_F(CharacterCardTest, MarksRememberAndClearAllRewinds) {
  host_.shown = members_[4];
  EXPECT_EQ(commands_.CourseAction(L"remember"), 1);
  EXPECT_EQ(Entry(5).study.status, 1);
  EXPECT_EQ(Take(), (Calls{L"updatecard(m5|p|五|1)", L"updatestatics(10|5|1|1)", L"setprogress(0.10)"}));
  EXPECT_EQ(commands_.CourseAction(L"forget"), 1);
  EXPECT_EQ(Take().front(), L"updatecard(m5|p|五|0)");
  Entry(8).study.status = 1;
  host_.answer = 0;
  EXPECT_EQ(commands_.CourseAction(L"clear"), 0);
  EXPECT_EQ(Entry(8).study.status, 1);
  host_.answer = 1;
  EXPECT_EQ(commands_.CourseAction(L"clear"), 1);
  for (int n = 1; n <= 10; ++n) EXPECT_NE(Entry(n).study.status, 1) << n;
  EXPECT_EQ(Take().front(), L"updatecard(m1|p|一|0)");
}

TEST_F(CharacterCardTest, ARebuiltTreeLeavesNoCard) {
  host_.shown = members_[2];
  commands_.GotoNextItem();
  EXPECT_EQ(Take().front(), L"updatecard(m4|p|四|0)");
  // The rebuild releases every handle: the cards point nowhere and do nothing.
  logic_.Tree().Clear();
  EXPECT_EQ(commands_.Cards().GotoNextItem(), 1);
  EXPECT_EQ(commands_.Cards().GotoPrevItem(), 1);
  EXPECT_EQ(commands_.Cards().UpdateCard(nullptr), 1);
  EXPECT_EQ(commands_.CourseAction(L"remember"), 1);
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(host_.warnings.empty());
  for (int n = 1; n <= 10; ++n) EXPECT_NE(Entry(n).study.status, 1) << n;
}

// Where the learner was on a page comes back with it from the history: a lesson's card
// (the cards shown, or the list at the line stepped to) and a character course's card,
// whether the page is built again after the tree was rebuilt or its stored text is
// taken up again. A tree of category 5037: a sort of two lessons of five cards each, and
// a character course of the ten characters 一 to 十.
class PlaceHost : public CharacterCardHost {
 public:
  const CItemTreeLogic* logic = nullptr;
  std::function<void(CourseTreeItem&)> onContent;  // the content page's build (its cards)
  std::function<void(CCourseTree&)> onLink;
  std::vector<std::wstring> characterPages;
  std::vector<std::wstring> coursesShown;

  bool LoadHtml(const std::wstring& html, const std::wstring& name, bool history) override {
    // A page taken up again is shown already, from its stored text.
    if (logic && logic->Road() == PageRoad::TakeUp) return true;
    return FakeHost::LoadHtml(html, name, history);
  }
  int ShowContentPage(CourseTreeItem& item, int page) override {
    seams.push_back(L"content " + item.name + L" " + std::to_wstring(page));
    if (onContent) onContent(item);
    LoadHtml(L"<lesson>", L"History", true);
    return 1;
  }
  int ShowCharacterListPage(CourseTreeItem& item, int) override {
    course = item.handle;
    LoadHtml(L"<characters>", L"History", true);
    return 1;
  }
  int ShowCharacterPage(CourseTreeItem& item, int) override {
    shown = item.handle;
    characterPages.push_back(std::wstring(1, wchar_t(item.character->codeWord)));
    LoadHtml(L"<character>", L"History", true);
    return 1;
  }
  void LinkCharacters(CCourseTree& t) override {
    if (onLink) onLink(t);
  }
  void ShowingCharacterCourse(CourseTreeItem& c) override {
    course = c.handle;
    coursesShown.push_back(c.name);
  }
  void SetLearnType(int tab, int type) override {
    tabMode = tab;
    learnType = type;
  }
};

class CardPlaceTest : public ::testing::Test {
 protected:
  static constexpr const wchar_t* kCharacters = L"一二三四五六七八九十";

  void SetUp() override {
    ASSERT_FALSE(DemoFolder().empty()) << "MORLUNE_DEMO is not set";
    ASSERT_TRUE(CopyHalvane(scratch_.Path()));
    SetPageCallbackContext(scratch_.Path(), nullptr);
    host_.folder = scratch_.Path();
    host_.logic = &logic_;
    host_.tree = &logic_.Tree();
    host_.currentCourse = 5037;
    host_.texts = {{CCourseTree::kRootTextId, L"Courses"}, {10, L"Lessons"}, {11, L"Numbers"}};
    sorts_ = {Sort(1, 50370, 1, 0, 1, 10), Sort(2, 50370, 6, 0, 2, 11)};
    for (auto& sort : sorts_) host_.sorts.push_back(&sort);
    control_.onSelect = [this](TreeNode node) { logic_.OnSelectionChanged(node); };
    course_ = Course(5037, {Item("words", 1, 1), Item("more", 1, 2)});
    for (int i = 0; i < 10; ++i) {
      entries_[i].codeWord = kCharacters[i];
      entries_[i].readings = {ReadingOf(L"p", {L"m" + std::to_wstring(i + 1)})};
    }
    host_.onLink = [this](CCourseTree& tree) {
      CourseTreeItem* group = tree.FindByLabel(L"Numbers");
      for (_Character_Dict_Item& entry : entries_) {
        CourseTreeItem record;
        record.type = kTreeCharacter;
        record.character = &entry;
        CourseTreeItem* member = tree.AddDetachedItem(record);
        AppendToGroup(group, member);
      }
    };
    // Each lesson deals its five sentences as cards.
    host_.onContent = [this](CourseTreeItem& item) {
      CardDeck& deck = commands_.Deck();
      deck.Clear();
      for (int i = 1; i <= 5; ++i) {
        _Dict_Explain_RolePlay_Item s{};
        s.index = i;
        const std::string n = std::to_string(i);
        Put(s.english, sizeof s.english, "e" + n);
        Put(s.pinyin, sizeof s.pinyin, "p" + n);
        Put(s.chinese, sizeof s.chinese, "c" + n);
        deck.sentences.push_back(s);
      }
      deck.recordCount = 5;
      if (!item.courseItem->studyHead) item.courseItem->studyHead = new _Course_Study_Record_Head{};
      commands_.Study().OnContentPageShown(item.courseItem);
    };
    host_.onLoad = [this] {
      if (host_.FakeHost::shown.back().history) recorded_.push_back(logic_.BuildingPageKey());
      left_.push_back(logic_.ShownPageKey());
    };
    logic_.RefreshTreeList(course_.get(), 0);
  }
  void TearDown() override { SetPageCallbackContext({}, nullptr); }

  std::vector<std::wstring> Take() { return std::exchange(host_.scripts.calls, {}); }
  // The calls' names, and each updatecard whole.
  static std::vector<std::wstring> Shape(const std::vector<std::wstring>& calls) {
    std::vector<std::wstring> shape;
    for (const std::wstring& call : calls)
      shape.push_back(call.starts_with(L"updatecard") || call.starts_with(L"switchtab") ? call
                                                                                      : call.substr(0, call.find(L'(')));
    return shape;
  }

  ScratchFolder scratch_;
  PlaceHost host_;
  std::vector<_tagCourseSortItem> sorts_;
  std::unique_ptr<_Course_Data> course_;
  _Character_Dict_Item entries_[10];
  std::vector<PageHistoryKey> recorded_, left_;
  CMemoryTreeControl control_;
  CItemTreeLogic logic_{control_, host_};
  LearningStatistics statistics_{};
  CTreeCommands commands_{logic_, host_, statistics_, [] { return 1'700'000'000; }};
};

TEST_F(CardPlaceTest, ALessonComesBackAtItsCardWithItsCardsOrItsList) {
  struct Case {
    const char* what;
    bool cards;      // the cards shown (the learn tab, flash cards), else the list
    int card;        // the card reached (by ▶, or "Next sentence" on the list)
    bool rebuilt;    // the tree was rebuilt: the page is built again, else taken up again
    int builtAt;     // the page the lesson is built at when it comes back
    Calls calls;     // what its page is told once it has come back
  } cases[] = {
      {"the fourth card, built again", true, 4, true, 4,
       {L"switchtab(index|1|2)", L"updatecard(e4|p4|c4|0|1)", L"updatestatics", L"setprogress"}},
      {"the fourth card, taken up again", true, 4, false, 1,
       {L"switchtab(index|1|2)", L"updatecard(e4|p4|c4|0|1)", L"updatestatics", L"setprogress"}},
      {"the first card, taken up again", true, 1, false, 1,
       {L"switchtab(index|1|2)", L"updatecard(e1|p1|c1|0|1)", L"updatestatics", L"setprogress"}},
      {"the list at its third line, built again", false, 3, true, 3,
       {L"updatecard(e3|p3|c3|0|1)", L"updatestatics", L"setprogress"}},
      {"the list as it came, taken up again", false, 1, false, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.SetLearnType(c.cards ? 1 : 0, 1);
    ASSERT_TRUE(logic_.SelectByLabel(L"words"));
    for (int i = 1; i < c.card; ++i) commands_.GotoNextItem();
    const PageHistoryKey shown = logic_.ShownPageKey();
    EXPECT_EQ(shown.card, c.card);
    EXPECT_EQ(shown.learnType, c.cards ? 1 : 0);
    EXPECT_EQ(shown.page, 1);
    // Another page is built: the page left, as the learner left it, until then.
    left_.clear();
    ASSERT_TRUE(logic_.SelectByLabel(L"more"));
    ASSERT_FALSE(left_.empty());
    EXPECT_EQ(left_.front().card, c.card);
    EXPECT_EQ(left_.front().handle, shown.handle);
    if (c.rebuilt) {
      logic_.RefreshTreeList(course_.get(), 0);
      EXPECT_FALSE(logic_.KeyLive(shown));
    }
    // The page the learner comes from shows the other way.
    host_.SetLearnType(c.cards ? 0 : 1, 1);
    Take();
    ASSERT_EQ(logic_.ShowHistoryPage(shown, c.rebuilt), 1);
    EXPECT_EQ(host_.seams.back(), L"content words " + std::to_wstring(c.builtAt));
    EXPECT_EQ(logic_.Page(), c.card);
    EXPECT_EQ(host_.tabMode, c.cards ? 1 : 0);
    EXPECT_EQ(Shape(Take()), c.calls);
    // It is the page shown now, at that place.
    EXPECT_EQ(logic_.ShownPageKey().card, c.card);
    EXPECT_EQ(logic_.ShownPageKey().learnType, c.cards ? 1 : 0);
  }
}

// A character course's cards come back at the character reached; a character's page comes
// back as its own character's page, counted in its course, in a tree built anew.
TEST_F(CardPlaceTest, ACharacterCourseComesBackAtItsCardAndACharacterAsItself) {
  ASSERT_TRUE(logic_.SelectByLabel(L"Numbers"));
  const PageHistoryKey list = recorded_.back();
  host_.SetLearnType(1, 4);  // ▣
  commands_.UpdateCard();
  commands_.GotoNextItem();
  commands_.GotoNextItem();
  const PageHistoryKey cards = logic_.ShownPageKey();
  EXPECT_EQ(cards.card, 3);
  EXPECT_EQ(cards.learnType, 4);
  EXPECT_EQ(cards.node, list.node);
  // Its third character's page.
  CourseTreeItem* third = logic_.Tree().Find(host_.course)->nextInGroup->nextInGroup->nextInGroup;
  ASSERT_EQ(logic_.OpenItemPage(third->handle, 1), 1);
  const PageHistoryKey character = recorded_.back();
  EXPECT_EQ(character.node, list.node);
  EXPECT_EQ(character.character, uint32_t(L'三'));
  EXPECT_EQ(character.handle, third->handle);
  EXPECT_EQ(host_.learnType, 2);  // the character cards were left with their page

  logic_.RefreshTreeList(course_.get(), 0);
  Take();
  ASSERT_EQ(logic_.ShowHistoryPage(cards, true), 1);
  EXPECT_EQ(host_.tabMode, 1);
  EXPECT_EQ(host_.learnType, 4);
  EXPECT_EQ(Shape(Take()),
            (Calls{L"switchtab(index|1|2)", L"updatecard(m3|p|三|0|1)", L"updatestatics", L"setprogress"}));
  EXPECT_EQ(logic_.ShownPageKey().card, 3);
  EXPECT_EQ(control_.GetItemText(control_.GetSelection()), L"Numbers");

  logic_.RefreshTreeList(course_.get(), 0);
  ASSERT_EQ(logic_.ShowHistoryPage(character, true), 1);
  EXPECT_EQ(host_.characterPages.back(), L"三");
  EXPECT_EQ(host_.coursesShown.back(), L"Numbers");
  EXPECT_NE(host_.shown, character.handle);
  EXPECT_NE(logic_.Tree().Find(host_.shown), nullptr);
}

}  // namespace

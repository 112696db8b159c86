#include "pageslogic/StudyActions.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <climits>
#include <cstring>
#include <memory>

#include "TempFolder.h"

namespace {

// Noon UTC: a few minutes either way stay on the same local day in the test's zone.
constexpr int32_t kNoon = 1700049600;

class FakeHost : public IStudyHost {
 public:
  bool mainWindow = true;
  int course = 5031;
  int learnType = 2;
  int card = 1;
  bool characterCard = true;
  _Character_Dict_Item* characterEntry = nullptr;
  std::vector<_Character_Dict_Item*> characterCourse;
  std::vector<_Character_Dict_Item> dictionary = std::vector<_Character_Dict_Item>(20);
  int answer = 1;
  int refreshes = 0, updates = 0, questions = 0, rewinds = 0;

  bool HasMainWindow() const override { return mainWindow; }
  int CurrentCourse() const override { return course; }
  int LearnType() const override { return learnType; }
  int CurrentCard() const override { return card; }
  void SetCurrentCard(int c) override { card = c; }
  bool HasCharacterCard() const override { return characterCard; }
  _Character_Dict_Item* CharacterCardEntry() override { return characterEntry; }
  std::vector<_Character_Dict_Item*> CharacterCourseEntries() override { return characterCourse; }
  void RewindCharacterCards() override {
    ++rewinds;
    characterEntry = characterCourse.empty() ? nullptr : characterCourse.front();
  }
  _Character_Dict_Item* DictionaryEntry(int index) override {
    return index >= 0 && index < int(dictionary.size()) ? &dictionary[size_t(index)] : nullptr;
  }
  void RefreshCurrentCard() override { ++refreshes; }
  void UpdateCard() override { ++updates; }
  int AskClearAllMarks() override {
    ++questions;
    return answer;
  }
};

// The study actions on the items of a real course file in a temporary program folder,
// so that what they change is what the store saves at close.
class StudyActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.SetCurrentPath(folder.Wide().c_str());
    auto file = std::make_unique<_Course_File_Item>();
    for (int i = 0; i < 3; ++i) {
      _Course_Item item;
      item.name = "item";
      item.secondName = "Lesson" + std::to_string(i);
      item.itemNumber = uint8_t(i + 1);
      file->items.push_back(item);
    }
    const std::string path = folder.DataFile("c.dat");
    ASSERT_EQ(store.SaveCourseFile(path.c_str(), file.get(), 5031), 1);
    ASSERT_EQ(store.LoadCourseFile(path.c_str(), 5031, &courseFile, 1), 1);
    for (_Course_Item& item : courseFile->items) item.studyHead = store.CreateNewStudyHead();
  }

  _Course_Item& Item(int i) { return courseFile->items[size_t(i)]; }
  CourseLearnStatistics& Course() { return *StatisticsOfCourse(*statistics, 5031); }
  static int32_t Newest(CourseLearnStatistics& r, int32_t* values) {
    int32_t* slot = GetPreviousDailySlot(r.head, values, r.tail);
    return slot ? *slot : INT32_MIN;
  }
  static int32_t NewestSeconds(_Course_Item& item) {
    _Course_Study_Record_Head& h = *item.studyHead;
    int32_t* slot = GetPreviousDailySlot(h.ringHead, h.seconds, h.ringTail);
    return slot ? *slot : INT32_MIN;
  }
  // Opens today in the course's statistics so that the action counters have a slot.
  void OpenToday() {
    AddLearningSession(Course(), now, 0);
    AddLearningSession(statistics->total, now, 0);
  }

  TempFolder folder;
  CZYDicFileManage store;
  _Course_File_Item* courseFile = nullptr;
  std::unique_ptr<LearningStatistics> statistics = std::make_unique<LearningStatistics>();
  FakeHost host;
  int32_t now = kNoon;
  StudyActions study{host, *statistics, [this] { return now; }};
};

// ---------------------------------------------------------------------------------------
// Pictures

TEST_F(StudyActionsTest, PictureMarksCountRecordsAndRememberedOnce) {
  OpenToday();
  _Course_Item& item = Item(0);
  ASSERT_EQ(study.ImageAction(L"remember", &item, 4), 1);
  ASSERT_NE(item.studyList, nullptr);
  _Course_Study_Record& r = *item.studyList;
  EXPECT_EQ(r.key, 4);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.learnCount, 1);
  EXPECT_EQ(r.lastTime, kNoon);
  EXPECT_EQ(r.head, item.studyHead);
  EXPECT_EQ(item.studyRecordCount, 1);
  EXPECT_EQ(item.studyHead->recordCount, 1);
  EXPECT_EQ(item.firstStateCount, 1);
  EXPECT_EQ(item.studyChanged, 1);
  EXPECT_EQ(Newest(Course(), Course().firstAction), 1);
  EXPECT_EQ(Newest(Course(), Course().secondAction), 1);

  // Again: neither count moves, the action is counted.
  now += 5;
  ASSERT_EQ(study.ImageAction(L"remember", &item, 4), 1);
  EXPECT_EQ(item.studyRecordCount, 1);
  EXPECT_EQ(item.firstStateCount, 1);
  EXPECT_EQ(r.learnCount, 2);
  EXPECT_EQ(r.lastTime, kNoon + 5);
  EXPECT_EQ(Newest(Course(), Course().firstAction), 1);
  EXPECT_EQ(Newest(Course(), Course().secondAction), 1);

  ASSERT_EQ(study.ImageAction(L"forget", &item, 4), 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(item.firstStateCount, 0);
  EXPECT_EQ(Newest(Course(), Course().secondAction), 0);

  // "forget" on a record never remembered changes no count but is an action.
  ASSERT_EQ(study.ImageAction(L"forget", &item, 4), 1);
  EXPECT_EQ(item.firstStateCount, 0);
  EXPECT_EQ(r.learnCount, 4);
  // Any other text creates the record and changes nothing else.
  ASSERT_EQ(study.ImageAction(L"Remember", &item, 9), 1);
  EXPECT_EQ(item.studyRecordCount, 2);
  EXPECT_EQ(item.studyTail->key, 9);
  EXPECT_EQ(item.studyTail->learnCount, 0);
  EXPECT_EQ(item.studyTail->status, 0);
}

TEST_F(StudyActionsTest, PictureKeysOutsideOneTo65535AreRefused) {
  _Course_Item& item = Item(0);
  for (int key : {0, -1, INT_MIN, 65536}) {
    EXPECT_EQ(study.ImageAction(L"remember", &item, key), 0) << key;
    EXPECT_EQ(item.studyList, nullptr) << key;
  }
  EXPECT_EQ(study.ImageAction(L"remember", nullptr, 1), 0);
  host.mainWindow = false;
  EXPECT_EQ(study.ImageAction(L"remember", &item, 1), 0);
  EXPECT_EQ(item.studyRecordCount, 0);
  host.mainWindow = true;
  EXPECT_EQ(study.ImageAction(L"remember", &item, 65535), 1);
  EXPECT_EQ(study.ImageAction(L"remember", &item, 1), 1);
  EXPECT_EQ(item.studyRecordCount, 2);
}

TEST_F(StudyActionsTest, PictureMarkCopiesCountsToTheCurrentPageAndSkipsUnknownCourses) {
  study.OnContentPageShown(&Item(1));
  host.course = 5070;  // no statistics record
  const auto before = std::make_unique<LearningStatistics>(*statistics);
  ASSERT_EQ(study.ImageAction(L"remember", &Item(0), 2), 1);
  EXPECT_EQ(Item(1).studyHead->rememberedCount, 1);
  EXPECT_EQ(Item(1).studyHead->recordCount, 1);
  EXPECT_EQ(std::memcmp(before.get(), statistics.get(), sizeof(LearningStatistics)), 0);
}

// ---------------------------------------------------------------------------------------
// Cards and list entries

TEST_F(StudyActionsTest, CardMarksRefreshTheCurrentCardOnce) {
  OpenToday();
  _Course_Item& item = Item(0);
  study.OnContentPageShown(&item);
  host.card = 3;
  ASSERT_EQ(study.CourseAction(L"remember"), 1);
  _Course_Study_Record* r = item.studyList;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->key, 3);
  EXPECT_EQ(r->status, 1);
  EXPECT_EQ(r->rememberedCount, 1);
  EXPECT_EQ(r->lastTime, kNoon);
  EXPECT_EQ(item.studyHead->rememberedCount, 1);
  EXPECT_EQ(item.studyHead->recordCount, 1);
  EXPECT_EQ(Newest(Course(), Course().firstAction), 1);
  EXPECT_EQ(Newest(Course(), Course().secondAction), 1);
  EXPECT_EQ(host.refreshes, 1);  // once, the card shown: not twice, not card 1
  EXPECT_EQ(host.updates, 0);
  EXPECT_EQ(host.card, 3);

  ASSERT_EQ(study.CourseAction(L"remember"), 1);  // already remembered
  EXPECT_EQ(item.studyHead->rememberedCount, 1);
  EXPECT_EQ(r->learnCount, 2);
  ASSERT_EQ(study.CourseAction(L"forget"), 1);
  EXPECT_EQ(item.studyHead->rememberedCount, 0);
  EXPECT_EQ(r->rememberedCount, 0);
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(Newest(Course(), Course().secondAction), 0);
  EXPECT_EQ(host.refreshes, 3);
}

TEST_F(StudyActionsTest, ClearingAllCardMarksAsksFirst) {
  _Course_Item& item = Item(0);
  study.OnContentPageShown(&item);
  for (int card : {1, 2}) {
    host.card = card;
    ASSERT_EQ(study.CourseAction(L"remember"), 1);
  }
  host.answer = 0;
  EXPECT_EQ(study.CourseAction(L""), 0);
  EXPECT_EQ(host.questions, 1);
  EXPECT_EQ(item.studyHead->rememberedCount, 2);
  EXPECT_EQ(host.refreshes, 2);

  host.answer = 1;
  ASSERT_EQ(study.CourseAction(L"clear"), 1);
  for (_Course_Study_Record* r = item.studyList; r; r = r->next) {
    EXPECT_EQ(r->status, 0);
    EXPECT_EQ(r->rememberedCount, 0);
  }
  EXPECT_EQ(item.studyHead->rememberedCount, 0);
  EXPECT_EQ(item.studyHead->recordCount, 2);
  EXPECT_EQ(host.card, 0);
  EXPECT_EQ(host.refreshes, 3);
}

TEST_F(StudyActionsTest, CardMarksNeedTheMainWindowAndAPage) {
  host.mainWindow = false;
  EXPECT_EQ(study.CourseAction(L"remember"), 0);
  host.mainWindow = true;
  EXPECT_EQ(study.CourseAction(L"remember"), 0);  // no content page shown
  EXPECT_EQ(host.refreshes, 0);
}

TEST_F(StudyActionsTest, CharacterCardMarks) {
  host.learnType = 4;
  _Character_Dict_Item a, b;
  a.study.status = 1;
  b.study.status = 1;
  host.characterCourse = {&a, &b};
  host.characterEntry = &b;

  ASSERT_EQ(study.CourseAction(L"forget"), 1);
  EXPECT_EQ(b.study.status, 0);
  ASSERT_EQ(study.CourseAction(L"remember"), 1);
  EXPECT_EQ(b.study.status, 1);
  EXPECT_EQ(host.updates, 2);
  EXPECT_EQ(host.refreshes, 0);

  host.answer = 0;
  EXPECT_EQ(study.CourseAction(L"x"), 0);
  EXPECT_EQ(a.study.status, 1);
  host.answer = 1;
  ASSERT_EQ(study.CourseAction(L"x"), 1);
  EXPECT_EQ(a.study.status, 0);
  EXPECT_EQ(b.study.status, 0);
  EXPECT_EQ(host.characterEntry, &a);
  EXPECT_EQ(host.updates, 3);

  // A card without an entry is only redrawn; no card at all: nothing.
  host.characterEntry = nullptr;
  EXPECT_EQ(study.CourseAction(L"remember"), 1);
  EXPECT_EQ(host.updates, 4);
  host.characterCard = false;
  EXPECT_EQ(study.CourseAction(L"remember"), 1);
  EXPECT_EQ(host.updates, 4);
}

// ---------------------------------------------------------------------------------------
// Characters

TEST_F(StudyActionsTest, CharacterMarks) {
  ASSERT_EQ(study.CharacterAction(17, L"remember"), 1);
  const _Course_Study_Record& s = host.dictionary[17].study;
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.learnCount, 1);
  EXPECT_EQ(s.lastTime, kNoon);
  now += 9;
  ASSERT_EQ(study.CharacterAction(17, L"forget"), 1);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.learnCount, 2);
  EXPECT_EQ(s.lastTime, kNoon + 9);
  ASSERT_EQ(study.CharacterAction(17, L"other"), 1);
  EXPECT_EQ(s.learnCount, 2);
}

TEST_F(StudyActionsTest, CharacterIndexesOutsideTheTableAreRefused) {
  EXPECT_EQ(study.CharacterAction(-1, L"remember"), 0);
  EXPECT_EQ(study.CharacterAction(INT_MIN, L"remember"), 0);
  EXPECT_EQ(study.CharacterAction(6769, L"remember"), 0);
  // 6,768 passes the range check and fails on the missing entry.
  EXPECT_EQ(study.CharacterAction(6768, L"remember"), 0);
  host.mainWindow = false;
  EXPECT_EQ(study.CharacterAction(0, L"remember"), 0);
  EXPECT_EQ(host.dictionary[0].study.learnCount, 0);
}

// ---------------------------------------------------------------------------------------
// Learn time

TEST_F(StudyActionsTest, TimeIsChargedToThePageThatOwnsIt) {
  _Course_Item& a = Item(0);
  _Course_Item& b = Item(1);
  study.OnPageSwitch();  // nothing shown yet: nothing charged
  study.OnContentPageShown(&a);
  EXPECT_EQ(a.studyHead->visitCount, 1);
  EXPECT_EQ(NewestSeconds(a), 0);

  now += 40;
  study.OnPageSwitch();
  study.OnContentPageShown(&b);
  now += 25;
  study.OnPageSwitch();  // a list page: it owns no time
  EXPECT_EQ(study.ChargeItem(), nullptr);
  now += 300;
  study.OnPageSwitch();

  EXPECT_EQ(NewestSeconds(a), 40);
  EXPECT_EQ(NewestSeconds(b), 25);
  EXPECT_EQ(a.studyHead->visitCount, 2);
  EXPECT_EQ(a.studyHead->lastVisit, kNoon);
  EXPECT_EQ(b.studyHead->lastVisit, kNoon + 40);
  EXPECT_EQ(a.studyChanged, 1);
  // The course and the total: one day of 65 s; the first visit opened it, each charge
  // added a session (a visit of 0 s on an open day adds none).
  EXPECT_EQ(Newest(Course(), Course().seconds), 65);
  EXPECT_EQ(Newest(Course(), Course().sessions), 3);
  EXPECT_EQ(Newest(statistics->total, statistics->total.seconds), 65);
  EXPECT_EQ(Newest(Course(), Course().dayStamp), kNoon);
}

TEST_F(StudyActionsTest, ASwitchWithoutDelayChargesOneSecond) {
  study.OnContentPageShown(&Item(0));
  study.OnPageSwitch();
  EXPECT_EQ(NewestSeconds(Item(0)), 1);
  // A clock that went back charges 1 s as well.
  study.OnContentPageShown(&Item(1));
  now -= 1000;
  study.OnPageSwitch();
  EXPECT_EQ(NewestSeconds(Item(1)), 1);
}

TEST_F(StudyActionsTest, CardMovesChargeUnlessInTabModeOne) {
  _Course_Item& a = Item(0);
  study.OnContentPageShown(&a);
  now += 10;
  study.OnCardMove(1);  // learning tab: nothing charged, the count starts again
  EXPECT_EQ(NewestSeconds(a), 0);
  now += 7;
  study.OnCardMove(0);
  EXPECT_EQ(NewestSeconds(a), 7);
  EXPECT_EQ(study.ChargeItem(), &a);  // the page still owns the time
  now += 3;
  study.OnCardMove(0);
  EXPECT_EQ(NewestSeconds(a), 10);
  EXPECT_EQ(study.LastPageSwitch(), kNoon + 20);
}

TEST_F(StudyActionsTest, ZeroSecondsOnANewDayOpensIt) {
  const std::vector<uint8_t> empty = BuildLearningStatistics(*statistics);
  study.OnContentPageShown(&Item(0));  // SetLearnTime with 0 s
  for (CourseLearnStatistics* r : {&Course(), &statistics->total}) {
    EXPECT_EQ(Newest(*r, r->seconds), 0);
    EXPECT_EQ(Newest(*r, r->sessions), 1);
    EXPECT_EQ(Newest(*r, r->dayStamp), kNoon);
  }
  // Time is charged to the day the page was opened on, even when the charge comes later.
  now += 86400;
  study.OnPageSwitch();
  EXPECT_EQ(Newest(Course(), Course().seconds), 86400);
  EXPECT_EQ(Newest(Course(), Course().dayStamp), kNoon);
  // A page opened on the next day gets a new day slot.
  study.OnContentPageShown(&Item(1));
  EXPECT_EQ(Newest(Course(), Course().seconds), 0);
  EXPECT_EQ(Newest(Course(), Course().sessions), 1);
  EXPECT_EQ(Newest(Course(), Course().dayStamp), kNoon + 86400);
  EXPECT_EQ(Course().head, 2);
  EXPECT_NE(BuildLearningStatistics(*statistics), empty);
}

TEST_F(StudyActionsTest, ItemsWithoutStudyHeadAreNotCharged) {
  _Course_Item& a = Item(2);
  delete a.studyHead;
  a.studyHead = nullptr;
  EXPECT_EQ(study.SetLearnTime(&a, 5), 0);
  EXPECT_EQ(study.SetLearnTime(nullptr, 5), 0);
  EXPECT_EQ(a.studyChanged, 0);
}

TEST_F(StudyActionsTest, LearnTimeIsComputedIn64BitsAndHeldAt32) {
  // A clock far off: the difference does not fit 32 bits.
  now = -2000000000;
  study.OnContentPageShown(&Item(0));
  now = 2000000000;
  study.OnPageSwitch();
  EXPECT_EQ(NewestSeconds(Item(0)), INT32_MAX);

  // Sums on one day stop at the 32-bit limit instead of wrapping.
  now = kNoon;
  study.OnContentPageShown(&Item(1));
  *GetPreviousDailySlot(Item(1).studyHead->ringHead, Item(1).studyHead->seconds, Item(1).studyHead->ringTail) =
      INT32_MAX - 5;
  *GetPreviousDailySlot(Course().head, Course().seconds, Course().tail) = INT32_MAX - 5;
  now += 60;
  study.OnPageSwitch();
  EXPECT_EQ(NewestSeconds(Item(1)), INT32_MAX);
  EXPECT_EQ(Newest(Course(), Course().seconds), INT32_MAX);
}

// The time so far carried into the records (for a save) before the charge: the records
// after the charge are those a run without the carries leaves, byte for byte, visits and
// sessions included; between them they hold the time up to the last carry.
TEST_F(StudyActionsTest, CarriedTimeIsKeptAndTheChargeEndsWhereItWouldHave) {
  struct Step {
    enum Kind { Show, Carry, TabCarry, Switch, CardMove, TabCardMove } kind;
    int item;
    int32_t after;  // seconds after the step before
  };
  struct Road {
    const char* what;
    std::vector<Step> steps;
  };
  using S = Step;
  const Road roads[] = {
      {"two carries in a lesson, then the tree",
       {{S::Show, 0, 0}, {S::Carry, 0, 60}, {S::Carry, 0, 60}, {S::Switch, 0, 25}, {S::Show, 1, 0}, {S::Switch, 0, 5}}},
      {"a carry right before the switch", {{S::Show, 0, 0}, {S::Carry, 0, 90}, {S::Switch, 0, 0}}},
      {"a carry with nothing new", {{S::Show, 0, 0}, {S::Carry, 0, 0}, {S::Carry, 0, 30}, {S::Carry, 0, 0},
                                    {S::Switch, 0, 0}}},
      {"cards between carries", {{S::Show, 2, 0}, {S::Carry, 2, 50}, {S::CardMove, 2, 20}, {S::Carry, 2, 61},
                                 {S::CardMove, 2, 9}, {S::Carry, 2, 12}, {S::Switch, 2, 4}}},
      // In tab mode 1 a card move drops the time since the last: none of it is carried.
      {"cards in tab mode 1", {{S::Show, 2, 0}, {S::TabCarry, 2, 50}, {S::TabCardMove, 2, 20}, {S::TabCarry, 2, 61},
                               {S::Switch, 2, 4}}},
      {"past midnight after a card move", {{S::Show, 0, 0}, {S::CardMove, 0, 43200}, {S::Carry, 0, 60},
                                           {S::Switch, 0, 60}}},
      {"a page opened the day before", {{S::Show, 1, 0}, {S::Carry, 1, 86400}, {S::Switch, 1, 10}}},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    // The same road twice, on fresh records: with its carries and without them.
    std::vector<uint8_t> files[2];
    for (int withCarry = 0; withCarry < 2; ++withCarry) {
      *statistics = LearningStatistics{};
      for (_Course_Item& item : courseFile->items) *item.studyHead = _Course_Study_Record_Head{};
      now = kNoon;
      StudyActions actions(host, *statistics, [this] { return now; });
      for (const Step& step : road.steps) {
        now += step.after;
        switch (step.kind) {
          case S::Show: actions.OnContentPageShown(&Item(step.item)); break;
          case S::Carry:
            if (withCarry) actions.CarryLearnTime(0);
            break;
          case S::TabCarry:
            if (withCarry) {
              EXPECT_FALSE(actions.CarryLearnTime(1));
            }
            break;
          case S::Switch: actions.OnPageSwitch(); break;
          case S::CardMove: actions.OnCardMove(0); break;
          case S::TabCardMove: actions.OnCardMove(1); break;
        }
      }
      files[withCarry] = BuildLearningStatistics(*statistics);
      for (_Course_Item& item : courseFile->items) {
        const _Course_Study_Record_Head& h = *item.studyHead;
        std::vector<int32_t> fields = {h.lastVisit, h.visitCount, h.ringHead, h.ringTail};
        fields.insert(fields.end(), std::begin(h.seconds), std::end(h.seconds));
        fields.insert(fields.end(), std::begin(h.dayStamp), std::end(h.dayStamp));
        for (int32_t v : fields)
          for (int shift = 0; shift < 32; shift += 8) files[withCarry].push_back(uint8_t(uint32_t(v) >> shift));
      }
    }
    EXPECT_EQ(files[1], files[0]);
  }

  // What the carries hold before any charge: the time up to the last one, with one visit
  // (the page shown) and no session added.
  *statistics = LearningStatistics{};
  now = kNoon;
  _Course_Item& a = Item(0);
  *a.studyHead = _Course_Study_Record_Head{};
  StudyActions actions(host, *statistics, [this] { return now; });
  actions.OnContentPageShown(&a);
  a.studyChanged = 0;
  now += 61;
  EXPECT_TRUE(actions.CarryLearnTime(0));
  EXPECT_EQ(a.studyChanged, 1);
  now += 59;
  EXPECT_TRUE(actions.CarryLearnTime(0));
  EXPECT_FALSE(actions.CarryLearnTime(0));  // nothing new
  EXPECT_EQ(NewestSeconds(a), 120);
  EXPECT_EQ(a.studyHead->visitCount, 1);
  for (CourseLearnStatistics* r : {&Course(), &statistics->total}) {
    EXPECT_EQ(Newest(*r, r->seconds), 120);
    EXPECT_EQ(Newest(*r, r->sessions), 1);
  }
  // Nothing is carried for a page that owns no time, nor for an item without a study head.
  actions.OnPageSwitch();
  now += 100;
  EXPECT_FALSE(actions.CarryLearnTime(0));
  delete Item(2).studyHead;
  Item(2).studyHead = nullptr;
  actions.OnContentPageShown(&Item(2));
  now += 100;
  EXPECT_FALSE(actions.CarryLearnTime(0));
  EXPECT_EQ(Newest(statistics->total, statistics->total.seconds), 120);

  // A clock that went back after a carry: what was carried stays; the charge adds nothing.
  actions.OnContentPageShown(&a);
  now += 100;
  EXPECT_TRUE(actions.CarryLearnTime(0));
  now -= 500;
  actions.OnPageSwitch();
  EXPECT_EQ(NewestSeconds(a), 220);
  EXPECT_EQ(Newest(statistics->total, statistics->total.seconds), 220);
}

TEST_F(StudyActionsTest, RecordsOfThePageShownForTheTemplate) {
  EXPECT_EQ(study.GetRecordOfCurrentItem(1), nullptr);
  study.OnContentPageShown(&Item(0));
  _Course_Study_Record* r = study.GetRecordOfCurrentItem(2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(study.GetRecordOfCurrentItem(2), r);
  EXPECT_EQ(Item(0).studyRecordCount, 1);
  study.ForgetItems();
  EXPECT_EQ(study.CurrentItem(), nullptr);
  EXPECT_EQ(study.GetRecordOfCurrentItem(2), nullptr);
}

// ---------------------------------------------------------------------------------------
// Saving at close

TEST_F(StudyActionsTest, MarksAndTimeReachTheFilesAtClose) {
  study.OnContentPageShown(&Item(0));
  host.card = 2;
  ASSERT_EQ(study.CourseAction(L"remember"), 1);
  now += 30;
  study.OnPageSwitch();
  ASSERT_EQ(store.SaveAllCourseStudyRecord(), 1);
  const std::filesystem::path statsFile = LearningStatisticsPath(folder.Path());
  ASSERT_TRUE(SaveLearningStatistics(statsFile, *statistics));

  CZYDicFileManage fresh;
  fresh.SetCurrentPath(folder.Wide().c_str());
  _Course_File_Item* again = nullptr;
  ASSERT_EQ(fresh.LoadCourseFile(folder.DataFile("c.dat").c_str(), 5031, &again, 1), 1);
  ASSERT_EQ(fresh.LoadCourseStudyRecord(again, 5031), 1);
  _Course_Item& item = again->items[0];
  ASSERT_NE(item.studyList, nullptr);
  EXPECT_EQ(item.studyList->key, 2);
  EXPECT_EQ(item.studyList->status, 1);
  EXPECT_EQ(NewestSeconds(item), 30);
  auto back = std::make_unique<LearningStatistics>();
  ASSERT_TRUE(LoadLearningStatistics(statsFile, *back));
  EXPECT_EQ(Newest(back->courses[0], back->courses[0].seconds), 30);
  EXPECT_EQ(Newest(back->total, back->total.seconds), 30);
}

// A write that fails midway (here: the file size limit) keeps every old file whole, and
// the saving returns so that the close goes on.
TEST_F(StudyActionsTest, AFailedSaveKeepsTheOldFiles) {
  study.OnContentPageShown(&Item(0));
  ASSERT_EQ(study.CourseAction(L"remember"), 1);
  ASSERT_EQ(store.SaveAllCourseStudyRecord(), 1);
  const std::filesystem::path statsFile = LearningStatisticsPath(folder.Path());
  ASSERT_TRUE(SaveLearningStatistics(statsFile, *statistics));
  const std::filesystem::path recordFile = folder.Path() / "record" / "5031_Lesson0_1.dat";
  const std::vector<uint8_t> oldRecord = ReadBytes(recordFile);
  const std::vector<uint8_t> oldStats = ReadBytes(statsFile);
  ASSERT_FALSE(oldRecord.empty());

  host.card = 2;
  ASSERT_EQ(study.CourseAction(L"remember"), 1);
  now += 30;
  study.OnPageSwitch();

  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int courseResult = store.SaveAllCourseStudyRecord();
  const bool statsResult = SaveLearningStatistics(statsFile, *statistics);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(courseResult, 1);
  EXPECT_EQ(Item(0).studyChanged, 1);  // still to be saved
  EXPECT_FALSE(statsResult);
  EXPECT_EQ(ReadBytes(recordFile), oldRecord);
  EXPECT_EQ(ReadBytes(statsFile), oldStats);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder.Path() / "record"))
    if (e.path().filename() != "record.lock") ++files;
  EXPECT_EQ(files, 2u);  // no temporary file left behind
}

}  // namespace

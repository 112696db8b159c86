#include <gtest/gtest.h>

#include <Lexmora.h>

#include <fstream>
#include <iomanip>
#include <memory>

#include "TempFolder.h"
#include "analysis/LearningAnalysis.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "shellcore/HandleRegistry.h"
#include "shellcore/LanguageTable.h"
#include "viewlogic/CourseSwitch.h"
#include "viewlogic/PageScript.h"

namespace {

struct TableScriptCall {
  std::wstring view;
  std::wstring function;
  std::vector<std::wstring> arguments;
};

// Course 5048 with four items in a real course file; course 5037 is not loaded, so its
// row comes from the statistics record.
class RecordTables : public ::testing::Test {
 protected:
  void SetUp() override {
    store.SetCurrentPath(folder.Wide().c_str());
    auto file = std::make_unique<_Course_File_Item>();
    const char* names[] = {"Lesson <1> & more", "Quiz", "Lesson 2", "Lesson 3"};
    const char* templates[] = {"TEMPLATE_CONTENT", "TEMPLATE_EXAM", "TEMPLATE_CONTENT", "TEMPLATE_CONTENT"};
    for (int i = 0; i < 4; ++i) {
      _Course_Item item;
      item.name = "item";
      item.secondName = names[i];
      item.templateName = templates[i];
      item.itemNumber = uint8_t(i + 1);
      item.wordE = 0;
      file->items.push_back(item);
    }
    const std::string path = folder.DataFile("c.dat");
    ASSERT_EQ(store.SaveCourseFile(path.c_str(), file.get(), 5048), 1);
    ASSERT_EQ(store.LoadCourseFile(path.c_str(), 5048, &courseFile, 1), 1);
    courseFile->studyLoaded = 1;  // the heads below stand for loaded records
    SetHead(0, 10, 4, 3);
    SetHead(1, 50, 50, 5);  // the exam counts nowhere
    SetHead(2, 6, 6, 3);
    // Item 3 has no study head.

    StatisticsOfCourse(*statistics, 5048)->courseFileSum = 40;
    CourseLearnStatistics& notLoaded = *StatisticsOfCourse(*statistics, 5037);
    notLoaded.courseFileSum = 3;
    notLoaded.firstAction[0] = 2, notLoaded.firstAction[29] = 3;
    notLoaded.secondAction[4] = 1;
    StatisticsOfCourse(*statistics, 5039)->courseFileSum = -4;  // damaged: counts as 0
    StatisticsOfCourse(*statistics, 5039)->firstAction[1] = -9;
  }
  void TearDown() override {
    for (_Course_Item& item : courseFile->items) {
      delete item.studyHead;
      item.studyHead = nullptr;
    }
  }
  void SetHead(int i, int records, int remembered, int cards) {
    auto* head = new _Course_Study_Record_Head{};
    head->recordCount = records;
    head->rememberedCount = remembered;
    head->cardCount = cards;
    courseFile->items[size_t(i)].studyHead = head;
  }
  AnalysisContext Context() {
    AnalysisContext c;
    c.programFolder = folder.Path();
    c.statistics = statistics.get();
    c.store = &store;
    c.itemKey = [this](const _Course_File_Item& file, int index) {
      keyed.push_back({&file, index});
      return uint32_t(0x40000000 + index);
    };
    c.currentCourse = 5048;
    c.contentView = Recorder(L"content");
    c.mainPage = Recorder(L"main");
    return c;
  }
  PageScriptCall Recorder(std::wstring view) {
    return [this, view](std::wstring_view f, const std::vector<std::wstring>& a) {
      calls.push_back({view, std::wstring(f), a});
      return true;
    };
  }

  TempFolder folder;
  CZYDicFileManage store;
  _Course_File_Item* courseFile = nullptr;
  std::vector<std::pair<const _Course_File_Item*, int>> keyed;
  std::unique_ptr<LearningStatistics> statistics = std::make_unique<LearningStatistics>();
  std::vector<TableScriptCall> calls;
};

TEST_F(RecordTables, GlobalRowsPerCourseAndCharacters) {
  ASSERT_EQ(store.InitCharacterInfo(6), 1);
  int statuses[] = {1, 2, 2, 0, 1, 1}, i = 0;
  for (_Character_Dict_Item* c = store.GetFirstCharacterItem(); c; c = store.GetNextCharacterItem())
    c->study.status = statuses[i++];
  ASSERT_EQ(i, 6);

  ASSERT_EQ(ShowLearnRecordTables(0, L"global", L"frame<1>", Context()), 1);
  ASSERT_EQ(calls.size(), 5u);
  using V = std::vector<std::wstring>;
  EXPECT_EQ(calls[0].arguments, (V{L"frame<1>", L"Not found", L"33%", L"5", L"1", L"5037"}));
  EXPECT_EQ(calls[1].arguments, (V{L"frame<1>", L"Not found", L"0%", L"0", L"0", L"5039"}));
  EXPECT_EQ(calls[2].arguments, (V{L"frame<1>", L"Not found", L"0%", L"0", L"0", L"5045"}));
  EXPECT_EQ(calls[3].arguments, (V{L"frame<1>", L"Not found", L"25%", L"16", L"10", L"5048"}));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(calls[size_t(k)].view + calls[size_t(k)].function, L"mainAddClassifyItem");
  EXPECT_EQ(calls[4].view + calls[4].function, L"contentAddCharacterItem");
  EXPECT_EQ(calls[4].arguments, (V{L"frame<1>", L"Not found", L"50%", L"2", L"3", L"6"}));
}

// Each course row carries the course's name in the interface language, as the frame names
// the courses (the names of the row of course links), not the name of one of its units.
TEST_F(RecordTables, CourseRowsCarryTheCourseNames) {
  struct Language {
    const char* file;
    std::vector<std::wstring> names;
  };
  const Language languages[] = {
      {"english.lang", {L"Everyday words", L"Conversations", L"Role play", L"Reading"}},
      {"chinese.lang", {L"\u5e38\u7528\u8bcd\u8bed", L"\u4f1a\u8bdd", L"\u89d2\u8272\u626e\u6f14", L"\u9605\u8bfb"}},
  };
  for (const Language& language : languages) {
    SCOPED_TRACE(language.file);
    // Plain values in brackets; the units' titles are there too, as in the real files.
    std::ofstream out(folder.Path() / language.file);
    out << "[Language]\n";
    for (int i = 0; i < 4; ++i)
      out << std::hex << std::setw(8) << std::setfill('0') << 0x10e003 + i << "=[" << platform::WideToUtf8OrEmpty(language.names[size_t(i)]) << "]\n";
    out << "00300101=[Unit 1: Meeting people]\n00300201=[Around town]\n00300301=[Short texts]\n";
    out.close();
    CLanguageTable table;
    table.AddLanguage(L"test", (folder.Path() / language.file).wstring().c_str());
    ASSERT_EQ(table.SelectLanguage(L"test"), 1);
    AnalysisContext c = Context();
    c.uiLanguage = &table;
    c.courseNameTextId = CourseNameTextId;
    calls.clear();
    ASSERT_EQ(ShowLearnRecordTables(0, L"global", L"main", c), 1);
    ASSERT_EQ(calls.size(), 5u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(calls[size_t(i)].function, L"AddClassifyItem");
      EXPECT_EQ(calls[size_t(i)].arguments[1], language.names[size_t(i)]);
    }
  }
}

TEST_F(RecordTables, ClassifyRowsSkipExams) {
  ASSERT_EQ(ShowLearnRecordTables(0, L"classify", L"main", Context()), 1);  // 0: the current course
  ASSERT_EQ(calls.size(), 3u);
  using V = std::vector<std::wstring>;
  EXPECT_EQ(calls[0].function, L"AddClassifyDetailRow");
  EXPECT_EQ(calls[0].arguments[1], L"Lesson <1> & more");  // the page inserts it as text
  EXPECT_EQ((V(calls[0].arguments.begin() + 2, calls[0].arguments.begin() + 6)), (V{L"133%", L"10", L"4", L"5048"}));
  EXPECT_EQ((V(calls[1].arguments.begin() + 1, calls[1].arguments.begin() + 6)),
            (V{L"Lesson 2", L"200%", L"6", L"6", L"5048"}));
  EXPECT_EQ((V(calls[2].arguments.begin() + 1, calls[2].arguments.begin() + 6)),
            (V{L"Lesson 3", L"0%", L"0", L"0", L"5048"}));
  // The last argument is the key of the item by its file and place (the exam, place 1,
  // has no row), which "gotocourseitem" finds the item by.
  EXPECT_EQ(calls[1].arguments[6], L"40000002");
  using K = std::vector<std::pair<const _Course_File_Item*, int>>;
  EXPECT_EQ(keyed, (K{{courseFile, 0}, {courseFile, 2}, {courseFile, 3}}));
}

TEST_F(RecordTables, RolePlayCourseCountsAtLeastTwoCards) {
  AnalysisContext c = Context();
  c.currentCourse = 5045;
  ASSERT_EQ(ShowLearnRecordTables(5048, L"classify", L"main", c), 1);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].arguments[2], L" 0%");  // no head, word E 0: two cards, none remembered
  EXPECT_EQ(calls[1].arguments[2], L"200%");  // three cards stay three
}

TEST_F(RecordTables, RefusedAndEmptyCases) {
  EXPECT_EQ(ShowLearnRecordTables(0, L"global", L"", Context()), 0);
  EXPECT_EQ(ShowLearnRecordTables(0, L"", L"main", Context()), 0);
  EXPECT_EQ(ShowLearnRecordTables(0, L"other", L"main", Context()), 0);
  AnalysisContext noStatistics = Context();
  noStatistics.statistics = nullptr;
  EXPECT_EQ(ShowLearnRecordTables(0, L"global", L"main", noStatistics), 0);
  EXPECT_TRUE(calls.empty());
  // A course that does not exist: done, without rows.
  EXPECT_EQ(ShowLearnRecordTables(5033, L"classify", L"main", Context()), 1);
  EXPECT_TRUE(calls.empty());
  // No browser views: counted, nothing sent, no failure.
  AnalysisContext noViews = Context();
  noViews.contentView = nullptr;
  noViews.mainPage = nullptr;
  EXPECT_EQ(ShowLearnRecordTables(0, L"global", L"main", noViews), 1);
  EXPECT_TRUE(calls.empty());
}

TEST_F(RecordTables, FailedScriptCallsDoNotStopTheRows) {
  AnalysisContext c = Context();
  int attempts = 0;
  c.mainPage = [&](std::wstring_view, const std::vector<std::wstring>&) {
    ++attempts;
    return false;
  };
  EXPECT_EQ(ShowLearnRecordTables(0, L"classify", L"main", c), 1);
  EXPECT_EQ(attempts, 3);
}

// What the page's script receives for the fixture's tables, as the frame sends it: every
// text a JSON string, so "<" and "&" from course data stay text.
TEST_F(RecordTables, ScriptCallsGolden) {
  ASSERT_EQ(store.InitCharacterInfo(2), 1);
  ASSERT_EQ(ShowLearnRecordTables(0, L"global", L"main", Context()), 1);
  ASSERT_EQ(ShowLearnRecordTables(5048, L"classify", L"main\"frame", Context()), 1);
  std::wstring text;
  for (const TableScriptCall& c : calls) text += c.view + L": " + BuildScriptCall(c.function, c.arguments) + L"\n";
  const std::string actual = platform::WideToUtf8OrEmpty(text);
  const std::string golden = std::string(ANALYSIS_GOLDEN_DIR) + "/recordtables-calls.txt";
  if (std::getenv("ANALYSIS_WRITE_GOLDEN")) {
    ASSERT_TRUE(platform::WriteFileAtomic(golden, actual));
  }
  std::string expected;
  ASSERT_TRUE(platform::ReadWholeFile(golden, expected));
  EXPECT_EQ(actual, expected);
}

}  // namespace

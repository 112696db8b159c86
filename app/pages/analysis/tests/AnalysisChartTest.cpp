/*
 * Checks the chart builder against golden files and against the minutes it plots per page, the
 * ring's day count and the share texts. A fixture then drives ShowAnalysisChart in a temporary
 * folder, recording each content-view call. A global environment sets the time zone to UTC before
 * any test runs, so the day/month labels that DayLabel takes from local time are fixed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <regex>

#include "TempFolder.h"
#include "analysis/LearningAnalysis.h"
#include "platform/Files.h"

namespace {

// 2026-03-01 12:00 UTC; the test runs in UTC so that the labels are fixed.
constexpr int32_t kFirstStamp = 1772366400;
// The seconds in a day, so consecutive slots get consecutive dates and labels.
constexpr int32_t kDay = 86400;

struct Utc : ::testing::Environment {
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};
// Registered during static initialisation; gtest takes ownership and runs SetUp before the first
// test.
const auto* const kUtc = ::testing::AddGlobalTestEnvironment(new Utc);

// A record of `days` days starting at ring slot `tail`; day k has (k + 1) minutes.
CourseLearnStatistics Days(int days, int tail = 0) {
  CourseLearnStatistics r{};
  r.tail = uint8_t(tail);
  // Head is one past the last day, so 29 days is the most one record holds; 30 would give head
  // equal to tail, which reads as empty.
  r.head = uint8_t((tail + days) % kStatisticsSlots);
  for (int k = 0; k < days; ++k) {
    const int slot = (tail + k) % kStatisticsSlots;
    r.seconds[slot] = (k + 1) * 60;
    r.dayStamp[slot] = kFirstStamp + k * kDay;
  }
  return r;
}

std::string Golden(const char* name) {
  std::string text;
  // ANALYSIS_GOLDEN_DIR comes from the build; a failed read marks the test failed and returns an
  // empty text.
  EXPECT_TRUE(platform::ReadWholeFile(std::string(ANALYSIS_GOLDEN_DIR) + "/" + name, text)) << name;
  return text;
}

// The minutes of the ten points, in order.
std::vector<int> Points(const std::string& chart) {
  std::vector<int> out;
  // The leading space class accepts the padding of the "%4.0f" tooltip, as in "   5".
  static const std::regex number("<number tooltip='\\s*(\\d+)'>");
  for (std::sregex_iterator it(chart.begin(), chart.end(), number), end; it != end; ++it)
    out.push_back(std::stoi((*it)[1]));
  return out;
}

std::vector<int> Range(int from, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(from + i);
  return out;
}

TEST(AnalysisMap, GoldenFiles) {
  // With no days, every label is "-/-" and every point is 0.
  EXPECT_EQ(BuildAnalysisMap(Days(0), 0, L"Daily"), Golden("analysismap-empty.xml"));
  // Fifteen days from slot 25 wrap around the ring; page 0 draws days 5 to 14.
  EXPECT_EQ(BuildAnalysisMap(Days(15, 25), 0, L"Daily"), Golden("analysismap-15days.xml"));
}

// For example, 25 days on page 1 start at 25 - 20 = 5, so minutes 6 to 15; 15 days on page 1 give
// 15 - 20 < 0, so they start at 5, the same as page 0.
TEST(AnalysisMap, TenDaysChosenByPage) {
  struct Case {
    int days, page;
    std::vector<int> minutes;
  } cases[] = {
      {0, 0, std::vector<int>(10, 0)},
      {5, 0, {1, 2, 3, 4, 5, 0, 0, 0, 0, 0}},
      {5, 1, {1, 2, 3, 4, 5, 0, 0, 0, 0, 0}},
      {5, 2, {1, 2, 3, 4, 5, 0, 0, 0, 0, 0}},
      {10, 0, Range(1, 10)},
      {15, 0, Range(6, 10)},
      {15, 1, Range(6, 10)},
      {15, 2, Range(1, 10)},
      {25, 0, Range(16, 10)},
      {25, 1, Range(6, 10)},
      {25, 2, Range(1, 10)},
      {25, 3, Range(1, 10)},   // other pages as page 2
      {25, -1, Range(16, 10)},  // below 0: the first page
      {29, 0, Range(20, 10)},
  };
  for (const Case& c : cases) {
    // Tail 7 makes records of 23 or more days wrap past the ring's end.
    EXPECT_EQ(Points(BuildAnalysisMap(Days(c.days, 7), c.page, L"x")), c.minutes) << c.days << " days, page " << c.page;
  }
}

TEST(AnalysisMap, DayValuesAndLabels) {
  CourseLearnStatistics r = Days(4);
  r.seconds[0] = 120;   // two minutes
  // A zero day plots 1/60 of a minute, which "%4.0f" prints as 0.
  r.seconds[1] = 0;     // a day without time prints as zero
  r.seconds[2] = -5;    // damaged: no date
  // 89 seconds are 1.48 minutes, printed as 1.
  r.seconds[3] = 89;    // rounds to one
  const std::string chart = BuildAnalysisMap(r, 0, L"");
  EXPECT_NE(chart.find("<number tooltip='   2'>   2</number>\n<number tooltip='   0'>   0</number>\n"
                       "<number tooltip='   0'>   0</number>\n<number tooltip='   1'>   1</number>\n"),
            std::string::npos);
  EXPECT_NE(chart.find("<row>\n<null/>\n<string>1/3</string>\n<string>2/3</string>\n<string>-/-</string>\n"
                       "<string>4/3</string>\n<string>-/-</string>\n"),
            std::string::npos);
  // The empty series name leaves only the default series text after "%s".
  EXPECT_NE(chart.find("<row>\n<string> learned data</string>\n"), std::string::npos);
}

TEST(AnalysisMap, SeriesNameEscapedAndInCodePage936) {
  const std::string chart = BuildAnalysisMap(Days(1), 0, L"A&B <学> 'x'");
  EXPECT_NE(chart.find("<string>A&amp;B &lt;\xD1\xA7&gt; &apos;x&apos; learned data</string>"), std::string::npos);
  // A long name is cut to whole characters within 254 bytes before escaping.
  const std::string longChart = BuildAnalysisMap(Days(1), 0, std::wstring(200, L'学'));
  std::string cut;
  for (int i = 0; i < 127; ++i) cut += "\xD1\xA7";
  EXPECT_NE(longChart.find("<string>" + cut + " learned data</string>"), std::string::npos);
}

TEST(AnalysisMap, DayCountOfTheRing) {
  CourseLearnStatistics r{};
  struct Case {
    int tail, head, days;
  } cases[] = {{0, 0, 0}, {3, 3, 0}, {0, 5, 5}, {25, 10, 15}, {1, 0, 29}, {0, 29, 29}};
  for (const Case& c : cases) {
    r.tail = uint8_t(c.tail);
    r.head = uint8_t(c.head);
    EXPECT_EQ(StatisticsDayCount(r), c.days) << c.tail << "," << c.head;
  }
}

TEST(Share, TruncatedPercentages) {
  struct Case {
    long long part, whole;
    std::wstring text;
  } cases[] = {{1, 3, L"33%"}, {5, 100, L" 5%"}, {100, 100, L"100%"}, {0, 7, L" 0%"},
               {7, 0, L"0%"},  {7, -3, L"0%"},  {29, 100, L"29%"},   {3, 2, L"150%"}};
  for (const Case& c : cases) EXPECT_EQ(FormatShare(c.part, c.whole), c.text) << c.part << "/" << c.whole;
}

struct ScriptCall {
  std::wstring function;
  std::vector<std::wstring> arguments;
};

class ShowChart : public ::testing::Test {
 protected:
  TempFolder folder;
  std::unique_ptr<LearningStatistics> statistics = std::make_unique<LearningStatistics>();
  std::vector<ScriptCall> calls;
  AnalysisContext Context() {
    AnalysisContext c;
    c.programFolder = folder.Path();
    c.statistics = statistics.get();
    // Each context shares one call list, so counts add up across calls within a test.
    c.contentView = [this](std::wstring_view f, const std::vector<std::wstring>& a) {
      calls.push_back({std::wstring(f), a});
      return true;
    };
    return c;
  }
  std::filesystem::path Map() const { return folder.Path() / "analysismap.xml"; }
};

TEST_F(ShowChart, UnknownCoursesWriteNothing) {
  // Ids just outside 5031 to 5060, and 239 beside the total's 240, have no record.
  for (int course : {5030, 5061, 0, -1, 239}) {
    EXPECT_EQ(ShowAnalysisChart(0, course, Context()), 0) << course;
  }
  AnalysisContext noStatistics = Context();
  noStatistics.statistics = nullptr;
  EXPECT_EQ(ShowAnalysisChart(0, 5048, noStatistics), 0);
  EXPECT_FALSE(std::filesystem::exists(Map()));
  EXPECT_TRUE(calls.empty());
}

TEST_F(ShowChart, WritesTheFileAndHandsTheChartToThePage) {
  *StatisticsOfCourse(*statistics, 5048) = Days(3);
  statistics->total = Days(12);
  ASSERT_EQ(ShowAnalysisChart(0, 5048, Context()), 1);
  std::string file;
  ASSERT_TRUE(platform::ReadWholeFile(Map(), file));
  // Without a language table the series name is empty and the English default texts are used.
  EXPECT_EQ(file, BuildAnalysisMap(Days(3), 0, L""));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].function, L"ShowMapSwf");
  ASSERT_EQ(calls[0].arguments.size(), 1u);
  EXPECT_NE(calls[0].arguments[0].find(L"<chart_data>"), std::wstring::npos);

  ASSERT_EQ(ShowAnalysisChart(1, kTotalStatisticsCourse, Context()), 1);
  ASSERT_TRUE(platform::ReadWholeFile(Map(), file));
  // Page 1 of 12 days: 12 - 20 < 0, so the chart starts at day 2, whose minutes are 3.
  EXPECT_EQ(Points(file), Range(3, 10));  // total record, page 1 of 12 days: days 2 to 11

  // Without a browser view the file is still written.
  AnalysisContext noView = Context();
  noView.contentView = nullptr;
  EXPECT_EQ(ShowAnalysisChart(0, 5031, noView), 1);
  // The third chart had no view, so only the two earlier calls are recorded.
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(ShowChart, UnwritableFileCallsNothing) {
  AnalysisContext c = Context();
  // A folder that does not exist makes the atomic write fail before any page call is made.
  c.programFolder = folder.Path() / "missing";
  EXPECT_EQ(ShowAnalysisChart(0, 5048, c), 0);
  EXPECT_FALSE(std::filesystem::exists(c.programFolder / "analysismap.xml"));
  EXPECT_TRUE(calls.empty());
}

}  // namespace

// "analysismap.xml": ten days of minutes studied, in the chart description format.
#include <cstdio>
#include <ctime>

#include "analysis/LearningAnalysis.h"
#include "platform/Files.h"
#include "platform/SafeFormat.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/LanguageTable.h"

namespace {

constexpr const char* kChartHead =
    "<chart>\n"
    "<chart_border top_thickness='0'  bottom_thickness='2' left_thickness='2' right_thickness='0' color='FF0000'/>\n"
    "<context_menu about='false' print='false' full_screen='false' save_as_bmp='false' save_as_jpeg='false' "
    "save_as_png='false'/>\n"
    "<chart_type><string>line</string></chart_type>\n"
    "<series_color><color>ff00ff</color></series_color>\n"
    "<draw>            <text shadow='low' color='0' alpha='75' size='14' x='450' y='310'             width='80' "
    "height='30' h_align='right' v_align='bottom'>";
// The day axis's caption, then the time axis's.
constexpr const char* kChartAxes =
    "</text>            <text shadow='low' color='0' "
    "alpha='75' rotation='-90' size='14'             x='10' y='140' width='92' height='30' h_align='right' "
    "v_align='bottom'>";
constexpr const char* kChartData = "</text></draw>\n<chart_data>\n";
constexpr const char* kChartTail =
    "</chart_data>\n"
    "<tooltip color='FFFFFF' alpha='75' size='11' background_color_1='8888ff' background_alpha='90' "
    "shadow='low'/>\n</chart>\n";
constexpr size_t kMaxSeriesBytes = 254;

void AppendXmlEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// The text as GBK, cut to whole characters within `maxBytes` (the series name: the
// chart file's 254 bytes); a character without a GBK form becomes "?".
std::string ChartGbk(std::wstring_view text, size_t maxBytes = std::string::npos) {
  std::string gbk;
  for (wchar_t c : text) {
    std::string one = platform::WideToGbkOrEmpty(std::wstring_view(&c, 1));
    if (one.empty()) one = '?';  // not in code page 936
    if (gbk.size() + one.size() > maxBytes) break;
    gbk += one;
  }
  return gbk;
}

// A caption of the chart as GBK, escaped.
std::string ChartText(std::wstring_view text) {
  std::string escaped;
  AppendXmlEscaped(escaped, ChartGbk(text));
  return escaped;
}

std::string DayLabel(int32_t seconds, int32_t stamp) {
  if (seconds < 0) return "<string>-/-</string>\n";
  const time_t t = time_t(stamp);
  struct tm local {};
  if (!localtime_r(&t, &local)) return "<string>-/-</string>\n";
  char label[64];
  std::snprintf(label, sizeof label, "<string>%d/%d</string>\n", local.tm_mday, local.tm_mon + 1);
  return label;
}

std::string DayValue(double minutes) {
  char value[128];
  std::snprintf(value, sizeof value, "<number tooltip='%4.0f'>%4.0f</number>\n", minutes, minutes);
  return value;
}

}  // namespace

int StatisticsDayCount(const CourseLearnStatistics& record) {
  const int head = record.head, tail = record.tail;
  if (head > tail) return head - tail;
  if (head < tail) return head - tail + kStatisticsSlots;
  return 0;
}

int FirstChartDay(int dayCount, int page) {
  if (page < 0) page = 0;
  if (dayCount <= kChartDays) return 0;
  if (page == 0) return dayCount - kChartDays;
  if (page == 1) return dayCount - 2 * kChartDays < 0 ? dayCount - kChartDays : dayCount - 2 * kChartDays;
  return 0;
}

const CourseLearnStatistics* AnalysisRecord(const LearningStatistics& statistics, int courseId) {
  if (courseId == kTotalStatisticsCourse) return &statistics.total;
  if (courseId < kFirstStatisticsCourse || courseId >= kFirstStatisticsCourse + kStatisticsCourses) return nullptr;
  return &statistics.courses[courseId - kFirstStatisticsCourse];
}

std::wstring FormatShare(long long part, long long whole) {
  if (whole < 1) return L"0%";
  wchar_t text[32];
  std::swprintf(text, 32, L"%2lld%%", part * 100 / whole);
  return text;
}

std::wstring AnalysisSeriesName(const CLanguageTable* uiLanguage, int page) {
  if (page < 0) page = 0;
  if (page > 2 || !uiLanguage) return {};
  return LoadLangString(*uiLanguage, kSeriesNameText[page], L"Not found");
}

ChartTexts AnalysisChartTexts(const CLanguageTable* uiLanguage) {
  ChartTexts texts;
  if (!uiLanguage) return texts;
  for (auto [text, id] : {std::pair{&texts.dayAxis, kChartTextIds[0]}, {&texts.timeAxis, kChartTextIds[1]},
                          {&texts.series, kChartTextIds[2]}}) {
    std::wstring shown = LoadLangString(*uiLanguage, id, L"");
    if (!shown.empty()) *text = std::move(shown);
  }
  return texts;
}

std::string BuildAnalysisMap(const CourseLearnStatistics& record, int page, std::wstring_view seriesName,
                             const ChartTexts& texts) {
  std::string labels = "<row>\n<null/>\n";
  std::string values = "<row>\n<string>";
  // The series line is a format from the language file: the safe formatter takes it, and
  // the name is cut before it is put in.
  AppendXmlEscaped(values, platform::FormatNarrow(ChartGbk(texts.series), ChartGbk(seriesName, kMaxSeriesBytes)));
  values += "</string>\n";

  const int days = StatisticsDayCount(record);
  const int first = FirstChartDay(days, page);
  for (int k = first; k < first + kChartDays; ++k) {
    if (k >= days) {
      labels += "<string>-/-</string>\n";
      values += DayValue(0);
      continue;
    }
    const int slot = (record.tail + k) % kStatisticsSlots;
    const int32_t seconds = record.seconds[slot];
    labels += DayLabel(seconds, record.dayStamp[slot]);
    // A day without time still shows a point of (rounded) zero minutes.
    values += DayValue(seconds > 0 ? seconds / 60.0 : 1 / 60.0);
  }
  labels += "</row>\n";
  values += "</row>\n";
  return kChartHead + ChartText(texts.dayAxis) + kChartAxes + ChartText(texts.timeAxis) + kChartData + labels + values +
         kChartTail;
}

int ShowAnalysisChart(int page, int courseId, const AnalysisContext& context) {
  if (!context.statistics) return 0;
  const CourseLearnStatistics* record = AnalysisRecord(*context.statistics, courseId);
  if (!record) return 0;
  if (page < 0) page = 0;
  const std::string chart = BuildAnalysisMap(*record, page, AnalysisSeriesName(context.uiLanguage, page),
                                             AnalysisChartTexts(context.uiLanguage));
  std::string error;
  // What a killed writer of the chart left in the program folder goes first.
  platform::RemoveAtomicLeftoversOf(context.programFolder / "analysismap.xml");
  if (!platform::WriteFileAtomic(context.programFolder / "analysismap.xml", chart, &error)) {
    DebugTrace(L"analysismap.xml not written: %s", platform::Utf8ToWideOrEmpty(error));
    return 0;
  }
  // The page cannot read files of the program folder itself, so the chart travels with
  // the call that tells it to draw.
  if (context.contentView && !context.contentView(L"ShowMapSwf", {platform::GbkToWideLossy(chart)}))
    DebugTrace(L"call jscript failed!\r\n");
  return 1;
}

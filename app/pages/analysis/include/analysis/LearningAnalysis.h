// The analysis page: the chart of minutes studied per day ("analysismap.xml", drawn by the
// page's own script) and the learning record tables, both from the learning statistics,
// the study records of the course items and the character dictionary. No windows: the
// page script calls go through the callbacks the frame hands in. User-interface thread
// only; nothing is changed but "analysismap.xml" and the study records that are loaded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shellcore/LearningStatistics.h"

class CLanguageTable;
class CZYDicFileManage;
struct _Course_File_Item;

constexpr int kTotalStatisticsCourse = 240;  // the course id of the total record
constexpr int kAnalysisCourses[4] = {5037, 5039, 5045, 5048};
constexpr int kChartDays = 10;

// Interface texts: the series names of chart pages 0 to 2 and the characters' label.
constexpr int kSeriesNameText[3] = {0x10009A, 0x100099, 0x100098};
constexpr int kCharacterLabelText = 0x1000211;

// Days a record holds (0 to 29).
int StatisticsDayCount(const CourseLearnStatistics& record);
// The first of the ten days a chart page draws. Pages below 0 are page 0.
int FirstChartDay(int dayCount, int page);
// The record of course 5031 to 5060, the total record for 240; null otherwise.
const CourseLearnStatistics* AnalysisRecord(const LearningStatistics& statistics, int courseId);
// "33%", " 5%", "100%"; "0%" when `whole` is below 1. The percentage is truncated.
std::wstring FormatShare(long long part, long long whole);

// The chart's own texts: the captions of the day and the time axis and the series line
// (%s: the series name). The defaults are the English texts; the interface texts
// kChartTextIds give the interface language's.
struct ChartTexts {
  std::wstring dayAxis = L"Day/Month";
  std::wstring timeAxis = L"Time(Minute)";
  std::wstring series = L"%s learned data";
};
constexpr int kChartTextIds[3] = {0x10e240, 0x10e241, 0x10e242};
// The chart's texts in the current language of `uiLanguage` (null: English); a text the
// language lacks stays English.
ChartTexts AnalysisChartTexts(const CLanguageTable* uiLanguage);

// The chart file's bytes (GBK) for a record and chart page; `seriesName` and the texts
// are escaped.
std::string BuildAnalysisMap(const CourseLearnStatistics& record, int page, std::wstring_view seriesName,
                             const ChartTexts& texts = {});
// The series name of a chart page from the interface table ("Not found" when it lacks
// the text); empty for pages above 2 or without a table.
std::wstring AnalysisSeriesName(const CLanguageTable* uiLanguage, int page);

// A page script call: function and arguments (sent as JSON strings); false when the call
// failed. An empty callback stands for a browser view that does not exist.
using PageScriptCall = std::function<bool(std::wstring_view function, const std::vector<std::wstring>& arguments)>;

// What the analysis page works with; the frame fills it per call.
struct AnalysisContext {
  std::filesystem::path programFolder;
  const LearningStatistics* statistics = nullptr;  // null: no application object
  const CLanguageTable* uiLanguage = nullptr;
  CZYDicFileManage* store = nullptr;               // courses, study records, dictionary
  // The key by which "gotocourseitem" finds item `index` of a course file again, for the
  // detail rows; empty: 0.
  std::function<uint32_t(const _Course_File_Item& file, int index)> itemKey;
  int currentCourse = 0;                           // CMainFrame::m_nCurrentCourse
  std::function<int(int courseId)> courseNameTextId;  // empty or -1: "Not found"
  PageScriptCall contentView;                      // the content view's browser view
  PageScriptCall mainPage;                         // GetMainPageDocument's browser view
};

// Writes "analysismap.xml" of chart page `page` for course 5031 to 5060 or 240 (the
// total) and calls the content view's "ShowMapSwf" with the chart text as its argument.
// 1 when the file was written; 0 (no file touched, no call) otherwise.
int ShowAnalysisChart(int page, int courseId, const AnalysisContext& context);

// "global": a row "AddClassifyItem" per analysis course and the characters' row
// "AddCharacterItem"; "classify": a row "AddClassifyDetailRow" per item of course `index`
// (0 or below: the current course). 1 when the action was carried out, 0 for an empty or
// unknown action, an empty frame name or no statistics.
int ShowLearnRecordTables(int index, std::wstring_view action, std::wstring_view frameName,
                          const AnalysisContext& context);

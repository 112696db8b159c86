// The learning record tables: per analysis course what was studied and remembered, the
// characters seen and remembered, and the items of one course.
#include <Lexmora.h>

#include "analysis/LearningAnalysis.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/HandleRegistry.h"
#include "shellcore/LanguageTable.h"

namespace {

// Item names are cut to 254 wide characters after conversion from GBK, so the limit counts
// characters, not bytes.
constexpr size_t kMaxItemName = 254;

// Every table row goes through here: an empty view drops the row without a trace, and a failed
// call is only traced, so callers never learn whether the page got the row.
void Call(const PageScriptCall& view, std::wstring_view function, const std::vector<std::wstring>& arguments) {
  if (!view) return;  // no browser view: nothing to fill
  if (!view(function, arguments)) DebugTrace(L"call jscript failed!\r\n");
}

// Items whose template name contains "EXAM" are left out of both the course sums and the detail
// rows.
bool IsExam(const _Course_Item& item) { return item.templateName.find("EXAM") != std::string::npos; }

// The course's study records, loaded once per course file.
_Course_Data* LoadCourseWithRecords(CZYDicFileManage& store, int courseId) {
  // The course files are loaded before the lookup, so null means the store has no such course even
  // after loading.
  store.LoadAllCourseFile(short(courseId));
  _Course_Data* course = store.FindCourse(short(courseId));
  if (!course) return nullptr;
  for (auto& file : course->files)
    if (file && file->studyLoaded == 0) store.LoadCourseStudyRecord(file.get(), courseId);
  return course;
}

// Adds every slot of the ring, not only the days between tail and head; the long long sum holds
// all slots of int32 values.
long long SumRing(const int32_t (&ring)[kStatisticsSlots]) {
  long long sum = 0;
  for (int32_t v : ring) sum += v;
  return sum;
}

std::wstring Decimal(long long v) { return std::to_wstring(v); }

// The four course rows go to the main page's view, but the characters' row goes to the content
// view.
void GlobalTables(std::wstring_view frameName, const AnalysisContext& context) {
  const std::wstring frame(frameName);
  for (int courseId : kAnalysisCourses) {
    const int textId = context.courseNameTextId ? context.courseNameTextId(courseId) : -1;
    const std::wstring name =
        context.uiLanguage ? LoadLangString(*context.uiLanguage, textId, L"Not found") : std::wstring(L"Not found");
    // Not null here: each id in kAnalysisCourses lies in 5031 to 5060, and ShowLearnRecordTables
    // has already checked the statistics.
    const CourseLearnStatistics& record = *AnalysisRecord(*context.statistics, courseId);
    // The total always comes from the record; the counts come from the items' study heads when the
    // course loads, and from the firstAction and secondAction rings otherwise.
    long long total = record.courseFileSum, records = 0, remembered = 0;
    _Course_Data* course = context.store ? LoadCourseWithRecords(*context.store, courseId) : nullptr;
    if (course) {
      for (auto& file : course->files) {
        if (!file) continue;
        for (const _Course_Item& item : file->items) {
          if (IsExam(item) || !item.studyHead) continue;
          records += item.studyHead->recordCount;
          remembered += item.studyHead->rememberedCount;
        }
      }
    } else {
      records = SumRing(record.firstAction);
      remembered = SumRing(record.secondAction);
    }
    // Negative values are clamped to zero, so a total of -1 shows "0%" rather than a negative
    // share.
    if (total < 0) total = 0;
    if (records < 0) records = 0;
    if (remembered < 0) remembered = 0;
    Call(context.mainPage, L"AddClassifyItem",
         {frame, name, FormatShare(remembered, total), Decimal(records), Decimal(remembered), Decimal(courseId)});
  }

  // A status of 1 counts as remembered and 2 as seen; any other status is counted only in the
  // total.
  long long total = 0, remembered = 0, seen = 0;
  if (context.store) {
    for (_Character_Dict_Item* c = context.store->GetFirstCharacterItem(); c; c = context.store->GetNextCharacterItem()) {
      ++total;
      if (c->study.status == 1) ++remembered;
      else if (c->study.status == 2) ++seen;
    }
  }
  const std::wstring label = context.uiLanguage ? LoadLangString(*context.uiLanguage, kCharacterLabelText, L"Not found")
                                                : std::wstring(L"Not found");
  // The sixth value has no settled meaning; the page gets the number of characters.
  Call(context.contentView, L"AddCharacterItem",
       {frame, label, FormatShare(remembered, total), Decimal(seen), Decimal(remembered), Decimal(total)});
}

void ClassifyTable(int index, std::wstring_view frameName, const AnalysisContext& context) {
  // An index above 0 is taken as the course id itself.
  const int courseId = index > 0 ? index : context.currentCourse;
  if (!context.store) return;
  _Course_Data* course = LoadCourseWithRecords(*context.store, courseId);
  if (!course) return;
  const std::wstring frame(frameName);
  for (auto& file : course->files) {
    if (!file) continue;
    // This index is the item's position within its own file, which is the value itemKey takes.
    for (size_t index = 0; index < file->items.size(); ++index) {
      const _Course_Item& item = file->items[index];
      if (IsExam(item)) continue;
      std::wstring name = platform::GbkToWideLossy(item.secondName);
      if (name.size() > kMaxItemName) name.resize(kMaxItemName);
      // The card count falls back to wordE when the item has no study head.
      long long records = 0, remembered = 0, cards = item.wordE;
      if (item.studyHead) {
        records = item.studyHead->recordCount;
        remembered = item.studyHead->rememberedCount;
        cards = item.studyHead->cardCount;
      }
      // The test is on the current course, not on the course being listed; for example, 1
      // remembered of 0 cards becomes 1 of 2, shown as "50%".
      if (context.currentCourse == 5045 && cards <= 1) cards = 2;
      const uint32_t handle = context.itemKey ? context.itemKey(*file, int(index)) : 0;
      Call(context.mainPage, L"AddClassifyDetailRow",
           {frame, name, FormatShare(remembered, cards), Decimal(records), Decimal(remembered), Decimal(courseId),
            platform::Utf8ToWideOrEmpty(CHandleRegistry::FormatHandle(handle))});
    }
  }
}

}  // namespace

int ShowLearnRecordTables(int index, std::wstring_view action, std::wstring_view frameName,
                          const AnalysisContext& context) {
  // A missing store does not fail the call: the action still returns 1 and rows carry counts of
  // zero or none at all.
  if (action.empty() || frameName.empty() || !context.statistics) return 0;
  if (action == L"global") {
    GlobalTables(frameName, context);
    return 1;
  }
  if (action == L"classify") {
    ClassifyTable(index, frameName, context);
    return 1;
  }
  return 0;
}

/*
 * Connects the loading sequence's store and statistics interfaces to the program's real ones.
 * DicFileStoreLoader forwards each call to the data library's file store, turning strings into C
 * strings and course ids into short. StatisticsLoader writes straight into the application's
 * learning statistics block.
 */
#include "LoadingAdapters.h"

#include <cstring>

#include "Lexmora.h"
#include "shellcommon/TextHelpers.h"

int DicFileStoreLoader::LoadAllSoundFile() { return store_.LoadAllSoundFile(); }
int DicFileStoreLoader::LoadAllCharacterInfo() { return store_.LoadAllCharacterInfo(); }
int DicFileStoreLoader::AutoLoadStrokeInfo() { return store_.AutoLoadStrokeInfo(); }
int DicFileStoreLoader::LoadCourseSort(const std::string& path) { return store_.LoadCourseSort(path.c_str()); }
int DicFileStoreLoader::LoadAllCourseFile(int courseId) { return store_.LoadAllCourseFile(short(courseId)); }
int DicFileStoreLoader::LoadZovevuzuvOvoveRecord(const std::string& path) {
  return store_.LoadZovevuzuvOvoveRecord(path.c_str());
}

// Only a return of exactly 1 counts as a started write.
bool DicFileStoreLoader::BeginRecordWrite() { return store_.BeginRecordWrite() == 1; }
void DicFileStoreLoader::EndRecordWrite() { store_.EndRecordWrite(); }
int DicFileStoreLoader::PlacePendingStudyRecords(const std::string& characterRecordName) {
  return store_.PlacePendingStudyRecords(characterRecordName.c_str());
}

std::wstring DicFileStoreLoader::GetLastError() {
  const wchar_t* text = store_.GetLastError();
  // A null error text from the store becomes an empty string.
  return text ? text : L"";
}

// For an unknown course, returns false and leaves both outputs untouched. Otherwise it sums each
// file head's reserved20 and item count in 64 bits, then narrows both sums to int32.
bool DicFileStoreLoader::CourseTotals(int courseId, int32_t& fileSum, int32_t& itemCount) {
  _Course_Data* course = store_.FindCourse(short(courseId));
  if (!course) return false;
  int64_t sum = 0, items = 0;
  for (const auto& file : course->files) {
    sum += file->head.reserved20;
    items += int64_t(file->items.size());
  }
  fileSum = int32_t(sum);
  itemCount = int32_t(items);
  return true;
}

// Zeroes the whole statistics block.
void StatisticsLoader::Clear() { std::memset(&statistics_, 0, sizeof statistics_); }

void StatisticsLoader::ReadFile(const std::filesystem::path& path) {
  // A failed read is only traced; loading goes on.
  if (!LoadLearningStatistics(path, statistics_)) DebugTrace(L"Get Study date failed!");
}

void StatisticsLoader::ReadKept(std::span<const uint8_t> bytes) { ParseLearningStatistics(bytes, statistics_); }

void StatisticsLoader::SetCourseTotals(int index, int32_t fileSum, int32_t itemCount) {
  // An index outside 0 to kStatisticsCourses−1 is ignored.
  if (index < 0 || index >= kStatisticsCourses) return;
  statistics_.courses[index].courseFileSum = fileSum;
  statistics_.courses[index].itemCount = itemCount;
}

void StatisticsLoader::SumTotals() { SumStatisticsTotals(statistics_); }

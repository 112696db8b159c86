// The loading sequence's file store and statistics block over the real ones: the data
// library's file store and the application's learning statistics.
#pragma once

#include "framelogic/LoadingSequence.h"
#include "shellcore/LearningStatistics.h"

class CZYDicFileManage;

// Each override is one call on the referenced store, which must outlive this loader.
class DicFileStoreLoader : public ILoadingFileStore {
 public:
  explicit DicFileStoreLoader(CZYDicFileManage& store) : store_(store) {}
  int LoadAllSoundFile() override;
  int LoadAllCharacterInfo() override;
  int AutoLoadStrokeInfo() override;
  int LoadCourseSort(const std::string& path) override;
  int LoadAllCourseFile(int courseId) override;
  int LoadZovevuzuvOvoveRecord(const std::string& path) override;
  std::wstring GetLastError() override;
  bool CourseTotals(int courseId, int32_t& fileSum, int32_t& itemCount) override;
  bool BeginRecordWrite() override;
  void EndRecordWrite() override;
  int PlacePendingStudyRecords(const std::string& characterRecordName) override;

 private:
  // Held by reference and not owned; LoadingSequence reaches the store only through this.
  CZYDicFileManage& store_;
};

// Writes into the referenced statistics block, which must outlive the loader.
class StatisticsLoader : public ILoadingStatistics {
 public:
  explicit StatisticsLoader(LearningStatistics& statistics) : statistics_(statistics) {}
  void Clear() override;
  void ReadFile(const std::filesystem::path& path) override;
  void ReadKept(std::span<const uint8_t> bytes) override;
  void SetCourseTotals(int index, int32_t fileSum, int32_t itemCount) override;
  void SumTotals() override;

 private:
  // Held by reference and not owned. Every change lands directly in the application's statistics.
  LearningStatistics& statistics_;
};

// The study saves' file store over the data library's: the study records' lock, the
// course items' study records and the character study record.
#pragma once

#include "framelogic/StudySave.h"

class CZYDicFileManage;

class DicStudyRecordStore : public IStudyRecordStore {
 public:
  explicit DicStudyRecordStore(CZYDicFileManage& store) : store_(store) {}
  bool TryLock() override;
  void Unlock() override;
  std::wstring LastError() override;
  bool CourseRecordsChanged() override;
  void SaveCourseRecords() override;
  void SaveCourseRecordsPending() override;
  int PlaceKeptRecords(const std::string& characterRecordName) override;
  std::vector<uint8_t> CharacterRecordImage() override;
  bool WriteCharacterRecord(const std::filesystem::path& file) override;

 private:
  CZYDicFileManage& store_;
};

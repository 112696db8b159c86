#include "StudyRecordStore.h"

#include "Lexmora.h"
#include "platform/ByteIO.h"
#include "platform/PendingFiles.h"
#include "viewlogic/CourseSwitch.h"

bool DicStudyRecordStore::TryLock() { return store_.TryBeginRecordWrite() == 1; }
void DicStudyRecordStore::Unlock() { store_.EndRecordWrite(); }

std::wstring DicStudyRecordStore::LastError() {
  const wchar_t* text = store_.GetLastError();
  return text ? text : L"";
}

bool DicStudyRecordStore::CourseRecordsChanged() {
  // Only the course categories are ever shown, so only their items are studied. An item
  // counts as the store's save counts it: a changed item with records.
  for (int id = kFirstCourseCommand; id <= kLastCourseCommand; ++id) {
    const _Course_Data* course = store_.FindCourse(short(id));
    if (!course) continue;
    for (const auto& file : course->files) {
      if (!file) continue;
      for (const _Course_Item& item : file->items)
        if (item.studyList && item.studyChanged) return true;
    }
  }
  return false;
}

void DicStudyRecordStore::SaveCourseRecords() { store_.SaveAllCourseStudyRecord(); }
void DicStudyRecordStore::SaveCourseRecordsPending() { store_.SavePendingCourseStudyRecord(); }

int DicStudyRecordStore::PlaceKeptRecords(const std::string& characterRecordName) {
  // The caller holds the record lock: only the pending folder is tried.
  const int placed = store_.PlacePendingStudyRecords(characterRecordName.c_str(), 0);
  return placed == -2 ? platform::kPendingBusy : placed;
}

std::vector<uint8_t> DicStudyRecordStore::CharacterRecordImage() {
  // Every field the record file holds of a block, in slot order.
  platform::ByteWriter out;
  for (_Character_Dict_Item* slot = store_.GetFirstCharacterItem(); slot; slot = store_.GetNextCharacterItem()) {
    const _Course_Study_Record& s = slot->study;
    for (int32_t v : {s.pageRecordCount, s.rememberedCount, s.key, s.lastTime, s.learnCount, s.status}) out.WriteI32(v);
    out.WriteBytes(s.reserved, sizeof s.reserved);
  }
  return out.Take();
}

bool DicStudyRecordStore::WriteCharacterRecord(const std::filesystem::path& file) {
  return store_.WriteZovevuzuvOvoveRecord(file.string().c_str()) == 1;
}

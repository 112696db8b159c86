// What the learner's study changed (marks, study records, learn time) is written soon
// after the change, not only when the main window closes: the frame asks on a timer and
// at each course switch, on the user-interface thread, so that a crash or a kill loses at
// most what one interval held. Those saves only try the data folder's lock: an import can
// hold it for minutes, and what changed waits for the next try. The close writes
// everything, waiting for the lock as before. The file store is behind a small interface,
// so that tests drive the saves without windows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "shellcore/LearningStatistics.h"

// The file store's side of the saves (the data library's CZYDicFileManage behind an
// adapter, the program's own lock of it held by the caller).
class IStudyRecordStore {
 public:
  virtual ~IStudyRecordStore() = default;
  // The data folder's writer lock, which the store's own writes take again (they nest).
  // TryLock never waits.
  virtual bool TryLock() = 0;
  virtual bool Lock() = 0;
  virtual void Unlock() = 0;
  virtual std::wstring LastError() = 0;
  // Whether a course item holds records it has not written (what SaveCourseRecords
  // writes).
  virtual bool CourseRecordsChanged() = 0;
  // Writes the changed course items' files; each item's flag is cleared once its file is
  // written, so that one that failed is written at the next save.
  virtual void SaveCourseRecords() = 0;
  // The character study blocks as they stand, to tell whether they changed.
  virtual std::vector<uint8_t> CharacterRecordImage() = 0;
  virtual bool WriteCharacterRecord(const std::filesystem::path& file) = 0;
};

class StudySaver {
 public:
  // `mayWriteCharacterRecord`: the dictionary and the character record loaded whole
  // (otherwise the record on the disk is kept, never replaced by a part).
  StudySaver(std::filesystem::path programFolder, bool mayWriteCharacterRecord);

  // What the store and the statistics hold now is what the files hold (after loading):
  // changes are told from it.
  void TakeAsSaved(IStudyRecordStore& store, const LearningStatistics& statistics);

  enum class Outcome {
    Unchanged,  // nothing to write
    Saved,      // every change written
    Busy,       // the lock is held by another writer: nothing written, all kept for the next try
    Failed,     // a write failed: what it held is kept for the next try
  };
  // Writes what changed since it was last written, when the data folder's lock is free
  // now; "recorddata.dat" waits for the lock as the study records do.
  Outcome SaveChanged(IStudyRecordStore& store, const LearningStatistics& statistics);
  // The close: every file, waiting for the lock; the statistics (replaced whole) are
  // written even when the lock stays taken.
  void SaveAll(IStudyRecordStore& store, const LearningStatistics& statistics);

  std::filesystem::path CharacterRecordPath() const;

 private:
  std::filesystem::path m_programFolder;
  bool m_mayWriteCharacterRecord;
  std::vector<uint8_t> m_savedCharacters;
  std::vector<uint8_t> m_savedStatistics;
};

// The interval of the saves in seconds: 60, or a shorter one from `text` (the variable
// MORLUNE_SAVE_SECONDS, for tests), 1 to 60; anything else keeps 60.
int StudySaveInterval(const char* text);

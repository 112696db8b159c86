// What the learner's study changed (marks, study records, learn time) is written soon
// after the change, not only when the main window closes: the frame asks on a timer and
// at each course switch, on the user-interface thread, so that a crash or a kill loses at
// most what one interval held. The study records have a lock of their own ("record.lock"
// in "record"), which no import of the data folder takes. Those saves only try it: what
// changed waits for the next try. The close writes everything; while another writer holds
// "record", it tries again on a timer for a few seconds, never waiting on the window's
// thread, and then keeps the whole files in "record/pending", which the next start puts in
// place; a start that cannot (still held) reads each kept file where that start would have
// put it in place, and every save that takes the lock puts them in place first. The file
// store is behind a small interface, so that tests drive the saves without windows.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shellcore/LearningStatistics.h"

// The file store's side of the saves (the data library's CZYDicFileManage behind an
// adapter, the program's own lock of it held by the caller).
class IStudyRecordStore {
 public:
  virtual ~IStudyRecordStore() = default;
  // The study records' lock, which the store's own writes there take again (they nest).
  // TryLock never waits.
  virtual bool TryLock() = 0;
  virtual void Unlock() = 0;
  virtual std::wstring LastError() = 0;
  // Whether a course item holds records it has not written (what SaveCourseRecords
  // writes).
  virtual bool CourseRecordsChanged() = 0;
  // Writes the changed course items' files; each item's flag is cleared once its file is
  // written, so that one that failed is written at the next save.
  virtual void SaveCourseRecords() = 0;
  // The same files written whole into "record/pending" (without the lock).
  virtual void SaveCourseRecordsPending() = 0;
  // Under the lock: what "record/pending" keeps of the course records and of the character
  // study record `characterRecordName` put in place, without waiting for a writer of that
  // folder. The count; -1 when it cannot be read; platform::kPendingBusy when held.
  virtual int PlaceKeptRecords(const std::string& characterRecordName) = 0;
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
  // Writes what changed since it was last written, when the study records' lock is free
  // now, after what "record/pending" keeps is put in place (Busy while a writer keeps files
  // there); "recorddata.dat" waits for the lock as the study records do.
  Outcome SaveChanged(IStudyRecordStore& store, const LearningStatistics& statistics);

  enum class CloseStep {
    Saved,    // every file written in place
    Waiting,  // another writer holds "record": call again (on a timer) until it is done
    Kept,     // every file written into "record/pending" for the next start
  };
  // The close: every file, in place when the study records' lock is free now. While
  // another writer holds it, Waiting until the close's wait has passed since the first
  // call at `now`; then, or at once with `giveUp` (the learner closed again), the files
  // go into "record/pending": the changed course records and character record over those
  // kept under their names (which this run read), the others kept there staying. The
  // statistics always go where the records go, so that the totals agree with the items.
  CloseStep SaveAtClose(IStudyRecordStore& store, const LearningStatistics& statistics,
                        std::chrono::steady_clock::time_point now, bool giveUp);

  // How long the close tries for a lock another writer of "record" holds: as long as any
  // writer waits for another (kCloseWait), or what tests set.
  static constexpr std::chrono::milliseconds kCloseWait{3000};
  void SetCloseWait(std::chrono::milliseconds wait) { m_closeWait = wait; }

  std::filesystem::path CharacterRecordPath() const;

 private:
  // Under the lock: what "record/pending" keeps put in place, so that nothing kept before
  // is placed over what is written now. False while a writer keeps files there.
  bool PlaceKeptFirst(IStudyRecordStore& store);
  void WriteAll(IStudyRecordStore& store, const LearningStatistics& statistics);
  void KeepPending(IStudyRecordStore& store, const LearningStatistics& statistics);

  std::filesystem::path m_programFolder;
  bool m_mayWriteCharacterRecord;
  std::vector<uint8_t> m_savedCharacters;
  std::vector<uint8_t> m_savedStatistics;
  std::chrono::milliseconds m_closeWait = kCloseWait;
  std::optional<std::chrono::steady_clock::time_point> m_closeDeadline;
};

// The interval of the saves in seconds: 60, or a shorter one from `text` (the variable
// MORLUNE_SAVE_SECONDS, for tests), 1 to 60; anything else keeps 60.
int StudySaveInterval(const char* text);
// The close's wait for another writer of the study records in seconds: 3, or another from
// `text` (the variable MORLUNE_CLOSE_WAIT_SECONDS, for tests), 1 to 600.
int StudyCloseWait(const char* text);

// Under the study records' lock: "recorddata.dat" that a close kept in "record/pending"
// replaces the one in place when it is whole and was written no earlier than that one
// (the file has no head: their times of writing tell, which the placement keeps);
// otherwise it is dropped. The number placed, -1 when the pending folder cannot be read,
// platform::kPendingBusy when a writer holds it (for a moment with `wait`).
int PlacePendingStatistics(const std::filesystem::path& programFolder, bool wait = true);
// The kept "recorddata.dat" that PlacePendingStatistics would put in place now, as its
// bytes; false when it would keep the one in place.
bool ReadKeptStatistics(const std::filesystem::path& programFolder, std::vector<uint8_t>& bytes);

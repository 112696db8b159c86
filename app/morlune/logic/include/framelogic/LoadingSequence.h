// What the loading thread does before the main window exists: every kind of data loaded
// through the file store in a fixed order, the progress reported at each step, the load
// flags set from the results, the learning statistics read and summed, and the finish
// announced. The file store, the statistics block and the dialog are behind small
// interfaces, so that a fake drives the sequence in tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>

// The file store's calls that loading makes (the data library's CZYDicFileManage behind
// an adapter). Results as the library gives them.
class ILoadingFileStore {
 public:
  virtual ~ILoadingFileStore() = default;
  virtual int LoadAllSoundFile() = 0;
  virtual int LoadAllCharacterInfo() = 0;
  virtual int AutoLoadStrokeInfo() = 0;
  virtual int LoadCourseSort(const std::string& path) = 0;  // UTF-8 path
  virtual int LoadAllCourseFile(int courseId) = 0;
  virtual int LoadZovevuzuvOvoveRecord(const std::string& path) = 0;  // UTF-8 path
  virtual std::wstring GetLastError() = 0;
  // For a loaded course: the sum over its files of the head field at offset 20, and the
  // sum of their item counts. False when the course is not loaded.
  virtual bool CourseTotals(int courseId, int32_t& fileSum, int32_t& itemCount) = 0;
  // The study records' lock (waiting a few seconds) and what a close kept in
  // "record/pending" put in place under it (the count, -1 when it could not be read).
  virtual bool BeginRecordWrite() = 0;
  virtual void EndRecordWrite() = 0;
  virtual int PlacePendingStudyRecords(const std::string& characterRecordName) = 0;
};

// The application object's learning statistics block: 30 course records for the ids
// 5031 to 5060 and the total record.
class ILoadingStatistics {
 public:
  virtual ~ILoadingStatistics() = default;
  virtual void Clear() = 0;
  // Reads "recorddata.dat" into the records (short reads are traced, the records keep
  // what was read). Only called when the file exists.
  virtual void ReadFile(const std::filesystem::path& path) = 0;
  // The same from the whole file a close kept in "record/pending".
  virtual void ReadKept(std::span<const uint8_t> bytes) = 0;
  virtual void SetCourseTotals(int index, int32_t fileSum, int32_t itemCount) = 0;
  // The total record's two sums := the sums over the 30 course records.
  virtual void SumTotals() = 0;
};

struct LoadFlags;

// Where the steps are reported (the loading dialog, through its event queue).
class ILoadingProgress {
 public:
  virtual ~ILoadingProgress() = default;
  virtual void OnLoadingStep(int progress, const std::wstring& text) = 0;
  // Every step has run and the data is the reader's (the thread touches it no more): the
  // pause before the finish begins, in which the main window can be built unseen.
  virtual void OnLoadingHold(const LoadFlags&) {}
  // The last step: the dialog may close.
  virtual void OnLoadingFinished() = 0;
};

// Which data loaded; the other parts test these before they use the data. A bulk load
// counts as loaded when it gave 1 or 17 (some file failed, what loaded is used).
struct LoadFlags {
  int m_bSoundLoaded = 0;
  int m_bCharacterLoaded = 0;
  int m_bStrokeLoaded = 0;
  int m_bCourseSortLoaded = 0;
  int m_bCharacterRecordLoaded = 0;
  // The bulk loads found a readable catalogue (it lists every data file but the course
  // sorts).
  int m_bCatalogueRead = 0;
  // Every dictionary of the catalogue loaded (the character flag also stands for a part).
  int m_bCharacterWhole = 0;
  // "studyrecord_001.dat" was there at start (loaded whole or not).
  int m_bCharacterRecordFound = 0;
  bool operator==(const LoadFlags&) const = default;
};

// Nothing the learner could study loaded: no readable catalogue, or none of the data.
bool NothingLoaded(const LoadFlags& flags);

// What a close kept in "record/pending" (another writer held the study records) put in
// place, under the study records' lock, before anything of "record" is read; the caller
// holds the program's lock of the store. Nothing happens without a pending folder. While
// another writer still holds them, the files stay kept, and each is read where this
// placement would have put it in place (the character study record and the statistics
// here, the course records by the store when a course is shown).
void PlaceKeptStudy(ILoadingFileStore& store, const std::filesystem::path& programFolder);

// The learning statistics as a start reads them: "recorddata.dat" kept at a close where
// PlaceKeptStudy would have put it in place, else the one in place when there is one.
void ReadLearningStatistics(ILoadingStatistics& statistics, const std::filesystem::path& programFolder);

// Whether closing may write the character study record: it holds the marks of every
// slot, so it is written only from a dictionary loaded whole, and only over a record
// that was read whole (or was not there). Anything less would put fewer marks in the
// file than it held.
bool MayWriteCharacterRecord(const LoadFlags& flags);

class LoadingSequence {
 public:
  // The course ids whose statistics the program keeps (5031 to 5060).
  static constexpr int kFirstCourse = 5031;
  static constexpr int kCourseCount = 30;

  // `storeLock` is the program's one lock around the file store: held for every call,
  // so that no other thread uses the store in the middle of one.
  LoadingSequence(ILoadingFileStore& store, std::mutex& storeLock, ILoadingStatistics& statistics,
                  ILoadingProgress& progress, std::filesystem::path programFolder);

  // The pause between "Finished!" and the announcement (500 ms).
  void SetFinishDelay(std::chrono::milliseconds delay) { finishDelay_ = delay; }

  // Runs every step and announces the finish. A stop request ends it between steps (the
  // finish is then not announced); the flags say what loaded until then.
  LoadFlags Run(std::stop_token stop = {});

  bool Finished() const { return finished_; }

 private:
  int BulkLoad(int (ILoadingFileStore::*load)(), const wchar_t* what, LoadFlags& flags);
  void Step(int progress, const wchar_t* text);
  void TraceStoreError(const wchar_t* what);
  void LoadStatistics();

  ILoadingFileStore& store_;
  std::mutex& storeLock_;
  ILoadingStatistics& statistics_;
  ILoadingProgress& progress_;
  std::filesystem::path folder_;
  std::chrono::milliseconds finishDelay_{500};
  bool finished_ = false;
};

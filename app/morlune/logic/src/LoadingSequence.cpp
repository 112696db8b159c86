#include "framelogic/LoadingSequence.h"

#include <condition_variable>
#include <system_error>

#include "framelogic/StudySave.h"
#include "platform/PendingFiles.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/InterfaceTexts.h"

LoadingSequence::LoadingSequence(ILoadingFileStore& store, std::mutex& storeLock, ILoadingStatistics& statistics,
                                 ILoadingProgress& progress, std::filesystem::path programFolder)
    : store_(store),
      storeLock_(storeLock),
      statistics_(statistics),
      progress_(progress),
      folder_(std::move(programFolder)) {}

void LoadingSequence::Step(int progress, const wchar_t* text) {
  progress_.OnLoadingStep(progress, text);
}

void LoadingSequence::TraceStoreError(const wchar_t* what) {
  // Called with the lock held, right after the failing call.
  DebugTrace(L"Loading %s: %s", what, store_.GetLastError());
}

bool NothingLoaded(const LoadFlags& flags) {
  return !flags.m_bCatalogueRead || (!flags.m_bSoundLoaded && !flags.m_bCharacterLoaded && !flags.m_bStrokeLoaded &&
                                     !flags.m_bCourseSortLoaded);
}

bool MayWriteCharacterRecord(const LoadFlags& flags) {
  return flags.m_bCharacterWhole && (flags.m_bCharacterRecordLoaded || !flags.m_bCharacterRecordFound);
}

int LoadingSequence::BulkLoad(int (ILoadingFileStore::*load)(), const wchar_t* what, LoadFlags& flags) {
  std::lock_guard<std::mutex> lock(storeLock_);
  const int result = (store_.*load)();
  // -1: no catalogue; 17: some file failed (what loaded is used); anything else: nothing
  // usable loaded.
  if (result != 1) TraceStoreError(what);
  if (result != -1) flags.m_bCatalogueRead = 1;
  return result;
}

namespace {
int Loaded(int result) { return result == 1 || result == 17 ? 1 : 0; }
}  // namespace

void ReadLearningStatistics(ILoadingStatistics& statistics, const std::filesystem::path& programFolder) {
  std::vector<uint8_t> kept;
  if (ReadKeptStatistics(programFolder, kept)) {
    DebugTrace(L"Learning statistics read as kept at a close");
    statistics.ReadKept(kept);
    return;
  }
  std::error_code ec;
  const std::filesystem::path file = LearningStatisticsPath(programFolder);
  if (std::filesystem::is_regular_file(file, ec)) statistics.ReadFile(file);
}

void LoadingSequence::LoadStatistics() {
  statistics_.Clear();
  ReadLearningStatistics(statistics_, folder_);
  for (int i = 0; i < LoadingSequence::kCourseCount; ++i) {
    int32_t fileSum = 0, itemCount = 0;
    bool loaded;
    {
      std::lock_guard<std::mutex> lock(storeLock_);
      loaded = store_.CourseTotals(LoadingSequence::kFirstCourse + i, fileSum, itemCount);
    }
    // Courses that are not loaded keep what the file said.
    if (loaded) statistics_.SetCourseTotals(i, fileSum, itemCount);
  }
  statistics_.SumTotals();
}

void PlaceKeptStudy(ILoadingFileStore& store, const std::filesystem::path& programFolder) {
  // The usual start: nothing was kept.
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(programFolder / "record" / "pending", ec))) return;
  // Another writer of "record" past the wait: they stay for the next start.
  if (!store.BeginRecordWrite()) {
    DebugTrace(L"Loading the study kept at the last close: %s", store.GetLastError());
    return;
  }
  if (store.PlacePendingStudyRecords("studyrecord_001.dat") < 0)
    DebugTrace(L"Loading the study kept at the last close: %s", store.GetLastError());
  PlacePendingStatistics(programFolder);
  store.EndRecordWrite();
}

LoadFlags LoadingSequence::Run(std::stop_token stop) {
  LoadFlags flags;
  finished_ = false;

  Step(0, uitext::kLoadingSteps[0].english);
  flags.m_bSoundLoaded = Loaded(BulkLoad(&ILoadingFileStore::LoadAllSoundFile, L"sound data", flags));
  if (stop.stop_requested()) return flags;

  Step(30, uitext::kLoadingSteps[1].english);
  const int characters = BulkLoad(&ILoadingFileStore::LoadAllCharacterInfo, L"character data", flags);
  flags.m_bCharacterLoaded = Loaded(characters);
  flags.m_bCharacterWhole = characters == 1 ? 1 : 0;
  if (stop.stop_requested()) return flags;

  Step(50, uitext::kLoadingSteps[2].english);
  flags.m_bStrokeLoaded = Loaded(BulkLoad(&ILoadingFileStore::AutoLoadStrokeInfo, L"stroke data", flags));
  if (stop.stop_requested()) return flags;

  Step(60, uitext::kLoadingSteps[3].english);
  {
    const std::string path = (folder_ / "data" / "course.srt").string();
    std::lock_guard<std::mutex> lock(storeLock_);
    flags.m_bCourseSortLoaded = store_.LoadCourseSort(path) == 1 ? 1 : 0;
    if (!flags.m_bCourseSortLoaded) TraceStoreError(L"course sorts");
  }
  if (stop.stop_requested()) return flags;

  Step(70, uitext::kLoadingSteps[4].english);
  {
    std::lock_guard<std::mutex> lock(storeLock_);
    const int result = store_.LoadAllCourseFile(0);
    if (result != 1) TraceStoreError(L"courses");
    if (result != -1) flags.m_bCatalogueRead = 1;
  }
  if (stop.stop_requested()) return flags;

  // What the last close had to keep aside goes in place before any record is read (the
  // course items' names tell which files are records).
  {
    std::lock_guard<std::mutex> lock(storeLock_);
    PlaceKeptStudy(store_, folder_);
  }

  Step(80, uitext::kLoadingSteps[3].english);
  {
    const std::filesystem::path record = folder_ / "record" / "studyrecord_001.dat";
    std::error_code ec;
    const bool inPlace = std::filesystem::exists(record, ec) || ec;
    // One kept at a close and not yet in place is read as well (the store reads a record
    // as its placement would leave it): it is found when it was whole.
    if (inPlace || platform::HasKeptFile(record.parent_path(), record.filename().string())) {
      std::lock_guard<std::mutex> lock(storeLock_);
      const int read = store_.LoadZovevuzuvOvoveRecord(record.string());
      flags.m_bCharacterRecordFound = inPlace || read != 0 ? 1 : 0;
      // 1 only when every record was placed: a part (17) is used but not counted loaded.
      flags.m_bCharacterRecordLoaded = read == 1 ? 1 : 0;
      if (flags.m_bCharacterRecordFound && !flags.m_bCharacterRecordLoaded) TraceStoreError(L"character study record");
    }
  }
  if (stop.stop_requested()) return flags;

  Step(90, uitext::kLoadingSteps[5].english);
  LoadStatistics();
  if (stop.stop_requested()) return flags;

  Step(100, uitext::kLoadingSteps[6].english);
  DebugTrace(L"Loading reached 100: sound %d, character %d, stroke %d, course sort %d, character record %d",
             flags.m_bSoundLoaded, flags.m_bCharacterLoaded, flags.m_bStrokeLoaded, flags.m_bCourseSortLoaded,
             flags.m_bCharacterRecordLoaded);
  progress_.OnLoadingHold(flags);
  if (finishDelay_.count() > 0) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, stop, finishDelay_, [] { return false; });
  }
  if (stop.stop_requested()) return flags;
  finished_ = true;
  progress_.OnLoadingFinished();
  return flags;
}

/*
 * Saves the study records (course records, the character record image and the learning statistics)
 * through an IStudyRecordStore. TakeAsSaved snapshots the character image and the built statistics
 * bytes. SaveChanged compares fresh copies against those snapshots, writes only what changed under
 * a lock it never waits for, and replaces a snapshot only after its write succeeds, so a failed
 * part is tried again on the next call. SaveAll writes everything, and goes on without the lock
 * when Lock fails. StudySaveInterval reads the save interval in seconds.
 */
#include "framelogic/StudySave.h"

#include <charconv>
#include <cstring>
#include <system_error>

#include "shellcommon/TextHelpers.h"

namespace {

// Upper bound and fallback of StudySaveInterval, in seconds.
constexpr int kLongestSaveInterval = 60;

}  // namespace

StudySaver::StudySaver(std::filesystem::path programFolder, bool mayWriteCharacterRecord)
    : m_programFolder(std::move(programFolder)), m_mayWriteCharacterRecord(mayWriteCharacterRecord) {}

std::filesystem::path StudySaver::CharacterRecordPath() const {
  return m_programFolder / "record" / "studyrecord_001.dat";
}

void StudySaver::TakeAsSaved(IStudyRecordStore& store, const LearningStatistics& statistics) {
  // The image is taken only when it may be written; otherwise m_savedCharacters keeps its value.
  if (m_mayWriteCharacterRecord) m_savedCharacters = store.CharacterRecordImage();
  m_savedStatistics = BuildLearningStatistics(statistics);
}

StudySaver::Outcome StudySaver::SaveChanged(IStudyRecordStore& store, const LearningStatistics& statistics) {
  const bool courses = store.CourseRecordsChanged();
  std::vector<uint8_t> characters;
  if (m_mayWriteCharacterRecord) characters = store.CharacterRecordImage();
  // Without permission to write the character record it never counts as changed.
  const bool charactersChanged = m_mayWriteCharacterRecord && characters != m_savedCharacters;
  std::vector<uint8_t> stats = BuildLearningStatistics(statistics);
  const bool statsChanged = stats != m_savedStatistics;
  if (!courses && !charactersChanged && !statsChanged) return Outcome::Unchanged;

  // Never a wait on the window's thread: an import holds the lock for as long as it runs.
  if (!store.TryLock()) {
    DebugTrace(L"Study not saved yet: %s", store.LastError());
    return Outcome::Busy;
  }
  bool failed = false;
  std::error_code ec;
  std::filesystem::create_directories(m_programFolder / "record", ec);
  if (courses) {
    store.SaveCourseRecords();
    // Course records still marked changed after the save count as a failed write.
    failed = store.CourseRecordsChanged();
  }
  if (charactersChanged) {
    if (store.WriteCharacterRecord(CharacterRecordPath()))
      m_savedCharacters = std::move(characters);
    else
      failed = true;
  }
  if (statsChanged) {
    if (SaveLearningStatistics(LearningStatisticsPath(m_programFolder), statistics))
      m_savedStatistics = std::move(stats);
    else
      failed = true;
  }
  store.Unlock();
  DebugTrace(L"Study saved:%s%s%s%s", courses ? L" course records" : L"",
             charactersChanged ? L" character record" : L"", statsChanged ? L" statistics" : L"",
             failed ? L" (a write failed: tried again later)" : L"");
  return failed ? Outcome::Failed : Outcome::Saved;
}

void StudySaver::SaveAll(IStudyRecordStore& store, const LearningStatistics& statistics) {
  std::error_code ec;
  std::filesystem::create_directories(m_programFolder / "record", ec);
  // Every writer of "record" holds the folder lock, so that the next one may remove what a
  // killed writer left there. A busy folder still gets the statistics (replaced whole).
  const bool locked = store.Lock();
  if (!locked) DebugTrace(L"Saving the study records: %s", store.LastError());
  if (!m_mayWriteCharacterRecord)
    DebugTrace(L"Character study record kept: the dictionary or the record did not load whole");
  else if (!store.WriteCharacterRecord(CharacterRecordPath()))
    DebugTrace(L"Save character study record failed!");
  store.SaveCourseRecords();
  // A failed write is traced there and keeps the old file.
  SaveLearningStatistics(LearningStatisticsPath(m_programFolder), statistics);
  if (locked) store.Unlock();
}

int StudySaveInterval(const char* text) {
  if (!text) return kLongestSaveInterval;
  const std::string_view view(text);
  int seconds = 0;
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), seconds);
  // Empty, partly numeric such as "12s", non-numeric, below 1 or above 60 all give 60; "30" gives
  // 30.
  if (view.empty() || error != std::errc() || end != view.data() + view.size() || seconds < 1 ||
      seconds > kLongestSaveInterval)
    return kLongestSaveInterval;
  return seconds;
}

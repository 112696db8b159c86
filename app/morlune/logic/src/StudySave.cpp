#include "framelogic/StudySave.h"

#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <system_error>
#include <tuple>

#include "platform/PendingFiles.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"

namespace {

constexpr int kLongestSaveInterval = 60;
constexpr int kLongestCloseWait = 600;

// `text` as whole seconds from 1 to `most`; `fallback` for anything else.
int SecondsFrom(const char* text, int fallback, int most) {
  if (!text) return fallback;
  const std::string_view view(text);
  int seconds = 0;
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), seconds);
  if (view.empty() || error != std::errc() || end != view.data() + view.size() || seconds < 1 || seconds > most)
    return fallback;
  return seconds;
}

}  // namespace

StudySaver::StudySaver(std::filesystem::path programFolder, bool mayWriteCharacterRecord)
    : m_programFolder(std::move(programFolder)), m_mayWriteCharacterRecord(mayWriteCharacterRecord) {}

std::filesystem::path StudySaver::CharacterRecordPath() const {
  return m_programFolder / "record" / "studyrecord_001.dat";
}

void StudySaver::TakeAsSaved(IStudyRecordStore& store, const LearningStatistics& statistics) {
  if (m_mayWriteCharacterRecord) m_savedCharacters = store.CharacterRecordImage();
  m_savedStatistics = BuildLearningStatistics(statistics);
}

StudySaver::Outcome StudySaver::SaveChanged(IStudyRecordStore& store, const LearningStatistics& statistics) {
  const bool courses = store.CourseRecordsChanged();
  std::vector<uint8_t> characters;
  if (m_mayWriteCharacterRecord) characters = store.CharacterRecordImage();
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

StudySaver::CloseStep StudySaver::SaveAtClose(IStudyRecordStore& store, const LearningStatistics& statistics,
                                              std::chrono::steady_clock::time_point now, bool giveUp) {
  if (!m_closeDeadline) m_closeDeadline = now + m_closeWait;
  if (store.TryLock()) {
    WriteAll(store, statistics);
    store.Unlock();
    return CloseStep::Saved;
  }
  if (!giveUp && now < *m_closeDeadline) return CloseStep::Waiting;
  DebugTrace(L"Study kept for the next start%s: %s", giveUp ? L" (closed again)" : L"", store.LastError());
  KeepPending(store, statistics);
  return CloseStep::Kept;
}

void StudySaver::WriteAll(IStudyRecordStore& store, const LearningStatistics& statistics) {
  std::error_code ec;
  std::filesystem::create_directories(m_programFolder / "record", ec);
  if (!m_mayWriteCharacterRecord)
    DebugTrace(L"Character study record kept: the dictionary or the record did not load whole");
  else if (!store.WriteCharacterRecord(CharacterRecordPath()))
    DebugTrace(L"Save character study record failed!");
  store.SaveCourseRecords();
  // A failed write is traced there and keeps the old file.
  SaveLearningStatistics(LearningStatisticsPath(m_programFolder), statistics);
}

void StudySaver::KeepPending(IStudyRecordStore& store, const LearningStatistics& statistics) {
  const std::filesystem::path records = m_programFolder / "record";
  std::error_code ec;
  std::filesystem::create_directories(records, ec);
  platform::PendingFolderHold hold;
  std::string error;
  if (!hold.Take(records, &error)) {
    DebugTrace(L"Saving the study failed: %s", platform::Utf8ToWideOrEmpty(error));
    return;
  }
  const std::filesystem::path pending = records / platform::kPendingFolderName;
  store.SaveCourseRecordsPending();
  // Only a character record that changed: one unchanged would only stand against a newer
  // one that another session writes meanwhile. The kept set is this run's alone: one kept
  // by an earlier close goes.
  const std::filesystem::path characters = pending / CharacterRecordPath().filename();
  if (!m_mayWriteCharacterRecord || store.CharacterRecordImage() == m_savedCharacters)
    std::filesystem::remove(characters, ec);
  else if (!store.WriteCharacterRecord(characters))
    DebugTrace(L"Save character study record failed!");
  SaveLearningStatistics(pending / LearningStatisticsPath(m_programFolder).filename(), statistics);
}

int StudySaveInterval(const char* text) { return SecondsFrom(text, kLongestSaveInterval, kLongestSaveInterval); }

int StudyCloseWait(const char* text) {
  return SecondsFrom(text, int(StudySaver::kCloseWait.count() / 1000), kLongestCloseWait);
}

bool PlacePendingStatistics(const std::filesystem::path& programFolder) {
  const std::filesystem::path file = LearningStatisticsPath(programFolder);
  const std::string name = file.filename().string();
  const std::wstring shown = file.filename().wstring();
  auto decide = [&](const std::string&, std::span<const uint8_t> bytes, const struct stat& pending) {
    if (bytes.size() != kStatisticsFileSize) {
      DebugTrace(L"Damaged pending %s dropped", shown);
      return platform::PendingChoice::Discard;
    }
    struct stat inPlace {};
    if (::lstat(file.c_str(), &inPlace) == 0 && S_ISREG(inPlace.st_mode) &&
        std::tie(inPlace.st_mtim.tv_sec, inPlace.st_mtim.tv_nsec) > std::tie(pending.st_mtim.tv_sec, pending.st_mtim.tv_nsec)) {
      DebugTrace(L"Pending %s dropped: the one in place is newer", shown);
      return platform::PendingChoice::Discard;
    }
    DebugTrace(L"Pending %s put in place", shown);
    return platform::PendingChoice::Place;
  };
  std::string error;
  const int placed = platform::PlacePendingFiles(
      file.parent_path(), [&](const std::string& entry) { return entry == name; }, decide, kStatisticsFileSize, &error);
  if (placed < 0) DebugTrace(L"Pending %s not placed: %s", shown, platform::Utf8ToWideOrEmpty(error));
  return placed > 0;
}

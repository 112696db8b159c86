/*
 * Writes the learner's study to the record folder, both during a session and at close. StudySaver
 * keeps byte images of the last saved character record and statistics. SaveChanged writes only
 * what differs from them and updates an image only after a successful write, so a failed part is
 * tried again. Both kinds of save take the store lock without waiting, and first put in place any
 * files kept earlier in the pending folder. When the close deadline passes, or a second close
 * gives up, KeepPending writes into that folder instead, and a later start or save places those
 * files.
 */
#include "framelogic/StudySave.h"

#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/PendingFiles.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"

namespace {

constexpr int kLongestSaveInterval = 60;
constexpr int kLongestCloseWait = 600;

// `text` as whole seconds from 1 to `most`; `fallback` for anything else.
int SecondsFrom(const char* text, int fallback, int most) {
  // Text must be all digits, with nothing before or after them. For example, with most = 60: "30"
  // gives 30, while "0", "90" and "5s" all give the fallback.
  if (!text) return fallback;
  const std::string_view view(text);
  int seconds = 0;
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), seconds);
  if (view.empty() || error != std::errc() || end != view.data() + view.size() || seconds < 1 || seconds > most)
    return fallback;
  return seconds;
}

// "recorddata.dat" as the kept files are told apart: whole at its size, written at its time
// of modification (it has no head), which a placement keeps.
platform::PendingRule StatisticsRule(const std::string& name) {
  platform::PendingRule rule;
  // Only an entry with exactly the statistics file's name is a kept file for this rule.
  rule.allowed = [name](const std::string& entry) { return entry == name; };
  rule.written = [](const std::string&, std::span<const uint8_t> bytes,
                    const struct stat& status) -> std::optional<platform::PendingStamp> {
    // A file of any other size is taken as not written whole.
    if (bytes.size() != kStatisticsFileSize) return std::nullopt;
    // The stamp is the modification time, to the nanosecond, and it orders kept copies against the
    // copy in place.
    return platform::PendingStamp{status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
  };
  rule.maxSize = kStatisticsFileSize;
  return rule;
}

}  // namespace

StudySaver::StudySaver(std::filesystem::path programFolder, bool mayWriteCharacterRecord)
    : m_programFolder(std::move(programFolder)), m_mayWriteCharacterRecord(mayWriteCharacterRecord) {}

std::filesystem::path StudySaver::CharacterRecordPath() const {
  return m_programFolder / "record" / "studyrecord_001.dat";
}

// Sets the baseline that SaveChanged compares against, so it must run after the study has loaded.
// The character image is taken only when writing that record is allowed.
void StudySaver::TakeAsSaved(IStudyRecordStore& store, const LearningStatistics& statistics) {
  if (m_mayWriteCharacterRecord) m_savedCharacters = store.CharacterRecordImage();
  m_savedStatistics = BuildLearningStatistics(statistics);
}

StudySaver::Outcome StudySaver::SaveChanged(IStudyRecordStore& store, const LearningStatistics& statistics) {
  const bool courses = store.CourseRecordsChanged();
  std::vector<uint8_t> characters;
  if (m_mayWriteCharacterRecord) characters = store.CharacterRecordImage();
  // When writing the character record is not allowed, it never counts as changed, so it is never
  // written here.
  const bool charactersChanged = m_mayWriteCharacterRecord && characters != m_savedCharacters;
  std::vector<uint8_t> stats = BuildLearningStatistics(statistics);
  const bool statsChanged = stats != m_savedStatistics;
  if (!courses && !charactersChanged && !statsChanged) return Outcome::Unchanged;

  // Never a wait on the window's thread: an import holds the lock for as long as it runs.
  if (!store.TryLock()) {
    DebugTrace(L"Study not saved yet: %s", store.LastError());
    return Outcome::Busy;
  }
  // Kept files go in place first, so that none of them later lands over what this save writes.
  if (!PlaceKeptFirst(store)) {
    store.Unlock();
    DebugTrace(L"Study not saved yet: another program keeps its study in record/pending");
    return Outcome::Busy;
  }
  bool failed = false;
  std::error_code ec;
  // Errors here are ignored; a write below that fails because of them marks the save as failed.
  std::filesystem::create_directories(m_programFolder / "record", ec);
  if (courses) {
    store.SaveCourseRecords();
    // The course save has failed if the store still reports changes after it.
    failed = store.CourseRecordsChanged();
  }
  if (charactersChanged) {
    // The image is kept only on success, so the next call sees the record as changed again and
    // retries it.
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
  // Failed still unlocks, and it leaves the parts that were written recorded as saved.
  return failed ? Outcome::Failed : Outcome::Saved;
}

StudySaver::CloseStep StudySaver::SaveAtClose(IStudyRecordStore& store, const LearningStatistics& statistics,
                                              std::chrono::steady_clock::time_point now, bool giveUp) {
  // The deadline is fixed by the first call and kept across later calls, so repeated close steps
  // share one wait.
  if (!m_closeDeadline) m_closeDeadline = now + m_closeWait;
  if (store.TryLock()) {
    if (PlaceKeptFirst(store)) {
      WriteAll(store, statistics);
      store.Unlock();
      return CloseStep::Saved;
    }
    store.Unlock();
  }
  // Waiting tells the caller to call again. giveUp skips the rest of the wait.
  if (!giveUp && now < *m_closeDeadline) return CloseStep::Waiting;
  DebugTrace(L"Study kept for the next start%s: %s", giveUp ? L" (closed again)" : L"", store.LastError());
  // This runs without the store lock, writing into the pending folder under that folder's own
  // hold.
  KeepPending(store, statistics);
  return CloseStep::Kept;
}

bool StudySaver::PlaceKeptFirst(IStudyRecordStore& store) {
  // The usual save: nothing is kept.
  const std::filesystem::path pending = m_programFolder / "record" / platform::kPendingFolderName;
  std::error_code ec;
  // symlink_status makes a link named like the folder count as no folder, so nothing is placed
  // from it.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(pending, ec)) ||
      std::filesystem::is_empty(pending, ec))
    return true;
  // A kept file left where it is would be placed over what this save writes when both bear
  // the same second; and what was kept of lessons not shown yet reaches its place.
  if (store.PlaceKeptRecords(CharacterRecordPath().filename().string()) == platform::kPendingBusy) return false;
  // false means this placement does not wait for the pending folder.
  return PlacePendingStatistics(m_programFolder, false) != platform::kPendingBusy;
}

void StudySaver::WriteAll(IStudyRecordStore& store, const LearningStatistics& statistics) {
  std::error_code ec;
  std::filesystem::create_directories(m_programFolder / "record", ec);
  // When the record may not be written, the file on disk is left as it was.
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
  // Course records and statistics always go to the pending folder; the character record goes there
  // only under the condition below.
  store.SaveCourseRecordsPending();
  // Only a character record that changed, over the one kept under its name (this run read
  // it): one unchanged would only stand against a newer one that another session writes
  // meanwhile, and one kept by an earlier close stays.
  if (m_mayWriteCharacterRecord && store.CharacterRecordImage() != m_savedCharacters &&
      !store.WriteCharacterRecord(pending / CharacterRecordPath().filename()))
    DebugTrace(L"Save character study record failed!");
  SaveLearningStatistics(pending / LearningStatisticsPath(m_programFolder).filename(), statistics);
}

// A missing or invalid value, and the fallback, are both the largest interval, 60 seconds.
int StudySaveInterval(const char* text) { return SecondsFrom(text, kLongestSaveInterval, kLongestSaveInterval); }

int StudyCloseWait(const char* text) {
  // The fallback is kCloseWait converted from milliseconds to seconds; a valid value may be up to
  // 600.
  return SecondsFrom(text, int(StudySaver::kCloseWait.count() / 1000), kLongestCloseWait);
}

// Returns what PlacePendingFiles returns; a negative value is an error and is traced. Callers
// compare it with kPendingBusy to tell whether the folder is held elsewhere.
int PlacePendingStatistics(const std::filesystem::path& programFolder, bool wait) {
  const std::filesystem::path file = LearningStatisticsPath(programFolder);
  const std::wstring shown = file.filename().wstring();
  platform::PendingRule rule = StatisticsRule(file.filename().string());
  rule.report = [&](const std::string&, platform::PendingOutcome outcome) {
    // Each kept copy is reported as damaged, as older than the file in place, or as placed.
    if (outcome == platform::PendingOutcome::Damaged) DebugTrace(L"Damaged pending %s dropped", shown);
    else if (outcome == platform::PendingOutcome::Older) DebugTrace(L"Pending %s dropped: the one in place is newer", shown);
    else DebugTrace(L"Pending %s put in place", shown);
  };
  std::string error;
  const int placed = platform::PlacePendingFiles(file.parent_path(), rule, wait, &error);
  if (placed < 0) DebugTrace(L"Pending %s not placed: %s", shown, platform::Utf8ToWideOrEmpty(error));
  return placed;
}

bool ReadKeptStatistics(const std::filesystem::path& programFolder, std::vector<uint8_t>& bytes) {
  const std::filesystem::path file = LearningStatisticsPath(programFolder);
  const std::string name = file.filename().string();
  // The same rule as for placement decides which kept copy is whole and the newest.
  return platform::ReadKeptFile(file.parent_path(), name, StatisticsRule(name), bytes);
}

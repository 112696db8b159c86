// Course study records: one small file per course item in the folder "record" beside the
// data folder.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "DataFile.h"
#include "Formats.h"
#include "StoreInternal.h"
#include "platform/Files.h"
#include "platform/PendingFiles.h"
#include "platform/TextCodec.h"

namespace lexmora {
namespace {

constexpr uint32_t kMaxStudyRecords = 65534;
constexpr uint8_t kStudyVersionMinor = 3;

void ReadStudyHead(platform::ByteReader& in, _Course_Study_Record_Head& h) {
  in.ReadI32(h.lastVisit);
  in.ReadI32(h.recordCount);
  in.ReadI32(h.cardCount);
  in.ReadI32(h.rememberedCount);
  in.ReadI32(h.visitCount);
  in.ReadU8(h.ringTail);
  in.ReadU8(h.ringHead);
  in.ReadBytes(h.zero, sizeof h.zero);
  for (int32_t& v : h.seconds) in.ReadI32(v);
  for (int32_t& v : h.dayStamp) in.ReadI32(v);
  in.ReadI32(h.cardCount2);
  in.ReadBytes(h.unused, sizeof h.unused);
}

void WriteStudyHead(platform::ByteWriter& out, const _Course_Study_Record_Head& h) {
  out.WriteI32(h.lastVisit);
  out.WriteI32(h.recordCount);
  out.WriteI32(h.cardCount);
  out.WriteI32(h.rememberedCount);
  out.WriteI32(h.visitCount);
  out.WriteU8(h.ringTail);
  out.WriteU8(h.ringHead);
  out.WriteBytes(h.zero, sizeof h.zero);
  for (int32_t v : h.seconds) out.WriteI32(v);
  for (int32_t v : h.dayStamp) out.WriteI32(v);
  out.WriteI32(h.cardCount2);
  out.WriteBytes(h.unused, sizeof h.unused);
}

}  // namespace

void ReadStudyRecord(platform::ByteReader& in, _Course_Study_Record& r) {
  r = _Course_Study_Record{};
  in.ReadI32(r.pageRecordCount);
  in.ReadI32(r.rememberedCount);
  in.ReadI32(r.key);
  in.ReadI32(r.lastTime);
  in.ReadI32(r.learnCount);
  in.ReadI32(r.status);
  in.Skip(8);  // the two links are meaningless on disk
  in.ReadBytes(r.reserved, sizeof r.reserved);
}

void WriteStudyRecord(platform::ByteWriter& out, const _Course_Study_Record& r) {
  out.WriteI32(r.pageRecordCount);
  out.WriteI32(r.rememberedCount);
  out.WriteI32(r.key);
  out.WriteI32(r.lastTime);
  out.WriteI32(r.learnCount);
  out.WriteI32(r.status);
  out.WriteZeros(8);
  out.WriteBytes(r.reserved, sizeof r.reserved);
}

bool ParseStudyRecordFile(std::span<const uint8_t> bytes, StudyRecordFile& out) {
  platform::ByteReader in(bytes);
  StudyRecordFile file;
  if (!ReadHead(in, file.head)) return false;
  ReadStudyHead(in, file.studyHead);
  uint32_t count;
  if (!in.ReadU32(count)) return false;
  // Counts outside 1 to 65,534 read no records. A file cut short keeps the records read
  // whole before the cut, and says so.
  if (count >= 1 && count <= kMaxStudyRecords) {
    const size_t whole = std::min<size_t>(count, in.Remaining() / kCourseStudyRecordSize);
    file.records.resize(whole);
    for (_Course_Study_Record& r : file.records) ReadStudyRecord(in, r);
    file.cutShort = whole < count;
    file.declared = count;
  }
  if (in.Failed()) return false;
  out = std::move(file);
  return true;
}

std::vector<uint8_t> BuildStudyRecordFile(const _Dic_File_Head& head, const _Course_Study_Record_Head& studyHead,
                                          const _Course_Study_Record* list, int32_t count) {
  platform::ByteWriter w;
  WriteHead(w, head);
  WriteStudyHead(w, studyHead);
  size_t countAt = w.Size();
  w.WriteU32(0);
  // Never more records than the list holds, whatever the count says.
  uint32_t written = 0;
  for (const _Course_Study_Record* r = list; r && int64_t(written) < int64_t(count); r = r->next, ++written)
    WriteStudyRecord(w, *r);
  w.PatchU32(countAt, written);
  return w.Take();
}

// "<course id>_<second name>_<item number>.dat"; empty when the item's name could lead
// out of its folder.
std::string StudyRecordName(int courseId, const _Course_Item& item) {
  std::string secondName;
  if (!platform::GbkToUtf8(item.secondName, secondName)) return {};
  std::string name = std::to_string(courseId) + "_" + secondName + "_" + std::to_string(item.itemNumber) + ".dat";
  if (!IsSafeLocalName(Utf8ToWide(name))) return {};
  return name;
}

std::string StudyRecordPath(const std::string& programFolder, int courseId, const _Course_Item& item) {
  std::string name = StudyRecordName(courseId, item);
  return name.empty() ? name : programFolder + "/record/" + name;
}

}  // namespace lexmora

using lexmora::StudyRecordName;
using lexmora::StudyRecordPath;

namespace {

// Larger than any record file (65,534 records of a course item, 6,768 characters).
constexpr uint64_t kMaxRecordFileSize = 64u << 20;

// The item's file in `folder` ("record" of the program folder, or its pending folder);
// empty as above.
std::string StudyRecordPathIn(const std::string& folder, int courseId, const _Course_Item& item) {
  std::string name = StudyRecordName(courseId, item);
  return name.empty() ? name : folder + "/" + name;
}

// The time stamp of writing in the head of a whole study record file of `type` (a course
// item's or the character study record), as a count that goes on past 2038; false for
// anything else.
bool WholeRecordStamp(std::span<const uint8_t> bytes, _File_Type type, uint32_t& stamp) {
  _Dic_File_Head head;
  if (!lexmora::ParseHead(bytes, head) || head.fileType != type) return false;
  stamp = uint32_t(head.timeStamp);
  const size_t countAt = type == FILE_TYPE_COURSE_RECORD ? lexmora::kHeadSize + 396 : lexmora::kHeadSize;
  const size_t each = type == FILE_TYPE_COURSE_RECORD ? kCourseStudyRecordSize : 4 + kCourseStudyRecordSize;
  if (bytes.size() < countAt + 4) return false;
  const uint64_t count = lexmora::LoadU32(bytes.data() + countAt);
  return bytes.size() == countAt + 4 + count * each;
}

// The study record files that a store keeps in "record/pending": the names `allowed`
// accepts, a course item's record or, under `characterName`, the character study record;
// each written at its head's time stamp when it is whole.
platform::PendingRule StudyRecordRule(std::function<bool(const std::string&)> allowed, const std::string& characterName) {
  platform::PendingRule rule;
  rule.allowed = std::move(allowed);
  rule.written = [characterName](const std::string& name, std::span<const uint8_t> bytes,
                                 const struct stat&) -> std::optional<platform::PendingStamp> {
    const _File_Type type = name == characterName ? FILE_TYPE_CHARACTER_RECORD : FILE_TYPE_COURSE_RECORD;
    uint32_t stamp = 0;
    if (!WholeRecordStamp(bytes, type, stamp)) return std::nullopt;
    return platform::PendingStamp{stamp, 0};
  };
  rule.maxSize = kMaxRecordFileSize;
  return rule;
}

// Which item keeps each study record file. Two lessons of one course can name the same
// file (the same second name and number: a course file added beside an installed one
// that copies its lessons, or two lessons of one file): were both to read and write it,
// each save of one would write over the other's records, and one list could not serve
// both, since a record's key is an index into its own lesson's list. The first item that
// names the file keeps it: in the order the store holds its courses, their course files
// (the catalogue's order, in which the bulk loader loads them, so that an installed file
// comes before any file added after it) and their items. Any other item naming it is
// studied in memory only: it never reads the file and is never written.
class StudyRecordOwners {
 public:
  // `extra`, when no course of the store holds it, is counted after them all; its items'
  // names are built with `extraId`, as are those of a course of the store that holds it.
  StudyRecordOwners(const std::vector<std::unique_ptr<_Course_Data>>& courses, const std::string& programFolder,
                    const _Course_File_Item* extra = nullptr, int extraId = 0) {
    bool extraSeen = false;
    for (const auto& course : courses) {
      for (const auto& file : course->files) {
        const bool isExtra = file.get() == extra;
        extraSeen |= isExtra;
        Claim(*file, programFolder, isExtra ? extraId : course->courseId);
      }
    }
    if (extra && !extraSeen) Claim(*extra, programFolder, extraId);
  }
  // Whether `item` keeps the record file at `path` (its own StudyRecordPath).
  bool Keeps(const std::string& path, const _Course_Item& item) const {
    auto found = owner_.find(path);
    return found == owner_.end() || found->second == &item;
  }

 private:
  void Claim(const _Course_File_Item& file, const std::string& programFolder, int courseId) {
    for (const _Course_Item& item : file.items) {
      std::string path = StudyRecordPath(programFolder, courseId, item);
      if (!path.empty()) owner_.emplace(std::move(path), &item);
    }
  }

  std::unordered_map<std::string, const _Course_Item*> owner_;
};

}  // namespace

_Course_Study_Record* CZYDicFileManage::CreateNewStudyRecord() { return new (std::nothrow) _Course_Study_Record{}; }

_Course_Study_Record_Head* CZYDicFileManage::CreateNewStudyHead() {
  return new (std::nothrow) _Course_Study_Record_Head{};
}

int CZYDicFileManage::LoadCourseStudyRecord(_Course_File_Item* courseFile, int courseId) {
  if (!courseFile) return 0;
  // Once read, the records in memory are the newest: reading the files again (a return
  // to the course) would append their records a second time and clear the changed flags
  // of the marks not yet saved.
  if (courseFile->studyLoaded) return 1;
  std::string programFolder = ProgramFolderPath();
  const StudyRecordOwners owners(m_courses, programFolder, courseFile, courseId);
  for (_Course_Item& item : courseFile->items) {
    item.studyChanged = 0;
    std::string path = StudyRecordPath(programFolder, courseId, item);
    if (path.empty()) {
      Trace(platform::FormatWide(L"Load file failed! %s", item.secondName));
      continue;
    }
    if (!owners.Keeps(path, item)) {
      Trace(platform::FormatWide(L"Study record %ls is kept by an earlier lesson of the same course, second name and "
                                 L"number: the lesson %ls of %ls is studied in memory only and never written",
                                 lexmora::PathText(path), lexmora::GbkToWide(item.name),
                                 lexmora::PathText(courseFile->dataPath)));
      continue;
    }
    std::vector<uint8_t> bytes;
    if (!ReadStudyRecordFile(path, FILE_TYPE_COURSE_RECORD, bytes)) {
      Trace(platform::FormatWide(L"Load file failed! %ls", lexmora::PathText(path)));
      continue;
    }
    lexmora::StudyRecordFile file;
    if (!lexmora::ParseStudyRecordFile(bytes, file)) {
      Fail(L"Damaged study record file %ls", lexmora::PathText(path));
      continue;
    }
    if (file.cutShort)
      Fail(L"Study record file %ls cut short: %d of %u records kept", lexmora::PathText(path),
           int(file.records.size()), file.declared);
    delete item.studyHead;
    item.studyHead = new _Course_Study_Record_Head(file.studyHead);
    item.studyRecordCount = int32_t(file.records.size());
    for (const _Course_Study_Record& read : file.records) {
      auto* record = new _Course_Study_Record(read);
      record->next = nullptr;
      if (item.studyTail) item.studyTail->next = record;
      else item.studyList = record;
      item.studyTail = record;
      if (record->status == 1) ++item.firstStateCount;
    }
  }
  courseFile->studyLoaded = 1;
  return 1;
}

int CZYDicFileManage::LoadAllCourseStudyRecord() {
  if (!EnsureCatalogue()) return -1;
  for (auto& course : m_courses)
    for (auto& file : course->files) LoadCourseStudyRecord(file.get(), course->courseId);
  return 1;
}

int CZYDicFileManage::SaveAllCourseStudyRecord() {
  if (!EnsureCatalogue()) return -1;
  lexmora::RecordScope scope(*this);
  if (!scope.Ok()) return 0;
  return SaveCourseStudyRecords(RecordFolderPath());
}

int CZYDicFileManage::SavePendingCourseStudyRecord() {
  if (!EnsureCatalogue()) return -1;
  const std::string records = RecordFolderPath();
  std::error_code ec;
  std::filesystem::create_directories(records, ec);
  platform::PendingFolderHold hold;
  std::string error;
  if (!hold.Take(records, &error)) return Fail(L"Cannot keep the study records: %ls", lexmora::Utf8ToWide(error));
  // Each changed item's file replaces the one kept under its name, which this run read
  // (as it read every record): the kept files of the items it did not change stay, so
  // that the statistics kept with them, read from the kept ones too, agree with them all.
  return SaveCourseStudyRecords(records + "/" + platform::kPendingFolderName);
}

int CZYDicFileManage::SaveCourseStudyRecords(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string programFolder = ProgramFolderPath();
  const StudyRecordOwners owners(m_courses, programFolder);
  for (auto& course : m_courses) {
    for (auto& file : course->files) {
      for (_Course_Item& item : file->items) {
        if (!item.studyList || !item.studyChanged) continue;
        std::string path = StudyRecordPathIn(folder, course->courseId, item);
        if (path.empty()) {
          Trace(platform::FormatWide(L"create file failed! %s", item.secondName));
          continue;
        }
        if (!owners.Keeps(StudyRecordPath(programFolder, course->courseId, item), item)) {
          // Studied in memory only (traced when its records were loaded): nothing of it is
          // left to write, so no save is tried again for it.
          item.studyChanged = 0;
          continue;
        }
        if (!item.studyHead) item.studyHead = new _Course_Study_Record_Head{};
        _Dic_File_Head head = lexmora::MakeHead(FILE_TYPE_COURSE_RECORD, lexmora::kStudyVersionMinor, true);
        head.fileId = course->courseId;
        std::vector<uint8_t> bytes =
            lexmora::BuildStudyRecordFile(head, *item.studyHead, item.studyList, item.studyRecordCount);
        if (!lexmora::WriteFileBytes(path, bytes)) {
          Trace(platform::FormatWide(L"create file failed! %ls", lexmora::PathText(path)));
          continue;
        }
        item.studyChanged = 0;
      }
    }
  }
  return 1;
}

bool CZYDicFileManage::ReadStudyRecordFile(const std::string& path, _File_Type type, std::vector<uint8_t>& bytes) {
  if (IsInRecordFolder(path)) {
    const std::string name(lexmora::FileNamePart(path));
    const platform::PendingRule rule = StudyRecordRule([&](const std::string& entry) { return entry == name; },
                                                       type == FILE_TYPE_CHARACTER_RECORD ? name : std::string());
    if (platform::ReadKeptFile(RecordFolderPath(), name, rule, bytes)) {
      Trace(platform::FormatWide(L"Study record %ls read as kept at a close", lexmora::Utf8ToWide(name)));
      return true;
    }
  }
  return lexmora::ReadFileBytes(path, bytes, kMaxRecordFileSize);
}

int CZYDicFileManage::PlacePendingStudyRecords(const char* characterRecordName, int wait) {
  constexpr int kBusy = -2;
  const std::string records = RecordFolderPath();
  if (records.empty()) return 0;
  if ((wait ? BeginRecordWrite() : TryBeginRecordWrite()) != 1) return kBusy;
  // Only names this store writes: the loaded items' and the character study record's.
  std::unordered_set<std::string> courseNames;
  for (auto& course : m_courses)
    for (auto& file : course->files)
      for (const _Course_Item& item : file->items)
        if (std::string name = StudyRecordName(course->courseId, item); !name.empty()) courseNames.insert(name);
  std::string characterName;
  if (characterRecordName && lexmora::IsSafeLocalName(lexmora::Utf8ToWide(characterRecordName)))
    characterName = characterRecordName;
  platform::PendingRule rule = StudyRecordRule(
      [&](const std::string& name) { return name == characterName || courseNames.count(name) > 0; }, characterName);
  rule.report = [&](const std::string& name, platform::PendingOutcome outcome) {
    const std::wstring shown = lexmora::Utf8ToWide(name);
    if (outcome == platform::PendingOutcome::Damaged)
      Fail(L"Damaged pending study record %ls dropped", shown);
    else if (outcome == platform::PendingOutcome::Older)
      Trace(platform::FormatWide(L"Pending study record %ls dropped: the one in place is newer", shown));
    else
      Trace(platform::FormatWide(L"Pending study record %ls put in place", shown));
  };
  std::string error;
  const int placed = platform::PlacePendingFiles(records, rule, wait != 0, &error);
  EndRecordWrite();
  if (placed < 0) {
    Fail(L"Pending study records not placed: %ls", lexmora::Utf8ToWide(error));
    return placed == platform::kPendingBusy ? kBusy : -1;
  }
  return placed;
}

// Course study records: one small file per course item in the folder "record" beside the
// data folder.
#include <algorithm>
#include <filesystem>

#include "DataFile.h"
#include "Formats.h"
#include "StoreInternal.h"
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

}  // namespace lexmora

namespace {

// "record/<course id>_<second name>_<item number>.dat" in the program folder; empty when
// the item's name could lead out of that folder.
std::string StudyRecordPath(const std::string& programFolder, int courseId, const _Course_Item& item) {
  std::string secondName;
  if (!platform::GbkToUtf8(item.secondName, secondName)) return {};
  std::string name = std::to_string(courseId) + "_" + secondName + "_" + std::to_string(item.itemNumber) + ".dat";
  if (!lexmora::IsSafeLocalName(lexmora::Utf8ToWide(name))) return {};
  return programFolder + "/record/" + name;
}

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
  for (_Course_Item& item : courseFile->items) {
    item.studyChanged = 0;
    std::string path = StudyRecordPath(programFolder, courseId, item);
    if (path.empty()) {
      Trace(platform::FormatWide(L"Load file failed! %s", item.secondName));
      continue;
    }
    std::vector<uint8_t> bytes;
    if (!lexmora::ReadFileBytes(path, bytes, 64u << 20)) {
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
  lexmora::WriteScope scope(*this);
  if (!scope.Ok()) return 0;
  std::string programFolder = ProgramFolderPath();
  std::error_code ec;
  std::filesystem::create_directories(programFolder + "/record", ec);
  for (auto& course : m_courses) {
    for (auto& file : course->files) {
      for (_Course_Item& item : file->items) {
        if (!item.studyList || !item.studyChanged) continue;
        std::string path = StudyRecordPath(programFolder, course->courseId, item);
        if (path.empty()) {
          Trace(platform::FormatWide(L"create file failed! %s", item.secondName));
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

// Course files: a data file with the item contents and an index file with every item's
// names, template and content offset.
#include <filesystem>
#include <utility>

#include "DataFile.h"
#include "Formats.h"
#include "StoreInternal.h"

namespace lexmora {
namespace {

// The smallest index record: type, five presence flags, content offset and byte B.
constexpr size_t kMinIndexRecord = 1 + 5 * 4 + 4 + 1;
// Minor version stamped on saved course files, whose major version is 10.
constexpr uint8_t kCourseVersionMinor = 6;
// Size of the opaque block stored after each item's content in the data file and at the end of
// each index record.
constexpr size_t kBlockFSize = 59;

// A presence flag, then the field when the flag is set.
bool ReadOptionalField(platform::ByteReader& in, std::string& text, bool& shortRead) {
  // shortRead tells a missing flag apart from a bad field, so the caller can report a truncated
  // record instead of the field's name.
  uint32_t flag;
  if (!in.ReadU32(flag)) {
    shortRead = true;
    return false;
  }
  text.clear();
  // Flag 0 means absent: the text stays empty and the read succeeds. Any nonzero flag reads the
  // field.
  return flag == 0 || ReadTextField(in, text);
}

void WriteOptionalField(platform::ByteWriter& out, const std::string& text, bool present) {
  out.WriteU32(present ? 1 : 0);
  if (present) WriteTextField(out, text);
}

// Reads one index record; on failure `error` names the field.
bool ReadItem(platform::ByteReader& in, const _Dic_File_Head& head, _Course_Item& item, std::wstring& error,
              int index) {
  bool shortRead = false;
  // Reads a 1-byte value as U8 and any wider value as U32, chosen by the field's size at compile
  // time.
  auto number = [&](auto& value) {
    bool ok;
    if constexpr (sizeof value == 1) ok = in.ReadU8(value);
    else ok = in.ReadU32(value);
    if (!ok) shortRead = true;
    return ok;
  };
  auto field = [&](std::string& text, const wchar_t* what) {
    if (ReadOptionalField(in, text, shortRead)) return true;
    // A truncated flag is reported with the record's index; any other failure is reported with the
    // field's message.
    error = shortRead ? platform::FormatWide(L"File Read Failed %d", index) : std::wstring(what);
    return false;
  };
  auto plainField = [&](std::string& text, const wchar_t* what) {
    if (ReadTextField(in, text)) return true;
    error = what;
    return false;
  };
  auto shortFail = [&] {
    error = platform::FormatWide(L"File Read Failed %d", index);
    return false;
  };

  // Each item takes the index file's time stamp.
  item.timeStamp = head.timeStamp;
  if (!number(item.itemType)) return shortFail();
  if (!field(item.name, L"Read Name Failed!") || !field(item.secondName, L"Read Name Failed!") ||
      !field(item.filePath, L"Load File path failed!") || !field(item.description, L"Load File Description failed!") ||
      !field(item.englishDescription, L"Load File Description english failed!"))
    return false;
  if (!number(item.contentOffset) || !number(item.byteB)) return shortFail();
  // Fields are gated on the head's version: course type, cut image and template names from 2,
  // bytes C and D from 5, and item number, word E and block F from 4. In the file the version-5
  // bytes come before the version-4 fields.
  if (VersionAtLeast(head, 2)) {
    if (!number(item.courseType)) {
      error = L"load course type failed!";
      return false;
    }
    if (!field(item.cutImage, L"load course cut img failed!") ||
        !plainField(item.templateFile, L"load course templatefile failed!") ||
        !plainField(item.templateName, L"load course Template Name failed!"))
      return false;
  }
  if (VersionAtLeast(head, 5) && (!number(item.byteC) || !number(item.byteD))) return shortFail();
  if (VersionAtLeast(head, 4)) {
    if (!number(item.itemNumber) || !number(item.wordE) || !in.ReadBytes(item.blockF, kBlockFSize))
      return shortFail();
  }
  return true;
}

// Only item types 1 to 4 carry a file path; for other types the path is written as absent even
// when set.
bool HasFilePath(const _Course_Item& item) {
  return item.itemType >= 1 && item.itemType <= 4 && !item.filePath.empty();
}

}  // namespace

// Parses the head and every record into a temporary vector. items is replaced only when all
// records read, and error names the failing field or record.
bool ParseCourseIndex(std::span<const uint8_t> bytes, _Dic_File_Head& head, std::vector<_Course_Item>& items,
                      std::wstring& error) {
  platform::ByteReader in(bytes);
  if (!ReadHead(in, head)) {
    error = L"File read error";
    return false;
  }
  uint32_t count;
  if (!in.ReadCount(count, kMinIndexRecord)) {
    error = L"File read error";
    return false;
  }
  // count was passed to ReadCount together with the smallest record size before this allocation.
  std::vector<_Course_Item> read(count);
  for (uint32_t i = 0; i < count; ++i)
    if (!ReadItem(in, head, read[i], error, int(i))) return false;
  items = std::move(read);
  return true;
}

// The data file gets the head with indexFlag 0, the count, and for each item that has content its
// text field and block F. The index gets the head with indexFlag 1 and a full record per item. The
// data pass runs first because it sets the content offsets the index records store.
void BuildCourseFiles(_Course_File_Item& file, std::vector<uint8_t>& data, std::vector<uint8_t>& index) {
  platform::ByteWriter d, x;
  file.head.indexFlag = 0;
  WriteHead(d, file.head);
  file.head.indexFlag = 1;  // stays set in the record, as the index was written last
  WriteHead(x, file.head);
  // Both files carry the same count; LoadCourseFile refuses a pair whose counts differ.
  d.WriteU32(uint32_t(file.items.size()));
  x.WriteU32(uint32_t(file.items.size()));
  for (_Course_Item& item : file.items) {
    if (!item.content) continue;
    item.contentOffset = uint32_t(d.Size());
    WriteTextField(d, *item.content);
    d.WriteBytes(item.blockF, kBlockFSize);
  }
  for (const _Course_Item& item : file.items) {
    x.WriteU8(item.itemType);
    WriteOptionalField(x, item.name, !item.name.empty());
    WriteOptionalField(x, item.secondName, !item.secondName.empty());
    WriteOptionalField(x, item.filePath, HasFilePath(item));
    WriteOptionalField(x, item.description, !item.description.empty());
    WriteOptionalField(x, item.englishDescription, !item.englishDescription.empty());
    x.WriteU32(item.contentOffset);
    x.WriteU8(item.byteB);
    // Every record is written in the newest layout, with all the version-gated fields.
    x.WriteU32(item.courseType);
    WriteOptionalField(x, item.cutImage, !item.cutImage.empty());
    WriteTextField(x, item.templateFile);
    WriteTextField(x, item.templateName);
    x.WriteU8(item.byteC);
    x.WriteU8(item.byteD);
    x.WriteU8(item.itemNumber);
    x.WriteU32(item.wordE);
    x.WriteBytes(item.blockF, kBlockFSize);
  }
  data = d.Take();
  index = x.Take();
}

}  // namespace lexmora

_Course_Data* CZYDicFileManage::FindCourse(short courseId) {
  for (auto& course : m_courses)
    if (course->courseId == courseId) return course.get();
  return nullptr;
}

// Returns the existing course with this id or appends a new one. Courses are held by unique_ptr,
// so returned pointers stay valid across later additions until ReleaseAllCourseData.
_Course_Data* CZYDicFileManage::AddCourseData(short courseId) {
  if (_Course_Data* course = FindCourse(courseId)) return course;
  m_courses.push_back(std::make_unique<_Course_Data>());
  m_courses.back()->courseId = courseId;
  return m_courses.back().get();
}

// A native file's index lies beside it, named with ".idx" appended. An imported file's index is
// named by the catalogue; an empty result means it is unknown or its name fails IsSafeLocalName.
std::string CZYDicFileManage::IndexPathOf(const std::string& dataPath, const _Dic_File_Head& head) {
  if (!head.imported) return dataPath + ".idx";
  // An imported file's index is named by the catalogue, in the data file's folder.
  _Dic_File_Type* entry = FindIndexFile(dataPath.c_str());
  if (!entry || !lexmora::IsSafeLocalName(entry->localName)) return {};
  std::string folder = lexmora::FolderPart(dataPath);
  return (folder.empty() ? std::string() : folder + "/") + lexmora::WideToUtf8Path(entry->localName);
}

// Loads a course file's index and only the first item's content; the other contents wait for
// LoadCourseItem. On success the file is appended to its course, and *out receives it when
// returnIt is set.
int CZYDicFileManage::LoadCourseFile(const char* path, short courseId, _Course_File_Item** out, int returnIt) {
  if (!path) return Fail(L"The file didn't open!");
  lexmora::DataFile data;
  if (!data.Open(path)) return Fail(L"Open file failed");
  if (!data.ReadHead(m_lastHead)) return Fail(L"File read error");
  if (m_lastHead.fileType != FILE_TYPE_COURSE) return Fail(L"Load file Type error!");

  _Course_Data* course = AddCourseData(courseId);  // stays even when the rest fails
  auto file = std::make_unique<_Course_File_Item>();
  file->saved = 1;
  file->head = m_lastHead;
  file->dataPath = path;

  std::string indexPath = IndexPathOf(path, file->head);
  if (indexPath.empty()) return Fail(L"Can't find current file index file!! %d", 1);
  std::vector<uint8_t> indexBytes;
  if (!lexmora::ReadFileBytes(indexPath, indexBytes)) return Fail(L"Open index file failed");

  uint8_t countBytes[4];
  // The item count sits right after the head in the data file and must match the index's count.
  if (!data.ReadAt(lexmora::kHeadSize, countBytes, 4)) return Fail(L"File read error");
  uint32_t dataCount = lexmora::LoadU32(countBytes);
  _Dic_File_Head indexHead;
  std::wstring error;
  if (!lexmora::ParseCourseIndex(indexBytes, indexHead, file->items, error)) {
    // An index too short to hold its head and count is reported as a plain read error.
    if (indexBytes.size() < lexmora::kHeadSize + 4) return Fail(L"File read error");
    return Fail(L"%ls", error);
  }
  // From here on m_lastHead holds the index head, not the data head.
  m_lastHead = indexHead;
  if (file->items.size() != dataCount) return Fail(L"index and dictory file are not in the same size!");

  // The first content of the file belongs to the first item when its offset says so.
  constexpr uint32_t kFirstContent = lexmora::kHeadSize + 4;
  // kFirstContent is where BuildCourseFiles writes the first content, after the head and the
  // 4-byte count. Type 1 items are opened directly and never have their content read.
  if (!file->items.empty() && file->items[0].contentOffset == kFirstContent && file->items[0].itemType != 1) {
    std::string content;
    if (!data.ReadTextFieldAt(kFirstContent, content)) return Fail(L"load course first Content failed!");
    file->items[0].content = std::move(content);
  }
  _Course_File_Item* added = file.get();
  course->files.push_back(std::move(file));
  if (returnIt && out) *out = added;
  return 1;
}

// Loads each catalogue entry of the given type that is not an index and not yet loaded, skipping
// id skipId when skipId is at least 1. Returns -1 without a catalogue, 17 when any load failed,
// and 1 otherwise.
int CZYDicFileManage::BulkLoad(_File_Type type, short skipId, bool markAlways, bool progress, const wchar_t* failure,
                               int (CZYDicFileManage::*load)(const std::string& path, short id)) {
  if (!EnsureCatalogue()) return -1;
  int total = int(m_catalogue->entries.size());
  // Each imported data file's index is found by name: once through a map, not by two scans
  // of the catalogue, so that the load stays linear in the catalogue's size.
  const lexmora::CatalogueNames names(m_catalogue->entries);
  struct Restore {
    const lexmora::CatalogueNames*& slot;
    const lexmora::CatalogueNames* before;
    ~Restore() { slot = before; }
  } restore{m_catalogueNames, std::exchange(m_catalogueNames, &names)};
  if (progress && m_beginCallback) m_beginCallback(0, total);
  bool failed = false;
  for (int i = 0; i < total && i < int(m_catalogue->entries.size()); ++i) {
    const _Dic_File_Type& entry = m_catalogue->entries[size_t(i)];
    bool wanted = skipId < 1 || entry.fileId != skipId;
    if (wanted && entry.fileType == type && entry.indexFlag == 0 && entry.loaded == 0) {
      std::wstring localName = entry.localName;
      std::string path = DataPath(localName);
      bool ok = !path.empty() && (this->*load)(path, entry.fileId) == 1;
      if (!ok) Fail(failure, localName);
      // Loading reads the catalogue but never changes its entries.
      if (markAlways || (ok && !failed)) m_catalogue->entries[size_t(i)].loaded = 1;
      failed = failed || !ok;
    }
    // The step callback gets i + 1 after each entry and total once more at the end.
    if (progress && m_stepCallback) m_stepCallback(i + 1);
  }
  if (progress && m_stepCallback) m_stepCallback(total);
  return failed ? 17 : 1;
}

int CZYDicFileManage::LoadCourseEntry(const std::string& path, short id) {
  return LoadCourseFile(path.c_str(), id, nullptr, 0);
}

int CZYDicFileManage::LoadAllCourseFile(short skipCourseId) {
  return BulkLoad(FILE_TYPE_COURSE, skipCourseId, true, true, L"Load course Failed! %ls",
                  &CZYDicFileManage::LoadCourseEntry);
}

// Reads one item's content at its stored offset and, from version 4 on, the block after it. The
// item changes only when both reads succeed.
int CZYDicFileManage::LoadCourseItem(_Course_File_Item* courseFile, int index) {
  if (!courseFile || courseFile->dataPath.empty() || index < 0 || size_t(index) >= courseFile->items.size())
    return Fail(L"The param error!");
  _Course_Item& item = courseFile->items[size_t(index)];
  if (item.itemType == 1) return Fail(L"This file open it directly!");
  lexmora::DataFile data;
  if (!data.Open(courseFile->dataPath)) return Fail(L"Open file failed");
  if (!data.ReadHead(m_lastHead)) return Fail(L"File read error");
  // An offset at or past the end of the file is reported with its hex value.
  if (item.contentOffset >= data.Size()) return Fail(L"Seek file failed %x", item.contentOffset);
  std::string content;
  uint64_t fieldSize = 0;
  if (!data.ReadTextFieldAt(item.contentOffset, content, &fieldSize)) return Fail(L"File read error");
  uint8_t blockF[sizeof item.blockF];
  bool withBlock = lexmora::VersionAtLeast(m_lastHead, 4);
  if (withBlock && !data.ReadAt(item.contentOffset + fieldSize, blockF, sizeof blockF))
    return Fail(L"File read error");
  item.content = std::move(content);
  if (withBlock) std::copy(std::begin(blockF), std::end(blockF), item.blockF);
  return 1;
}

// A file already marked saved is refused. The head is stamped as a native course, version 10, with
// this id. Clearing imported makes IndexPathOf later find the index by the ".idx" suffix.
int CZYDicFileManage::SaveCourseFile(const char* path, _Course_File_Item* courseFile, short courseId) {
  if (!path || !courseFile) return Fail(L"Param error! %d", 1);
  if (courseFile->saved) return Fail(L"Current data already saved!");
  _Dic_File_Head& head = courseFile->head;
  head.fileType = FILE_TYPE_COURSE;
  head.imported = 0;
  head.versionMajor = 10;
  head.versionMinor = lexmora::kCourseVersionMinor;
  head.nameCounter = 0;
  head.fileId = courseId;
  std::vector<uint8_t> data, index;
  lexmora::BuildCourseFiles(*courseFile, data, index);
  std::string dataPath = path;
  lexmora::WriteScope scope(*this, dataPath);
  if (!scope.Ok()) return 0;
  if (!lexmora::WriteFileBytes(dataPath, data) || !lexmora::WriteFileBytes(dataPath + ".idx", index))
    return Fail(L"File couldn't be opened");
  return 1;
}

// Drops the study data, items and path, but the file stays in its course's list.
int CZYDicFileManage::ReleaseCourseFile(_Course_File_Item* courseFile) {
  if (!courseFile) return Fail(L"Error param!");
  courseFile->ReleaseStudy();
  courseFile->items.clear();
  courseFile->dataPath.clear();
  return 1;
}

int CZYDicFileManage::ReleaseAllCourseData() {
  // m_currentCourseFile is kept only when it points at the file held by m_ownedCourseFile; any
  // other target is freed by the clear below.
  if (m_currentCourseFile != m_ownedCourseFile.get()) m_currentCourseFile = nullptr;
  m_courses.clear();
  return 1;
}

// The file store's life cycle, error text, generic loader and the small conventions that
// every format shares.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>

#include "DataFile.h"
#include "Formats.h"
#include "StoreInternal.h"
#include "platform/Files.h"
#include "platform/FolderLock.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"

namespace {

std::atomic<int> g_debug{0};

bool EndsWithPkg(std::string_view path) {
  if (path.size() < 3) return false;
  std::string tail = platform::LowerAscii(path.substr(path.size() - 3));
  return tail == "pkg";
}

}  // namespace

_Course_File_Item::_Course_File_Item() = default;

_Course_File_Item::~_Course_File_Item() { ReleaseStudy(); }

void _Course_File_Item::ReleaseStudy() {
  for (_Course_Item& item : items) {
    _Course_Study_Record* record = item.studyList;
    while (record) {
      _Course_Study_Record* next = record->next;
      delete record;
      record = next;
    }
    item.studyList = item.studyTail = nullptr;
    delete item.studyHead;
    item.studyHead = nullptr;
  }
}

CZYDicFileManage::CZYDicFileManage() : m_sortCursor(m_courseSorts.end()) {}

CZYDicFileManage::~CZYDicFileManage() {
  ReleaseFileManage();
  ReleaseAllCourseData();
  ReleaseCourseSorts();
  if (m_readerFd >= 0) ::close(m_readerFd);
}

void CZYDicFileManage::SetError(const std::wstring& text) {
  m_error = text.size() > 1023 ? text.substr(0, 1023) : text;
  Trace(m_error);
}

void CZYDicFileManage::Trace(const std::wstring& text) const {
  if (g_debug.load(std::memory_order_relaxed)) platform::TraceLine(text.size() > 1023 ? text.substr(0, 1023) : text);
}

int CZYDicFileManage::SetCurrentPath(const wchar_t* folder) {
  if (!folder) return Fail(L"Error Param");
  m_dataFolder = lexmora::WideToUtf8Path(folder) + "/data";
  return 1;
}

void CZYDicFileManage::SetDebug(int on) { g_debug.store(on, std::memory_order_relaxed); }

const wchar_t* CZYDicFileManage::GetLastError() const { return m_error.c_str(); }

void CZYDicFileManage::SetCallBack(LexmoraBeginCallback begin, LexmoraStepCallback step) {
  m_beginCallback = begin;
  m_stepCallback = step;
}

int CZYDicFileManage::InitFile(void* record, _File_Type type) {
  if (!record || type > 10) return Fail(L"Param error");
  if (type == FILE_TYPE_CATALOGUE) {
    m_catalogue.reset(static_cast<_Dic_File_Manage*>(record));
    return 1;
  }
  if (type == FILE_TYPE_COURSE) {
    m_ownedCourseFile.reset(static_cast<_Course_File_Item*>(record));
    m_currentCourseFile = m_ownedCourseFile.get();
    return 1;
  }
  return Fail(L"Error file Type!");
}

int CZYDicFileManage::InitFile(_File_Type type, short id) {
  if (type >= 11) return Fail(L"Param error");
  switch (type) {
    case FILE_TYPE_CATALOGUE:
      m_catalogue = std::make_unique<_Dic_File_Manage>();
      m_catalogue->unchanged = 0;
      return 1;
    case FILE_TYPE_COURSE: {
      auto file = std::make_unique<_Course_File_Item>();
      file->head.fileId = id;
      if (_Course_Data* course = FindCourse(id)) {
        m_currentCourseFile = file.get();
        course->files.push_back(std::move(file));
      } else {
        m_ownedCourseFile = std::move(file);
        m_currentCourseFile = m_ownedCourseFile.get();
      }
      return 1;
    }
    case FILE_TYPE_CHARACTER:
    case FILE_TYPE_ACCEPTED:
      return 1;
    default:
      return Fail(L"Error file Type!");
  }
}

int CZYDicFileManage::SetFileHeadDescription(const char* text, _File_Type type) {
  if (!text) return 0;
  _Dic_File_Head* head = nullptr;
  if (type == FILE_TYPE_CATALOGUE) {
    if (!m_catalogue) return Fail(L"manage file didn't init!");
    head = &m_catalogue->head;
    m_catalogue->unchanged = 0;
  } else if (type == FILE_TYPE_COURSE) {
    if (!m_currentCourseFile) return Fail(L"Course didn't init!");
    head = &m_currentCourseFile->head;
  } else {
    return Fail(L"Error file Type!");
  }
  // The field need not be terminated; a double-byte character is never cut in half.
  char field[sizeof head->description + 1];
  platform::CopyGbkToField(field, sizeof field, text);
  std::memcpy(head->description, field, sizeof head->description);
  return 1;
}

int CZYDicFileManage::OpenFile(const wchar_t* path, _File_Type type, short id) {
  if (!path) return Fail(L"Error Param!");
  std::string file = lexmora::WideToUtf8Path(path);
  if (EndsWithPkg(file)) return ImportPackage(file.c_str(), IMPORT_MAY_REPLACE);
  return OpenFileAt(file, type, id);
}

int CZYDicFileManage::OpenFileAt(const std::string& file, _File_Type type, short id) {
  {
    lexmora::DataFile data;
    if (!data.Open(file)) return Fail(L"Open file failed");
    if (!data.ReadHead(m_lastHead)) return Fail(L"File read error");
  }
  if (m_lastHead.fileType != type) return Fail(L"File type not match");
  if (m_lastHead.indexFlag) {
    // A catalogue has no index file: a set flag means the catalogue is damaged, and
    // reporting it loaded would leave callers without one.
    if (type == FILE_TYPE_CATALOGUE) return Fail(L"Damaged catalogue: index flag 0x%x", int(m_lastHead.indexFlag));
    return 1;  // an index file is read with its data file
  }
  switch (type) {
    case FILE_TYPE_CATALOGUE:
      return ReadCatalogue(file);
    case FILE_TYPE_CHARACTER:
      return LoadCharacterInfo(file.c_str(), 0);
    case FILE_TYPE_ACCEPTED:
      return 1;
    case FILE_TYPE_SOUND:
      return LoadSoundFile(file.c_str(), nullptr, 0);
    case FILE_TYPE_COURSE:
      return LoadCourseFile(file.c_str(), id, nullptr, 0);
    default:
      return Fail(L"Error file Type!");
  }
}

int CZYDicFileManage::SaveFile(const wchar_t* path, _File_Type type, short) {
  if (!path || type > 10) return Fail(L"Error param!");
  switch (type) {
    case FILE_TYPE_CATALOGUE:
      return SaveManageFile();
    case FILE_TYPE_CHARACTER:
    case FILE_TYPE_ACCEPTED:
    case FILE_TYPE_COURSE:
    case FILE_TYPE_PACKAGE:
      return 1;
    default:
      return Fail(L"Error file Type!");
  }
}

int CZYDicFileManage::GetFile() { return 1; }

int CZYDicFileManage::AddCourse() { return 1; }

int CZYDicFileManage::GetFileSize(FILE* file) {
  if (!file) return 0;
  off_t here = ftello(file);
  if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return 0;
  off_t end = ftello(file);
  fseeko(file, here, SEEK_SET);
  return end < 0 ? 0 : int(std::min<off_t>(end, INT32_MAX));
}

int CZYDicFileManage::SrcFileToDstFile(FILE* source, FILE* destination, int wholeFile) {
  if (!source || !destination) return -1;
  uint32_t length = 0;
  if (wholeFile) {
    length = uint32_t(GetFileSize(source));
  } else {
    uint8_t b[4];
    if (std::fread(b, 1, 4, source) != 4) {
      Fail(L"File read src error 0x%x", 1);
      return -1;
    }
    length = lexmora::LoadU32(b);
  }
  uint8_t prefix[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
  if (std::fwrite(prefix, 1, 4, destination) != 4) {
    Fail(L"File write error");
    return -1;
  }
  uint8_t chunk[4096];
  uint32_t left = length;
  while (left > 0) {
    size_t n = std::min<uint32_t>(left, sizeof chunk);
    if (std::fread(chunk, 1, n, source) != n) {
      Fail(L"File read error 0x%x", length - left);
      return -1;
    }
    if (std::fwrite(chunk, 1, n, destination) != n) {
      Fail(L"File write error 0x%x", length - left);
      return -1;
    }
    left -= uint32_t(n);
  }
  return int(std::min<uint64_t>(uint64_t(length) + 4, INT32_MAX));
}

std::string CZYDicFileManage::ProgramFolderPath() const { return lexmora::FolderPart(m_dataFolder); }

std::string CZYDicFileManage::DataPath(const std::wstring& localName) const {
  if (m_dataFolder.empty() || !lexmora::IsSafeLocalName(localName)) return {};
  return m_dataFolder + "/" + lexmora::WideToUtf8Path(localName);
}

int CZYDicFileManage::BeginWrite() {
  return HoldFolder(m_dataHold, m_dataFolder, lexmora::kLockFileName, true, L"The data folder is busy",
                    &CZYDicFileManage::RemoveLeftovers);
}

int CZYDicFileManage::TryBeginWrite() {
  return HoldFolder(m_dataHold, m_dataFolder, lexmora::kLockFileName, false, L"The data folder is busy",
                    &CZYDicFileManage::RemoveLeftovers);
}

void CZYDicFileManage::EndWrite() { ReleaseFolder(m_dataHold); }

int CZYDicFileManage::HoldFolder(FolderHold& hold, const std::string& folder, const char* lockName, bool wait,
                                 const wchar_t* busy, void (CZYDicFileManage::*whenTaken)()) {
  if (hold.depth > 0 || folder.empty()) {
    ++hold.depth;
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!hold.lock) hold.lock = std::make_unique<platform::FolderLock>();
  const std::string lockFile = folder + "/" + lockName;
  if (!(wait ? hold.lock->Acquire(lockFile) : hold.lock->TryAcquire(lockFile)))
    return Fail(L"%ls: %ls", busy, lexmora::Utf8ToWide(hold.lock->Error()));
  ++hold.depth;
  (this->*whenTaken)();
  return 1;
}

void CZYDicFileManage::ReleaseFolder(FolderHold& hold) {
  if (hold.depth == 0) return;
  if (--hold.depth == 0 && hold.lock) hold.lock->Release();
}

int CZYDicFileManage::SettleLeftovers() {
  std::error_code ec;
  if (m_dataFolder.empty() || !std::filesystem::is_directory(m_dataFolder, ec)) return 1;
  // Every writer opens the lock file as it finds it; a settle that no one waits for never
  // goes through a link or a pipe planted there.
  const std::string lockFile = m_dataFolder + "/" + lexmora::kLockFileName;
  struct stat st {};
  if (::lstat(lockFile.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return Fail(L"The lock file %ls of the data folder is no plain file", lexmora::PathText(lockFile));
  if (TryBeginWrite() != 1) return 0;
  EndWrite();
  return 1;
}

int CZYDicFileManage::BeginRecordWrite() {
  return HoldFolder(m_recordHold, RecordFolderPath(), lexmora::kRecordLockName, true, L"The study records are busy",
                    &CZYDicFileManage::RemoveRecordLeftovers);
}

int CZYDicFileManage::TryBeginRecordWrite() {
  return HoldFolder(m_recordHold, RecordFolderPath(), lexmora::kRecordLockName, false, L"The study records are busy",
                    &CZYDicFileManage::RemoveRecordLeftovers);
}

void CZYDicFileManage::EndRecordWrite() { ReleaseFolder(m_recordHold); }

void CZYDicFileManage::RemoveRecordLeftovers() {
  // Every writer of "record" holds the lock: a temporary of the atomic replace found now
  // belongs to no write under way.
  platform::RemoveAtomicLeftovers(RecordFolderPath());
}

std::string CZYDicFileManage::RecordFolderPath() const {
  const std::string programFolder = ProgramFolderPath();
  return programFolder.empty() ? std::string() : programFolder + "/record";
}

bool CZYDicFileManage::IsInRecordFolder(const std::string& path) const {
  const std::string records = RecordFolderPath();
  if (records.empty()) return false;
  std::string folder = lexmora::FolderPart(path);
  std::error_code ec;
  return std::filesystem::equivalent(folder.empty() ? std::string(".") : folder, records, ec) && !ec;
}

int CZYDicFileManage::HoldAsReader() {
  if (m_readerFd >= 0) return 1;
  if (m_dataFolder.empty()) return Fail(L"The data folder is not set");
  std::error_code ec;
  std::filesystem::create_directories(m_dataFolder, ec);
  const std::string path = m_dataFolder + "/" + lexmora::kReaderLockName;
  // A pipe or a link planted there is never opened through: the hold fails, with why.
  const int fd = platform::OpenRegularFile(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0644);
  if (fd < 0) return Fail(L"Cannot hold the data folder as a reader: %ls: %s", lexmora::PathText(path), std::strerror(errno));
  // An import only tries the file for a moment: a few seconds are plenty.
  for (int tries = 0; tries < 300; ++tries) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
      m_readerFd = fd;
      return 1;
    }
    ::usleep(10000);
  }
  ::close(fd);
  return Fail(L"Cannot hold the data folder as a reader: %ls stays locked", lexmora::PathText(path));
}

bool CZYDicFileManage::ReaderHoldsDataFolder() {
  const std::string path = m_dataFolder + "/" + lexmora::kReaderLockName;
  const int fd = platform::OpenRegularFile(path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return false;  // a reader makes the file before it reads anything
    // Something planted there (a pipe, a link): no reader could hold it, but one may have
    // tried and run without its hold. It goes, and this time counts as held.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
    return true;
  }
  // Only tried: a reader that starts meanwhile waits a moment, never the import.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

bool CZYDicFileManage::IsInDataFolder(const std::string& path) const {
  if (m_dataFolder.empty()) return false;
  std::string folder = lexmora::FolderPart(path);
  std::error_code ec;
  return std::filesystem::equivalent(folder.empty() ? std::string(".") : folder, m_dataFolder, ec) && !ec;
}

namespace {

// "%08d.tmp": the names an import gives its files.
bool IsImportedName(std::string_view name) {
  if (name.size() != 12 || name.substr(8) != ".tmp") return false;
  return std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
}

// Removes the stage folders in `folder` that no import holds (their import was killed):
// each is opened without following a link and taken with a lock that never waits.
void RemoveStageLeftovers(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;
  std::vector<std::string> stages;
  while (dirent* e = ::readdir(listing))
    if (std::string_view(e->d_name).starts_with(lexmora::kStagePrefix)) stages.emplace_back(e->d_name);
  ::closedir(listing);
  for (const std::string& name : stages) {
    const std::string path = folder + "/" + name;
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
      continue;
    }
    if (::flock(dir, LOCK_EX | LOCK_NB) == 0) {
      const int listed = ::dup(dir);
      if (DIR* inside = listed >= 0 ? ::fdopendir(listed) : nullptr) {
        std::vector<std::string> names;
        while (dirent* e = ::readdir(inside))
          if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        ::closedir(inside);
        for (const std::string& n : names) ::unlinkat(dir, n.c_str(), 0);
      } else if (listed >= 0) {
        ::close(listed);
      }
      ::rmdir(path.c_str());
    }
    ::close(dir);
  }
}

}  // namespace

void CZYDicFileManage::RemoveLeftovers() {
  // Every writer of the data folder holds the lock, so a temporary of the atomic replace
  // found now belongs to no write under way.
  platform::RemoveAtomicLeftovers(m_dataFolder);
  // An import checks its package in a stage folder before it takes the lock, holding the
  // folder locked: one that nobody holds was left by a killed import.
  RemoveStageLeftovers(m_dataFolder);
  // Files of an import that did not finish: those its journal names and the catalogue on
  // disk does not list. When the catalogue cannot be read, nothing can be proved.
  std::string journal = m_dataFolder + "/" + lexmora::kImportJournalName;
  std::string names;
  // Never read through a link planted at its name.
  if (!platform::ReadWholeFileBelow(m_dataFolder, lexmora::kImportJournalName, names, nullptr, 1u << 20)) return;
  _Dic_File_Manage listed;
  if (CatalogueStampOnDisk() != "absent") {
    std::vector<uint8_t> bytes;
    std::wstring error;
    if (!lexmora::ReadFileBytes(CataloguePath(), bytes) || !lexmora::ParseCatalogue(bytes, listed, error)) return;
  }
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find('\n', start);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(start, end - start);
    start = end + 1;
    if (!IsImportedName(name)) continue;
    std::wstring wide(name.begin(), name.end());
    bool isListed = std::any_of(listed.entries.begin(), listed.entries.end(), [&](const _Dic_File_Type& e) {
      return platform::EqualsNoCaseAscii(std::wstring_view(e.localName), std::wstring_view(wide));
    });
    if (isListed) continue;
    if (::unlink((m_dataFolder + "/" + name).c_str()) == 0)
      Trace(platform::FormatWide(L"Removed %s, left by an import that did not finish", name));
  }
  ::unlink(journal.c_str());
}

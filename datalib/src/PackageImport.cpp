// Package import: every entity of a data package becomes a numbered file in the data
// folder with a catalogue entry. Either the whole package goes in, or nothing does.
//
// The package is first unpacked into a stage folder of its own inside the data folder and
// every entity of a type with a reader is read whole by that reader there, without the
// data folder's lock: nothing of it depends on what is installed. Only then is the lock
// taken, for what does: the catalogue is read again, what the package may change is
// decided against it, the numbers are chosen, and the staged files are renamed into place
// (each onto a name that no file has) before the catalogue is saved. A failure removes
// the files this call placed and puts the catalogue back; a kill leaves the journal,
// after which the next writer removes them, and a stage folder, which it removes too.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <unordered_map>

#include "Ciphers.h"
#include "DataFile.h"
#include "Formats.h"
#include "StoreInternal.h"
#include "platform/ByteIO.h"
#include "platform/Files.h"
#include "platform/KillPoint.h"
#include "platform/TextCodec.h"

namespace {

// The numbers "%08d.tmp" can hold and the name counter (an i16) can reach. The counter
// names the next number never drawn; at kCounterEnd it has reached its end, and the
// numbers below it may have been used and freed.
constexpr int kNumberCount = 0x8000;
constexpr int16_t kCounterEnd = 0x7fff;

std::string NumberedName(int number) { return platform::FormatNarrow("%08d.tmp", number); }

// The number of a "%08d.tmp" name, or -1.
int NumberOf(std::string_view name) {
  if (name.size() != 12 || name.substr(8) != ".tmp") return -1;
  int number = 0;
  for (char c : name.substr(0, 8)) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
    if (number >= kNumberCount) return -1;
  }
  return number;
}

// Numbers taken: by a catalogue entry's local name or by a file of the data folder.
std::vector<bool> UsedNumbers(const _Dic_File_Manage& catalogue, const std::string& dataFolder) {
  std::vector<bool> used(kNumberCount, false);
  for (const _Dic_File_Type& e : catalogue.entries) {
    std::string local;
    if (platform::EncodeUtf8(platform::LowerAscii(e.localName), local))
      if (int n = NumberOf(local); n >= 0) used[size_t(n)] = true;
  }
  if (DIR* listing = ::opendir(dataFolder.c_str())) {
    while (dirent* e = ::readdir(listing))
      if (int n = NumberOf(e->d_name); n >= 0) used[size_t(n)] = true;
    ::closedir(listing);
  }
  return used;
}

// The numbers for `need` new files: first those the counter has never drawn, then, when it
// has reached its end and `reuse` allows, the lowest free ones.
struct NumberPlan {
  std::vector<int> numbers;
  int16_t counter = 0;  // the counter after the import
  int fresh = 0;        // unused numbers at or above the counter
  int freed = 0;        // unused numbers below it
};

NumberPlan PlanNumbers(int16_t counter, const std::vector<bool>& used, size_t need, bool reuse) {
  NumberPlan plan;
  const int start = counter < 0 ? kCounterEnd : std::min<int>(counter, kCounterEnd);
  int next = start;
  for (int n = start; n < kCounterEnd; ++n) {
    if (used[size_t(n)]) continue;
    ++plan.fresh;
    if (plan.numbers.size() < need) {
      plan.numbers.push_back(n);
      next = n + 1;
    }
  }
  for (int n = 0; n < kNumberCount; ++n) {
    if (used[size_t(n)] || (n >= start && n < kCounterEnd)) continue;
    ++plan.freed;
    if (reuse && plan.numbers.size() < need) {
      plan.numbers.push_back(n);
      next = kCounterEnd;
    }
  }
  plan.counter = counter < 0 && next == kCounterEnd ? counter : int16_t(next);
  return plan;
}

// The journal of an import: the numbered files it places, on disk before the first is
// placed. A killed import leaves it behind, and the next writer removes the files it names
// that the catalogue does not list (RemoveLeftovers).
class Journal {
 public:
  ~Journal() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Write(const std::string& folder, const std::vector<std::string>& names) {
    if (fd_ < 0) fd_ = Open(folder + "/" + lexmora::kImportJournalName);
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return fd_ >= 0 && platform::WriteAll(fd_, text.data(), text.size()) && ::fdatasync(fd_) == 0;
  }
  void Remove(const std::string& folder) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink((folder + "/" + lexmora::kImportJournalName).c_str());
  }

 private:
  // The journal is the import's own file, written under the data folder's lock: a pipe,
  // a link or a device planted under its name is never opened through (a pipe would hold
  // the import for good); it is removed and the journal made anew.
  static int Open(const std::string& path) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
    int fd = platform::OpenRegularFile(path, kFlags);
    if (fd >= 0) return fd;
    const int err = errno;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && ::unlink(path.c_str()) == 0)
      return platform::OpenRegularFile(path, kFlags | O_EXCL);
    errno = err;
    return -1;
  }

  int fd_ = -1;
};

// The stage folder of one import: made new in the data folder, held locked (so that the
// leftovers' clean-up of another writer leaves it), and removed with what is left in it.
class Stage {
 public:
  ~Stage() {
    if (fd_ < 0) return;
    for (const std::string& name : names_) ::unlinkat(fd_, name.c_str(), 0);
    ::rmdir(path_.c_str());
    ::close(fd_);
  }
  bool Make(const std::string& dataFolder) {
    std::string pattern = dataFolder + "/" + lexmora::kStagePrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) return false;
    path_ = pattern;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      ::rmdir(path_.c_str());
      return false;
    }
    return true;
  }
  // A new file of the stage for writing; -1 with errno.
  int Create(const std::string& name) {
    const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) names_.push_back(name);
    return fd;
  }
  // Moves a staged file to `target` in the folder `dir`, never over a file there.
  bool MoveTo(const std::string& name, int dir, const std::string& target) {
    if (::renameat2(fd_, name.c_str(), dir, target.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return false;
      // A file system without the flag: a second name made exclusively, then the first goes.
      if (::linkat(fd_, name.c_str(), dir, target.c_str(), 0) != 0) return false;
      ::unlinkat(fd_, name.c_str(), 0);
    }
    names_.erase(std::remove(names_.begin(), names_.end(), name), names_.end());
    return true;
  }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  int fd_ = -1;
  std::vector<std::string> names_;
};

// The types an import takes: those with a reader, and, from a package that may replace,
// the two the store accepts without reading.
bool TypeTaken(int32_t type, _Import_Trust trust) {
  switch (type) {
    case FILE_TYPE_CHARACTER:
    case FILE_TYPE_STROKE:
    case FILE_TYPE_SOUND:
    case FILE_TYPE_COURSE:
      return true;
    case FILE_TYPE_ACCEPTED:
    case FILE_TYPE_PACKAGE:
      return trust == IMPORT_MAY_REPLACE;
    default:
      return false;
  }
}

// The types whose data file has an index file.
bool TypeHasIndex(int32_t type) {
  return type == FILE_TYPE_CHARACTER || type == FILE_TYPE_SOUND || type == FILE_TYPE_COURSE;
}

// The entity count a package's header gives, read before its directory; -1 when the file
// does not start as a package does.
int HeaderEntityCount(const char* path) {
  const int fd = platform::OpenRegularFile(path);
  if (fd < 0) return -1;
  uint8_t header[12];
  const bool read = ::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header);
  ::close(fd);
  if (!read || (std::memcmp(header, "ZYDC", 4) != 0 && std::memcmp(header, "DicN", 4) != 0)) return -1;
  return int32_t(uint32_t(header[8]) | uint32_t(header[9]) << 8 | uint32_t(header[10]) << 16 |
                 uint32_t(header[11]) << 24);
}

// One entity of the package on its way in.
struct Entity {
  std::string name;          // GBK, as the package stores it
  std::wstring packageName;  // as the catalogue keys it: lower case
  std::string staged;        // its file in the stage folder
  _Dic_File_Head head{};
  std::wstring local;        // its numbered name, once chosen
};

std::wstring Readable(const std::string& gbk) { return lexmora::GbkToWide(gbk); }

// A lesson of a course file with the study record file it would read and write.
struct Lesson {
  std::string record;   // its StudyRecordPath
  int16_t courseId = 0;
  std::wstring name;    // the lesson's name
  std::wstring file;    // the course file's name: the entity's, or the installed file's package name
};

// The lessons of a course file that have a study record file, the course's id being
// `courseId` (as the catalogue will list it: the file's head's).
void AddLessons(const _Course_File_Item& file, int16_t courseId, const std::wstring& fileName,
                const std::string& programFolder, std::vector<Lesson>& out) {
  for (const _Course_Item& item : file.items) {
    std::string record = lexmora::StudyRecordPath(programFolder, courseId, item);
    if (!record.empty()) out.push_back({std::move(record), courseId, lexmora::GbkToWide(item.name), fileName});
  }
}

// The record file's name as the reason shows it: "record/NAME".
std::wstring RecordText(const std::string& record, const std::string& programFolder) {
  const std::string_view name = std::string_view(record).substr(programFolder.size() + 1);
  return lexmora::PathText(name);
}

constexpr wchar_t kOwnRecords[] =
    L"a data package from an update list that did not come over verified HTTPS may only add lessons with study "
    L"records of their own";

// Why the lessons a package adds (`added`, from its course files) would not keep study
// records of their own: two of them would read and write the same record file, or one
// would read and write the file of a lesson of an installed course file of its course id
// (one that `catalogue` lists, in `dataFolder`), whose records the learner would lose.
// Empty when every lesson's record is its own. The record files are named by
// StudyRecordPath, as Morlune names them. An installed course file of one of those ids
// that does not read makes `strict` refuse, since its lessons cannot be compared;
// otherwise (before the data folder's lock, while another import may be replacing it) it
// is passed over, and the check under the lock decides.
std::wstring LessonRecordClash(const std::vector<Lesson>& added, const _Dic_File_Manage& catalogue,
                               const std::string& dataFolder, const std::string& programFolder, bool strict) {
  std::unordered_map<std::string, const Lesson*> taken;
  for (const Lesson& lesson : added) {
    auto [at, isNew] = taken.emplace(lesson.record, &lesson);
    if (!isNew)
      return platform::FormatWide(L"The lessons %ls of %ls and %ls of %ls would share the study record %ls: %ls",
                                  at->second->name, at->second->file, lesson.name, lesson.file,
                                  RecordText(lesson.record, programFolder), kOwnRecords);
  }
  if (added.empty()) return {};
  // The installed course files of the lessons' course ids, read as the program reads them.
  CZYDicFileManage installed;
  installed.InitFile(new _Dic_File_Manage(catalogue), FILE_TYPE_CATALOGUE);
  for (const _Dic_File_Type& entry : catalogue.entries) {
    if (entry.fileType != FILE_TYPE_COURSE || entry.indexFlag != 0) continue;
    if (std::none_of(added.begin(), added.end(), [&](const Lesson& l) { return l.courseId == entry.fileId; }))
      continue;
    const std::string path =
        lexmora::IsSafeLocalName(entry.localName) ? dataFolder + "/" + lexmora::WideToUtf8Path(entry.localName) : "";
    _Course_File_Item* file = nullptr;
    if (path.empty() || installed.LoadCourseFile(path.c_str(), entry.fileId, &file, 1) != 1 || !file) {
      if (!strict) continue;
      return platform::FormatWide(L"The installed course file %ls of course %d does not read (%ls), so the lessons "
                                  L"the package adds to that course cannot be checked against its lessons: %ls",
                                  entry.packageName, int(entry.fileId), std::wstring(installed.GetLastError()),
                                  kOwnRecords);
    }
    std::vector<Lesson> lessons;
    AddLessons(*file, entry.fileId, entry.packageName, programFolder, lessons);
    for (const Lesson& own : lessons) {
      auto found = taken.find(own.record);
      if (found != taken.end())
        return platform::FormatWide(L"The lesson %ls of %ls would read and write the study record %ls of the "
                                    L"installed lesson %ls of %ls: %ls",
                                    found->second->name, found->second->file, RecordText(own.record, programFolder),
                                    own.name, own.file, kOwnRecords);
    }
  }
  return {};
}

}  // namespace

int CZYDicFileManage::LoadPackageFile(const char* path) { return ImportPackage(path, IMPORT_MAY_REPLACE); }

int CZYDicFileManage::ImportPackage(const char* path, _Import_Trust trust, int* entitiesLeft) {
  if (!path) return Fail(L"Load Package Error param!");
  if (m_dataFolder.empty()) return Fail(L"The data folder is not set");
  const bool addOnly = trust != IMPORT_MAY_REPLACE;
  // A package that may only add and holds more entities than it may, or than its list may
  // still add, is refused, and the list's allowance is spent with it. The header's count
  // is checked before the directory is read, then the directory's.
  const int listLeft = addOnly && entitiesLeft ? std::max(*entitiesLeft, 0) : std::numeric_limits<int>::max();
  auto tooMany = [&](int count) { return addOnly && (count > kAddOnlyEntityLimit || count > listLeft); };
  auto refuse = [&](int count) {
    if (entitiesLeft) *entitiesLeft = 0;
    if (count > kAddOnlyEntityLimit)
      return Fail(L"The package %ls holds %d entities; a package from an update list that did not come over verified "
                  L"HTTPS may hold %d at most",
                  lexmora::PathText(path), count, kAddOnlyEntityLimit);
    return Fail(L"The package %ls holds %d entities; its update list, which did not come over verified HTTPS, may add "
                L"%d more; the rest of the list is refused",
                lexmora::PathText(path), count, listLeft);
  };
  if (tooMany(HeaderEntityCount(path))) return refuse(HeaderEntityCount(path));
  CLexmora package;
  if (package.OpenDicPackage(path) != 1)
    return Fail(L"Load package failed %ls: %s", lexmora::PathText(path), package.GetLastError(lexmora::LastPackageError()));
  if (tooMany(package.GetItemCount())) return refuse(package.GetItemCount());

  std::vector<Entity> entities;
  for (int i = 0; i < package.GetItemCount(); ++i) {
    Entity e;
    e.name = package.GetItemName(i, 0);
    if (platform::LowerAscii(e.name) == "readme.txt") continue;
    e.packageName = platform::LowerAscii(lexmora::GbkToWide(e.name));
    e.staged = platform::FormatNarrow("e%zu", entities.size());
    entities.push_back(std::move(e));
  }
  std::unordered_map<std::wstring, size_t> byName;
  for (size_t i = 0; i < entities.size(); ++i) byName.emplace(entities[i].packageName, i);

  // What the package would change, decided against a catalogue before anything is written.
  // The catalogue on disk may change before the lock is taken: the same checks run again
  // under it.
  auto checkAgainst = [&](const _Dic_File_Manage& catalogue, bool reuse, NumberPlan* plan) {
    std::unordered_map<std::wstring, size_t> listed;
    for (size_t i = 0; i < catalogue.entries.size(); ++i)
      if (!catalogue.entries[i].packageName.empty())
        listed.emplace(platform::LowerAscii(catalogue.entries[i].packageName), i);
    if (addOnly) {
      for (const Entity& e : entities)
        if (listed.count(e.packageName))
          return Fail(L"The package would replace the installed data file %ls: a data package from an update list "
                      L"that did not come over verified HTTPS may only add files",
                      Readable(e.name));
    }
    NumberPlan p =
        PlanNumbers(catalogue.head.nameCounter, UsedNumbers(catalogue, m_dataFolder), entities.size(), reuse);
    // However many packages that may only add come, the last free names stay for one that
    // may replace.
    if (addOnly && p.fresh + p.freed - int(entities.size()) < kReservedFileNames)
      return Fail(L"loadpackage : the package needs %d file names and %d are free; a data package from an update list "
                  L"that did not come over verified HTTPS never takes the last %d, which are kept for verified updates",
                  int(entities.size()), p.fresh + p.freed, kReservedFileNames);
    if (p.numbers.size() < entities.size()) {
      if (!reuse && p.fresh + p.freed >= int(entities.size()))
        return Fail(L"loadpackage : no file name left while a program reads the data folder (close Morlune and update "
                    L"again): the package needs %d names, %d are unused",
                    int(entities.size()), p.fresh);
      return Fail(L"loadpackage : no file name left: the package needs %d names, %d are free", int(entities.size()),
                  p.fresh + p.freed);
    }
    if (plan) *plan = std::move(p);
    return 1;
  };
  // The catalogue on disk, when there is one that reads: what is decided before the lock.
  _Dic_File_Manage onDisk;
  bool readOnDisk = false;
  {
    std::vector<uint8_t> bytes;
    std::wstring error;
    readOnDisk = CatalogueStampOnDisk() != "absent" && lexmora::ReadFileBytes(CataloguePath(), bytes) &&
                 lexmora::ParseCatalogue(bytes, onDisk, error);
  }
  if (readOnDisk && !checkAgainst(onDisk, true, nullptr)) return 0;

  // Unpacked into the stage folder, each entity marked imported and stamped with the time
  // of the import, and checked.
  std::error_code ec;
  std::filesystem::create_directories(m_dataFolder, ec);
  Stage stage;
  if (!stage.Make(m_dataFolder))
    return Fail(L"Cannot make a stage folder in %ls: %s", lexmora::PathText(m_dataFolder), std::strerror(errno));
  uint8_t patch[12] = {};
  patch[4] = 1;
  {
    platform::ByteWriter stamp;
    stamp.WriteI32(lexmora::NowSeconds());
    std::copy(stamp.Bytes().begin(), stamp.Bytes().end(), patch + 8);
  }
  for (Entity& e : entities) {
    const int fd = stage.Create(e.staged);
    if (fd < 0) return Fail(L"File write error %ls: %s", lexmora::PathText(stage.Path(e.staged)), std::strerror(errno));
    uint8_t head[lexmora::kHeadSize] = {};
    uint64_t size = 0;
    int writeErrno = 0;
    const int code = package.GetItemTo(e.name.c_str(), [&](unsigned char* bytes, size_t count) {
      for (uint64_t at = size; at < size + count && at < sizeof head; ++at) {
        if (at == 4 || (at >= 8 && at < 12)) bytes[at - size] = patch[at];
        head[at] = bytes[at - size];
      }
      if (!platform::WriteAll(fd, bytes, count)) {
        writeErrno = errno;
        return false;
      }
      size += count;
      return true;
    });
    if (writeErrno == 0 && code == 1 && ::fsync(fd) != 0) writeErrno = errno;
    if (::close(fd) != 0 && writeErrno == 0 && code == 1) writeErrno = errno;
    if (writeErrno != 0)
      return Fail(L"File write error %ls: %s", lexmora::PathText(stage.Path(e.staged)), std::strerror(writeErrno));
    if (code != 1)
      return Fail(L"The entity %ls does not unpack: %s", Readable(e.name), package.GetLastError(code));
    if (size <= lexmora::kHeadSize) return Fail(L"File type is not true package file %s", e.name);
    lexmora::ParseHead(head, e.head);
    if (!TypeTaken(e.head.fileType, trust))
      return Fail(L"The entity %ls is of type %d, which %ls", Readable(e.name), int(e.head.fileType),
                  addOnly ? L"a data package from an update list that did not come over verified HTTPS does not bring "
                            L"(only types with a reader: 1, 3, 4 and 6)"
                          : L"is no data file type (only 1, 2, 3, 4, 6 and 7)");
    if (e.head.indexFlag > 1 || (e.head.indexFlag == 1 && e.head.fileType == FILE_TYPE_STROKE))
      return Fail(L"The entity %ls has the index flag %d, which its type %d does not have", Readable(e.name),
                  int(e.head.indexFlag), int(e.head.fileType));
  }

  // A data file with an index comes with it: the loaders find an imported file's index as
  // the entry whose package name is the data file's followed by ".idx", of the same type.
  for (const Entity& e : entities) {
    if (!TypeHasIndex(e.head.fileType)) continue;
    const std::wstring pair = e.head.indexFlag ? (e.packageName.ends_with(L".idx")
                                                      ? e.packageName.substr(0, e.packageName.size() - 4)
                                                      : std::wstring())
                                               : e.packageName + L".idx";
    auto found = pair.empty() ? byName.end() : byName.find(pair);
    const Entity* other = found == byName.end() ? nullptr : &entities[found->second];
    if (!other || other->head.fileType != e.head.fileType || other->head.indexFlag == e.head.indexFlag)
      return Fail(e.head.indexFlag ? L"The index file %ls comes without its data file in the package"
                                   : L"The data file %ls comes without its index file (its name followed by \".idx\") "
                                     L"in the package",
                  Readable(e.name));
  }

  // Every entity of a type with a reader is read whole by it, as the program will read it
  // (each course item, each sound, each dictionary entry, every stroke record), through a
  // catalogue of the staged files alone. The lessons of its course files are noted with
  // the study records they would keep.
  const std::string programFolder = ProgramFolderPath();
  std::vector<Lesson> lessons;
  {
    CZYDicFileManage scratch;
    scratch.InitFile(FILE_TYPE_CATALOGUE, 0);
    for (const Entity& e : entities)
      if (e.head.fileType != FILE_TYPE_ACCEPTED && e.head.fileType != FILE_TYPE_PACKAGE)
        scratch.AddFile(e.name.c_str(), e.staged.c_str(), _File_Type(e.head.fileType), e.head.fileId,
                        e.head.indexFlag, 1);
    for (const Entity& e : entities) {
      if (e.head.indexFlag) continue;
      const std::string file = stage.Path(e.staged);
      bool whole = true;
      switch (e.head.fileType) {
        case FILE_TYPE_CHARACTER:
          whole = scratch.LoadCharacterInfo(file.c_str(), 1) == 1;
          scratch.ReleaseCharacterInfoList();
          break;
        case FILE_TYPE_STROKE:
          whole = scratch.LoadStrokeInfo(file.c_str()) == 1;
          scratch.ClearStrokeInfo();
          break;
        case FILE_TYPE_SOUND: {
          _Sound_Info* sounds = nullptr;
          whole = scratch.LoadSoundFile(file.c_str(), &sounds, 1) == 1;
          for (size_t k = 0; whole && sounds && k < sounds->sounds.size(); ++k) {
            unsigned char* buffer = nullptr;
            whole = scratch.LoadSoundBuf(&buffer, sounds, &sounds->sounds[k]) >= 0;
            scratch.FreeSoundFile(buffer);
          }
          scratch.ReleaseSoundFile();
          break;
        }
        case FILE_TYPE_COURSE: {
          _Course_File_Item* course = nullptr;
          whole = scratch.LoadCourseFile(file.c_str(), e.head.fileId, &course, 1) == 1;
          if (whole && course) AddLessons(*course, e.head.fileId, Readable(e.name), programFolder, lessons);
          for (size_t k = 0; whole && course && k < course->items.size(); ++k) {
            if (course->items[k].itemType == 1) continue;  // no content: opened by the program itself
            whole = scratch.LoadCourseItem(course, int(k)) == 1;
            course->items[k].content.reset();
          }
          scratch.ReleaseAllCourseData();
          break;
        }
        default:
          break;
      }
      if (!whole)
        return Fail(L"The data file %ls does not read whole: %ls", Readable(e.name), std::wstring(scratch.GetLastError()));
    }
  }
  // A package that may only add brings lessons whose study records are their own: checked
  // against the catalogue on disk now, and again under the lock.
  if (addOnly && readOnDisk)
    if (std::wstring why = LessonRecordClash(lessons, onDisk, m_dataFolder, programFolder, false); !why.empty())
      return Fail(L"%ls", why);

  // From here on the data folder's lock is held: the catalogue is read again, and what the
  // package may change is decided against the one this import will replace.
  lexmora::WriteScope scope(*this);
  if (!scope.Ok() || !FreshCatalogue()) return 0;
  NumberPlan plan;
  if (!checkAgainst(*m_catalogue, !ReaderHoldsDataFolder(), &plan)) return 0;
  if (addOnly) {
    // The last stroke file loaded takes the place of the others; a second dictionary only
    // adds slots past the 6,768 that characters reach, counted with them in the progress.
    auto installed = [&](int32_t type) {
      return std::any_of(m_catalogue->entries.begin(), m_catalogue->entries.end(),
                         [&](const _Dic_File_Type& t) { return t.fileType == type && t.indexFlag == 0; });
    };
    for (const Entity& e : entities)
      if (!e.head.indexFlag && (e.head.fileType == FILE_TYPE_STROKE || e.head.fileType == FILE_TYPE_CHARACTER) &&
          installed(e.head.fileType))
        return Fail(L"The %ls %ls would stand beside the installed one: a data package from an update list that did "
                    L"not come over verified HTTPS may only add files",
                    e.head.fileType == FILE_TYPE_STROKE ? L"stroke file" : L"dictionary", Readable(e.name));
    if (std::wstring why = LessonRecordClash(lessons, *m_catalogue, m_dataFolder, programFolder, true); !why.empty())
      return Fail(L"%ls", why);
  }

  const _Dic_File_Manage before = *m_catalogue;
  std::vector<std::string> placed;  // numbered names this call has put in the data folder
  Journal journal;
  const int dataDir = ::open(m_dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  auto undo = [&](const std::wstring& error) {
    for (const std::string& name : placed) ::unlinkat(dataDir, name.c_str(), 0);
    journal.Remove(m_dataFolder);
    if (dataDir >= 0) ::close(dataDir);
    *m_catalogue = before;
    SetError(error);
    return 0;
  };
  if (dataDir < 0) return undo(platform::FormatWide(L"Open data folder failed %ls: %s", lexmora::PathText(m_dataFolder),
                                                    std::strerror(errno)));
  std::vector<std::string> names;
  for (size_t i = 0; i < entities.size(); ++i) {
    names.push_back(NumberedName(plan.numbers[i]));
    entities[i].local = std::wstring(names.back().begin(), names.back().end());
  }
  if (!journal.Write(m_dataFolder, names))
    return undo(platform::FormatWide(L"File write error %ls: %s",
                                     lexmora::PathText(m_dataFolder + "/" + lexmora::kImportJournalName),
                                     std::strerror(errno)));
  for (size_t i = 0; i < entities.size(); ++i) {
    platform::KillPoint("rename");
    if (!stage.MoveTo(entities[i].staged, dataDir, names[i]))
      return undo(platform::FormatWide(L"File write error %ls: %s",
                                       lexmora::PathText(m_dataFolder + "/" + names[i]), std::strerror(errno)));
    placed.push_back(names[i]);
  }
  if (::fsync(dataDir) != 0)
    return undo(platform::FormatWide(L"File write error %ls: %s", lexmora::PathText(m_dataFolder), std::strerror(errno)));

  // The entries: the first of the same package name is replaced (whatever its id: left
  // beside the new one, an older file of another id would be loaded with it, and a data
  // file's index found by that name could be the old one), any other appended.
  auto& catalogueEntries = m_catalogue->entries;
  std::unordered_map<std::wstring, size_t> listed;
  for (size_t i = 0; i < catalogueEntries.size(); ++i)
    if (!catalogueEntries[i].packageName.empty())
      listed.emplace(platform::LowerAscii(catalogueEntries[i].packageName), i);
  for (const Entity& e : entities) {
    auto found = listed.find(e.packageName);
    _Dic_File_Type* entry = nullptr;
    if (found != listed.end()) {
      entry = &catalogueEntries[found->second];
    } else {
      catalogueEntries.emplace_back();
      entry = &catalogueEntries.back();
      listed.emplace(e.packageName, catalogueEntries.size() - 1);
    }
    entry->status = 1;
    entry->indexFlag = e.head.indexFlag;
    entry->fileType = e.head.fileType;
    entry->fileId = e.head.fileId;
    entry->packageName = e.packageName;
    entry->localName = e.local;
  }
  m_catalogue->head.nameCounter = plan.counter;
  m_catalogue->unchanged = 0;
  if (SaveManageFile() != 1) return undo(m_error);
  journal.Remove(m_dataFolder);
  ::close(dataDir);
  if (addOnly && entitiesLeft) *entitiesLeft = listLeft - package.GetItemCount();
  return 1;
}

// Package import: every entity of a data package becomes a numbered file in the data
// folder with a catalogue entry. Either the whole package goes in, or nothing does: on a
// failure the files this call wrote are removed and the catalogue is put back. The import
// holds the data folder's lock, and every numbered name is created exclusively: a name
// that exists already is never reused, whoever made it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "Ciphers.h"
#include "DataFile.h"
#include "StoreInternal.h"
#include "platform/ByteIO.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace {

// The journal of an import: the numbered files it has created, one name a line, each on
// disk before the file is written. A killed import leaves it behind, and the next writer
// removes the files it names that the catalogue does not list (RemoveLeftovers).
class Journal {
 public:
  ~Journal() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Add(const std::string& folder, const std::string& name) {
    if (fd_ < 0) fd_ = Open(folder + "/" + lexmora::kImportJournalName);
    std::string line = name + "\n";
    return fd_ >= 0 && platform::WriteAll(fd_, line.data(), line.size()) && ::fdatasync(fd_) == 0;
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

}  // namespace

int CZYDicFileManage::LoadPackageFile(const char* path) {
  if (!path) return Fail(L"Load Package Error param!");
  lexmora::WriteScope scope(*this);
  if (!scope.Ok() || !FreshCatalogue()) return 0;
  CLexmora package;
  if (package.OpenDicPackage(path) != 1)
    return Fail(L"Load package failed %ls: %s", lexmora::PathText(path), package.GetLastError(lexmora::LastPackageError()));
  const _Dic_File_Manage before = *m_catalogue;
  std::vector<std::string> written;
  Journal journal;
  auto undo = [&](const std::wstring& error) {
    std::error_code removeError;
    for (const std::string& file : written) std::filesystem::remove(file, removeError);
    journal.Remove(m_dataFolder);
    *m_catalogue = before;
    SetError(error);
    return 0;
  };
  auto writeError = [&](const std::string& file, int err) {
    return undo(platform::FormatWide(L"File write error %ls: %s", lexmora::PathText(file), std::strerror(err)));
  };
  std::error_code ec;
  std::filesystem::create_directories(m_dataFolder, ec);

  for (int i = 0; i < package.GetItemCount(); ++i) {
    std::string name = package.GetItemName(i, 0);
    if (platform::LowerAscii(name) == "readme.txt") continue;
    // The next numbered name that no file has yet, created here and now.
    std::string localName, localPath;
    int fd = -1;
    while (true) {
      if (m_catalogue->head.nameCounter < 0) return undo(L"loadpackage : no file name left");
      localName = platform::FormatNarrow("%08d.tmp", int(m_catalogue->head.nameCounter));
      localPath = m_dataFolder + "/" + localName;
      fd = ::open(localPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) break;
      if (errno != EEXIST) return writeError(localPath, errno);
      m_catalogue->head.nameCounter = int16_t(m_catalogue->head.nameCounter + 1);
    }
    written.push_back(localPath);
    if (!journal.Add(m_dataFolder, localName)) {
      int err = errno;
      ::close(fd);
      return writeError(m_dataFolder + "/" + lexmora::kImportJournalName, err);
    }

    // The entity goes to its file piece by piece. The copy is marked imported and stamped
    // with the time of the import.
    uint8_t head[lexmora::kHeadSize] = {};
    uint8_t patch[12] = {};
    patch[4] = 1;
    platform::ByteWriter stamp;
    stamp.WriteI32(lexmora::NowSeconds());
    std::copy(stamp.Bytes().begin(), stamp.Bytes().end(), patch + 8);
    uint64_t size = 0;
    int writeErrno = 0;
    int code = package.GetItemTo(name.c_str(), [&](unsigned char* bytes, size_t count) {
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
    if (writeErrno != 0) return writeError(localPath, writeErrno);
    if (code != 1) {  // an entity that does not unpack is left out
      std::filesystem::remove(localPath, ec);
      written.pop_back();
      continue;
    }
    if (size <= lexmora::kHeadSize) {
      Trace(platform::FormatWide(L"File type is not true package file %s", name));
      return undo(platform::FormatWide(L"File type is not true package file %s", name));
    }
    _Dic_File_Head fileHead;
    lexmora::ParseHead(head, fileHead);
    size_t entries = m_catalogue->entries.size();
    if (AddFile(name.c_str(), localName.c_str(), _File_Type(fileHead.fileType), fileHead.fileId, fileHead.indexFlag,
                1) != 1) {
      Trace(platform::FormatWide(L"loadpackage : add File error src[%s],dst[%s]", name, localName));
      return undo(platform::FormatWide(L"loadpackage : add File error src[%s],dst[%s]", name, localName));
    }
    // A replaced entry draws no number of its own: raise the counter so names stay new.
    if (m_catalogue->entries.size() == entries)
      m_catalogue->head.nameCounter = int16_t(m_catalogue->head.nameCounter + 1);
    m_catalogue->unchanged = 0;
  }
  if (SaveManageFile() != 1) return undo(m_error);
  journal.Remove(m_dataFolder);
  return 1;
}

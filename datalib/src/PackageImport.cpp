// Package import: every entity of a data package becomes a numbered file in the data
// folder with a catalogue entry. Either the whole package goes in, or nothing does: on a
// failure the files this call wrote are removed and the catalogue is put back. The import
// holds the data folder's lock, and every numbered name is created exclusively: a name
// that exists already is never reused, whoever made it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "Ciphers.h"
#include "DataFile.h"
#include "StoreInternal.h"
#include "platform/ByteIO.h"
#include "platform/TextCodec.h"

namespace {

struct EntityBuffer {
  unsigned char* bytes = nullptr;
  ~EntityBuffer() { delete[] bytes; }
};

// Writes all of `bytes` to `fd` and flushes them to disk; errno tells why not.
bool WriteAllAndSync(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    ssize_t w = ::write(fd, bytes, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    bytes += w;
    size -= size_t(w);
  }
  return ::fsync(fd) == 0;
}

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
  auto undo = [&](const std::wstring& error) {
    std::error_code removeError;
    for (const std::string& file : written) std::filesystem::remove(file, removeError);
    *m_catalogue = before;
    SetError(error);
    return 0;
  };
  std::error_code ec;
  std::filesystem::create_directories(m_dataFolder, ec);

  for (int i = 0; i < package.GetItemCount(); ++i) {
    std::string name = package.GetItemName(i, 0);
    if (lexmora::LowerAscii(name) == "readme.txt") continue;
    EntityBuffer entity;
    int size = package.GetItemPKG(name.c_str(), &entity.bytes);
    if (!entity.bytes) continue;  // an entity that does not unpack is left out
    if (size <= int(lexmora::kHeadSize)) {
      Trace(platform::FormatWide(L"File type is not true package file %s", name));
      return undo(platform::FormatWide(L"File type is not true package file %s", name));
    }
    _Dic_File_Head head;
    lexmora::ParseHead(std::span<const uint8_t>(entity.bytes, lexmora::kHeadSize), head);
    // The next numbered name that no file has yet, created here and now.
    std::string localName, localPath;
    int fd = -1;
    while (true) {
      if (m_catalogue->head.nameCounter < 0) return undo(L"loadpackage : no file name left");
      localName = platform::FormatNarrow("%08d.tmp", int(m_catalogue->head.nameCounter));
      localPath = m_dataFolder + "/" + localName;
      fd = ::open(localPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) break;
      if (errno != EEXIST)
        return undo(platform::FormatWide(L"File write error %ls: %s", lexmora::PathText(localPath), std::strerror(errno)));
      m_catalogue->head.nameCounter = int16_t(m_catalogue->head.nameCounter + 1);
    }
    written.push_back(localPath);
    size_t entries = m_catalogue->entries.size();
    if (AddFile(name.c_str(), localName.c_str(), _File_Type(head.fileType), head.fileId, head.indexFlag, 1) != 1) {
      ::close(fd);
      Trace(platform::FormatWide(L"loadpackage : add File error src[%s],dst[%s]", name, localName));
      return undo(platform::FormatWide(L"loadpackage : add File error src[%s],dst[%s]", name, localName));
    }
    // A replaced entry draws no number of its own: raise the counter so names stay new.
    if (m_catalogue->entries.size() == entries)
      m_catalogue->head.nameCounter = int16_t(m_catalogue->head.nameCounter + 1);
    m_catalogue->unchanged = 0;
    // The copy is marked imported and stamped with the time of the import.
    entity.bytes[4] = 1;
    platform::ByteWriter stamp;
    stamp.WriteI32(lexmora::NowSeconds());
    std::copy(stamp.Bytes().begin(), stamp.Bytes().end(), entity.bytes + 8);
    bool ok = WriteAllAndSync(fd, entity.bytes, size_t(size));
    int err = errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (!ok) return undo(platform::FormatWide(L"File write error %ls: %s", lexmora::PathText(localPath), std::strerror(err)));
  }
  if (SaveManageFile() != 1) return undo(m_error);
  return 1;
}

// Package import: every entity of a data package becomes a numbered file in the data
// folder with a catalogue entry. Either the whole package goes in, or nothing does: on a
// failure the files this call wrote are removed and the catalogue is put back.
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

}  // namespace

int CZYDicFileManage::LoadPackageFile(const char* path) {
  if (!path) return Fail(L"Load Package Error param!");
  if (!EnsureCatalogue()) return 0;
  CLexmora package;
  if (package.OpenDicPackage(path) != 1)
    return Fail(L"Load package failed %ls: %s", lexmora::PathText(path), package.GetLastError(lexmora::LastPackageError()));
  const _Dic_File_Manage before = *m_catalogue;
  std::vector<std::string> written;
  auto undo = [&](const std::wstring& error) {
    for (const std::string& file : written) std::filesystem::remove(file);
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
    // The next numbered name that no file has yet.
    std::string localName, localPath;
    do {
      if (m_catalogue->head.nameCounter < 0) return undo(L"loadpackage : no file name left");
      localName = platform::FormatNarrow("%08d.tmp", int(m_catalogue->head.nameCounter));
      localPath = m_dataFolder + "/" + localName;
      if (!std::filesystem::exists(localPath, ec)) break;
      m_catalogue->head.nameCounter = int16_t(m_catalogue->head.nameCounter + 1);
    } while (true);
    size_t entries = m_catalogue->entries.size();
    if (AddFile(name.c_str(), localName.c_str(), _File_Type(head.fileType), head.fileId, head.indexFlag, 1) != 1) {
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
    if (!lexmora::WriteFileBytes(localPath, std::span<const uint8_t>(entity.bytes, size_t(size))))
      return undo(platform::FormatWide(L"File write error %ls", lexmora::PathText(localPath)));
    written.push_back(localPath);
  }
  if (SaveManageFile() != 1) return undo(m_error);
  return 1;
}

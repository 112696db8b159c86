// The catalogue "dicdata.mg": its codec and the store's operations on it.
#include <sys/stat.h>

#include <filesystem>

#include "Ciphers.h"
#include "DataFile.h"
#include "Formats.h"
#include "StoreInternal.h"
#include "platform/TextCodec.h"

namespace lexmora {
namespace {

// Upper bound on a stored name's Base64 length, checked on write as well as on read, so ReadName
// never refuses a written name for its length.
constexpr uint32_t kMaxEncodedName = 1023;
// Smallest possible entry: three 4-byte numbers, two 2-byte numbers and the two 4-byte name
// lengths, with both names empty.
constexpr size_t kMinEntrySize = 4 + 4 + 4 + 2 + 2 + 4 + 4;
const char kCatalogueName[] = "dicdata.mg";

// A name is stored as a 32-bit length, then Base64 text of its GBK bytes. Returns false on a short
// read, an overlong length, bad Base64 or GBK that does not decode.
bool ReadName(platform::ByteReader& in, std::wstring& name) {
  uint32_t length;
  std::span<const uint8_t> coded;
  if (!in.ReadU32(length) || length > kMaxEncodedName || !in.ReadSpan(length, coded)) return false;
  std::string gbk;
  if (!Base64Decode(std::string_view(reinterpret_cast<const char*>(coded.data()), coded.size()), gbk)) return false;
  return platform::DecodeGbk(gbk, name);
}

bool WriteName(platform::ByteWriter& out, const std::wstring& name) {
  std::string gbk;
  if (!platform::EncodeGbk(name, gbk)) return false;
  std::string coded = Base64Encode(gbk);
  if (coded.size() > kMaxEncodedName) return false;  // a reader would refuse the file
  out.WriteU32(uint32_t(coded.size()));
  out.WriteBytes(coded.data(), coded.size());
  return true;
}

}  // namespace

bool ParseCatalogue(std::span<const uint8_t> bytes, _Dic_File_Manage& out, std::wstring& error) {
  platform::ByteReader in(bytes);
  _Dic_File_Manage catalogue;
  // A freshly parsed catalogue matches its file, so it starts marked unchanged and SaveManageFile
  // skips writing it until an edit clears the flag.
  catalogue.unchanged = 1;
  if (!ReadHead(in, catalogue.head)) {
    error = L"File read error";
    return false;
  }
  if (catalogue.head.fileType != FILE_TYPE_CATALOGUE) {
    error = L"Load file Type error!";
    return false;
  }
  uint32_t count;
  if (!in.ReadCount(count, kMinEntrySize)) {
    error = L"File read error 0x1";
    return false;
  }
  catalogue.entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    _Dic_File_Type entry;
    if (!in.ReadI32(entry.status) || !in.ReadI32(entry.indexFlag) || !in.ReadI32(entry.fileType) ||
        !in.ReadI16(entry.fileId) || !in.ReadI16(entry.reserved) || !ReadName(in, entry.localName) ||
        !ReadName(in, entry.packageName)) {
      error = platform::FormatWide(L"Damaged catalogue entry %d", i);
      return false;
    }
    catalogue.entries.push_back(std::move(entry));
  }
  // out is replaced only after every entry has parsed, so a failure leaves the caller's catalogue
  // as it was.
  out = std::move(catalogue);
  return true;
}

bool BuildCatalogue(const _Dic_File_Manage& catalogue, std::vector<uint8_t>& out, std::wstring& error) {
  platform::ByteWriter w;
  // Works on a copy of the head, so the type is forced to catalogue without touching the caller's
  // record.
  _Dic_File_Head head = catalogue.head;
  head.fileType = FILE_TYPE_CATALOGUE;
  WriteHead(w, head);
  w.WriteU32(uint32_t(catalogue.entries.size()));
  for (const _Dic_File_Type& e : catalogue.entries) {
    w.WriteI32(e.status);
    w.WriteI32(e.indexFlag);
    w.WriteI32(e.fileType);
    w.WriteI16(e.fileId);
    w.WriteI16(e.reserved);
    if (!WriteName(w, e.localName) || !WriteName(w, e.packageName)) {
      error = platform::FormatWide(L"File write error: the name %ls cannot be stored", e.localName);
      return false;
    }
  }
  out = w.Take();
  return true;
}

// Maps the lower-cased local and package names to entry positions. emplace keeps the first entry
// of a duplicate name, the same one the linear scan in FindFile returns.
CatalogueNames::CatalogueNames(std::vector<_Dic_File_Type>& entries)
    : entries_(&entries), first_(entries.data()), size_(entries.size()) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].localName.empty()) byLocal_.emplace(platform::LowerAscii(entries[i].localName), i);
    if (!entries[i].packageName.empty()) byPackage_.emplace(platform::LowerAscii(entries[i].packageName), i);
  }
}

// Tells whether the map still describes this vector: the same object, the same buffer and the same
// size. A push, an erase or a reallocation makes it stale.
bool CatalogueNames::Covers(const std::vector<_Dic_File_Type>& entries) const {
  return &entries == entries_ && entries.data() == first_ && entries.size() == size_;
}

// A nonzero byPackageName searches package names and zero searches local names; nullptr when no
// name matches, ASCII case ignored.
_Dic_File_Type* CatalogueNames::Find(std::wstring_view name, int byPackageName) const {
  const auto& names = byPackageName ? byPackage_ : byLocal_;
  auto found = names.find(platform::LowerAscii(name));
  return found == names.end() ? nullptr : &(*entries_)[found->second];
}

}  // namespace lexmora

_Dic_File_Manage* CZYDicFileManage::GetManageFile() { return m_catalogue.get(); }

bool CZYDicFileManage::CatalogueFileExists() const {
  std::error_code ec;
  return !m_dataFolder.empty() && std::filesystem::exists(m_dataFolder + "/" + lexmora::kCatalogueName, ec);
}

// Loads dicdata.mg when it exists and otherwise creates an empty catalogue through InitFile. The
// stamp is taken before InitFile, so the new catalogue is compared with the folder as it was
// before creation.
bool CZYDicFileManage::EnsureCatalogue() {
  if (m_catalogue) return true;
  if (m_dataFolder.empty()) return Fail(L"The data folder is not set");
  if (CatalogueFileExists()) return LoadManageFile() == 1 && m_catalogue;
  std::string stamp = CatalogueStampOnDisk();
  if (InitFile(FILE_TYPE_CATALOGUE, 0) != 1) return false;
  m_catalogueStamp = stamp;
  return true;
}

std::string CZYDicFileManage::CataloguePath() const {
  return m_dataFolder.empty() ? std::string() : m_dataFolder + "/" + lexmora::kCatalogueName;
}

// Identifies the file by device, inode, size and modification time; returns "absent" when the
// folder is unset or stat fails.
std::string CZYDicFileManage::CatalogueStampOnDisk() const {
  struct stat st {};
  if (m_dataFolder.empty() || ::stat(CataloguePath().c_str(), &st) != 0) return "absent";
  // Every save is a rename of a new file: a new inode, whatever the size and time.
  return platform::FormatNarrow("%llu:%llu:%lld:%lld.%ld", (unsigned long long)st.st_dev,
                                (unsigned long long)st.st_ino, (long long)st.st_size, (long long)st.st_mtim.tv_sec,
                                long(st.st_mtim.tv_nsec));
}

bool CZYDicFileManage::CatalogueChangedOnDisk() const {
  // An empty stamp belongs to a catalogue read from some other path, which is never reported as
  // changed.
  if (m_catalogueStamp.empty()) return false;
  // A catalogue removed meanwhile holds no one's entries: this one may take its place.
  std::string now = CatalogueStampOnDisk();
  return now != m_catalogueStamp && now != "absent";
}

// Reloads the catalogue when another program has replaced the file, but refuses while this one
// holds unsaved edits. The loaded marks are not stored in the file, so they are copied across by
// local name, ASCII case ignored.
bool CZYDicFileManage::FreshCatalogue() {
  if (!m_catalogue) return EnsureCatalogue();
  if (!CatalogueChangedOnDisk()) return true;
  if (m_catalogue->unchanged != 1)
    return Fail(L"The catalogue %ls was changed by another program while this one held unsaved changes",
                lexmora::PathText(CataloguePath()));
  std::vector<std::wstring> loaded;
  for (const _Dic_File_Type& e : m_catalogue->entries)
    if (e.loaded) loaded.push_back(e.localName);
  if (LoadManageFile() != 1 || !m_catalogue) return false;
  for (_Dic_File_Type& e : m_catalogue->entries)
    for (const std::wstring& name : loaded)
      if (platform::EqualsNoCaseAscii(std::wstring_view(name), std::wstring_view(e.localName))) e.loaded = 1;
  return true;
}

// With a path, the catalogue is looked for in that path's folder, or in the current folder when
// the path is a bare name. Without a path it is looked for in the data folder.
int CZYDicFileManage::LoadManageFile(const char* path) {
  std::string file;
  if (path) {
    std::string folder = lexmora::FolderPart(path);
    file = folder.empty() && lexmora::FileNamePart(path) == path ? lexmora::kCatalogueName
                                                                  : folder + "/" + lexmora::kCatalogueName;
  } else {
    if (m_dataFolder.empty()) return Fail(L"The data folder is not set");
    file = m_dataFolder + "/" + lexmora::kCatalogueName;
  }
  return OpenFileAt(file, FILE_TYPE_CATALOGUE, 0);
}

int CZYDicFileManage::LoadManageFile() { return LoadManageFile(nullptr); }

int CZYDicFileManage::ReadCatalogue(const std::string& path) {
  // Taken before reading: a replace in between shows as a change later, never the reverse.
  std::string stamp = path == CataloguePath() ? CatalogueStampOnDisk() : std::string();
  std::vector<uint8_t> bytes;
  if (!lexmora::ReadFileBytes(path, bytes)) return Fail(L"The file didn't open!");
  // The catalogue already loaded stays until the new one has been read whole.
  auto catalogue = std::make_unique<_Dic_File_Manage>();
  std::wstring error;
  if (!lexmora::ParseCatalogue(bytes, *catalogue, error)) return Fail(L"%ls", error);
  m_catalogue = std::move(catalogue);
  m_catalogueStamp = stamp;
  return 1;
}

// Writes only when the catalogue has edits. The path argument is ignored, and the file always goes
// to the data folder.
int CZYDicFileManage::SaveManageFile(const char*) {
  if (!m_catalogue && !EnsureCatalogue()) return 0;
  if (m_catalogue->unchanged == 1) return 1;
  m_catalogue->head.fileType = FILE_TYPE_CATALOGUE;
  std::vector<uint8_t> bytes;
  std::wstring error;
  if (!lexmora::BuildCatalogue(*m_catalogue, bytes, error)) return Fail(L"%ls", error);
  lexmora::WriteScope scope(*this);
  if (!scope.Ok()) return 0;
  // Never over what another program wrote since this catalogue was read: its entries
  // would be lost and their files orphaned.
  if (CatalogueChangedOnDisk())
    return Fail(L"The catalogue %ls was changed by another program since it was read; the changes were not saved",
                lexmora::PathText(CataloguePath()));
  std::error_code ec;
  // A create_directories error is ignored here; a missing folder then shows up as a failed write.
  std::filesystem::create_directories(m_dataFolder, ec);
  if (!lexmora::WriteFileBytes(CataloguePath(), bytes)) return Fail(L"File couldn't be opened");
  // The new stamp makes this write the baseline for the next change check.
  m_catalogueStamp = CatalogueStampOnDisk();
  m_catalogue->unchanged = 1;
  return 1;
}

int CZYDicFileManage::ReleaseFileManage() {
  m_catalogue.reset();
  return 1;
}

// Case-insensitive linear scan in which the first match wins. It loads the catalogue from disk on
// demand but never creates one; an empty name finds nothing.
_Dic_File_Type* CZYDicFileManage::FindFile(const wchar_t* name, int byPackageName) {
  if (!name) return nullptr;
  if (!m_catalogue && (!CatalogueFileExists() || LoadManageFile() != 1 || !m_catalogue)) return nullptr;
  std::wstring_view wanted(name);
  if (wanted.empty()) return nullptr;
  for (_Dic_File_Type& e : m_catalogue->entries) {
    const std::wstring& candidate = byPackageName ? e.packageName : e.localName;
    if (!candidate.empty() && platform::EqualsNoCaseAscii(std::wstring_view(candidate), wanted)) return &e;
  }
  return nullptr;
}

_Dic_File_Type* CZYDicFileManage::FindFile(const char* name, int byPackageName) {
  if (!name) {
    Fail(L"Error param! %d", 1);
    return nullptr;
  }
  // The narrow name is read as GBK, the coding in which the catalogue stores names.
  std::wstring wide = lexmora::GbkToWide(name);
  return FindFile(wide.c_str(), byPackageName);
}

// Returns the first entry of this type that is not an index (indexFlag 0) and is not yet loaded.
_Dic_File_Type* CZYDicFileManage::FindFirstFileW(_File_Type type) {
  if (!EnsureCatalogue()) return nullptr;
  for (_Dic_File_Type& e : m_catalogue->entries)
    if (e.fileType == type && e.indexFlag == 0 && e.loaded == 0) return &e;
  return nullptr;
}

// Two lookups: the data file's bare name among local names, then that entry's package name plus
// ".idx" among package names. Example: local "a.dat" with package "a" leads to the entry whose
// package name is "a.idx".
_Dic_File_Type* CZYDicFileManage::FindIndexFile(const char* path) {
  if (!path) {
    Fail(L"Error param! %d", 1);
    return nullptr;
  }
  std::wstring local = lexmora::Utf8ToWide(lexmora::FileNamePart(path));
  _Dic_File_Type* entry = FindCatalogued(local, 0);
  if (!entry || entry->packageName.empty()) {
    Fail(L"Can't find current file in manange file!! %d", 1);
    return nullptr;
  }
  return FindCatalogued(entry->packageName + L".idx", 1);
}

// Uses the BulkLoad name map when one is installed and still covers the held entries; otherwise
// falls back to the linear FindFile.
_Dic_File_Type* CZYDicFileManage::FindCatalogued(const std::wstring& name, int byPackageName) {
  if (m_catalogueNames && m_catalogue && m_catalogueNames->Covers(m_catalogue->entries))
    return m_catalogueNames->Find(name, byPackageName);
  return FindFile(name.c_str(), byPackageName);
}

// A type above 10 is refused. An entry with the same package name and the same id is updated in
// place. The same name with another id, or an empty name, appends a new entry.
int CZYDicFileManage::AddFile(const char* packageName, const char* localName, _File_Type type, short id,
                              int indexFlag, int status) {
  if (!packageName || !localName || type > 10) return Fail(L"Error Param");
  if (!EnsureCatalogue()) return 0;
  // Names are stored lower-cased; lookups ignore ASCII case either way.
  std::wstring package = platform::LowerAscii(lexmora::GbkToWide(packageName));
  std::wstring local = platform::LowerAscii(lexmora::GbkToWide(localName));
  _Dic_File_Type* entry = package.empty() ? nullptr : FindFile(package.c_str(), 1);
  if (entry && entry->fileId == id) {
    entry->status = status;
    entry->indexFlag = indexFlag;
    entry->fileType = type;
    entry->fileId = id;
    if (!package.empty()) entry->packageName = package;
    if (!local.empty()) entry->localName = local;
    m_catalogue->unchanged = 0;
    return 1;
  }
  _Dic_File_Type added;
  added.status = status;
  added.indexFlag = indexFlag;
  added.fileType = type;
  added.fileId = id;
  added.packageName = package;
  added.localName = local;
  m_catalogue->entries.push_back(std::move(added));
  // nameCounter counts additions as a 16-bit value that wraps; DelFile does not lower it.
  m_catalogue->head.nameCounter = int16_t(m_catalogue->head.nameCounter + 1);
  m_catalogue->unchanged = 0;
  return 1;
}

// Registers a data file from its head: a type above 13 is refused. The entry takes the file's
// type, index flag and id, status 1, and its bare lower-cased name as both names.
int CZYDicFileManage::AddFile(const wchar_t* path) {
  if (!path) {
    Trace(L"Add File param error! 1");
    return 0;
  }
  std::string file = lexmora::WideToUtf8Path(path);
  _Dic_File_Head head;
  {
    lexmora::DataFile data;
    if (!data.Open(file) || !data.ReadHead(head)) return Fail(L"Open file failed %ls, %d", lexmora::PathText(file), 1);
  }
  if (head.fileType > 13) return Fail(L"Error FIle Type %ls, %d", lexmora::PathText(file), head.fileType);
  if (!EnsureCatalogue()) return 0;
  std::wstring name = platform::LowerAscii(lexmora::FileNamePart(std::wstring_view(path)));
  // Entries hold bare file names: the file is known by its name, wherever it was added from.
  _Dic_File_Type* entry = name.empty() ? nullptr : FindFile(name.c_str(), 1);
  // The same rule as AddFile: a name match with another id appends a second entry.
  if (!entry || entry->fileId != head.fileId) {
    m_catalogue->entries.emplace_back();
    entry = &m_catalogue->entries.back();
    m_catalogue->head.nameCounter = int16_t(m_catalogue->head.nameCounter + 1);
  }
  entry->fileType = head.fileType;
  entry->status = 1;
  entry->indexFlag = head.indexFlag;
  entry->fileId = head.fileId;
  entry->localName = name;
  entry->packageName = name;
  m_catalogue->unchanged = 0;
  return 1;
}

// Removes the last entry whose local name matches, ASCII case ignored; a missing match still
// returns 1.
int CZYDicFileManage::DelFile(const wchar_t* localName) {
  if (!localName || !m_catalogue) return Fail(L"Error Param");
  auto& entries = m_catalogue->entries;
  for (size_t i = entries.size(); i-- > 0;) {
    if (!entries[i].localName.empty() &&
        platform::EqualsNoCaseAscii(std::wstring_view(entries[i].localName), std::wstring_view(localName))) {
      entries.erase(entries.begin() + std::ptrdiff_t(i));
      m_catalogue->unchanged = 0;
      break;
    }
  }
  return 1;
}

// Returns -1 when no catalogue is held; no loading is attempted.
int CZYDicFileManage::GetDataVersion() { return m_catalogue ? m_catalogue->head.dataVersion : -1; }

// Versions up to 1000 are refused. The catalogue is refreshed from disk first, so the immediate
// save does not write over another program's entries.
int CZYDicFileManage::SetDataVersion(int version) {
  if (version <= 1000) return 0;
  lexmora::WriteScope scope(*this);
  if (!scope.Ok() || !FreshCatalogue()) return 0;
  m_catalogue->head.dataVersion = version;
  m_catalogue->unchanged = 0;
  return SaveManageFile();
}

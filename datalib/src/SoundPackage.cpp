// Sound packages: a data file holding whole sound files one after another, and an index
// with each sound's name, digest key, type, size and position.
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>

#include "Ciphers.h"
#include "DataFile.h"
#include "Formats.h"
#include "StoreInternal.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace lexmora {
namespace {

// Lower bound on the bytes of one index record, passed with the record count to ReadCount before a
// vector of that many records is allocated.
constexpr size_t kMinSoundRecord = 4 + 4 + 4 + 4 + 4;

}  // namespace

// Reads the head, then a record count, then per record its size, offset, type bytes, name and key.
// The head is written into `head` as it is read, even if a later step fails. `sounds` is replaced
// only when every record was read. Error texts carry the failing record's index in hex.
bool ParseSoundIndex(std::span<const uint8_t> bytes, _Dic_File_Head& head, std::vector<_Sound_Item>& sounds,
                     std::wstring& error) {
  platform::ByteReader in(bytes);
  if (!ReadHead(in, head)) {
    error = L"File read error";
    return false;
  }
  // A head of another file type, or one without indexFlag (a data file rather than its index), is
  // refused.
  if (head.fileType != FILE_TYPE_SOUND || !head.indexFlag) {
    error = platform::FormatWide(L"Load file Type error! %d", head.fileType);
    return false;
  }
  uint32_t count;
  if (!in.ReadCount(count, kMinSoundRecord)) {
    error = L"File read error";
    return false;
  }
  // Records are collected in a local vector so the caller's list keeps its old content on any
  // failure.
  std::vector<_Sound_Item> read(count);
  for (uint32_t i = 0; i < count; ++i) {
    _Sound_Item& sound = read[i];
    if (!in.ReadU32(sound.size) || !in.ReadI32(sound.offset) || !in.ReadBytes(sound.type, sizeof sound.type)) {
      error = platform::FormatWide(L"File read error 0x%x", i);
      return false;
    }
    sound.type[sizeof sound.type - 1] = '\0';  // a type is used as text
    if (!ReadTextField(in, sound.name) || !ReadTextField(in, sound.key)) {
      error = platform::FormatWide(L"Load the string size error! %x", i);
      return false;
    }
  }
  sounds = std::move(read);
  return true;
}

// Writes the layout ParseSoundIndex reads: head, count, then size, offset, type, name and key for
// each sound in order.
std::vector<uint8_t> BuildSoundIndex(const _Dic_File_Head& head, const std::vector<_Sound_Item>& sounds) {
  platform::ByteWriter w;
  WriteHead(w, head);
  w.WriteU32(uint32_t(sounds.size()));
  for (const _Sound_Item& sound : sounds) {
    w.WriteU32(sound.size);
    w.WriteI32(sound.offset);
    w.WriteBytes(sound.type, sizeof sound.type);
    WriteTextField(w, sound.name);
    WriteTextField(w, sound.key);
  }
  return w.Take();
}

}  // namespace lexmora

// Opens the data file only to read its head, which locates the index file; the sounds are then
// read from that index. Returns 1 on success and when the index lists no sounds, and 0 through
// Fail otherwise. When `returnIt` and `out` are set, `*out` stays null unless a package was kept.
int CZYDicFileManage::LoadSoundFile(const char* path, _Sound_Info** out, int returnIt) {
  if (returnIt && out) *out = nullptr;
  if (!path) return Fail(L"The file didn't open! %d", 1);
  _Dic_File_Head dataHead;
  {
    // The data file is closed at the end of this block; only its head is needed here.
    lexmora::DataFile data;
    if (!data.Open(path) || !data.ReadHead(dataHead)) return Fail(L"Open file failed! %d", 1);
  }
  m_lastHead = dataHead;
  std::string indexPath = IndexPathOf(path, dataHead);
  if (indexPath.empty()) return Fail(L"Can't find current file index file!! %d", 1);
  std::vector<uint8_t> bytes;
  if (!lexmora::ReadFileBytes(indexPath, bytes)) return Fail(L"Open file failed! %d", 2);
  auto package = std::make_unique<_Sound_Info>();
  package->saved = 1;
  package->dataPath = path;
  std::wstring error;
  // ParseSoundIndex overwrites m_lastHead with the index's own head.
  if (!lexmora::ParseSoundIndex(bytes, m_lastHead, package->sounds, error)) return Fail(L"%ls", error);
  if (package->sounds.empty()) return 1;  // a package without sounds is not kept
  m_sounds.push_back(std::move(package));
  if (returnIt && out) *out = m_sounds.back().get();
  return 1;
}

// Matches the entry signature BulkLoad takes; the short argument is ignored.
int CZYDicFileManage::LoadSoundEntry(const std::string& path, short) { return LoadSoundFile(path.c_str(), nullptr, 0); }

int CZYDicFileManage::LoadAllSoundFile() {
  return BulkLoad(FILE_TYPE_SOUND, 0, false, true, L"Load sound Failed! %ls", &CZYDicFileManage::LoadSoundEntry);
}

// Scans packages in load order and each package's sounds in order, matching either the stored name
// or the digest key; the first match wins. `*item` points into that package's vector, so adding or
// deleting sounds there leaves it dangling. `*item` is left untouched when nothing matches.
_Sound_Info* CZYDicFileManage::FindSound(const char* name, _Sound_Item** item) {
  if (!name || !item) return nullptr;
  std::string_view wanted(name);
  for (auto& package : m_sounds) {
    for (_Sound_Item& sound : package->sounds) {
      if (sound.name == wanted || sound.key == wanted) {
        *item = &sound;
        return package.get();
      }
    }
  }
  return nullptr;
}

// Reads the 4-byte length prefix stored at the item's offset, then that many bytes after it into a
// new array the caller releases with FreeSoundFile. Returns the byte count, or -1 on any failure.
int CZYDicFileManage::LoadSoundBuf(unsigned char** buffer, _Sound_Info* package, _Sound_Item* item) {
  if (!buffer || !package || !item || package->dataPath.empty()) return -1;
  lexmora::DataFile data;
  if (!data.Open(package->dataPath)) return -1;
  uint8_t prefix[4];
  if (item->offset < 0 || !data.ReadAt(uint64_t(item->offset), prefix, 4)) {
    Fail(L"File read error 0x%x", item->offset);
    return -1;
  }
  uint32_t length = lexmora::LoadU32(prefix);
  // The length must leave room in the file after the prefix: with offset 100 in a 1000-byte file,
  // at most 1000 - 100 - 4 = 896 bytes are accepted.
  if (length < 1 || length > lexmora::kMaxSoundBytes || length > data.Size() - uint64_t(item->offset) - 4) {
    Fail(L"read data error %d", length);
    return -1;
  }
  // nothrow makes an allocation failure return null instead of throwing; the array is zero-filled.
  auto* bytes = new (std::nothrow) unsigned char[length]();
  if (!bytes) {
    Fail(L"malloc memory failed! 0x%x", length);
    return -1;
  }
  if (!data.ReadAt(uint64_t(item->offset) + 4, bytes, length)) {
    delete[] bytes;
    Fail(L"File read error 0x%x", length);
    return -1;
  }
  *buffer = bytes;
  return int(length);
}

// Releases an array from LoadSoundBuf with the matching delete[].
int CZYDicFileManage::FreeSoundFile(unsigned char* buffer) {
  if (!buffer) return 0;
  delete[] buffer;
  return 1;
}

// Restarts the package walk that GetNextSoundInfo continues.
_Sound_Info* CZYDicFileManage::GetFirstSoundInfo() {
  m_soundCursor = 0;
  return m_sounds.empty() ? nullptr : m_sounds[0].get();
}

// At the end the cursor is parked at the size, so later calls keep returning null until
// GetFirstSoundInfo. With two packages: first gives 0, next gives 1, next gives null.
_Sound_Info* CZYDicFileManage::GetNextSoundInfo() {
  if (m_soundCursor + 1 >= m_sounds.size()) {
    m_soundCursor = m_sounds.size();
    return nullptr;
  }
  return m_sounds[++m_soundCursor].get();
}

// Destroys every package, so any pointer returned by FindSound, LoadSoundFile or the walk no
// longer refers to a live package.
int CZYDicFileManage::ReleaseSoundFile() {
  m_sounds.clear();
  m_soundCursor = 0;
  return 1;
}

// The package has only a new path and no data path, so SaveSoundFile writes it as a new data file
// there. AddSoundItem and DelSoundItem act only on m_sounds[0], so a package appended here gets
// items only if it is the first.
int CZYDicFileManage::AddSoundPackgae(const char* path) {
  if (!path) return Fail(L"Error param! 0x%x", 0);
  auto package = std::make_unique<_Sound_Info>();
  package->newPath = path;
  m_sounds.push_back(std::move(package));
  return 1;
}

int CZYDicFileManage::AddSoundItem(const char* path) {
  if (!path) return Fail(L"Error param! 0x%x", 0);
  if (m_sounds.empty()) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string name = platform::FormatNarrow("c://%02d%02d%02d%02d%02d%s", local.tm_mon + 1, local.tm_mday,
                                              local.tm_hour, local.tm_min, local.tm_sec, ".voc");
    if (AddSoundPackgae(name.c_str()) != 1) return 0;
  }
  // The name is the file name up to its first ".", the type what follows, up to the next.
  std::string_view full(path);
  size_t cut = full.find_last_of("/\\");
  std::string_view file = cut == std::string_view::npos ? std::string_view() : full.substr(cut + 1);
  size_t dot = file.find('.');
  std::string_view nameUtf8 = file.substr(0, dot);
  std::string_view type;
  // For "/snd/hello.wav" the name is "hello" and the type "wav"; for "/snd/a.b.wav" the name is
  // "a" and the type "b". When no second dot follows, the length goes past the end and substr
  // stops at the end.
  if (dot != std::string_view::npos) type = file.substr(dot + 1, file.find('.', dot + 1) - dot - 1);
  // Stored names are GBK, so that a Chinese file name is found by its GBK name.
  std::string name;
  if (!platform::Utf8ToGbk(nameUtf8, name)) return Fail(L"Error param! 0x%x", 1);
  _Sound_Item* existing = nullptr;
  // A name equal to the name or key of a sound in any loaded package is refused.
  if (FindSound(name.c_str(), &existing)) return Fail(L"Current sound already exists! 0x%x[%s]", 0, name);
  _Sound_Item sound;
  sound.sourcePath = path;
  sound.name = name;
  // The key is the hex digest of the GBK name, so FindSound finds the sound by either.
  sound.key = lexmora::DigestHex(name);
  // At most three type characters are copied: "wave" gives "wav".
  std::memcpy(sound.type, type.data(), std::min<size_t>(type.size(), 3));
  sound.size = 0;
  // An offset of -1 marks a sound not yet in any data file; SaveSoundFile then copies it from
  // sourcePath.
  sound.offset = -1;
  m_sounds[0]->sounds.push_back(std::move(sound));
  return 1;
}

// Returns 0 when there is no package or `number` exceeds the count. A negative number, or one
// equal to the count, returns 1 and removes nothing.
int CZYDicFileManage::DelSoundItem(short number) {
  if (m_sounds.empty()) return 0;
  auto& sounds = m_sounds[0]->sounds;
  if (number > int(sounds.size())) return 0;
  if (number >= 0 && size_t(number) < sounds.size()) {
    sounds.erase(sounds.begin() + number);
    m_sounds[0]->saved = 0;
  }
  return 1;
}

// Compares only the stored GBK name, not the key, and removes the first match. Returns 1 whether
// or not a sound was removed.
int CZYDicFileManage::DelSoundItem(const char* name) {
  if (m_sounds.empty() || !name) return 0;
  auto& sounds = m_sounds[0]->sounds;
  for (auto it = sounds.begin(); it != sounds.end(); ++it) {
    if (it->name == name) {
      sounds.erase(it);
      m_sounds[0]->saved = 0;
      break;
    }
  }
  return 1;
}

// For each unsaved package writes a data file of head, count, then per sound a 4-byte length and
// the sound's bytes, followed by an index beside it. Each index offset points at a length prefix
// and each size counts the prefix. With a start of H bytes, a 1000-byte sound gets offset H and
// size 1004, and the next starts at H + 1004. A failure returns 0 after the packages before it
// have been saved.
int CZYDicFileManage::SaveSoundFile() {
  m_lastHead = lexmora::MakeHead(FILE_TYPE_SOUND, 0, true);
  for (auto& package : m_sounds) {
    if (package->saved) continue;
    bool rewrite = !package->dataPath.empty();
    std::string dataPath = rewrite ? package->dataPath : package->newPath;
    // The new head is not marked imported, so the index lies beside the data file.
    std::string indexPath = dataPath + ".idx";
    // The lock is taken only when the data path lies in the data folder.
    lexmora::WriteScope scope(*this, dataPath);
    if (!scope.Ok()) return 0;
    lexmora::DataFile old;
    // An existing data file is opened to copy the sounds it already holds.
    if (rewrite && !old.Open(dataPath)) return Fail(L"File couldn't be opened %x", 1);
    // Both files are written beside the old ones and replace them only when whole.
    platform::AtomicFileWriter writer;
    if (!writer.Open(dataPath)) return Fail(L"File couldn't be opened %x", 2);
    platform::ByteWriter start;
    lexmora::WriteHead(start, m_lastHead);
    start.WriteU32(uint32_t(package->sounds.size()));
    if (!writer.Write(start.Bytes().data(), start.Size())) return Fail(L"File write error %x", 1);
    // The package is changed only after both files are written, so a failure leaves its offsets as
    // they were.
    std::vector<_Sound_Item> sounds = package->sounds;
    uint64_t position = start.Size();
    for (_Sound_Item& sound : sounds) {
      std::vector<uint8_t> bytes;
      // Every sound of a package without a data file, and every sound not yet written (offset -1),
      // is read from its source file.
      bool isNew = !rewrite || sound.offset < 0;
      if (isNew) {
        if (!platform::ReadWholeFile(sound.sourcePath, bytes, nullptr, lexmora::kMaxSoundBytes))
          return Fail(L"Copy sound failed! %ls", lexmora::PathText(sound.sourcePath));
      } else if (sound.size > 0) {
        uint8_t prefix[4];
        if (!old.ReadAt(uint64_t(sound.offset), prefix, 4)) return Fail(L"File read error 0x%x", sound.offset);
        uint32_t length = lexmora::LoadU32(prefix);
        if (length > lexmora::kMaxSoundBytes) return Fail(L"read data error %d", length);
        bytes.resize(length);
        if (!old.ReadAt(uint64_t(sound.offset) + 4, bytes.data(), length))
          return Fail(L"File read error 0x%x", sound.offset);
      } else {
        continue;
      }
      platform::ByteWriter prefix;
      prefix.WriteU32(uint32_t(bytes.size()));
      if (!writer.Write(prefix.Bytes().data(), 4) || !writer.Write(bytes.data(), bytes.size()))
        return Fail(L"File write error 0x%x", 2);
      sound.offset = int32_t(position);
      sound.size = uint32_t(bytes.size() + 4);
      position += sound.size;
      // Index offsets are 32-bit signed, so a data file that grows past INT32_MAX is abandoned
      // before commit.
      if (position > uint64_t(INT32_MAX)) return Fail(L"File write error 0x%x", 3);
    }
    _Dic_File_Head indexHead = m_lastHead;
    indexHead.indexFlag = 1;
    // The old data file is closed before Commit replaces the file at the same path.
    old.Close();
    if (!writer.Commit()) return Fail(L"File write error %x", 2);
    // The index is written after the data file is committed, so it describes the committed
    // offsets.
    if (!lexmora::WriteFileBytes(indexPath, lexmora::BuildSoundIndex(indexHead, sounds)))
      return Fail(L"File write error 0x%x", 4);
    package->sounds = std::move(sounds);
    // Source paths are no longer needed once every sound has an offset in the data file.
    for (_Sound_Item& sound : package->sounds) sound.sourcePath.clear();
    package->dataPath = dataPath;
    package->saved = 1;
  }
  return 1;
}

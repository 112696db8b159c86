// The package container: named entities stored plain, zlib-compressed, TEA-enciphered or
// both, and a directory at the end. Packages arrive from the network, so every offset,
// size, count and name length is checked against the file before it is used.
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

#include "Ciphers.h"
#include "DataFile.h"
#include "Lexmora.h"
#include "platform/ByteIO.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace {

std::atomic<int> g_packageError{1};

constexpr int kWrittenVersion = 28;
constexpr int kOldestVersion = 25;
constexpr size_t kRecordSize = 28;
constexpr int32_t kMaxNameLength = 260;
constexpr int32_t kSmallestCompressed = 256;
// A compressed entity can unpack to at most about 1,032 times its stored size (zlib's
// limit); anything more, or beyond 1 GiB, is damage.
constexpr uint64_t kMaxExpansion = 1032;
constexpr uint64_t kMaxUnpacked = uint64_t(1) << 30;
constexpr int64_t kFileTimeTo1970 = 11644473600LL;
// Entities are read and unpacked in pieces of this size (a whole number of TEA blocks).
constexpr size_t kPiece = size_t(1) << 20;

using EntitySink = std::function<bool(unsigned char* bytes, size_t count)>;

struct ErrorText {
  int code;
  const char* text;
};

const ErrorText kErrors[] = {
    {1, "SUCCESS"},
    {-1, "ERROR: File not found."},
    {-2, "ERROR: File open error."},
    {-3, "ERROR: File save error."},
    {-4, "ERROR: File read error."},
    {-5, "ERROR: Permission denied."},
    {-6, "ERROR: Read only file."},
    {-7, "ERROR: Fail to get filetime."},
    {-8, "ERROR: Not valid filename."},
    {-9, "ERROR: Not valid package."},
    {-10, "ERROR: Cannot find an entity."},
    {-11, "ERROR: Cannot create a file."},
    {-12, "ERROR: Package has no name."},
    {-13, "ERROR: Package has no version."},
    {-14, "ERROR: File size is zero."},
    {-15, "ERROR: Same entity name."},
    {-17, "ERROR: Fail to set filetime."},
    {-18, "ERROR: Not valid entity."},
    {-25, "ERROR: Package is already opened."},
    {-26, "ERROR: Package is not opened."},
    {-27, "ERROR: Same package exists."},
    {-28, "ERROR: Buffer is not allocated."},
    {-29, "ERROR: Buffer is null pointer."},
    {-30, "ERROR: Fail to decompress."},
    {-31, "ERROR: Buffer is already allocated."},
    {-32, "ERROR: This is non-static package."},
    {-33, "ERROR: Need teakey."},
    {-40, "ERROR: Entity pointer is null."},
    {-41, "ERROR: Package pointer is null."},
    {-42, "ERROR: Entity is not in the package."},
    {-43, "ERROR: Cannot read compressed or encrypted entity partially."},
    {-44, "ERROR: Cannot copy string. Source pointer is null."},
    {-45, "ERROR: Cannot copy string to itself."},
    {-46, "ERROR: File already exists."},
    {-47, "ERROR: No entity in the package."},
    {-50, "ERROR: Invalid tea key."},
    {-100, "ERROR: Not enough memory."},
    {-101, "ERROR: Not enough disk space."},
    {-103, "ERROR: Cannot find the package."},
    {-200, "ERROR: Canceled by user input."},
};

// Sets the library-wide code and gives `result` back.
int SetCode(int code, int result = 0) {
  g_packageError.store(code, std::memory_order_relaxed);
  return result;
}

int OpenCode(int err) {
  if (err == ENOENT) return -1;
  if (err == EEXIST) return -46;
  if (err == EACCES || err == EPERM) return -5;
  return -2;
}

}  // namespace

int lexmora::LastPackageError() { return g_packageError.load(std::memory_order_relaxed); }

struct PackageEntity {
  int32_t offset = 0;
  int32_t storedSize = 0;
  int32_t unpackedSize = 0;
  uint32_t flags = 0;
  int32_t time = 0;
  int32_t reserved = 0;
  uint32_t requestedFlags = kEntityEncipheredAfterCompression;
  std::string name;        // GBK
  std::string sourcePath;  // set for entities added from disk
};

struct LexmoraPackage {
  int32_t version = kWrittenVersion;
  int32_t firstOffset = 24;
  int32_t directoryOffset = 0;
  int32_t time = 0;
  uint32_t key[4] = {};
  lexmora::DataFile file;
  std::vector<PackageEntity> entities;
  int current = -1;
};

namespace {

bool EqualNames(const std::string& a, const std::string& b) { return platform::EqualsNoCaseAscii(a, b); }

// Reads one directory record (28 bytes) and its name from `in`; the pieces are deciphered
// one by one for versions before 28.
bool ReadRecord(platform::ByteReader& in, int version, const uint32_t key[4], int32_t directoryOffset,
                PackageEntity& entity, int& code) {
  code = -9;
  uint8_t record[kRecordSize];
  if (!in.ReadBytes(record, sizeof record)) return false;
  if (version < kWrittenVersion) lexmora::TeaDecipher(record, sizeof record, key);
  platform::ByteReader r(record, sizeof record);
  int32_t nameLength;
  r.ReadI32(entity.offset);
  r.ReadI32(entity.storedSize);
  r.ReadI32(entity.unpackedSize);
  r.ReadU32(entity.flags);
  if (version == 25) {
    int64_t fileTime;
    r.ReadI64(fileTime);
    entity.time = int32_t(fileTime / 10000000 - kFileTimeTo1970);
    entity.reserved = 0;
  } else {
    r.ReadI32(entity.time);
    r.ReadI32(entity.reserved);
  }
  r.ReadI32(nameLength);
  // A wrong key yields garbage, which shows first in an offset beyond the data.
  code = -50;
  if (entity.offset < 0 || entity.offset >= directoryOffset) return false;
  code = -18;
  if (nameLength <= 0 || nameLength > kMaxNameLength) return false;
  std::span<const uint8_t> name;
  if (!in.ReadSpan(size_t(nameLength), name)) return false;
  entity.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
  if (version < kWrittenVersion)
    lexmora::TeaDecipher(reinterpret_cast<uint8_t*>(entity.name.data()), entity.name.size(), key);
  entity.requestedFlags = entity.flags;
  return true;
}

// An entity's sizes and position must fit the file; a wrong key shows as garbage here.
int CheckEntity(const PackageEntity& e, const LexmoraPackage& package) {
  if (e.offset < 0 || e.offset >= package.directoryOffset) return -50;
  if (e.offset < package.firstOffset || e.storedSize < 0 || e.unpackedSize < 0) return -18;
  if (int64_t(e.offset) + e.storedSize > package.directoryOffset) return -18;
  bool compressed = (e.flags & kEntityCompressed) && e.unpackedSize >= kSmallestCompressed;
  if (!compressed && e.storedSize != e.unpackedSize) return -18;
  if (compressed && (uint64_t(e.unpackedSize) > uint64_t(e.storedSize) * kMaxExpansion + 64 ||
                     uint64_t(e.unpackedSize) > kMaxUnpacked))
    return -18;
  return 1;
}

// Hands an entity's unpacked bytes to `sink` in order, a piece at a time: the stored bytes
// are read, deciphered and inflated piece by piece, so an entity of a gigabyte never sits
// in memory whole. Pieces are whole TEA blocks (but the last), which keeps the block
// boundaries where deciphering the whole entity would put them. 1, or the failure code
// (-3 when the sink refuses a piece).
int ReadEntityTo(LexmoraPackage& package, const PackageEntity& e, const EntitySink& sink) {
  const bool enciphered = e.flags & kEntityEnciphered;
  const bool afterCompression = e.flags & kEntityEncipheredAfterCompression;
  const bool compressed = (e.flags & kEntityCompressed) && e.unpackedSize >= kSmallestCompressed;
  std::vector<uint8_t> in(std::min(kPiece, size_t(e.storedSize)));
  uint64_t position = uint64_t(e.offset);
  size_t left = size_t(e.storedSize);
  auto readPiece = [&](size_t& count) {
    count = std::min(left, in.size());
    if (!package.file.ReadAt(position, in.data(), count)) return false;
    position += count;
    left -= count;
    return true;
  };
  if (!compressed) {
    // Either way of enciphering comes down to one deciphering of the stored bytes.
    while (left > 0) {
      size_t count;
      if (!readPiece(count)) return -4;
      if (enciphered) lexmora::TeaDecipher(in.data(), count, package.key);
      if (!sink(in.data(), count)) return -3;
    }
    return 1;
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return -100;
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  std::vector<uint8_t> out(kPiece);
  size_t pending = 0;  // inflated bytes short of a whole TEA block, kept for the next piece
  uint64_t produced = 0;
  for (bool finished = false; !finished;) {
    if (z.avail_in == 0) {
      if (left == 0) return -30;  // the stream stops short
      size_t count;
      if (!readPiece(count)) return -4;
      if (enciphered && afterCompression) lexmora::TeaDecipher(in.data(), count, package.key);
      z.next_in = in.data();
      z.avail_in = uInt(count);
    }
    z.next_out = out.data() + pending;
    z.avail_out = uInt(out.size() - pending);
    int result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_STREAM_END) finished = true;
    else if (result != Z_OK && !(result == Z_BUF_ERROR && z.avail_in == 0)) return -30;
    size_t have = out.size() - z.avail_out;
    produced += have - pending;
    if (produced > uint64_t(e.unpackedSize)) return -30;
    size_t whole = have / 8 * 8;
    if (enciphered && !afterCompression) lexmora::TeaDecipher(out.data(), whole, package.key);
    size_t hand = finished ? have : whole;  // a last short block stays plain
    if (hand > 0 && !sink(out.data(), hand)) return -3;
    pending = have - hand;
    std::memmove(out.data(), out.data() + hand, pending);
  }
  return produced == uint64_t(e.unpackedSize) ? 1 : -30;
}

// The unpacked bytes of an entity; the code of the failure otherwise.
int ReadEntity(LexmoraPackage& package, const PackageEntity& e, std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(size_t(e.unpackedSize));
  return ReadEntityTo(package, e, [&](const unsigned char* bytes, size_t count) {
    out.insert(out.end(), bytes, bytes + count);
    return true;
  });
}

// The index of the entity named `name` (any case); -1 when there is none.
int FindEntity(const LexmoraPackage& package, const char* name) {
  // Readers walk the entities in directory order: the one after the last found comes
  // first. Names are unique without regard to case, so the answer is the same.
  const size_t next = size_t(package.current + 1);
  if (next < package.entities.size() && EqualNames(package.entities[next].name, name)) return int(next);
  for (size_t i = 0; i < package.entities.size(); ++i)
    if (EqualNames(package.entities[i].name, name)) return int(i);
  return -1;
}

// What BCDicPackage stores for unpacked bytes with the requested flags.
std::vector<uint8_t> Pack(std::vector<uint8_t> bytes, uint32_t& flags, const uint32_t key[4]) {
  const bool enciphered = flags & kEntityEnciphered;
  const bool afterCompression = flags & kEntityEncipheredAfterCompression;
  if (enciphered && !afterCompression) lexmora::TeaEncipher(bytes.data(), bytes.size(), key);
  if ((flags & kEntityCompressed) && bytes.size() >= size_t(kSmallestCompressed)) {
    std::vector<uint8_t> packed(compressBound(uLong(bytes.size())));
    uLongf length = uLongf(packed.size());
    if (compress(packed.data(), &length, bytes.data(), uLong(bytes.size())) == Z_OK && length < bytes.size()) {
      packed.resize(length);
      bytes = std::move(packed);
    } else {
      flags &= ~kEntityCompressed;
    }
  }
  if (enciphered && afterCompression) lexmora::TeaEncipher(bytes.data(), bytes.size(), key);
  return bytes;
}

}  // namespace

CLexmora::CLexmora() : m_key{0, 0, 0, 0}, m_writable(1), m_lastEntity(-1) {}

CLexmora::~CLexmora() { CloseDicPackage(); }

int CLexmora::CloseDicPackage() {
  m_package.reset();
  m_lastEntity = -1;
  return 1;
}

int CLexmora::OpenDicPackage(const char* path) {
  CloseDicPackage();
  if (!path) return SetCode(-12);
  auto package = std::make_unique<LexmoraPackage>();
  if (!package->file.Open(path)) return SetCode(OpenCode(errno));
  uint8_t header[24] = {};
  if (!package->file.ReadAt(0, header, 20)) return SetCode(-4);
  if (std::memcmp(header, "ZYDC", 4) != 0 && std::memcmp(header, "DicN", 4) != 0) return SetCode(-9);
  platform::ByteReader h(header, sizeof header);
  int32_t count;
  h.Skip(4);
  h.ReadI32(package->version);
  h.ReadI32(count);
  h.ReadI32(package->directoryOffset);
  h.ReadI32(package->firstOffset);
  if (package->version < kOldestVersion || package->version > kWrittenVersion) return SetCode(-13);
  std::memcpy(package->key, m_key, sizeof m_key);
  if (package->version >= 27) {
    if (!package->file.ReadAt(20, header + 20, 4)) return SetCode(-4);
    h.ReadI32(package->time);
  }
  const uint64_t size = package->file.Size();
  const uint64_t headerSize = package->version >= 27 ? 24 : 20;
  if (count < 0 || package->directoryOffset < int64_t(headerSize) || uint64_t(package->directoryOffset) > size ||
      package->firstOffset < int64_t(headerSize))
    return SetCode(-9);
  // The directory must hold every record; it is read whole and never beyond the file.
  uint64_t directorySize = size - uint64_t(package->directoryOffset);
  if (uint64_t(count) > directorySize / kRecordSize) return SetCode(-9);
  std::vector<uint8_t> directory(directorySize);
  if (!package->file.ReadAt(uint64_t(package->directoryOffset), directory.data(), directory.size()))
    return SetCode(-4);
  if (package->version == kWrittenVersion) lexmora::TeaDecipher(directory.data(), directory.size(), package->key);
  platform::ByteReader in(directory);
  package->entities.reserve(size_t(count));
  std::vector<std::string> names;  // lower case, to find a repeated name in one sort
  names.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    PackageEntity entity;
    int code;
    if (!ReadRecord(in, package->version, package->key, package->directoryOffset, entity, code))
      return SetCode(code);
    if (int check = CheckEntity(entity, *package); check != 1) return SetCode(check);
    names.push_back(platform::LowerAscii(entity.name));
    package->entities.push_back(std::move(entity));
  }
  std::sort(names.begin(), names.end());
  if (std::adjacent_find(names.begin(), names.end()) != names.end()) return SetCode(-15);
  m_package = std::move(package);
  return SetCode(1, 1);
}

int CLexmora::GetItemCount() { return m_package ? int(m_package->entities.size()) : 0; }

const char* CLexmora::GetItemName(int index, int which) {
  if (!m_package || index < 0 || size_t(index) >= m_package->entities.size()) return nullptr;
  const PackageEntity& e = m_package->entities[size_t(index)];
  if (which == 0) return e.name.c_str();
  return e.sourcePath.empty() ? nullptr : e.sourcePath.c_str();
}

int CLexmora::GetItemPKG(const char* name, unsigned char** out) {
  if (!m_package) return SetCode(-26);
  if (!name) return SetCode(-10);
  int found = FindEntity(*m_package, name);
  if (found < 0) return SetCode(-10);
  m_package->current = found;
  const PackageEntity& e = m_package->entities[size_t(found)];
  if (!out) return SetCode(-29);
  *out = nullptr;
  if (!e.sourcePath.empty()) return SetCode(-42, e.unpackedSize);  // not written yet
  // Unpacked straight into the caller's buffer: one copy of the entity, not two.
  const size_t size = size_t(e.unpackedSize);
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size + 1]());
  if (!buffer) return SetCode(-100, e.unpackedSize);
  size_t filled = 0;
  int code = ReadEntityTo(*m_package, e, [&](const unsigned char* bytes, size_t count) {
    if (count > size - filled) return false;
    std::memcpy(buffer.get() + filled, bytes, count);
    filled += count;
    return true;
  });
  if (code == 1 && filled != size) code = -30;
  if (code != 1) return SetCode(code == -3 ? -30 : code, e.unpackedSize);
  *out = buffer.release();
  return SetCode(1, e.unpackedSize);
}

int CLexmora::GetItemTo(const char* name, const std::function<bool(unsigned char* bytes, size_t count)>& sink) {
  if (!m_package) return SetCode(-26, -26);
  if (!name) return SetCode(-10, -10);
  int found = FindEntity(*m_package, name);
  if (found < 0) return SetCode(-10, -10);
  m_package->current = found;
  const PackageEntity& e = m_package->entities[size_t(found)];
  if (!e.sourcePath.empty()) return SetCode(-42, -42);
  int code = ReadEntityTo(*m_package, e, sink);
  return SetCode(code, code);
}

const char* CLexmora::GetLastError(int code) {
  if (!m_writable && code <= 1) return nullptr;
  for (const ErrorText& e : kErrors)
    if (e.code == code) return e.text;
  return "ERROR: Unrecognized error number.";
}

int CLexmora::SetEncode(const uint32_t* key, uint8_t count) {
  if (!key) return 0;
  for (int i = 0; i < 4 && i < count; ++i) m_key[i] = key[i];
  return 1;
}

int CLexmora::CreateDicPackage() {
  if (!m_writable) return 0;
  CloseDicPackage();
  m_package = std::make_unique<LexmoraPackage>();
  std::memcpy(m_package->key, m_key, sizeof m_key);
  return SetCode(1, 1);
}

int CLexmora::DJDicItem(const char* diskPath, const char* name, unsigned flags) {
  if (!diskPath || !m_package || !m_writable) return 0;
  PackageEntity entity;
  if (name) {
    entity.name = name;
  } else {
    // Stored names are GBK, also when they come from a UTF-8 file name.
    if (!platform::Utf8ToGbk(lexmora::FileNamePart(diskPath), entity.name)) return SetCode(-8, -8);
  }
  if (entity.name.empty() || entity.name.size() > size_t(kMaxNameLength)) return SetCode(-8, -8);
  struct stat st {};
  if (stat(diskPath, &st) != 0) return errno == ENOENT ? SetCode(-1, -1) : SetCode(-7, -7);
  entity.time = int32_t(st.st_mtime);
  entity.sourcePath = diskPath;
  for (const PackageEntity& other : m_package->entities)
    if (EqualNames(other.name, entity.name)) return SetCode(-15, -15);
  if (flags) entity.requestedFlags = flags;
  m_package->entities.push_back(std::move(entity));
  m_lastEntity = int(m_package->entities.size()) - 1;
  return SetCode(1, 1);
}

int CLexmora::BCDicPackage(const char* path, int replace) {
  if (!m_package) return SetCode(-41, -41);
  if (!path) return SetCode(-12, -12);
  if (!m_writable) return 0;
  struct stat st {};
  if (!replace && stat(path, &st) == 0) return SetCode(-46, -46);
  LexmoraPackage& package = *m_package;
  // Every entity's stored bytes first: the header names where the directory begins.
  std::vector<PackageEntity> written = package.entities;
  std::vector<std::vector<uint8_t>> storedBytes;
  uint64_t position = 24;
  for (PackageEntity& e : written) {
    std::vector<uint8_t> stored;
    if (!e.sourcePath.empty()) {
      std::vector<uint8_t> bytes;
      if (!platform::ReadWholeFile(e.sourcePath, bytes, nullptr, kMaxUnpacked)) return SetCode(-4, -4);
      if (bytes.empty()) return SetCode(-14, -14);
      e.unpackedSize = int32_t(bytes.size());
      e.flags = e.requestedFlags;
      stored = Pack(std::move(bytes), e.flags, package.key);
    } else if (e.requestedFlags == e.flags) {
      stored.resize(size_t(e.storedSize));
      if (!package.file.ReadAt(uint64_t(e.offset), stored.data(), stored.size())) return SetCode(-4, -4);
    } else {
      std::vector<uint8_t> bytes;
      if (int code = ReadEntity(package, e, bytes); code != 1) return SetCode(code, code);
      e.flags = e.requestedFlags;
      stored = Pack(std::move(bytes), e.flags, package.key);
    }
    if (position + stored.size() > uint64_t(INT32_MAX)) return SetCode(-3, -3);
    e.offset = int32_t(position);
    e.storedSize = int32_t(stored.size());
    position += stored.size();
    storedBytes.push_back(std::move(stored));
  }
  platform::ByteWriter head;
  head.WriteBytes("ZYDC", 4);
  head.WriteI32(kWrittenVersion);
  head.WriteI32(int32_t(written.size()));
  head.WriteI32(int32_t(position));
  head.WriteI32(24);
  head.WriteI32(int32_t(std::time(nullptr)));
  platform::ByteWriter directory;
  for (const PackageEntity& e : written) {
    directory.WriteI32(e.offset);
    directory.WriteI32(e.storedSize);
    directory.WriteI32(e.unpackedSize);
    directory.WriteU32(e.flags);
    directory.WriteI32(e.time);
    directory.WriteI32(0);
    directory.WriteI32(int32_t(e.name.size()));
    directory.WriteBytes(e.name.data(), e.name.size());
  }
  std::vector<uint8_t> directoryBytes = directory.Take();
  lexmora::TeaEncipher(directoryBytes.data(), directoryBytes.size(), package.key);
  // Written beside the target and renamed over it only when whole.
  platform::AtomicFileWriter writer;
  if (!writer.Open(path)) return SetCode(-11, -11);
  bool ok = writer.Write(head.Bytes().data(), head.Size());
  for (const auto& stored : storedBytes) ok = ok && writer.Write(stored.data(), stored.size());
  ok = ok && writer.Write(directoryBytes.data(), directoryBytes.size());
  if (!ok || !writer.Commit()) return SetCode(-101, -101);
  CloseDicPackage();
  return SetCode(1, 1);
}

void CLexmora::InitDicPackageItem() {}

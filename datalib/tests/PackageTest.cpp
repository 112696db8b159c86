// The package container: the TEA vector, round trips for every flag combination, the
// older versions, and the checks that refuse a damaged or hostile package.
#include <gtest/gtest.h>

#include <cstring>

#include "Ciphers.h"
#include "DataFile.h"
#include "Lexmora.h"
#include "TempFolder.h"

namespace {

// Enciphers one all-zero 8-byte block, compares its two 32-bit words with fixed expected values,
// then checks that deciphering with the same key gives the zero block back.
TEST(Tea, PublishedVectors) {
  const uint32_t zero[4] = {0, 0, 0, 0};
  uint8_t block[8] = {};
  lexmora::TeaEncipher(block, 8, zero);
  uint32_t v0, v1;
  std::memcpy(&v0, block, 4);
  std::memcpy(&v1, block + 4, 4);
  EXPECT_EQ(v0, 0x41EA3A0Au);
  EXPECT_EQ(v1, 0x94BAA940u);
  lexmora::TeaDecipher(block, 8, zero);
  EXPECT_EQ(std::vector<uint8_t>(block, block + 8), std::vector<uint8_t>(8, 0));
  // A tail shorter than a block stays plain.
  uint8_t odd[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // With 11 bytes, only the first 8 form a whole block. Bytes 8 to 10 stay as they were, so odd[8]
  // is still 9 while odd[0] has changed.
  lexmora::TeaEncipher(odd, sizeof odd, zero);
  EXPECT_EQ(odd[8], 9);
  EXPECT_NE(odd[0], 1);
}

std::vector<uint8_t> Compressible(size_t size) {
  std::vector<uint8_t> bytes(size);
  // Repeats the 12-character phrase by taking i % 12, so the bytes compress well; for example,
  // byte 13 is 'e'.
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t("hello world "[i % 12]);
  return bytes;
}

std::vector<uint8_t> Noise(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 12345;
  // A fixed-seed linear congruential step keeps bits 16 to 23 of each state. Every call with the
  // same size yields the same bytes, which lets tests build the expected contents a second time.
  for (auto& b : bytes) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  return bytes;
}

// Half noise, half zeros in 64-byte runs: compresses to more than one piece of reading,
// so inflating stops at odd places.
std::vector<uint8_t> Mixed(size_t size) {
  // Runs with an odd index i / 64 are zeroed. Bytes 0 to 63 stay noise, 64 to 127 become zero, and
  // so on.
  std::vector<uint8_t> bytes = Noise(size);
  for (size_t i = 0; i < size; ++i)
    if ((i / 64) % 2) bytes[i] = 0;
  return bytes;
}

class PackageTest : public ::testing::Test {
 protected:
  // Writes the bytes under the temporary folder and returns the full path, ready to be added as an
  // entity source.
  std::string Source(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::filesystem::path path = folder.Path() / name;
    WriteBytes(path, bytes);
    return path.string();
  }

  std::vector<uint8_t> Entity(CLexmora& package, const char* name) {
    unsigned char* buffer = nullptr;
    // GetItemPKG allocates the buffer and returns its size. The caller owns the buffer and frees
    // it with delete[] below.
    int size = package.GetItemPKG(name, &buffer);
    // A missing buffer gives the single byte 0xEE rather than an empty vector, so a failed read
    // cannot match any expected contents, even empty ones.
    if (!buffer) return {uint8_t(0xEE)};
    std::vector<uint8_t> bytes(buffer, buffer + size);
    delete[] buffer;
    return bytes;
  }

  TempFolder folder;
};

TEST_F(PackageTest, EveryFlagCombinationRoundTrips) {
  const unsigned combinations[] = {
      kEntityEncipheredAfterCompression,
      kEntityCompressed | kEntityEncipheredAfterCompression,
      kEntityEnciphered | kEntityEncipheredAfterCompression,
      kEntityCompressed | kEntityEnciphered | kEntityEncipheredAfterCompression,
      kEntityEnciphered,
      kEntityCompressed | kEntityEnciphered,
  };
  // The last entity is 3 MiB plus 5 bytes, so streaming it must take several pieces of at most 1
  // MiB.
  const std::vector<uint8_t> contents[] = {Compressible(5000), Compressible(100), Noise(3001), {'x'},
                                           Mixed((3u << 20) + 5)};
  const uint32_t key[4] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};
  for (bool withKey : {false, true}) {
    for (unsigned flags : combinations) {
      CLexmora writer;
      if (withKey) writer.SetEncode(key, 4);
      ASSERT_EQ(writer.CreateDicPackage(), 1);
      for (size_t i = 0; i < std::size(contents); ++i) {
        std::string source = Source("entity" + std::to_string(i) + ".bin", contents[i]);
        ASSERT_EQ(writer.DJDicItem(source.c_str(), nullptr, flags), 1);
      }
      EXPECT_EQ(writer.GetItemName(0, 1), (folder.Path() / "entity0.bin").string());
      std::string path = (folder.Path() / "out.pkg").string();
      ASSERT_EQ(writer.BCDicPackage(path.c_str(), 1), 1);

      CLexmora reader;
      if (withKey) reader.SetEncode(key, 4);
      ASSERT_EQ(reader.OpenDicPackage(path.c_str()), 1) << flags;
      ASSERT_EQ(reader.GetItemCount(), int(std::size(contents)));
      EXPECT_EQ(std::string(reader.GetItemName(1, 0)), "entity1.bin");
      // A package that was read has no source paths, so asking for one gives null, just as an
      // index past the count does.
      EXPECT_EQ(reader.GetItemName(1, 1), nullptr);
      EXPECT_EQ(reader.GetItemName(9, 0), nullptr);
      for (size_t i = 0; i < std::size(contents); ++i) {
        std::string name = "ENTITY" + std::to_string(i) + ".BIN";  // names match ignoring case
        EXPECT_EQ(Entity(reader, name.c_str()), contents[i]) << flags << " entity " << i;
        // The same bytes in pieces, none larger than 1 MiB.
        std::vector<uint8_t> streamed;
        size_t largest = 0;
        EXPECT_EQ(reader.GetItemTo(name.c_str(),
                                   [&](unsigned char* bytes, size_t count) {
                                     streamed.insert(streamed.end(), bytes, bytes + count);
                                     largest = std::max(largest, count);
                                     return true;
                                   }),
                  1);
        EXPECT_TRUE(streamed == contents[i]) << flags << " entity " << i;
        EXPECT_LE(largest, size_t(1) << 20);
      }
      // A callback that returns false stops the read, and GetItemTo reports -3; an unknown name
      // gives -10.
      EXPECT_EQ(reader.GetItemTo("entity4.bin", [](unsigned char*, size_t) { return false; }), -3);
      EXPECT_EQ(reader.GetItemTo("none", [](unsigned char*, size_t) { return true; }), -10);
      // The compressible entity is smaller on disk when compression was asked for.
      if (flags & kEntityCompressed) {
        // The raw total is 5000 + 100 + 3001 + 1 + 3145733 = 3153835 bytes. The bound 5000 + 3001
        // + 3145728 = 3153729 is smaller, so compression must save more than the header costs.
        EXPECT_LT(std::filesystem::file_size(path), 5000u + 3001u + (3u << 20));
      }
    }
  }
}

TEST_F(PackageTest, WrongKeyAndDamageAreRefused) {
  CLexmora writer;
  ASSERT_EQ(writer.CreateDicPackage(), 1);
  std::string source = Source("a.bin", Compressible(4000));
  ASSERT_EQ(writer.DJDicItem(source.c_str(), "a.bin", kEntityCompressed | kEntityEncipheredAfterCompression), 1);
  // Names count as duplicates regardless of case, so "A.BIN" after "a.bin" is refused with -15.
  EXPECT_EQ(writer.DJDicItem(source.c_str(), "A.BIN", 0), -15);
  std::string path = (folder.Path() / "p.pkg").string();
  ASSERT_EQ(writer.BCDicPackage(path.c_str(), 0), 1);
  std::vector<uint8_t> good = ReadBytes(path);

  CLexmora reader;
  const uint32_t wrong[4] = {1, 2, 3, 4};
  reader.SetEncode(wrong, 4);
  // A key that differs from the one used for writing makes the open fail; the reason is kept in
  // LastPackageError.
  EXPECT_EQ(reader.OpenDicPackage(path.c_str()), 0);
  EXPECT_EQ(std::string(reader.GetLastError(lexmora::LastPackageError())), "ERROR: Invalid tea key.");

  CLexmora plain;
  // Each damaged copy replaces the file on disk. The open must fail and leave the same reader with
  // no entities.
  auto expectRefused = [&](std::vector<uint8_t> bytes, const char* what) {
    WriteBytes(path, bytes);
    EXPECT_EQ(plain.OpenDicPackage(path.c_str()), 0) << what;
    EXPECT_EQ(plain.GetItemCount(), 0) << what;
  };
  auto magic = good;
  std::memcpy(magic.data(), "ZYDX", 4);
  expectRefused(magic, "magic");
  auto oldVersion = good;
  // Byte 4 holds the version; 24 is older than the oldest version, 25, that OlderVersionsOpen
  // accepts.
  oldVersion[4] = 24;
  expectRefused(oldVersion, "version 24");
  auto count = good;
  // Byte 11 is the high byte of the little-endian count in bytes 8 to 11, so the count becomes at
  // least 0x40000000.
  count[11] = 0x40;
  expectRefused(count, "count");
  auto directory = good;
  // Byte 15 is the high byte of the directory offset in bytes 12 to 15, which moves the directory
  // far past the end of the file.
  directory[15] = 0x7F;
  expectRefused(directory, "directory offset");
  expectRefused(std::vector<uint8_t>(good.begin(), good.begin() + 10), "short header");
  EXPECT_EQ(plain.OpenDicPackage((folder.Path() / "none.pkg").c_str()), 0);
  EXPECT_EQ(lexmora::LastPackageError(), -1);

  // Damaged compressed data: the size comes back, the buffer does not.
  auto damaged = good;
  for (size_t i = 30; i < 60; ++i) damaged[i] ^= 0x55;
  WriteBytes(path, damaged);
  ASSERT_EQ(plain.OpenDicPackage(path.c_str()), 1);
  // Starts the buffer at a non-null value, so the next check proves GetItemPKG sets it to null
  // when inflating fails.
  unsigned char* buffer = reinterpret_cast<unsigned char*>(1);
  EXPECT_EQ(plain.GetItemPKG("a.bin", &buffer), 4000);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(plain.GetItemPKG("b.bin", &buffer), 0);
  EXPECT_EQ(lexmora::LastPackageError(), -10);

  EXPECT_EQ(std::string(plain.GetLastError(-16)), "ERROR: Unrecognized error number.");
  EXPECT_EQ(std::string(plain.GetLastError(1)), "SUCCESS");
  CLexmora none;
  // Writing before CreateDicPackage is refused with -41.
  EXPECT_EQ(none.BCDicPackage(path.c_str(), 1), -41);
  ASSERT_EQ(none.CreateDicPackage(), 1);
  ASSERT_EQ(none.DJDicItem(source.c_str(), nullptr, 0), 1);
  EXPECT_EQ(none.BCDicPackage(path.c_str(), 0), -46);  // exists, no replace
  EXPECT_EQ(none.DJDicItem((folder.Path() / "missing").c_str(), nullptr, 0), -1);
}

// Writes a package of an older version by hand: each record and name enciphered alone.
std::vector<uint8_t> OldPackage(int version, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& items) {
  const uint32_t zero[4] = {};
  // Versions 27 and later add a fifth header word, so their header is 24 bytes instead of 20.
  size_t header = version >= 27 ? 24 : 20;
  platform::ByteWriter body;
  std::vector<int32_t> offsets;
  for (const auto& item : items) {
    // Entity offsets are absolute: the header size plus the position in the body.
    offsets.push_back(int32_t(header + body.Size()));
    body.WriteBytes(item.second.data(), item.second.size());
  }
  platform::ByteWriter out;
  out.WriteBytes(version == 25 ? "DicN" : "ZYDC", 4);
  out.WriteI32(version);
  out.WriteI32(int32_t(items.size()));
  // The directory comes right after the data, so its offset is the header plus the body size.
  out.WriteI32(int32_t(header + body.Size()));
  out.WriteI32(int32_t(header));
  if (version >= 27) out.WriteI32(1700000000);
  out.WriteBytes(body.Bytes().data(), body.Size());
  for (size_t i = 0; i < items.size(); ++i) {
    platform::ByteWriter record;
    record.WriteI32(offsets[i]);
    record.WriteI32(int32_t(items[i].second.size()));
    record.WriteI32(int32_t(items[i].second.size()));
    record.WriteU32(0);
    if (version == 25) {
      // Version 25 keeps the fixed seconds value as 100-nanosecond ticks counted from the 1601
      // epoch. Later versions keep the seconds in a 32-bit word followed by a zero word. Either
      // way the record is 28 bytes.
      record.WriteI64((int64_t(1700000000) + 11644473600LL) * 10000000);
    } else {
      record.WriteI32(1700000000);
      record.WriteI32(0);
    }
    record.WriteI32(int32_t(items[i].first.size()));
    std::vector<uint8_t> r = record.Take();
    // The 28-byte record is enciphered on its own: three whole blocks and a plain 4-byte tail.
    // Each name is enciphered separately too, so names shorter than 8 bytes stay plain.
    lexmora::TeaEncipher(r.data(), r.size(), zero);
    std::vector<uint8_t> name(items[i].first.begin(), items[i].first.end());
    lexmora::TeaEncipher(name.data(), name.size(), zero);
    out.WriteBytes(r.data(), r.size());
    out.WriteBytes(name.data(), name.size());
  }
  return out.Take();
}

TEST_F(PackageTest, OlderVersionsOpen) {
  for (int version : {25, 26, 27}) {
    std::string path = (folder.Path() / "old.pkg").string();
    WriteBytes(path, OldPackage(version, {{"first.dat", Noise(50)}, {"second-with-a-long-name.dat", Noise(9)}}));
    CLexmora reader;
    ASSERT_EQ(reader.OpenDicPackage(path.c_str()), 1) << version;
    ASSERT_EQ(reader.GetItemCount(), 2);
    EXPECT_EQ(std::string(reader.GetItemName(1, 0)), "second-with-a-long-name.dat");
    EXPECT_EQ(Entity(reader, "first.dat"), Noise(50)) << version;
    EXPECT_EQ(Entity(reader, "second-with-a-long-name.dat"), Noise(9)) << version;
  }
  // A raw entity whose stored size differs from its unpacked size is refused.
  std::vector<uint8_t> bytes = OldPackage(26, {{"a", Noise(16)}});
  const uint32_t zero[4] = {};
  // The one-character name "a" is the last byte of the file, and its 28-byte record sits just
  // before it.
  size_t record = bytes.size() - 28 - 1;
  lexmora::TeaDecipher(&bytes[record], 28, zero);
  // Byte 8 of the record is the low byte of the unpacked size. Making it 17 while the stored size
  // stays 16 gives an unflagged entity whose two sizes differ, and the open reports -18.
  bytes[record + 8] = 17;
  lexmora::TeaEncipher(&bytes[record], 28, zero);
  std::string path = (folder.Path() / "bad.pkg").string();
  WriteBytes(path, bytes);
  CLexmora reader;
  EXPECT_EQ(reader.OpenDicPackage(path.c_str()), 0);
  EXPECT_EQ(lexmora::LastPackageError(), -18);
}

TEST_F(PackageTest, RewritingAnOpenPackageKeepsAndRepacksEntities) {
  CLexmora writer;
  ASSERT_EQ(writer.CreateDicPackage(), 1);
  std::string a = Source("a.bin", Compressible(3000));
  ASSERT_EQ(writer.DJDicItem(a.c_str(), nullptr, kEntityCompressed | kEntityEncipheredAfterCompression), 1);
  std::string path = (folder.Path() / "r.pkg").string();
  ASSERT_EQ(writer.BCDicPackage(path.c_str(), 0), 1);

  CLexmora editor;
  ASSERT_EQ(editor.OpenDicPackage(path.c_str()), 1);
  std::string b = Source("b.bin", Noise(700));
  // The editor opens the existing package, adds a second entity, and overwrites the same path with
  // replace set. The reader must find both the original compressed entity and the new one.
  ASSERT_EQ(editor.DJDicItem(b.c_str(), nullptr, kEntityEnciphered), 1);
  ASSERT_EQ(editor.BCDicPackage(path.c_str(), 1), 1);
  CLexmora reader;
  ASSERT_EQ(reader.OpenDicPackage(path.c_str()), 1);
  EXPECT_EQ(Entity(reader, "a.bin"), Compressible(3000));
  EXPECT_EQ(Entity(reader, "b.bin"), Noise(700));
}

TEST(Checksums, PublishedCheckValues) {
  const unsigned char digits[] = "123456789";
  uint16_t crc16 = 0;
  uint32_t crc32 = 0;
  // The nine digits form the usual CRC check string. Both sizes are compared with fixed check
  // values.
  ASSERT_EQ(GetCheck(digits, &crc16, 9, CHECK_CRC16), 1);
  EXPECT_EQ(crc16, 0x31C3);
  ASSERT_EQ(GetCheck(digits, &crc32, 9, CHECK_CRC32), 1);
  EXPECT_EQ(crc32, 0xCBF43926u);
  uint32_t untouched = 0xABCD;
  // A zero length, an unknown check type, a null input or a null output each return 0 and leave
  // the output untouched.
  EXPECT_EQ(GetCheck(digits, &untouched, 0, CHECK_CRC32), 0);
  EXPECT_EQ(GetCheck(digits, &untouched, 9, _Check_Type(2)), 0);
  EXPECT_EQ(GetCheck(nullptr, &untouched, 9, CHECK_CRC16), 0);
  EXPECT_EQ(GetCheck(digits, nullptr, 9, CHECK_CRC16), 0);
  EXPECT_EQ(untouched, 0xABCDu);
}

TEST(SysInfo, TextsInTheirFormats) {
  _SysInformation info{};
  ASSERT_EQ(GetSysInfo(&info), 1);
  EXPECT_EQ(std::string(info.memory).rfind("PhyMem:", 0), 0u);
  EXPECT_NE(std::string(info.memory).find("(MB) use, "), std::string::npos);
  EXPECT_NE(std::string(info.memory).find(", VirMem:"), std::string::npos);
  EXPECT_GT(info.totalPhysicalMB, 0);
  EXPECT_FALSE(std::string(info.processor).empty());
  EXPECT_FALSE(std::string(info.windowsVersion).empty());
  // The processor text must end inside its fixed array, which means it is terminated.
  EXPECT_LT(std::strlen(info.processor), sizeof info.processor);
}

}  // namespace

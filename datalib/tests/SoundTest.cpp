// Sound packages: authored through the library, found by name and key, read back byte
// for byte; refused lengths and the bulk loader's marking.
#include <gtest/gtest.h>

#include <cstring>

#include "Ciphers.h"
#include "DataFile.h"
#include "Formats.h"
#include "Lexmora.h"
#include "TempFolder.h"
#include "platform/TextCodec.h"

namespace {

std::vector<uint8_t> SoundBytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  // The byte values wrap modulo 256. Each seed gives different contents, so a sound read back can
  // be told apart from the others.
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7);
  return bytes;
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store resolves the data names given to AddFile against the temporary folder.
    store.SetCurrentPath(folder.Wide().c_str());
    std::filesystem::create_directories(folder.Path() / "src");
  }

  // Writes the sound files and a package of them at data/NAME through the store.
  std::string MakePackage(const std::string& name, const std::vector<std::pair<std::string, size_t>>& sounds) {
    CZYDicFileManage writer;
    std::string path = folder.DataFile(name);
    // AddSoundPackgae starts a new package at the path. Each AddSoundItem then adds one source
    // file, and SaveSoundFile writes both the data file and its ".idx" index.
    EXPECT_EQ(writer.AddSoundPackgae(path.c_str()), 1);
    uint8_t seed = 1;
    for (const auto& [file, size] : sounds) {
      std::filesystem::path source = folder.Path() / "src" / std::filesystem::u8path(file);
      WriteBytes(source, SoundBytes(size, seed++));
      EXPECT_EQ(writer.AddSoundItem(source.string().c_str()), 1) << writer.GetLastError();
    }
    EXPECT_EQ(writer.SaveSoundFile(), 1) << writer.GetLastError();
    return path;
  }

  TempFolder folder;
  CZYDicFileManage store;
};

TEST_F(SoundTest, FoundByNameAndKeyWithTheSourceBytes) {
  std::string path = MakePackage("voice.dat", {{"ni hao.mp3", 3000}, {"你好.wav", 1200}, {"zai.jian.ogg", 10}});
  ASSERT_EQ(store.AddFile("voice.dat", "voice.dat", FILE_TYPE_SOUND, 0, 0, 1), 1);
  ASSERT_EQ(store.LoadAllSoundFile(), 1);

  _Sound_Item* item = nullptr;
  _Sound_Info* package = store.FindSound("ni hao", &item);
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(std::string(item->type), "mp3");
  EXPECT_EQ(item->key, lexmora::DigestHex("ni hao"));
  // The stored size 3004 is the 3000 sound bytes plus the 4-byte length that precedes them at
  // offset 184, right after the data file's head.
  EXPECT_EQ(item->size, 3004u);
  EXPECT_EQ(item->offset, 184);
  unsigned char* buffer = nullptr;
  ASSERT_EQ(store.LoadSoundBuf(&buffer, package, item), 3000);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3000), SoundBytes(3000, 1));
  EXPECT_EQ(store.FreeSoundFile(buffer), 1);
  EXPECT_EQ(store.FreeSoundFile(nullptr), 0);

  // A Chinese file name is stored and found by its GBK name, and by its key.
  std::string gbk;
  ASSERT_TRUE(platform::Utf8ToGbk("你好", gbk));
  _Sound_Item* chinese = nullptr;
  ASSERT_EQ(store.FindSound(gbk.c_str(), &chinese), package);
  EXPECT_EQ(std::string(chinese->type), "wav");
  _Sound_Item* byKey = nullptr;
  EXPECT_EQ(store.FindSound(chinese->key.c_str(), &byKey), package);
  EXPECT_EQ(byKey, chinese);
  ASSERT_EQ(store.LoadSoundBuf(&buffer, package, chinese), 1200);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 1200), SoundBytes(1200, 2));
  store.FreeSoundFile(buffer);

  // The name ends at the first dot; the type is what follows, up to the next.
  _Sound_Item* dotted = nullptr;
  ASSERT_NE(store.FindSound("zai", &dotted), nullptr);
  EXPECT_EQ(std::string(dotted->type), "jia");

  EXPECT_EQ(store.FindSound("NI HAO", &item), nullptr);  // exact names only
  EXPECT_EQ(store.FindSound(nullptr, &item), nullptr);
  EXPECT_EQ(store.FindSound("ni hao", nullptr), nullptr);
  EXPECT_EQ(store.GetFirstSoundInfo(), package);
  // Only one package is loaded, so the iteration ends after the first entry.
  EXPECT_EQ(store.GetNextSoundInfo(), nullptr);
}

TEST_F(SoundTest, OversizedAndDamagedSoundsAreRefused) {
  std::string path = MakePackage("voice.dat", {{"a.mp3", 100}});
  _Sound_Info* package = nullptr;
  ASSERT_EQ(store.LoadSoundFile(path.c_str(), &package, 1), 1);
  _Sound_Item* item = &package->sounds[0];
  std::vector<uint8_t> data = ReadBytes(path);
  // 1048577 is 1 MiB plus one byte. The file is grown to hold the whole length, so only the size
  // limit can refuse the read.
  uint32_t tooLong = 1048577;
  std::memcpy(&data[184], &tooLong, 4);
  data.resize(184 + 4 + tooLong);
  WriteBytes(path, data);
  unsigned char* buffer = reinterpret_cast<unsigned char*>(1);
  EXPECT_EQ(store.LoadSoundBuf(&buffer, package, item), -1);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"read data error 1048577");
  // A length that runs past the end of the file.
  uint32_t pastEnd = 5000;
  // The file now ends at 300 bytes, well short of 184 + 4 + 5000.
  data.resize(300);
  std::memcpy(&data[184], &pastEnd, 4);
  WriteBytes(path, data);
  EXPECT_EQ(store.LoadSoundBuf(&buffer, package, item), -1);
  EXPECT_EQ(buffer, reinterpret_cast<unsigned char*>(1));  // nothing handed out
  EXPECT_EQ(store.LoadSoundBuf(&buffer, nullptr, item), -1);

  // A type of four characters is cut to three and terminated.
  std::vector<uint8_t> index = ReadBytes(path + ".idx");
  // Byte 184 + 8 of the index is the first record's type field.
  std::memcpy(&index[184 + 8], "abcd", 4);
  WriteBytes(path + ".idx", index);
  CZYDicFileManage fresh;
  ASSERT_EQ(fresh.LoadSoundFile(path.c_str(), &package, 1), 1);
  EXPECT_EQ(std::string(package->sounds[0].type), "abc");
  // A count the index cannot hold.
  index[183] = 0x10;
  WriteBytes(path + ".idx", index);
  EXPECT_EQ(fresh.LoadSoundFile(path.c_str(), &package, 1), 0);
  EXPECT_EQ(package, nullptr);
}

TEST_F(SoundTest, EmptyPackageIsNotKeptAndAFailureLeavesLaterOnesUnmarked) {
  _Dic_File_Head head = lexmora::MakeHead(FILE_TYPE_SOUND, 0, false);
  platform::ByteWriter data, index;
  lexmora::WriteHead(data, head);
  // The data file and its index each hold only a head and a zero sound count.
  data.WriteU32(0);
  head.indexFlag = 1;
  lexmora::WriteHead(index, head);
  index.WriteU32(0);
  WriteBytes(folder.DataFile("empty.dat"), data.Bytes());
  WriteBytes(folder.DataFile("empty.dat.idx"), index.Bytes());
  MakePackage("good.dat", {{"a.mp3", 10}});
  for (const char* name : {"empty.dat", "missing.dat", "good.dat"})
    ASSERT_EQ(store.AddFile(name, name, FILE_TYPE_SOUND, 0, 0, 1), 1);
  // LoadAllSoundFile returns 17 when a package fails, and the error names the failing file.
  EXPECT_EQ(store.LoadAllSoundFile(), 17);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"Load sound Failed! missing.dat");
  _Dic_File_Manage* catalogue = store.GetManageFile();
  EXPECT_EQ(catalogue->entries[0].loaded, 1);
  EXPECT_EQ(catalogue->entries[1].loaded, 0);
  // good.dat is loaded and searchable but stays unmarked, because the missing file failed earlier
  // in the same call.
  EXPECT_EQ(catalogue->entries[2].loaded, 0);  // loaded, but after a failure of the call
  _Sound_Item* item = nullptr;
  EXPECT_NE(store.FindSound("a", &item), nullptr);
  EXPECT_EQ(store.GetFirstSoundInfo()->dataPath, folder.DataFile("good.dat"));
}

TEST_F(SoundTest, AuthoringAddsDeletesAndRewrites) {
  // With no package started, adding a sound is refused.
  EXPECT_EQ(store.AddSoundItem(nullptr), 0);
  std::string path = folder.DataFile("new.dat");
  ASSERT_EQ(store.AddSoundPackgae(path.c_str()), 1);
  WriteBytes(folder.Path() / "src" / "ni hao.mp3", SoundBytes(50, 9));
  std::string source = (folder.Path() / "src" / "ni hao.mp3").string();
  ASSERT_EQ(store.AddSoundItem(source.c_str()), 1);
  EXPECT_EQ(store.AddSoundItem(source.c_str()), 0);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"Current sound already exists! 0x0[ni hao]");
  _Sound_Item* item = nullptr;
  ASSERT_NE(store.FindSound("ni hao", &item), nullptr);
  // A sound added but not yet saved has offset -1.
  EXPECT_EQ(item->offset, -1);
  EXPECT_EQ(std::string(item->type), "mp3");

  // Rewriting a loaded package keeps the sounds left and their bytes.
  std::string loadedPath = MakePackage("three.dat", {{"one.mp3", 30}, {"two.mp3", 40}, {"three.mp3", 50}});
  CZYDicFileManage editor;
  _Sound_Info* package = nullptr;
  ASSERT_EQ(editor.LoadSoundFile(loadedPath.c_str(), &package, 1), 1);
  EXPECT_EQ(editor.DelSoundItem(short(4)), 0);
  // Index 3 equals the count, so the call returns 1 while the package still holds three sounds.
  EXPECT_EQ(editor.DelSoundItem(short(3)), 1);  // the count itself: nothing removed
  EXPECT_EQ(package->sounds.size(), 3u);
  ASSERT_EQ(editor.DelSoundItem(short(0)), 1);
  ASSERT_EQ(editor.DelSoundItem("three"), 1);
  ASSERT_EQ(editor.SaveSoundFile(), 1) << editor.GetLastError();
  CZYDicFileManage reader;
  ASSERT_EQ(reader.LoadSoundFile(loadedPath.c_str(), &package, 1), 1);
  ASSERT_EQ(package->sounds.size(), 1u);
  unsigned char* buffer = nullptr;
  // After "one" and "three" are removed, only "two" remains, with 40 bytes built from seed 2.
  ASSERT_EQ(reader.LoadSoundBuf(&buffer, package, &package->sounds[0]), 40);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 40), SoundBytes(40, 2));
  reader.FreeSoundFile(buffer);
}

}  // namespace

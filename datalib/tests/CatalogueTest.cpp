// The common head and the catalogue "dicdata.mg": byte layout, look-ups, changes, the data
// version and what a damaged or unwritable catalogue does.
#include <gtest/gtest.h>

#include <cstring>

#include "DataFile.h"
#include "Formats.h"
#include "Lexmora.h"
#include "TempFolder.h"
#include "platform/TextCodec.h"

namespace {

// The head is written as 180 bytes with little-endian fields at fixed offsets: type at 0, imported
// flag at 4, version at 5 and 6, time stamp from 8, data version from 16, description from 24,
// name counter from 138, file id from 140 and index flag at 148. ParseHead must give back the same
// struct byte for byte.
TEST(FileHead, FieldsSitAtTheirOffsets) {
  _Dic_File_Head head{};
  head.fileType = 6;
  head.imported = 1;
  head.versionMajor = 10;
  head.versionMinor = 6;
  head.timeStamp = 0x01020304;
  head.dataVersion = 1234;
  head.reserved20 = 77;
  head.description[0] = 'd';
  head.nameCounter = 0x0506;
  head.fileId = 5031;
  head.indexFlag = 1;
  platform::ByteWriter w;
  lexmora::WriteHead(w, head);
  const std::vector<uint8_t>& b = w.Bytes();
  ASSERT_EQ(b.size(), 180u);
  EXPECT_EQ(b[0], 6);
  EXPECT_EQ(b[4], 1);
  EXPECT_EQ(b[5], 10);
  EXPECT_EQ(b[6], 6);
  // 0x01020304 stored little-endian puts its low byte 0x04 first.
  EXPECT_EQ(b[8], 0x04);
  EXPECT_EQ(b[16] | (b[17] << 8), 1234);
  EXPECT_EQ(b[20], 77);
  EXPECT_EQ(b[24], 'd');
  EXPECT_EQ(b[138], 0x06);
  EXPECT_EQ(b[139], 0x05);
  EXPECT_EQ(b[140] | (b[141] << 8), 5031);
  EXPECT_EQ(b[148], 1);
  _Dic_File_Head back;
  ASSERT_TRUE(lexmora::ParseHead(b, back));
  EXPECT_EQ(std::memcmp(&back, &head, sizeof head), 0);
}

// Each test gets its own temporary folder, and the store under test is pointed at it before the
// test body runs.
class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(store.SetCurrentPath(folder.Wide().c_str()), 1); }

  // The catalogue lives in the data subfolder that SetCurrentPath appends, not in the given folder
  // itself.
  std::filesystem::path CataloguePath() const { return folder.Data() / "dicdata.mg"; }

  // A catalogue with two entries written through the store.
  void WriteTwoEntries() {
    // A second store writes the file, so the fixture's store starts with nothing loaded and must
    // read the catalogue from disk.
    CZYDicFileManage writer;
    writer.SetCurrentPath(folder.Wide().c_str());
    ASSERT_EQ(writer.AddFile("Course.DAT", "ABC.TMP", FILE_TYPE_COURSE, 5031, 0, 1), 1);
    // The fifth argument 1 marks this entry as an index; its package name is the data entry's
    // package name with ".idx" added.
    ASSERT_EQ(writer.AddFile("course.dat.idx", "00000002.tmp", FILE_TYPE_COURSE, 5031, 1, 1), 1);
    // A data version above 1000 also writes the catalogue to disk.
    ASSERT_EQ(writer.SetDataVersion(1001), 1);
  }

  TempFolder folder;
  CZYDicFileManage store;
};

TEST_F(CatalogueTest, WrittenEntriesLoadBackAndAreFoundIgnoringCase) {
  WriteTwoEntries();
  ASSERT_EQ(store.LoadManageFile(nullptr), 1);
  _Dic_File_Manage* catalogue = store.GetManageFile();
  ASSERT_NE(catalogue, nullptr);
  // A catalogue just read from disk counts as unchanged, so saving it again writes nothing.
  EXPECT_EQ(catalogue->unchanged, 1);
  EXPECT_EQ(store.GetDataVersion(), 1001);
  // The name counter rose once for each of the two new entries.
  EXPECT_EQ(catalogue->head.nameCounter, 2);
  ASSERT_EQ(catalogue->entries.size(), 2u);
  EXPECT_EQ(catalogue->entries[0].localName, L"abc.tmp");  // names are stored lower-cased
  EXPECT_EQ(catalogue->entries[0].packageName, L"course.dat");

  // The second argument picks the name to match: 0 the local name, 1 the package name, both
  // without regard to case. course.dat is only a package name, so looking it up as a local name
  // finds nothing.
  _Dic_File_Type* byLocal = store.FindFile(L"ABC.TMP", 0);
  ASSERT_NE(byLocal, nullptr);
  EXPECT_EQ(byLocal->fileId, 5031);
  EXPECT_EQ(store.FindFile("COURSE.DAT", 1), byLocal);
  EXPECT_EQ(store.FindFile(L"course.dat", 0), nullptr);
  EXPECT_EQ(store.FindFile(L"", 0), nullptr);

  // The index entry of a data file is found through its package name.
  std::string dataPath = folder.DataFile("abc.tmp");
  // The path's file name abc.tmp belongs to the entry packaged as course.dat, whose index entry is
  // packaged as course.dat.idx.
  _Dic_File_Type* index = store.FindIndexFile(dataPath.c_str());
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->localName, L"00000002.tmp");
  // The bulk loaders' cursor skips index files.
  EXPECT_EQ(store.FindFirstFileW(FILE_TYPE_COURSE), byLocal);
}

TEST_F(CatalogueTest, FileBytesAreTheStoredLayout) {
  // SaveFile with the catalogue type writes dicdata.mg in the data folder, whatever name it is
  // given.
  ASSERT_EQ(store.AddFile("a", "b", FILE_TYPE_SOUND, 7, 0, 1), 1);
  ASSERT_EQ(store.SaveFile(L"ignored", FILE_TYPE_CATALOGUE, 0), 1);
  std::vector<uint8_t> b = ReadBytes(CataloguePath());
  // After the 180-byte head and the four-byte entry count of 1, the entry holds 16 bytes of
  // little-endian numbers, among them the file id 7. Then each name follows as a four-byte length
  // and its Base64 text: "b" becomes "Yg==", length 4.
  const uint8_t entry[] = {1, 0, 0, 0,  0, 0, 0, 0,  4, 0, 0, 0,  7, 0,  0, 0,
                           4, 0, 0, 0,  'Y', 'g', '=', '=',   // local name "b"
                           4, 0, 0, 0,  'Y', 'Q', '=', '='};  // package name "a"
  // 180 + 4 + 32 gives 216 bytes in all.
  ASSERT_EQ(b.size(), 180u + 4 + sizeof entry);
  EXPECT_EQ(b[180], 1);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 184, b.end()), std::vector<uint8_t>(std::begin(entry), std::end(entry)));
}

TEST_F(CatalogueTest, DataVersionAboveOneThousandIsWritten) {
  // 1000 itself is refused and nothing is written, so the catalogue file does not appear.
  EXPECT_EQ(store.SetDataVersion(1000), 0);
  EXPECT_FALSE(std::filesystem::exists(CataloguePath()));
  EXPECT_EQ(store.SetDataVersion(1001), 1);
  CZYDicFileManage fresh;
  fresh.SetCurrentPath(folder.Wide().c_str());
  EXPECT_EQ(fresh.GetDataVersion(), -1);  // nothing loaded yet
  ASSERT_EQ(fresh.LoadManageFile(nullptr), 1);
  EXPECT_EQ(fresh.GetDataVersion(), 1001);
}

TEST_F(CatalogueTest, FailedWriteIsReportedAndKeepsTheOldFile) {
  WriteTwoEntries();
  std::vector<uint8_t> before = ReadBytes(CataloguePath());
  ASSERT_EQ(store.LoadManageFile(nullptr), 1);
  // A name without a GBK form cannot be stored: nothing is written.
  std::filesystem::path odd = folder.Data() / "\xF0\x9F\x98\x80.dat";
  // AddFile with a path reads the head from the file, so the odd-named file carries a valid course
  // head to get into the catalogue.
  _Dic_File_Head head = lexmora::MakeHead(FILE_TYPE_COURSE, 6, false);
  platform::ByteWriter w;
  lexmora::WriteHead(w, head);
  WriteBytes(odd, w.Bytes());
  ASSERT_EQ(store.AddFile(platform::Utf8ToWideOrEmpty(odd.string()).c_str()), 1);
  // The save fails on the name, SetDataVersion reports 0, and the file on disk keeps its earlier
  // bytes.
  EXPECT_EQ(store.SetDataVersion(2000), 0);
  EXPECT_EQ(ReadBytes(CataloguePath()), before);

  // The catalogue's place is taken by a folder: the replace fails and is reported.
  CZYDicFileManage other;
  TempFolder blocked;
  other.SetCurrentPath(blocked.Wide().c_str());
  // A non-empty folder stands where the catalogue should be, so it can neither be read nor
  // replaced.
  std::filesystem::create_directories(blocked.Data() / "dicdata.mg" / "x");
  EXPECT_EQ(other.AddFile("a", "b", FILE_TYPE_COURSE, 1, 0, 1), 0);  // cannot read a folder
  // InitFile gives the second store an empty in-memory catalogue, so the failure that follows
  // comes from writing, not from loading.
  ASSERT_EQ(other.InitFile(FILE_TYPE_CATALOGUE, 0), 1);
  EXPECT_EQ(other.SetDataVersion(2000), 0);
  EXPECT_EQ(std::wstring(other.GetLastError()), L"File couldn't be opened");
  EXPECT_TRUE(std::filesystem::is_directory(blocked.Data() / "dicdata.mg"));
}

TEST_F(CatalogueTest, UnchangedCatalogueIsNotWritten) {
  WriteTwoEntries();
  ASSERT_EQ(store.LoadManageFile(nullptr), 1);
  // With the file gone, a save that did write would bring it back, so its absence afterwards shows
  // nothing was written.
  std::filesystem::remove(CataloguePath());
  EXPECT_EQ(store.SaveFile(L"x", FILE_TYPE_CATALOGUE, 0), 1);
  EXPECT_FALSE(std::filesystem::exists(CataloguePath()));
  // Any change makes the next save write.
  ASSERT_EQ(store.DelFile(L"00000002.TMP"), 1);
  EXPECT_EQ(store.SaveFile(L"x", FILE_TYPE_CATALOGUE, 0), 1);
  EXPECT_TRUE(std::filesystem::exists(CataloguePath()));
}

TEST_F(CatalogueTest, DelFileAndAddFileCases) {
  // Fails while the store holds no catalogue; the AddFile below then starts one.
  EXPECT_EQ(store.DelFile(L"x"), 0);  // no catalogue
  ASSERT_EQ(store.AddFile("pkg.dat", "00000001.tmp", FILE_TYPE_COURSE, 1, 0, 1), 1);
  _Dic_File_Manage* catalogue = store.GetManageFile();
  // Marking the catalogue unchanged by hand shows that deleting a name that is not there still
  // returns 1 but leaves the flag alone.
  catalogue->unchanged = 1;
  EXPECT_EQ(store.DelFile(L"unknown.tmp"), 1);
  EXPECT_EQ(catalogue->entries.size(), 1u);
  EXPECT_EQ(catalogue->unchanged, 1);

  // Same package name and id: the entry is updated; another id: a second entry.
  ASSERT_EQ(store.AddFile("PKG.DAT", "00000002.tmp", FILE_TYPE_COURSE, 1, 0, 1), 1);
  // The package name matched without regard to case and the id was the same, 1, so the one entry
  // got the new local name.
  EXPECT_EQ(catalogue->entries.size(), 1u);
  EXPECT_EQ(catalogue->entries[0].localName, L"00000002.tmp");
  // Id 2 makes a second entry, and the counter counts only entries added as new.
  ASSERT_EQ(store.AddFile("pkg.dat", "00000003.tmp", FILE_TYPE_COURSE, 2, 0, 1), 1);
  EXPECT_EQ(catalogue->entries.size(), 2u);
  EXPECT_EQ(catalogue->head.nameCounter, 2);
  // Type 11 is refused.
  EXPECT_EQ(store.AddFile("a", "b", _File_Type(11), 1, 0, 1), 0);

  // Only the entry with the matching local name goes, leaving 00000003.tmp.
  EXPECT_EQ(store.DelFile(L"00000002.TMP"), 1);
  ASSERT_EQ(catalogue->entries.size(), 1u);
  EXPECT_EQ(catalogue->entries[0].localName, L"00000003.tmp");
}

TEST_F(CatalogueTest, AddFileWithAPathTakesTheHead) {
  _Dic_File_Head head = lexmora::MakeHead(FILE_TYPE_SOUND, 0, false);
  head.fileId = 9;
  head.indexFlag = 1;
  platform::ByteWriter w;
  lexmora::WriteHead(w, head);
  // The file name is in mixed case, which shows that both names stored for it come out
  // lower-cased.
  WriteBytes(folder.Data() / "Voice.IDX", w.Bytes());
  std::wstring path = (folder.Data() / "Voice.IDX").wstring();
  // The entry takes its type, id and index flag from the file's head, and uses the lower-cased
  // file name as both local and package name.
  ASSERT_EQ(store.AddFile(path.c_str()), 1);
  _Dic_File_Type* entry = store.FindFile(L"voice.idx", 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->packageName, L"voice.idx");
  EXPECT_EQ(entry->fileType, FILE_TYPE_SOUND);
  EXPECT_EQ(entry->indexFlag, 1);
  EXPECT_EQ(entry->status, 1);
  // A path that cannot be opened adds nothing and returns 0.
  EXPECT_EQ(store.AddFile(L"/no/such/file"), 0);

  // Added again, by the same path or another spelling of it: still one entry.
  ASSERT_EQ(store.AddFile(path.c_str()), 1);
  std::wstring again = (folder.Data() / "." / "voice.idx").wstring();
  // The rename gives the file its lower-case name, so the "." spelling reaches an existing file
  // even where case matters. The entry is updated in place and the counter stays at 1.
  std::filesystem::rename(folder.Data() / "Voice.IDX", folder.Data() / "voice.idx");
  ASSERT_EQ(store.AddFile(again.c_str()), 1);
  EXPECT_EQ(store.GetManageFile()->entries.size(), 1u);
  EXPECT_EQ(store.GetManageFile()->head.nameCounter, 1);
}

TEST_F(CatalogueTest, DamagedCatalogueIsRefusedAndNeverReplaced) {
  WriteTwoEntries();
  ASSERT_EQ(store.LoadManageFile(nullptr), 1);
  _Dic_File_Manage* loaded = store.GetManageFile();
  std::vector<uint8_t> good = ReadBytes(CataloguePath());

  std::vector<uint8_t> huge = good;
  // The count's four little-endian bytes at 180 to 183 become 0x7FFFFFFF entries, far more than
  // the file holds.
  huge[180] = 0xFF;
  huge[181] = 0xFF;
  huge[182] = 0xFF;
  huge[183] = 0x7F;
  // Dropping three bytes cuts the last entry's package name short.
  std::vector<uint8_t> cut(good.begin(), good.end() - 3);
  std::vector<uint8_t> badName = good;
  // 184 + 16 + 4 is the first Base64 character of the first entry's local name, after the entry's
  // 16 fixed bytes and the name's four-byte length.
  badName[184 + 16 + 4] = '!';  // not Base64
  std::vector<uint8_t> indexFlag = good;
  indexFlag[148] = 1;  // a catalogue has no index file
  for (const auto& damaged : {huge, cut, badName, indexFlag}) {
    WriteBytes(CataloguePath(), damaged);
    // A refused load returns 0 and sets an error text, but leaves the catalogue loaded before in
    // place.
    EXPECT_EQ(store.LoadManageFile(nullptr), 0);
    EXPECT_NE(std::wstring(store.GetLastError()), L"");
    EXPECT_EQ(store.GetManageFile(), loaded);  // the catalogue loaded before stays

    // A fresh store neither loads it nor puts an empty catalogue in its place.
    CZYDicFileManage fresh;
    fresh.SetCurrentPath(folder.Wide().c_str());
    EXPECT_EQ(fresh.FindFirstFileW(FILE_TYPE_COURSE), nullptr);
    EXPECT_EQ(fresh.GetManageFile(), nullptr);
    EXPECT_EQ(fresh.SetDataVersion(5000), 0);
    // Each bulk loader returns -1 when no catalogue can be had.
    EXPECT_EQ(fresh.LoadAllCourseFile(0), -1);
    EXPECT_EQ(fresh.LoadAllSoundFile(), -1);
    EXPECT_EQ(fresh.LoadAllCharacterInfo(), -1);
    EXPECT_EQ(fresh.AutoLoadStrokeInfo(), -1);
    EXPECT_EQ(fresh.FindFile(L"abc.tmp", 0), nullptr);
    EXPECT_EQ(fresh.AddFile("a", "b", FILE_TYPE_COURSE, 1, 0, 1), 0);
    EXPECT_NE(std::wstring(fresh.GetLastError()), L"");
    // No call on the fresh store overwrote the damaged file.
    EXPECT_EQ(ReadBytes(CataloguePath()), damaged);
  }
}

TEST_F(CatalogueTest, EmptyCatalogueKeepsItsHeadAndErrorsStay) {
  // A catalogue with no entries: the head, then an entry count of 0.
  _Dic_File_Head head = lexmora::MakeHead(FILE_TYPE_CATALOGUE, 0, false);
  head.dataVersion = 1500;
  std::memcpy(head.description, "demo", 4);
  platform::ByteWriter w;
  lexmora::WriteHead(w, head);
  w.WriteU32(0);
  WriteBytes(CataloguePath(), w.Bytes());
  // The failed open sets the error text that the following success must leave standing.
  EXPECT_EQ(store.OpenFile(L"/no/such/dicdata.mg", FILE_TYPE_CATALOGUE, 0), 0);
  std::wstring error = store.GetLastError();
  EXPECT_EQ(error, L"Open file failed");
  ASSERT_EQ(store.LoadManageFile(nullptr), 1);
  EXPECT_EQ(store.GetLastError(), error);  // a success leaves the last failure's text
  EXPECT_TRUE(store.GetManageFile()->entries.empty());
  // The head's data version and description come from the file even though it has no entries.
  EXPECT_EQ(store.GetDataVersion(), 1500);
  EXPECT_EQ(std::string(store.GetManageFile()->head.description, 4), "demo");
  // Opening it as another type fails.
  std::wstring path = CataloguePath().wstring();
  // The file's head says catalogue, so asking for a course is refused.
  EXPECT_EQ(store.OpenFile(path.c_str(), FILE_TYPE_COURSE, 0), 0);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"File type not match");
}

TEST_F(CatalogueTest, InitFileAndDescriptions) {
  // A null catalogue object is refused.
  EXPECT_EQ(store.InitFile(nullptr, FILE_TYPE_CATALOGUE), 0);
  // Stroke files are refused with a type error, course sort with a parameter error.
  EXPECT_EQ(store.InitFile(FILE_TYPE_STROKE, 0), 0);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"Error file Type!");
  EXPECT_EQ(store.InitFile(FILE_TYPE_COURSE_SORT, 0), 0);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"Param error");
  // Setting a description needs an initialised catalogue first.
  EXPECT_EQ(store.SetFileHeadDescription("x", FILE_TYPE_CATALOGUE), 0);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"manage file didn't init!");
  ASSERT_EQ(store.InitFile(FILE_TYPE_CATALOGUE, 0), 1);
  std::string longText(200, 'a');
  // A 200-character description is cut to the 112-byte description field.
  ASSERT_EQ(store.SetFileHeadDescription(longText.c_str(), FILE_TYPE_CATALOGUE), 1);
  EXPECT_EQ(std::string(store.GetManageFile()->head.description, 112), std::string(112, 'a'));
  // A course description needs InitFile with the course type first.
  EXPECT_EQ(store.SetFileHeadDescription("x", FILE_TYPE_COURSE), 0);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"Course didn't init!");
  auto* adopted = new _Dic_File_Manage;
  ASSERT_EQ(store.InitFile(adopted, FILE_TYPE_CATALOGUE), 1);
  // The store hands back the very object it was given.
  EXPECT_EQ(store.GetManageFile(), adopted);
}

TEST(FileStore, SetCurrentPathAppendsTheDataFolder) {
  CZYDicFileManage store;
  // A null path is refused.
  EXPECT_EQ(store.SetCurrentPath(nullptr), 0);
  TempFolder folder;
  std::wstring withSlash = folder.Wide() + L"/";
  ASSERT_EQ(store.SetCurrentPath(withSlash.c_str()), 1);  // a doubled separator still opens
  ASSERT_EQ(store.SetDataVersion(1001), 1);
  // The data folder is added after the given path, so the catalogue lands inside it.
  EXPECT_TRUE(std::filesystem::exists(folder.Data() / "dicdata.mg"));
}

}  // namespace

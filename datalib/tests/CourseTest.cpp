// Course files: authored through the library's writer, loaded back field by field, item
// contents on demand, the bulk loader and refused files.
#include <gtest/gtest.h>

#include <cstring>

#include "DataFile.h"
#include "Formats.h"
#include "Lexmora.h"
#include "TempFolder.h"

namespace {

// Every field depends on n, so an item mixed up with another shows as a mismatch. File paths exist
// only for types 1 to 4. The English description is empty for odd n, and the cut image is empty
// when n is divisible by 3; for example n = 3 has both empty.
_Course_Item MakeItem(int n, uint8_t type, bool withContent) {
  _Course_Item item;
  item.itemType = type;
  item.name = "lesson " + std::to_string(n) + " \xC4\xE3\xBA\xC3";  // GBK text
  item.secondName = "L" + std::to_string(n);
  item.filePath = type >= 1 && type <= 4 ? "movie" + std::to_string(n) + ".mp4" : "";
  item.description = "description " + std::to_string(n);
  item.englishDescription = n % 2 ? "" : "english " + std::to_string(n);
  item.byteB = uint8_t(n + 1);
  item.courseType = 0x01020300u + uint32_t(n);
  item.cutImage = n % 3 ? "cut.png" : "";
  item.templateFile = "Halvane";
  item.templateName = "TEMPLATE_CONTENT_" + std::to_string(n) + ".HTML";
  item.byteC = 3;
  item.byteD = 4;
  item.itemNumber = uint8_t(n);
  item.wordE = 0xA0B0C0D0u;
  // Block F gets 59 bytes of n * 7 + i, so item 2 starts at 14.
  for (int i = 0; i < 59; ++i) item.blockF[i] = uint8_t(n * 7 + i);
  // Without content the optional stays empty, as for the directly opened type 1 item.
  if (withContent) item.content = "<Root><Text>content " + std::to_string(n) + std::string(300, 'x') + "</Text></Root>";
  return item;
}

std::unique_ptr<_Course_File_Item> MakeCourseFile() {
  auto file = std::make_unique<_Course_File_Item>();
  // Items 0 and 3 share type 0, while items 1 and 2 have file paths; only item 1 lacks content.
  file->items.push_back(MakeItem(0, 0, true));
  file->items.push_back(MakeItem(1, 1, false));  // opened directly: no content
  file->items.push_back(MakeItem(2, 2, true));
  file->items.push_back(MakeItem(3, 0, true));
  std::memcpy(file->head.description, "Demo course", 11);
  return file;
}

// Compares every index field one by one, but not the content or the time stamp; the content is
// checked separately because loading fills it in later.
void ExpectSameItem(const _Course_Item& a, const _Course_Item& b) {
  EXPECT_EQ(a.itemType, b.itemType);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.secondName, b.secondName);
  EXPECT_EQ(a.filePath, b.filePath);
  EXPECT_EQ(a.description, b.description);
  EXPECT_EQ(a.englishDescription, b.englishDescription);
  EXPECT_EQ(a.contentOffset, b.contentOffset);
  EXPECT_EQ(a.byteB, b.byteB);
  EXPECT_EQ(a.courseType, b.courseType);
  EXPECT_EQ(a.cutImage, b.cutImage);
  EXPECT_EQ(a.templateFile, b.templateFile);
  EXPECT_EQ(a.templateName, b.templateName);
  EXPECT_EQ(a.byteC, b.byteC);
  EXPECT_EQ(a.byteD, b.byteD);
  EXPECT_EQ(a.itemNumber, b.itemNumber);
  EXPECT_EQ(a.wordE, b.wordE);
  EXPECT_EQ(std::memcmp(a.blockF, b.blockF, sizeof a.blockF), 0);
}

class CourseTest : public ::testing::Test {
 protected:
  // Each test works in a fresh temporary folder.
  void SetUp() override { store.SetCurrentPath(folder.Wide().c_str()); }

  // Builds a new course file on each call, writes it as name and name.idx under the given id, and
  // keeps it in authored so loads can be compared with it.
  std::string Save(const std::string& name, short id) {
    auto file = MakeCourseFile();
    std::string path = folder.DataFile(name);
    EXPECT_EQ(store.SaveCourseFile(path.c_str(), file.get(), id), 1) << store.GetLastError();
    authored = std::move(file);
    return path;
  }

  TempFolder folder;
  CZYDicFileManage store;
  std::unique_ptr<_Course_File_Item> authored;
};

TEST_F(CourseTest, AuthoredFileLoadsBackWithEveryField) {
  std::string path = Save("course.dat", 5031);
  _Course_File_Item* loaded = nullptr;
  ASSERT_EQ(store.LoadCourseFile(path.c_str(), 5031, &loaded, 1), 1) << store.GetLastError();
  ASSERT_NE(loaded, nullptr);
  _Course_Data* course = store.FindCourse(5031);
  ASSERT_NE(course, nullptr);
  ASSERT_EQ(course->files.size(), 1u);
  // The returned pointer is the file held by the course found under id 5031.
  EXPECT_EQ(course->files[0].get(), loaded);
  // Loaded files are marked saved, which is what makes the SaveCourseFile call at the end refuse.
  EXPECT_EQ(loaded->saved, 1);
  EXPECT_EQ(loaded->head.fileId, 5031);
  // The writer stamps minor version 6.
  EXPECT_EQ(loaded->head.versionMinor, 6);
  EXPECT_EQ(std::string(loaded->head.description), "Demo course");
  ASSERT_EQ(loaded->items.size(), authored->items.size());
  for (size_t i = 0; i < loaded->items.size(); ++i) ExpectSameItem(loaded->items[i], authored->items[i]);

  // Only the first content is read with the index; the others on demand.
  EXPECT_EQ(loaded->items[0].content, authored->items[0].content);
  // Items past the first start without content until LoadCourseItem reads them at their content
  // offset.
  EXPECT_FALSE(loaded->items[2].content.has_value());
  ASSERT_EQ(store.LoadCourseItem(loaded, 2), 1);
  EXPECT_EQ(loaded->items[2].content, authored->items[2].content);
  ASSERT_EQ(store.LoadCourseItem(loaded, 3), 1);
  EXPECT_EQ(loaded->items[3].content, authored->items[3].content);

  // Item 1 is of type 1, which has no content to load, and index 4 is past the four items.
  EXPECT_EQ(store.LoadCourseItem(loaded, 1), 0);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"This file open it directly!");
  EXPECT_EQ(store.LoadCourseItem(loaded, 4), 0);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"The param error!");

  // A loaded course file cannot be written.
  std::string again = folder.DataFile("again.dat");
  EXPECT_EQ(store.SaveCourseFile(again.c_str(), loaded, 5031), 0);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"Current data already saved!");
}

TEST_F(CourseTest, SameContentWrittenTwiceIsByteEqual) {
  std::string first = Save("one.dat", 7);
  std::string second = Save("two.dat", 7);
  // Two saves of equal courses under the same id give equal data and index files.
  EXPECT_EQ(ReadBytes(first), ReadBytes(second));
  EXPECT_EQ(ReadBytes(first + ".idx"), ReadBytes(second + ".idx"));
  // The index head carries the index flag, the data head not.
  EXPECT_EQ(ReadBytes(first)[148], 0);
  EXPECT_EQ(ReadBytes(first + ".idx")[148], 1);
}

TEST_F(CourseTest, IndexCountDifferentFromDataIsRefused) {
  std::string path = Save("course.dat", 9);
  std::vector<uint8_t> index = ReadBytes(path + ".idx");
  // The index's item count at offset 180 becomes 3, while the data file still counts 4.
  index[180] = 3;
  WriteBytes(path + ".idx", index);
  EXPECT_EQ(store.LoadCourseFile(path.c_str(), 9, nullptr, 0), 0);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"index and dictory file are not in the same size!");
  ASSERT_NE(store.FindCourse(9), nullptr);  // the course stays, without a file
  EXPECT_TRUE(store.FindCourse(9)->files.empty());
}

TEST_F(CourseTest, DamagedFilesAreRefused) {
  std::string path = Save("course.dat", 9);
  std::vector<uint8_t> index = ReadBytes(path + ".idx");
  // Cutting ten bytes off the index breaks the read of its last item.
  std::vector<uint8_t> cut(index.begin(), index.end() - 10);
  WriteBytes(path + ".idx", cut);
  EXPECT_EQ(store.LoadCourseFile(path.c_str(), 9, nullptr, 0), 0);

  std::vector<uint8_t> hugeName = index;
  // The first item's name field: type byte, presence flag, then the length.
  hugeName[185 + 4 + 3] = 0x7F;
  WriteBytes(path + ".idx", hugeName);
  EXPECT_EQ(store.LoadCourseFile(path.c_str(), 9, nullptr, 0), 0);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"Read Name Failed!");

  // A content whose length runs past the end of the data file.
  WriteBytes(path + ".idx", index);
  _Course_File_Item* loaded = nullptr;
  // Loading the restored index gives the item offsets that the next step damages.
  ASSERT_EQ(store.LoadCourseFile(path.c_str(), 9, &loaded, 1), 1);
  std::vector<uint8_t> data = ReadBytes(path);
  uint32_t offset = loaded->items[2].contentOffset;
  // The content's four-byte little-endian length starts at its offset, so 0x01 in the high byte
  // adds 16777216 to the length.
  data[offset + 3] = 0x01;
  WriteBytes(path, data);
  EXPECT_EQ(store.LoadCourseItem(loaded, 2), 0);
  // The failed read leaves the content empty rather than partly filled.
  EXPECT_FALSE(loaded->items[2].content.has_value());

  // A null path and a missing file both fail.
  EXPECT_EQ(store.LoadCourseFile(nullptr, 9, nullptr, 0), 0);
  EXPECT_EQ(store.LoadCourseFile(folder.DataFile("none.dat").c_str(), 9, nullptr, 0), 0);
}

TEST_F(CourseTest, OlderIndexVersionsReadTheirFieldsOnly) {
  // A version 10.1 index holds fields 1 to 8 only.
  _Dic_File_Head head = lexmora::MakeHead(FILE_TYPE_COURSE, 1, false);
  head.timeStamp = 4242;
  platform::ByteWriter data, index;
  lexmora::WriteHead(data, head);
  // Data body: the count, then the one content as a text field.
  data.WriteU32(1);
  lexmora::WriteTextField(data, "<Root/>");
  head.indexFlag = 1;
  lexmora::WriteHead(index, head);
  index.WriteU32(1);
  // Item: type byte 0, the four-byte flag, the name, four zero words, then the content offset and
  // byte B.
  index.WriteU8(0);
  index.WriteU32(1);
  lexmora::WriteTextField(index, "old name");
  for (int i = 0; i < 4; ++i) index.WriteU32(0);
  // 184 is the 180-byte head plus the four-byte count, which is where the data file's only content
  // starts.
  index.WriteU32(184);
  index.WriteU8(9);
  std::string path = folder.DataFile("old.dat");
  WriteBytes(path, data.Bytes());
  WriteBytes(path + ".idx", index.Bytes());
  _Course_File_Item* loaded = nullptr;
  ASSERT_EQ(store.LoadCourseFile(path.c_str(), 1, &loaded, 1), 1) << store.GetLastError();
  const _Course_Item& item = loaded->items.at(0);
  EXPECT_EQ(item.name, "old name");
  EXPECT_EQ(item.byteB, 9);
  // The item's time stamp is the head's 4242.
  EXPECT_EQ(item.timeStamp, 4242);
  // Fields the 10.1 index lacks keep their defaults.
  EXPECT_EQ(item.courseType, 0u);
  EXPECT_TRUE(item.templateName.empty());
  EXPECT_EQ(item.content, "<Root/>");
  // Version 10.1 has no block F after the content.
  EXPECT_EQ(store.LoadCourseItem(loaded, 0), 1);
}

TEST_F(CourseTest, BulkLoadSkipsACourseAndReportsProgress) {
  std::string a = Save("a.dat", 5);
  std::string b = Save("b.dat", 6);
  ASSERT_EQ(store.AddFile("a.dat", "a.dat", FILE_TYPE_COURSE, 5, 0, 1), 1);
  ASSERT_EQ(store.AddFile("b.dat", "b.dat", FILE_TYPE_COURSE, 6, 0, 1), 1);
  ASSERT_EQ(store.AddFile("b.dat.idx", "b.dat.idx", FILE_TYPE_COURSE, 6, 1, 1), 1);
  ASSERT_EQ(store.AddFile("gone.dat", "gone.dat", FILE_TYPE_COURSE, 8, 0, 1), 1);

  // The vector is static so that the captureless lambdas below, which convert to plain function
  // pointers, can still record into it.
  static std::vector<int> calls;
  calls.clear();
  store.SetCallBack([](int a0, int total) { calls.insert(calls.end(), {-1, a0, total}); },
                    [](int step) { calls.push_back(step); });
  // The argument 5 keeps course 5 from loading. gone.dat names no file on disk and fails, but the
  // load goes on to the other entries.
  EXPECT_EQ(store.LoadAllCourseFile(5), 17);  // gone.dat fails
  EXPECT_EQ(std::wstring(store.GetLastError()), L"Load course Failed! gone.dat");
  // The start callback is recorded after a -1 marker with 0 and a total of 4 catalogue entries,
  // followed by each step number.
  EXPECT_EQ(calls, (std::vector<int>{-1, 0, 4, 1, 2, 3, 4, 4}));
  EXPECT_EQ(store.FindCourse(5), nullptr);
  ASSERT_NE(store.FindCourse(6), nullptr);
  EXPECT_EQ(store.FindCourse(6)->files.size(), 1u);

  // The next bulk load takes what is left and never retries the failed entry.
  EXPECT_EQ(store.LoadAllCourseFile(0), 1);
  ASSERT_NE(store.FindCourse(5), nullptr);
  EXPECT_EQ(store.FindCourse(6)->files.size(), 1u);
}

TEST_F(CourseTest, ImportedFileFindsItsIndexThroughTheCatalogue) {
  std::string path = Save("course.dat", 5);
  std::vector<uint8_t> data = ReadBytes(path);
  // Byte 4 of the head is the imported flag. The index of an imported file is then looked up
  // through the catalogue rather than beside the file.
  data[4] = 1;  // imported
  WriteBytes(folder.DataFile("00000001.tmp"), data);
  std::filesystem::rename(path + ".idx", folder.DataFile("00000002.tmp"));
  ASSERT_EQ(store.AddFile("course.dat", "00000001.tmp", FILE_TYPE_COURSE, 5, 0, 1), 1);
  std::string imported = folder.DataFile("00000001.tmp");
  // With no catalogue entry for the index, the load fails.
  EXPECT_EQ(store.LoadCourseFile(imported.c_str(), 5, nullptr, 0), 0);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"Can't find current file index file!! 1");
  // The index entry is registered under the data entry's package name with ".idx" added, and with
  // index flag 1.
  ASSERT_EQ(store.AddFile("course.dat.idx", "00000002.tmp", FILE_TYPE_COURSE, 5, 1, 1), 1);
  EXPECT_EQ(store.LoadCourseFile(imported.c_str(), 5, nullptr, 0), 1) << store.GetLastError();
}

TEST_F(CourseTest, InitFileStartsACourseFileForAuthoring) {
  // With no course 12 loaded yet, InitFile still starts an authoring file, which
  // SetFileHeadDescription then reaches.
  ASSERT_EQ(store.InitFile(FILE_TYPE_COURSE, 12), 1);
  ASSERT_EQ(store.SetFileHeadDescription("authored", FILE_TYPE_COURSE), 1);
  // With the course loaded, the new course file joins it.
  std::string path = Save("c.dat", 12);
  ASSERT_EQ(store.LoadCourseFile(path.c_str(), 12, nullptr, 0), 1);
  // After the load, a second InitFile adds a new unsaved file to the loaded course.
  ASSERT_EQ(store.InitFile(FILE_TYPE_COURSE, 12), 1);
  _Course_Data* course = store.FindCourse(12);
  ASSERT_EQ(course->files.size(), 2u);
  EXPECT_EQ(course->files[1]->head.fileId, 12);
  EXPECT_EQ(course->files[1]->saved, 0);
  // Release empties the file's items but keeps the file object in the course.
  ASSERT_EQ(store.ReleaseCourseFile(course->files[0].get()), 1);
  EXPECT_TRUE(course->files[0]->items.empty());
  EXPECT_EQ(store.ReleaseCourseFile(nullptr), 0);
}

}  // namespace

namespace {

TEST_F(CourseTest, OpenFileDispatchesOnTheHead) {
  std::string path = Save("course.dat", 21);
  std::wstring wide(path.begin(), path.end());
  // Opening an index file returns 1 but loads no course; only the data file loads one.
  EXPECT_EQ(store.OpenFile((wide + L".idx").c_str(), FILE_TYPE_COURSE, 21), 1);  // an index: nothing loaded
  EXPECT_EQ(store.FindCourse(21), nullptr);
  EXPECT_EQ(store.OpenFile(wide.c_str(), FILE_TYPE_COURSE, 21), 1);
  ASSERT_NE(store.FindCourse(21), nullptr);
  EXPECT_EQ(store.FindCourse(21)->files.size(), 1u);
  // The head says course, so the accepted type is refused.
  EXPECT_EQ(store.OpenFile(wide.c_str(), FILE_TYPE_ACCEPTED, 0), 0);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"File type not match");
  EXPECT_EQ(store.OpenFile(nullptr, FILE_TYPE_COURSE, 0), 0);
}

TEST(FileStore, SrcFileToDstFileCopiesALengthPrefixedBlock) {
  CZYDicFileManage store;
  FILE* source = std::tmpfile();
  FILE* destination = std::tmpfile();
  std::string payload(5000, 'p');
  uint32_t length = uint32_t(payload.size());
  // The four-byte prefix 5000 is written in host byte order, ahead of the block it announces.
  std::fwrite(&length, 4, 1, source);
  std::fwrite(payload.data(), 1, payload.size(), source);
  std::rewind(source);
  EXPECT_EQ(store.GetFileSize(source), 5004);
  // Mode 0 copies the prefix and the 5000 bytes it announces: 4 + 5000 = 5004.
  EXPECT_EQ(store.SrcFileToDstFile(source, destination, 0), 5004);
  EXPECT_EQ(store.GetFileSize(destination), 5004);
  // Whole-file mode prefixes the whole source.
  std::rewind(source);
  // The 5004-byte source plus a new four-byte prefix gives 5008.
  EXPECT_EQ(store.SrcFileToDstFile(source, destination, 1), 5008);
  // A source shorter than its prefix says is a failure.
  std::rewind(source);
  uint32_t tooLong = 9000;
  // A prefix of 9000 asks for more than the 5000 bytes that follow, so the copy returns -1.
  std::fwrite(&tooLong, 4, 1, source);
  std::rewind(source);
  EXPECT_EQ(store.SrcFileToDstFile(source, destination, 0), -1);
  EXPECT_EQ(store.SrcFileToDstFile(nullptr, destination, 0), -1);
  std::fclose(source);
  std::fclose(destination);
}

}  // namespace

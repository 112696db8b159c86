// The stroke file: 6,768 records by position, refused short or foreign files, and the
// positions without a character.
#include <gtest/gtest.h>

#include "DataFile.h"
#include "Formats.h"
#include "Lexmora.h"
#include "TempFolder.h"

namespace {

class StrokeTest : public ::testing::Test {
 protected:
  void SetUp() override { store.SetCurrentPath(folder.Wide().c_str()); }

  // A full stroke file whose record i has i % 30 strokes; 啊 gets "4512".
  std::string Author(const std::string& name, int first = 0) {
    CZYDicFileManage writer;
    // The loop adds every position, because saving refuses a partial table (see
    // OnlyAWholeTableIsSaved).
    for (int i = 0; i < kGb2312Positions; ++i) {
      wchar_t character[2] = {lexmora::Gb2312Character(i), 0};
      std::string digits = i == 0 ? "4512" : std::string(size_t(i % 30), char('1' + i % 5));
      EXPECT_EQ(writer.AddStrokeInfo(character, digits.c_str(), first + i % 30), 1);
    }
    std::string path = folder.DataFile(name);
    EXPECT_EQ(writer.SaveStrokeInfo(path.c_str()), 1);
    return path;
  }

  TempFolder folder;
  CZYDicFileManage store;
};

TEST_F(StrokeTest, RecordsAreFoundByPosition) {
  Author("strokes.dat");
  ASSERT_EQ(store.AddFile("strokes.dat", "strokes.dat", FILE_TYPE_STROKE, 0, 0, 1), 1);
  // The first lookup loads the registered stroke file.
  _Character_Stroke_Info* a = store.GetStrokeInfo("\xB0\xA1");  // loads on first use
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->character[0], L'啊');
  EXPECT_EQ(a->character[1], 0);
  EXPECT_EQ(a->strokeCount, 0);
  EXPECT_EQ(std::string(a->directions), "4512");
  _Character_Stroke_Info* last = store.GetStrokeInfo("\xF7\xFE");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->strokeCount, 6767 % 30);
  EXPECT_EQ(std::string(last->directions).size(), size_t(6767 % 30));

  // A two-byte code with no character in the table is refused, and its code appears in the error
  // text.
  EXPECT_EQ(store.GetStrokeInfo("\xD7\xFA"), nullptr);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"Error character code! eab");
  // kGb2312Positions is one past the last record, shown in the error as 0x1a70; -1 is refused too.
  EXPECT_EQ(store.GetStrokeInfo(kGb2312Positions), nullptr);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"Error character index! 0x1a70");
  EXPECT_EQ(store.GetStrokeInfo(-1), nullptr);

  // The bytes on disk: the zero unit, then the character.
  std::vector<uint8_t> bytes = ReadBytes(folder.DataFile("strokes.dat"));
  // Each record takes 58 bytes after a 180-byte head. Record 0 starts with a zero 16-bit unit,
  // followed by the character's code unit.
  ASSERT_EQ(bytes.size(), 180u + kGb2312Positions * 58u);
  EXPECT_EQ(bytes[180] | (bytes[181] << 8), 0);
  EXPECT_EQ(bytes[182] | (bytes[183] << 8), 0x554A);
}

TEST_F(StrokeTest, ShortOrForeignFilesKeepTheLoadedStrokes) {
  std::string path = Author("one.dat");
  ASSERT_EQ(store.LoadStrokeInfo(path.c_str()), 1);
  std::vector<uint8_t> good = ReadBytes(path);
  // The short file lacks one 58-byte record, and the foreign file has a different first head byte.
  // Both must fail without discarding the strokes already loaded.
  std::vector<uint8_t> shortFile(good.begin(), good.end() - 58);
  std::vector<uint8_t> foreign = good;
  foreign[0] = 4;
  std::string other = folder.DataFile("other.dat");
  for (const auto& bytes : {shortFile, foreign}) {
    WriteBytes(other, bytes);
    EXPECT_EQ(store.LoadStrokeInfo(other.c_str()), 0);
    ASSERT_NE(store.GetStrokeInfo(0), nullptr);
    EXPECT_EQ(std::string(store.GetStrokeInfo(0)->directions), "4512");
  }
  // A second whole file replaces the first one's records.
  std::string second = Author("two.dat", 1);
  ASSERT_EQ(store.LoadStrokeInfo(second.c_str()), 1);
  // two.dat was written with first = 1, so record 0 now has stroke count 1 instead of 0.
  EXPECT_EQ(store.GetStrokeInfo(0)->strokeCount, 1);
}

TEST_F(StrokeTest, WithoutAStrokeFileEveryLookUpFails) {
  EXPECT_EQ(store.GetStrokeInfo("\xB0\xA1"), nullptr);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"Error character index! 0x0");
  // With no stroke file registered, AutoLoadStrokeInfo has nothing to try and returns 1.
  EXPECT_EQ(store.AutoLoadStrokeInfo(), 1);
  // A file that fails is reported and tried only once.
  ASSERT_EQ(store.AddFile("gone.dat", "gone.dat", FILE_TYPE_STROKE, 0, 0, 1), 1);
  // A failing file returns 17 once. The next call does not try it again and returns 1.
  EXPECT_EQ(store.AutoLoadStrokeInfo(), 17);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"Load File gone.dat Failed!");
  EXPECT_EQ(store.AutoLoadStrokeInfo(), 1);
}

TEST_F(StrokeTest, OnlyAWholeTableIsSaved) {
  wchar_t character[2] = {L'啊', 0};
  ASSERT_EQ(store.AddStrokeInfo(character, "123", 3), 1);
  EXPECT_EQ(store.AddStrokeInfo(nullptr, "1", 1), 0);
  std::string path = folder.DataFile("s.dat");
  // A table with a single character is refused, and no file is created.
  EXPECT_EQ(store.SaveStrokeInfo(path.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(store.SaveStrokeInfo(nullptr), 0);
  // At most 49 digits are kept.
  store.ClearStrokeInfo();
  std::string many(60, '1');
  // Of the 60 digits, 49 are kept.
  store.AddStrokeInfo(character, many.c_str(), 60);
  EXPECT_EQ(std::string(store.GetStrokeInfo(0)->directions).size(), 49u);
}

}  // namespace

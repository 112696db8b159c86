// The character dictionary: positions, an authored dictionary read back lazily, older
// versions, damaged files, and the character study record.
#include <gtest/gtest.h>

#include <cstring>

#include "DataFile.h"
#include "Formats.h"
#include "Lexmora.h"
#include "TempFolder.h"

namespace {

// Argument order is chinese, pinyin, english, the same order as the item's fields in brace
// initialisation.
_Dict_Explain_Item Explain(const std::wstring& chinese, const std::wstring& pinyin, const std::wstring& english) {
  return {chinese, pinyin, english};
}

// Copies at most 7 characters into the 8-slot field; wcsncpy pads with zeros when the text is
// shorter.
void SetField(wchar_t (&field)[8], const wchar_t* text) { wcsncpy(field, text, 7); }

// Fills the slot of 啊 (position 0) with two readings, explanations and phrases.
void Fill(_Character_Dict_Item& slot) {
  // Every small field gets a value other than its default, so a field the save or the load drops
  // shows up as a mismatch. tail[29] is the last of the 30 tail bytes.
  slot.codeWord = 0xB0A1;
  slot.entryWord = 77;
  slot.hskLevel = 3;
  slot.strokeCount = 10;
  slot.alphabetType = 2;
  slot.byteJ = 5;
  slot.tail[29] = 0x42;
  _Dict_Reading_Item a;
  SetField(a.pinyin, L"a1");
  SetField(a.secondText, L"ā");
  a.byteK = 1;
  a.explanations = {Explain(L"叹词", L"tàn cí", L"interjection"), Explain(L"", L"", L"ah")};
  _Dict_Phrase_Item phrase;
  phrase.phrase = Explain(L"啊呀", L"a ya", L"oh");
  phrase.explanations = {Explain(L"表示惊讶", L"", L"surprise")};
  phrase.sentences = {Explain(L"啊呀，下雨了。", L"a ya, xia yu le.", L"Oh, it rains."),
                      Explain(L"𠀀", L"", L"")};  // beyond the basic plane
  a.phrases = {phrase};
  // A second reading with only its pinyin, so that empty explanation and phrase lists go through
  // the file as well.
  _Dict_Reading_Item e;
  SetField(e.pinyin, L"a5");
  slot.readings = {a, e};
}

// Sizes are checked with ASSERT before each loop, so the indexed reads stay in range. Only some
// texts are compared, and each phrase must have at least one explanation, or at(0) throws.
void ExpectSameReadings(const _Character_Dict_Item& a, const _Character_Dict_Item& b) {
  ASSERT_EQ(a.readings.size(), b.readings.size());
  for (size_t r = 0; r < a.readings.size(); ++r) {
    const auto &x = a.readings[r], &y = b.readings[r];
    EXPECT_EQ(std::wstring(x.pinyin), std::wstring(y.pinyin));
    EXPECT_EQ(std::wstring(x.secondText), std::wstring(y.secondText));
    EXPECT_EQ(x.byteK, y.byteK);
    ASSERT_EQ(x.explanations.size(), y.explanations.size());
    for (size_t i = 0; i < x.explanations.size(); ++i) {
      EXPECT_EQ(x.explanations[i].chinese, y.explanations[i].chinese);
      EXPECT_EQ(x.explanations[i].english, y.explanations[i].english);
    }
    ASSERT_EQ(x.phrases.size(), y.phrases.size());
    for (size_t i = 0; i < x.phrases.size(); ++i) {
      EXPECT_EQ(x.phrases[i].phrase.pinyin, y.phrases[i].phrase.pinyin);
      ASSERT_EQ(x.phrases[i].sentences.size(), y.phrases[i].sentences.size());
      for (size_t k = 0; k < x.phrases[i].sentences.size(); ++k)
        EXPECT_EQ(x.phrases[i].sentences[k].chinese, y.phrases[i].sentences[k].chinese);
      EXPECT_EQ(x.phrases[i].explanations.at(0).chinese, y.phrases[i].explanations.at(0).chinese);
    }
  }
}

class DictionaryTest : public ::testing::Test {
 protected:
  // The store resolves the files its catalogue names inside this folder.
  void SetUp() override { store.SetCurrentPath(folder.Wide().c_str()); }

  // A full dictionary with 啊 filled and 齄 (F7 FE, the last position) given one reading.
  std::string Author() {
    CZYDicFileManage writer;
    EXPECT_EQ(writer.InitCharacterInfo(kGb2312Positions), 1);
    Fill(*writer.GetFirstCharacterItem());
    _Character_Dict_Item* last = writer.GetCharacterInfo(kGb2312Positions - 1);
    last->readings.resize(1);
    SetField(last->readings[0].pinyin, L"zha1");
    authored = *writer.GetFirstCharacterItem();
    std::string path = folder.DataFile("dict.dat");
    EXPECT_EQ(writer.SaveCharacterInfo(path.c_str()), 1) << writer.GetLastError();
    return path;
  }

  TempFolder folder;
  CZYDicFileManage store;
  _Character_Dict_Item authored;
};

// Each assert matches rows of 94 codes starting at 0xB0A1. For example, 0xD7FA is row 0xD7−0xB0 =
// 39, and 39×94 + (0xFA−0xA1 = 89) = 3755. 0xA1A1 lies below row 0xB0, and 0xA0 is below the
// lowest second byte 0xA1, so both give −1. Position 3755 has a position but no character, so
// Gb2312Character gives 0.
TEST(Gb2312, PositionsOfCodeBytes) {
  EXPECT_EQ(lexmora::Gb2312Position("\xB0\xA1"), 0);
  EXPECT_EQ(lexmora::Gb2312Position("\xF7\xFE"), 6767);
  EXPECT_EQ(lexmora::Gb2312Position("\xD7\xFA"), 3755);
  EXPECT_EQ(lexmora::Gb2312Position("\xA1\xA1"), -1);
  EXPECT_EQ(lexmora::Gb2312Position("\xB0\xA0"), -1);
  EXPECT_EQ(lexmora::Gb2312Character(0), L'啊');
  EXPECT_EQ(lexmora::Gb2312Character(3755), 0);
}

TEST_F(DictionaryTest, AuthoredDictionaryLoadsLazilyWithEveryField) {
  std::string path = Author();
  ASSERT_EQ(store.AddFile("dict.dat", "dict.dat", FILE_TYPE_CHARACTER, 0, 0, 1), 1);
  ASSERT_EQ(store.LoadAllCharacterInfo(), 1);
  ASSERT_EQ(store.GetCharacterInfoCount(), kGb2312Positions);

  // The index gives the small facts and the readings' texts; the entry waits.
  _Character_Dict_Item* first = store.GetFirstCharacterItem();
  // The lazy load fills only what the index carries; loaded stays 0 until the entry itself is
  // read.
  EXPECT_EQ(first->loaded, 0);
  EXPECT_EQ(first->readingCount, 2);
  EXPECT_EQ(first->hskLevel, 3);
  EXPECT_EQ(first->strokeCount, 10);
  EXPECT_EQ(first->alphabetType, 2);
  EXPECT_EQ(first->level, 1);
  EXPECT_TRUE(first->readings.at(0).explanations.empty());
  EXPECT_EQ(std::wstring(first->readings[0].pinyin), L"a1");

  // A lookup by code bytes reads the entry from the data file into the same slot, so the pointer
  // equals the first item's.
  _Character_Dict_Item* a = store.GetCharacterInfo("\xB0\xA1");
  ASSERT_EQ(a, first);
  EXPECT_EQ(a->loaded, 1);
  EXPECT_EQ(a->codeWord, 0xB0A1u);
  EXPECT_EQ(a->entryWord, 77u);
  EXPECT_EQ(a->byteJ, 5);
  EXPECT_EQ(a->tail[29], 0x42);
  // The authoring writer stamps minor version 7, which is recorded when the entry is read.
  EXPECT_EQ(a->versionMinor, 7);
  ExpectSameReadings(*a, authored);

  // Once read, the entry never touches the data file again.
  std::filesystem::remove(path);
  // Position 0 is already loaded and comes back without the file. The last position was never
  // read, so it needs the removed file and fails.
  EXPECT_EQ(store.GetCharacterInfo(0), a);
  _Character_Dict_Item* last = store.GetCharacterInfo("\xF7\xFE");
  EXPECT_EQ(last, nullptr);  // its entry would need the file

  EXPECT_EQ(store.GetCharacterInfo("\xA1\xA1"), nullptr);
  // rfind with start 0 matches only at the beginning, so this checks the message's prefix.
  EXPECT_EQ(std::wstring(store.GetLastError()).rfind(L"this character not a GB2312 character!", 0), 0u);
  // kGb2312Positions is one past the last position and is refused.
  EXPECT_EQ(store.GetCharacterInfo(kGb2312Positions), nullptr);
  EXPECT_EQ(store.GetCharacterInfo(-5), a);  // a negative position counts as 0
}

TEST_F(DictionaryTest, EagerLoadReadsEveryEntryAndLevelsFollowThePosition) {
  std::string path = Author();
  // The second argument 1 reads every entry at load time, so the last slot holds its pinyin
  // without a later file access.
  ASSERT_EQ(store.LoadCharacterInfo(path.c_str(), 1), 1);
  EXPECT_EQ(store.GetFirstCharacterItem()->loaded, 1);
  _Character_Dict_Item* last = store.GetCharacterInfo(kGb2312Positions - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(std::wstring(last->readings.at(0).pinyin), L"zha1");
  // The level changes between positions 3755 and 3756.
  EXPECT_EQ(store.GetCharacterInfo(3755)->level, 1);
  EXPECT_EQ(store.GetCharacterInfo(3756)->level, 2);
}

TEST_F(DictionaryTest, DamagedFilesAddNothing) {
  std::string path = Author();
  std::vector<uint8_t> index = ReadBytes(path + ".idx");
  // An index one byte short fails the whole load, and no slot is added, so the count stays 0.
  std::vector<uint8_t> cut(index.begin(), index.end() - 1);
  WriteBytes(path + ".idx", cut);
  EXPECT_EQ(store.LoadCharacterInfo(path.c_str(), 0), 0);
  EXPECT_EQ(store.GetCharacterInfoCount(), 0);

  // An explanation count beyond the data file: the slot is refused, the others stay.
  WriteBytes(path + ".idx", index);
  // With the index restored, the lazy load succeeds, because no entry is read yet.
  ASSERT_EQ(store.LoadCharacterInfo(path.c_str(), 0), 1);
  std::vector<uint8_t> data = ReadBytes(path);
  // 啊's entry: entry word, 30 tail bytes, counts of its first reading, then the first
  // explanation's first text count.
  uint32_t huge = 0x7FFFFFF0;
  // The entry starts at 180, the first offset after the head. 180 + 4 + 30 + 2 = 216 is the count
  // of the first text of the first explanation. A count larger than the file refuses only this
  // slot.
  std::memcpy(&data[180 + 4 + 30 + 2], &huge, 4);
  WriteBytes(path, data);
  EXPECT_EQ(store.GetCharacterInfo(0), nullptr);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"Current File Index File Error! index:0x0");
  EXPECT_NE(store.GetCharacterInfo(kGb2312Positions - 1), nullptr);

  std::vector<uint8_t> wrongType = ReadBytes(path);
  // The file type sits at the start of the head, so type 3 refuses the whole load.
  wrongType[0] = 3;
  WriteBytes(path, wrongType);
  EXPECT_EQ(store.LoadCharacterInfo(path.c_str(), 0), 0);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"Load file Type error! 0x3");
}

// Index and data files of an older version, written field by field.
TEST_F(DictionaryTest, OlderVersionsReadTheirOwnFields) {
  // Each minor version writes the fields its own layout has. Up to 2, the code word, old text and
  // reading count sit in the entry; from 3, the code word moves to the index. 5 is not in the
  // list, so the byte J check runs only for 6.
  for (uint8_t minor : {2, 3, 4, 6}) {
    _Dic_File_Head head = lexmora::MakeHead(FILE_TYPE_CHARACTER, minor, false);
    head.nameCounter = 1;
    platform::ByteWriter data, index;
    lexmora::WriteHead(data, head);
    // The entry.
    if (minor <= 2) data.WriteU32(0xC0DE);
    data.WriteU32(9);   // entry word
    data.WriteU8(2);    // level (versions up to 10.6)
    if (minor <= 2) {
      data.WriteU8(1);  // old text length
      data.WriteU8(1);  // reading count
      data.WriteUtf16Le(u"旧");
      data.WriteU8(0);
    }
    if (minor >= 3) data.WriteZeros(30);
    // Pinyin is 8 UTF-16 units: "ni3" and 5 zeros.
    data.WriteUtf16Le(std::u16string(u"ni3") + std::u16string(5, u'\0'));
    data.WriteZeros(16);
    data.WriteU8(4);   // byte K
    data.WriteU8(1);   // one explanation
    data.WriteU8(0);   // no phrases
    // Each text is a 4-byte count n, then n UTF-16 units and one zero byte; an empty text is its
    // count alone.
    data.WriteU32(1);
    data.WriteUtf16Le(u"你");
    data.WriteU8(0);
    data.WriteU32(0);
    data.WriteU32(0);
    // The index.
    head.indexFlag = 1;
    lexmora::WriteHead(index, head);
    // The entry's offset, right after the data file's 180-byte head.
    index.WriteU64(180);
    if (minor >= 3) {
      index.WriteU32(0xC0DE);
      index.WriteU8(1);
    }
    if (minor >= 3 && minor <= 5) index.WriteU8(0);
    if (minor >= 5) index.WriteU8(8);  // byte J
    if (minor >= 4) {
      index.WriteU8(1);
      index.WriteU8(2);
      index.WriteU8(7);
    }
    // Version 3 ends its index record with 32 bytes, later versions with 30.
    if (minor >= 3) index.WriteZeros(minor == 3 ? 32 : 30);
    std::string path = folder.DataFile("old" + std::to_string(minor) + ".dat");
    WriteBytes(path, data.Bytes());
    WriteBytes(path + ".idx", index.Bytes());

    CZYDicFileManage reader;
    ASSERT_EQ(reader.LoadCharacterInfo(path.c_str(), 0), 1) << int(minor) << reader.GetLastError();
    _Character_Dict_Item* slot = reader.GetCharacterInfo(0);
    ASSERT_NE(slot, nullptr) << int(minor);
    EXPECT_EQ(slot->codeWord, 0xC0DEu) << int(minor);
    EXPECT_EQ(slot->level, 2) << int(minor);
    EXPECT_EQ(std::wstring(slot->readings.at(0).pinyin), L"ni3") << int(minor);
    EXPECT_EQ(slot->readings[0].byteK, 4) << int(minor);
    EXPECT_EQ(slot->readings[0].explanations.at(0).chinese, L"你") << int(minor);
    if (minor <= 2) {
      EXPECT_EQ(slot->oldText, L"旧");
    }
    if (minor >= 4) {
      EXPECT_EQ(slot->strokeCount, 7) << int(minor);
    }
    if (minor >= 5) {
      EXPECT_EQ(slot->byteJ, 8);
    }
  }
}

TEST_F(DictionaryTest, CharacterStudyRecordStopsAtTheFirstBadPosition) {
  std::string path = Author();
  ASSERT_EQ(store.LoadCharacterInfo(path.c_str(), 0), 1);
  _Character_Dict_Item* first = store.GetFirstCharacterItem();
  first->study.lastTime = 1700000000;
  first->study.learnCount = 3;
  first->study.status = 2;
  store.GetCharacterInfo(kGb2312Positions - 1);
  std::string record = (folder.Path() / "studyrecord_001.dat").string();
  ASSERT_EQ(store.WriteZovevuzuvOvoveRecord(record.c_str()), 1);
  std::vector<uint8_t> bytes = ReadBytes(record);
  // The record is a 180-byte head, a 4-byte count, then 84 bytes for every position; for example,
  // 180 + 4 + 6768×84. The first byte holds type 12.
  ASSERT_EQ(bytes.size(), 180u + 4 + kGb2312Positions * 84u);
  EXPECT_EQ(bytes[0], 12);

  CZYDicFileManage fresh;
  ASSERT_EQ(fresh.LoadCharacterInfo(path.c_str(), 0), 1);
  ASSERT_EQ(fresh.LoadZovevuzuvOvoveRecord(record.c_str()), 1);
  EXPECT_EQ(fresh.GetFirstCharacterItem()->study.learnCount, 3);
  EXPECT_EQ(fresh.GetFirstCharacterItem()->study.status, 2);

  // Record 2 names position 6,768: records 0 and 1 are kept, the rest ignored.
  uint32_t bad = kGb2312Positions;
  // Each record starts with its 4-byte position; the learn count sits 20 bytes in.
  std::memcpy(&bytes[184 + 2 * 84], &bad, 4);
  std::memcpy(&bytes[184 + 3 * 84 + 4 + 16], "\x05", 1);  // would set position 3's learn count
  WriteBytes(record, bytes);
  first->study.learnCount = 0;
  CZYDicFileManage partial;
  ASSERT_EQ(partial.LoadCharacterInfo(path.c_str(), 0), 1);
  // Not read whole: 17, so that nobody writes the part back over the file.
  ASSERT_EQ(partial.LoadZovevuzuvOvoveRecord(record.c_str()), 17);
  EXPECT_NE(std::wstring(partial.GetLastError()).find(L"position error"), std::wstring::npos);
  EXPECT_EQ(partial.GetFirstCharacterItem()->study.learnCount, 3);
  EXPECT_EQ(partial.GetCharacterInfo(3)->study.learnCount, 0);

  // Cut short inside record 1: record 0 is kept, and it is said.
  std::memcpy(&bytes[184 + 2 * 84], "\x02\0\0\0", 4);
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 184 + 84 + 50);
  WriteBytes(record, cut);
  CZYDicFileManage shortRead;
  ASSERT_EQ(shortRead.LoadCharacterInfo(path.c_str(), 0), 1);
  EXPECT_EQ(shortRead.LoadZovevuzuvOvoveRecord(record.c_str()), 17);
  EXPECT_EQ(shortRead.GetFirstCharacterItem()->study.learnCount, 3);
  EXPECT_NE(std::wstring(shortRead.GetLastError()).find(L"cut short: 1 of 6768"), std::wstring::npos);

  // A head of type 13 refuses the record, as does a null path.
  bytes[0] = 13;
  WriteBytes(record, bytes);
  EXPECT_EQ(partial.LoadZovevuzuvOvoveRecord(record.c_str()), 0);
  EXPECT_EQ(partial.LoadZovevuzuvOvoveRecord(nullptr), 0);
}

TEST_F(DictionaryTest, NoSlotsIsNeverReportedLoaded) {
  // The catalogue lists the dictionary, but its index is gone: no slot at all.
  std::string path = Author();
  ASSERT_EQ(store.AddFile("dict.dat", "dict.dat", FILE_TYPE_CHARACTER, 0, 0, 1), 1);
  CZYDicFileManage marks;
  ASSERT_EQ(marks.LoadCharacterInfo(path.c_str(), 0), 1);
  marks.GetFirstCharacterItem()->study.learnCount = 4;
  std::string record = (folder.Path() / "studyrecord_001.dat").string();
  ASSERT_EQ(marks.WriteZovevuzuvOvoveRecord(record.c_str()), 1);
  // The record is written while the index still exists; then the index is removed, so the later
  // load finds the catalogue entry but can make no slots.
  std::filesystem::remove(path + ".idx");

  EXPECT_EQ(store.LoadAllCharacterInfo(), 0);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"Load character info Failed! dict.dat");
  EXPECT_EQ(store.GetCharacterInfoCount(), 0);
  // A record with marks, and nowhere to place them: not loaded.
  EXPECT_EQ(store.LoadZovevuzuvOvoveRecord(record.c_str()), 0);

  // A catalogue without any dictionary: no slots either.
  CZYDicFileManage none;
  TempFolder empty;
  none.SetCurrentPath(empty.Wide().c_str());
  // The catalogue names only a sound file, so there is no dictionary to load.
  ASSERT_EQ(none.AddFile("x.dat", "x.dat", FILE_TYPE_SOUND, 0, 0, 1), 1);
  EXPECT_EQ(none.LoadAllCharacterInfo(), 0);
  EXPECT_NE(std::wstring(none.GetLastError()), L"");

  // An empty record places nothing and misses nothing.
  CZYDicFileManage blank;
  // A store with no slots writes a record that marks nothing, and it loads into a store that has
  // none.
  ASSERT_EQ(blank.WriteZovevuzuvOvoveRecord(record.c_str()), 1);
  EXPECT_EQ(store.LoadZovevuzuvOvoveRecord(record.c_str()), 1);
}

TEST(DictionaryFileOperations, EntriesAndExplanationsThroughOpenFiles) {
  CZYDicFileManage store;
  _Character_Dict_Item slot;
  Fill(slot);
  FILE* file = std::tmpfile();
  // The write returns the number of bytes it wrote, which the ftell check below relies on.
  int written = store.WriteCharacterInfo(file, &slot);
  ASSERT_GT(written, 0);
  _Dict_Explain_Item item = Explain(L"你好", L"ni hao", L"hello");
  int explainBytes = store.WriteExplainInfo(file, &item);
  // Following the text rule above: "你好" takes 4 + 2×2 + 1, "ni hao" 4 + 6×2 + 1, and "hello" 4 +
  // 5×2 + 1.
  EXPECT_EQ(explainBytes, 4 + 5 + 4 + 13 + 4 + 11);
  std::rewind(file);

  // A version 10.7 entry takes its readings' count and texts from the index.
  _Character_Dict_Item read;
  read.versionMajor = 10;
  read.versionMinor = 7;
  // A 10.7 entry does not hold its reading count or pinyin, so they are set here as the index
  // would set them.
  read.readingCount = 2;
  read.readings.resize(2);
  SetField(read.readings[0].pinyin, L"a1");
  ASSERT_EQ(store.ReadCharacterInfoPos(file, &read), 1) << store.GetLastError();
  EXPECT_EQ(std::ftell(file), written);  // left after the entry
  EXPECT_EQ(read.entryWord, 77u);
  EXPECT_EQ(read.readings[0].explanations.at(0).english, L"interjection");
  EXPECT_EQ(read.readings[0].phrases.at(0).sentences.size(), 2u);
  _Dict_Explain_Item back;
  ASSERT_EQ(store.ReadExplainInfo(file, &back), 1);
  EXPECT_EQ(back.chinese, L"你好");
  EXPECT_EQ(back.english, L"hello");

  // A count beyond the file is refused and the item keeps what it held.
  std::rewind(file);
  uint32_t huge = 0x40000000;
  // The entry's first 4 bytes are overwritten, so reading an explanation from offset 0 finds a
  // count of 0x40000000.
  std::fwrite(&huge, 4, 1, file);
  std::rewind(file);
  EXPECT_EQ(store.ReadExplainInfo(file, &back), 0);
  EXPECT_EQ(back.chinese, L"你好");
  // A null file or a null item is refused with 0.
  EXPECT_EQ(store.ReadCharacterInfoPos(nullptr, &read), 0);
  EXPECT_EQ(store.WriteExplainInfo(file, nullptr), 0);
  std::fclose(file);
}

}  // namespace

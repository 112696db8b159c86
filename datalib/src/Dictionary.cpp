// The character dictionary: one slot per GB2312 position, an index read at start-up and
// each slot's entry (readings, explanations, phrases) read from the data file on demand.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "DataFile.h"
#include "Formats.h"
#include "StoreInternal.h"
#include "platform/TextCodec.h"

namespace lexmora {
namespace {

// Slots at positions below this get level 1 and the rest level 2, both when a 10.7 or later index
// is read and when empty slots are made.
constexpr int kFirstLevelTwo = 3756;
// Each reading field is 8 UTF-16 units, 16 bytes on disk.
constexpr size_t kReadingFieldUnits = 8;

// A text of n UTF-16 units and one zero byte, after its count.
bool ReadCountedText(platform::ByteReader& in, uint32_t units, std::wstring& text) {
  text.clear();
  // A zero count has no text and no terminator byte, matching WriteCountedText, which writes only
  // the count for an empty text.
  if (units == 0) return true;
  std::u16string utf16;
  // Skip(1) steps over the zero byte that follows the units.
  if (!in.ReadUtf16Le(units, utf16) || !in.Skip(1)) return false;
  text = platform::Utf16ToWide(utf16);
  return true;
}

void WriteCountedText(platform::ByteWriter& out, const std::wstring& text, bool countAsU32) {
  std::u16string utf16 = platform::WideToUtf16(text);
  // The count is taken after conversion, so it is in UTF-16 units.
  if (countAsU32) out.WriteU32(uint32_t(utf16.size()));
  if (utf16.empty()) return;
  out.WriteUtf16Le(utf16);
  out.WriteU8(0);
}

// A fixed field of 8 UTF-16 units holding at most 7 and a terminator.
bool ReadReadingField(platform::ByteReader& in, wchar_t (&field)[kReadingFieldUnits]) {
  std::u16string units;
  if (!in.ReadUtf16Le(kReadingFieldUnits, units)) return false;
  std::fill(std::begin(field), std::end(field), L'\0');
  // Copying stops at the first zero unit or after 7 units, so the field always ends in a
  // terminator. All 8 units are consumed from the input either way.
  for (size_t i = 0; i + 1 < kReadingFieldUnits && units[i] != 0; ++i) field[i] = wchar_t(units[i]);
  return true;
}

void WriteReadingField(platform::ByteWriter& out, const wchar_t (&field)[kReadingFieldUnits]) {
  // The text is cut to 7 units and the rest is padded with zeros: "zhong1" writes its 6 units and
  // then 2 zeros.
  size_t length = std::min(platform::FieldLength(field, kReadingFieldUnits), kReadingFieldUnits - 1);
  for (size_t i = 0; i < kReadingFieldUnits; ++i) out.WriteU16(i < length ? uint16_t(field[i]) : 0);
}

bool ReadItems(platform::ByteReader& in, size_t count, std::vector<_Dict_Explain_Item>& items) {
  // The vector is sized before reading, so on failure it holds the items read so far followed by
  // default ones.
  items.assign(count, {});
  for (_Dict_Explain_Item& item : items)
    if (!ReadExplainItem(in, item)) return false;
  return true;
}

bool ReadPhrase(platform::ByteReader& in, _Dict_Phrase_Item& phrase) {
  uint8_t sentences, explanations;
  // The sentence count comes first in the bytes, but explanations are read before sentences;
  // WritePhrase keeps the same order.
  return in.ReadU8(sentences) && in.ReadU8(explanations) && ReadExplainItem(in, phrase.phrase) &&
         ReadItems(in, explanations, phrase.explanations) && ReadItems(in, sentences, phrase.sentences);
}

// One-byte counts are clamped at 255 and the writers emit only that many items, so a written count
// and its items agree.
uint8_t Count8(size_t n) { return uint8_t(std::min<size_t>(n, 255)); }

void WritePhrase(platform::ByteWriter& out, const _Dict_Phrase_Item& phrase) {
  uint8_t sentences = Count8(phrase.sentences.size());
  uint8_t explanations = Count8(phrase.explanations.size());
  out.WriteU8(sentences);
  out.WriteU8(explanations);
  WriteExplainItem(out, phrase.phrase);
  for (size_t i = 0; i < explanations; ++i) WriteExplainItem(out, phrase.explanations[i]);
  for (size_t i = 0; i < sentences; ++i) WriteExplainItem(out, phrase.sentences[i]);
}

}  // namespace

bool ReadExplainItem(platform::ByteReader& in, _Dict_Explain_Item& item) {
  // Three counted texts in order, Chinese, pinyin and English. Each is a u32 count, then, when the
  // count is nonzero, its units and a zero byte.
  for (std::wstring* text : {&item.chinese, &item.pinyin, &item.english}) {
    uint32_t units;
    if (!in.ReadU32(units) || !ReadCountedText(in, units, *text)) return false;
  }
  return true;
}

void WriteExplainItem(platform::ByteWriter& out, const _Dict_Explain_Item& item) {
  for (const std::wstring* text : {&item.chinese, &item.pinyin, &item.english}) WriteCountedText(out, *text, true);
}

bool ReadDictionaryIndexRecord(platform::ByteReader& in, const _Dic_File_Head& head, int position,
                               _Character_Dict_Item& slot) {
  // The record layout depends on the head's minor version. 3 adds the code word and reading count,
  // 3 to 5 an old text, 4 the alphabet, HSK and stroke bytes, 5 byteJ, and 7 the level and the
  // readings themselves. Fields are read in file order, so from 7 the level comes before byteJ.
  const int minor = head.versionMinor;
  // The slot is reset and stamped with the head's version, which ReadDictionaryEntry later uses to
  // choose the entry layout.
  slot = _Character_Dict_Item{};
  slot.versionMajor = head.versionMajor;
  slot.versionMinor = head.versionMinor;
  if (!in.ReadU64(slot.dataPosition)) return false;
  if (minor >= 3 && (!in.ReadU32(slot.codeWord) || !in.ReadU8(slot.readingCount))) return false;
  if (minor >= 3 && minor <= 5) {
    if (!in.ReadU8(slot.oldTextLength) || !ReadCountedText(in, slot.oldTextLength, slot.oldText)) return false;
  }
  if (minor >= 7 && !in.ReadU8(slot.level)) return false;
  if (minor >= 5 && !in.ReadU8(slot.byteJ)) return false;
  if (minor >= 4 && (!in.ReadU8(slot.alphabetType) || !in.ReadU8(slot.hskLevel) || !in.ReadU8(slot.strokeCount)))
    return false;
  if (minor >= 7) {
    // Room for readingCount readings of 33 bytes each (two 16-byte fields and byteK) is checked
    // before the vector is sized.
    if (!in.Fits(slot.readingCount, 33)) return false;
    slot.readings.resize(slot.readingCount);
    for (_Dict_Reading_Item& reading : slot.readings) {
      if (!ReadReadingField(in, reading.pinyin) || !ReadReadingField(in, reading.secondText) ||
          !in.ReadU8(reading.byteK))
        return false;
    }
  }
  // A 10.3 record carries a 32-byte tail; later ones carry 30.
  if (minor >= 3 && !in.ReadBytes(slot.tail, minor == 3 ? 32 : 30)) return false;
  // From 10.7 the stored level byte is replaced by one derived from the position: 3755 gives 1,
  // 3756 gives 2.
  if (minor >= 7) slot.level = position < kFirstLevelTwo ? 1 : 2;
  return true;
}

// Always writes the 10.7-and-later layout: no old text, readings in the index and a 30-byte tail.
// position is the entry's byte offset in the data file.
void WriteDictionaryIndexRecord(platform::ByteWriter& out, const _Character_Dict_Item& slot, uint64_t position) {
  out.WriteU64(position);
  out.WriteU32(slot.codeWord);
  uint8_t readings = Count8(slot.readings.size());
  out.WriteU8(readings);
  out.WriteU8(slot.level);
  out.WriteU8(slot.byteJ);
  out.WriteU8(slot.alphabetType);
  out.WriteU8(slot.hskLevel);
  out.WriteU8(slot.strokeCount);
  for (size_t i = 0; i < readings; ++i) {
    WriteReadingField(out, slot.readings[i].pinyin);
    WriteReadingField(out, slot.readings[i].secondText);
    out.WriteU8(slot.readings[i].byteK);
  }
  out.WriteBytes(slot.tail, 30);
}

bool ReadDictionaryEntry(platform::ByteReader& in, _Character_Dict_Item& slot) {
  // Reads go into locals seeded from the slot. Fields that the index supplies for this version
  // survive, and the slot changes only once the whole entry has been read.
  const int minor = slot.versionMinor;
  uint32_t codeWord = slot.codeWord, entryWord;
  uint8_t level = slot.level, readingCount = slot.readingCount, oldLength = slot.oldTextLength;
  std::wstring oldText = slot.oldText;
  // Up to 10.2 the code word, reading count and old text live in the entry, not in the index.
  if (minor <= 2 && !in.ReadU32(codeWord)) return false;
  if (!in.ReadU32(entryWord)) return false;
  // Up to 10.6 the level is stored in the entry; later it comes from the index.
  if (minor <= 6 && !in.ReadU8(level)) return false;
  if (minor <= 2) {
    if (!in.ReadU8(oldLength) || !in.ReadU8(readingCount) || !ReadCountedText(in, oldLength, oldText)) return false;
  }
  uint8_t tail[30];
  // From 10.3 the entry carries its own 30-byte tail, which replaces the one read from the index.
  if (minor >= 3 && !in.ReadBytes(tail, sizeof tail)) return false;
  // Readings and their texts: from the index from version 10.7, from the entry before.
  std::vector<_Dict_Reading_Item> readings = minor >= 7 ? slot.readings : std::vector<_Dict_Reading_Item>();
  // The count comes from the index from 10.3 and from the entry before; the vector is sized to it
  // either way.
  readings.resize(readingCount);
  if (minor <= 6) {
    for (_Dict_Reading_Item& reading : readings)
      if (!ReadReadingField(in, reading.pinyin) || !ReadReadingField(in, reading.secondText) ||
          !in.ReadU8(reading.byteK))
        return false;
  }
  // Each reading then has a count byte for explanations and one for phrases, followed by the
  // explanations and then the phrases.
  for (_Dict_Reading_Item& reading : readings) {
    uint8_t explanations, phrases;
    if (!in.ReadU8(explanations) || !in.ReadU8(phrases) || !ReadItems(in, explanations, reading.explanations))
      return false;
    reading.phrases.assign(phrases, {});
    for (_Dict_Phrase_Item& phrase : reading.phrases)
      if (!ReadPhrase(in, phrase)) return false;
  }
  // Only a whole entry replaces what the slot held.
  slot.codeWord = codeWord;
  slot.entryWord = entryWord;
  slot.level = level;
  slot.oldTextLength = oldLength;
  slot.oldText = std::move(oldText);
  slot.readingCount = readingCount;
  slot.readings = std::move(readings);
  if (minor >= 3) std::memcpy(slot.tail, tail, sizeof tail);
  return true;
}

void WriteDictionaryEntry(platform::ByteWriter& out, const _Character_Dict_Item& slot) {
  // Matches the layout ReadDictionaryEntry reads from 10.7: no code word, level or reading fields,
  // since WriteDictionaryIndexRecord puts those in the index.
  out.WriteU32(slot.entryWord);
  out.WriteBytes(slot.tail, 30);
  // The reading count itself is not written here; the index record holds it, and both clamp it at
  // 255.
  size_t readings = Count8(slot.readings.size());
  for (size_t r = 0; r < readings; ++r) {
    const _Dict_Reading_Item& reading = slot.readings[r];
    uint8_t explanations = Count8(reading.explanations.size());
    uint8_t phrases = Count8(reading.phrases.size());
    out.WriteU8(explanations);
    out.WriteU8(phrases);
    for (size_t i = 0; i < explanations; ++i) WriteExplainItem(out, reading.explanations[i]);
    for (size_t i = 0; i < phrases; ++i) WritePhrase(out, reading.phrases[i]);
  }
}

wchar_t Gb2312Character(int position) {
  if (position < 0 || position >= kGb2312Positions) return 0;
  // Each row of 94 positions advances the lead byte from 0xB0 and each column the trail byte from
  // 0xA1: position 95 gives 0xB1 0xA2.
  char bytes[2] = {char(0xB0 + position / 94), char(0xA1 + position % 94)};
  std::wstring wide;
  // Zero comes back when the pair does not decode to exactly one character.
  if (!platform::DecodeGbk(std::string_view(bytes, 2), wide) || wide.size() != 1) return 0;
  return wide[0];
}

int Gb2312Position(const char* text) {
  if (!text || !text[0]) return -1;
  // text[1] is read only after text[0] is nonzero. A one-byte text's terminator falls outside
  // 0xA1..0xFE and is refused.
  auto b1 = uint8_t(text[0]), b2 = uint8_t(text[1]);
  if (b1 < 0xB0 || b1 > 0xF7 || b2 < 0xA1 || b2 > 0xFE) return -1;
  // The inverse of Gb2312Character: 0xB1 0xA2 gives 1 * 94 + 1 = 95.
  return (b1 - 0xB0) * 94 + (b2 - 0xA1);
}

}  // namespace lexmora

namespace {

// An entry of unknown length at `position` of a file of `size` bytes: read a window and
// widen it until the entry fits or the window reaches the end of the file.
template <class ReadAt>
bool ReadEntryWindowed(ReadAt readAt, uint64_t size, uint64_t position, _Character_Dict_Item& slot,
                       size_t* consumed) {
  // A position equal to size leaves a zero window, which fails to parse and ends the loop at once.
  if (position > size) return false;
  uint64_t left = size - position;
  // The first window is 16384 bytes or what is left, whichever is smaller.
  size_t window = size_t(std::min<uint64_t>(left, 16384));
  for (;;) {
    std::vector<uint8_t> bytes(window);
    if (!readAt(position, bytes.data(), bytes.size())) return false;
    platform::ByteReader in(bytes);
    // ReadDictionaryEntry changes the slot only on success, so each retry starts from the same
    // slot.
    if (lexmora::ReadDictionaryEntry(in, slot)) {
      // consumed is the parser's position within the window, so a caller can step past the entry.
      if (consumed) *consumed = in.Position();
      return true;
    }
    // A failed parse of the whole rest of the file is final. Otherwise the window grows fourfold:
    // with 100000 bytes left, it goes 16384, then 65536, then 100000.
    if (window == left) return false;
    window = size_t(std::min<uint64_t>(left, uint64_t(window) * 4));
  }
}

bool ReadEntryFrom(lexmora::DataFile& file, uint64_t position, _Character_Dict_Item& slot, size_t* consumed) {
  // Adapts DataFile::ReadAt, which refuses reads beyond the size taken at Open.
  auto readAt = [&](uint64_t at, void* out, size_t count) { return file.ReadAt(at, out, count); };
  return ReadEntryWindowed(readAt, file.Size(), position, slot, consumed);
}

}  // namespace

int CZYDicFileManage::LoadCharacterInfo(const char* path, int eager) {
  if (!path) return Fail(L"Open file failed %s", "");
  lexmora::DataFile data;
  if (!data.Open(path)) return Fail(L"Open file failed %ls", lexmora::PathText(path));
  // The data file's head must name the character type before any index is looked for.
  if (!data.ReadHead(m_lastHead)) return Fail(L"File read error");
  if (m_lastHead.fileType != FILE_TYPE_CHARACTER) return Fail(L"Load file Type error! 0x%x", m_lastHead.fileType);
  // An empty path from IndexPathOf means no index was found for this data file.
  std::string indexPath = IndexPathOf(path, m_lastHead);
  if (indexPath.empty()) return Fail(L"Can't find current file index file!! %d", 1);
  std::vector<uint8_t> bytes;
  if (!lexmora::ReadFileBytes(indexPath, bytes)) return Fail(L"Open index file failed");
  platform::ByteReader in(bytes);
  _Dic_File_Head indexHead;
  if (!lexmora::ReadHead(in, indexHead)) return Fail(L"File read error");
  // m_lastHead ends up holding the index head, not the data head.
  m_lastHead = indexHead;
  // A negative nameCounter counts as no slots. Eight bytes per record, the smallest any version
  // has, are checked before the vector is sized.
  int count = std::max<int>(indexHead.nameCounter, 0);
  if (!in.Fits(uint64_t(count), 8)) return Fail(L"File read error 0x%x", count);
  // Every slot is read before any joins the dictionary, so a damaged index adds nothing.
  m_dictionaryPaths.push_back(path);
  const std::string* owned = &m_dictionaryPaths.back();
  std::vector<_Character_Dict_Item> slots(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    _Character_Dict_Item& slot = slots[size_t(i)];
    // The record number i is also the slot's GB2312 position, which sets its level from 10.7.
    if (!lexmora::ReadDictionaryIndexRecord(in, indexHead, i, slot)) return Fail(L"File read error 0x%x", i);
    slot.dataPath = owned;
    // With eager set, each entry is read from the data file now; otherwise slots stay unloaded
    // until GetCharacterInfo reads them.
    if (eager && !ReadEntryFrom(data, slot.dataPosition, slot, nullptr))
      return Fail(L"Read Explain Info failed!\r\n");
    slot.loaded = eager ? 1 : 0;
  }
  // Slots are appended after any already in the dictionary.
  for (auto& slot : slots) m_dictionary.push_back(std::move(slot));
  return 1;
}

// The short argument is ignored, and entries are left to load on demand.
int CZYDicFileManage::LoadCharacterEntry(const std::string& path, short) { return LoadCharacterInfo(path.c_str(), 0); }

int CZYDicFileManage::LoadAllCharacterInfo() {
  const int result = BulkLoad(FILE_TYPE_CHARACTER, 0, false, true, L"Load character info Failed! %ls",
                              &CZYDicFileManage::LoadCharacterEntry);
  // Without a single slot there is no dictionary to use, whatever else the call did.
  if (result != -1 && m_dictionary.empty()) {
    // Only a result of 1 gets the no-data message; -1 passes through unchanged.
    if (result == 1) Fail(L"Load character info Failed! no character data");
    return 0;
  }
  return result;
}

bool CZYDicFileManage::ReadCharacterEntry(_Character_Dict_Item& slot) {
  lexmora::DataFile data;
  // The slot's data file is opened for this one read and closed on return.
  if (!slot.dataPath || !data.Open(*slot.dataPath) || !ReadEntryFrom(data, slot.dataPosition, slot, nullptr))
    return false;
  slot.loaded = 1;
  return true;
}

_Character_Dict_Item* CZYDicFileManage::GetCharacterInfo(int index) {
  // A negative index is taken as 0.
  if (index < 0) index = 0;
  if (size_t(index) >= m_dictionary.size()) {
    Fail(L"Current File Index File Error! index:0x%x", index);
    return nullptr;
  }
  _Character_Dict_Item& slot = m_dictionary[size_t(index)];
  // A slot whose entry was read and has readings is served from memory. A loaded slot with no
  // readings and a data path is read again.
  if (slot.readingCount > 0 && !slot.readings.empty() && slot.loaded) return &slot;
  if (!slot.dataPath && slot.loaded) return &slot;  // authored in memory: nothing to read
  if (!ReadCharacterEntry(slot)) {
    Fail(L"Current File Index File Error! index:0x%x", index);
    return nullptr;
  }
  return &slot;
}

_Character_Dict_Item* CZYDicFileManage::GetCharacterInfo(const char* text) {
  int position = lexmora::Gb2312Position(text);
  // The position must also fall inside the loaded dictionary.
  if (position < 0 || size_t(position) >= m_dictionary.size()) {
    Fail(L"this character not a GB2312 character! %s", text ? text : "");
    return nullptr;
  }
  return GetCharacterInfo(position);
}

int CZYDicFileManage::GetCharacterInfoCount() { return int(m_dictionary.size()); }

_Character_Dict_Item* CZYDicFileManage::GetFirstCharacterItem() {
  // First and Next share m_dictionaryCursor; Next returns the slot after the last one handed out.
  m_dictionaryCursor = 0;
  return m_dictionary.empty() ? nullptr : &m_dictionary[0];
}

_Character_Dict_Item* CZYDicFileManage::GetNextCharacterItem() {
  // At the end the cursor parks at size, so further calls return null until GetFirstCharacterItem
  // resets it.
  if (m_dictionaryCursor + 1 >= m_dictionary.size()) {
    m_dictionaryCursor = m_dictionary.size();
    return nullptr;
  }
  return &m_dictionary[++m_dictionaryCursor];
}

int CZYDicFileManage::ReadCharacterInfoPos(FILE* file, _Character_Dict_Item* slot) {
  if (!file || !slot) return 0;
  // The entry is read from the stream's current position.
  off_t position = ftello(file);
  struct stat st {};
  if (position < 0 || fstat(fileno(file), &st) != 0 || position > st.st_size) return Fail(L"File read error");
  auto readAt = [&](uint64_t at, void* out, size_t count) {
    // Reads go through the caller's stream and move its position.
    return fseeko(file, off_t(at), SEEK_SET) == 0 && std::fread(out, 1, count, file) == count;
  };
  size_t consumed = 0;
  bool ok = ReadEntryWindowed(readAt, uint64_t(st.st_size), uint64_t(position), *slot, &consumed);
  // On success the stream is left just past the entry; on failure it is put back where it was.
  fseeko(file, ok ? position + off_t(consumed) : position, SEEK_SET);
  if (!ok) return Fail(L"Read Explain Info failed!\r\n");
  slot->loaded = 1;
  return 1;
}

int CZYDicFileManage::WriteCharacterInfo(FILE* file, _Character_Dict_Item* slot) {
  if (!file || !slot) return 0;
  platform::ByteWriter out;
  lexmora::WriteDictionaryEntry(out, *slot);
  if (std::fwrite(out.Bytes().data(), 1, out.Size(), file) != out.Size()) return Fail(L"File write error %d", 1);
  // On success the result is the number of bytes written.
  return int(out.Size());
}

int CZYDicFileManage::ReadExplainInfo(FILE* file, _Dict_Explain_Item* item) {
  if (!file || !item) return 0;
  // Each text: a count and 2n + 1 bytes; read piece by piece with the counts checked.
  _Dict_Explain_Item read;
  // Texts fill a local item, so on any failure *item stays as it was.
  for (std::wstring* text : {&read.chinese, &read.pinyin, &read.english}) {
    uint8_t countBytes[4];
    if (std::fread(countBytes, 1, 4, file) != 4) return Fail(L"Read Explain Info failed!\r\n");
    uint32_t units = lexmora::LoadU32(countBytes);
    if (units == 0) continue;
    off_t here = ftello(file);
    struct stat st {};
    // The count is checked in 64 bits against the bytes between the current position and the file
    // size, so units * 2 cannot overflow and no buffer is made for an oversized count.
    if (here < 0 || fstat(fileno(file), &st) != 0 || uint64_t(units) * 2 + 1 > uint64_t(st.st_size - here))
      return Fail(L"Read Explain Info failed!\r\n");
    std::vector<uint8_t> bytes(size_t(units) * 2 + 1);
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return Fail(L"Read Explain Info failed!\r\n");
    *text = platform::Utf16ToWide(platform::ReadUtf16Le(bytes.data(), units));
  }
  *item = std::move(read);
  return 1;
}

int CZYDicFileManage::WriteExplainInfo(FILE* file, _Dict_Explain_Item* item) {
  if (!file || !item) return 0;
  platform::ByteWriter out;
  lexmora::WriteExplainItem(out, *item);
  if (std::fwrite(out.Bytes().data(), 1, out.Size(), file) != out.Size()) return 0;
  return int(out.Size());
}

int CZYDicFileManage::InitCharacterInfo(int slotCount) {
  // The upper bound 0x7FFF is the largest count the head's 16-bit nameCounter can hold.
  if (slotCount < 0 || slotCount > 0x7FFF) return Fail(L"Error param! 0x%x", slotCount);
  ReleaseCharacterInfoList();
  for (int i = 0; i < slotCount; ++i) {
    _Character_Dict_Item slot;
    slot.versionMajor = 10;
    slot.versionMinor = lexmora::kDictionaryVersionMinor;
    slot.level = i < lexmora::kFirstLevelTwo ? 1 : 2;
    // Slots are marked loaded with no data path, so GetCharacterInfo returns them without reading
    // a file.
    slot.loaded = 1;
    m_dictionary.push_back(std::move(slot));
  }
  return 1;
}

int CZYDicFileManage::SaveCharacterInfo(const char* path) {
  if (m_dictionary.empty()) return 0;
  if (!path) return Fail(L"Error param! 0x%x", 0);
  // Entries not read yet are read first, so that nothing of them is lost.
  for (size_t i = 0; i < m_dictionary.size(); ++i) {
    _Character_Dict_Item& slot = m_dictionary[i];
    if (!slot.loaded && slot.dataPath && !ReadCharacterEntry(slot))
      return Fail(L"Current File Index File Error! index:0x%x", int(i));
  }
  _Dic_File_Head head = lexmora::MakeHead(FILE_TYPE_CHARACTER, lexmora::kDictionaryVersionMinor, true);
  // Slots past 0x7FFF are not written, since the loop below stops at this 16-bit count.
  head.nameCounter = int16_t(std::min<size_t>(m_dictionary.size(), 0x7FFF));
  platform::ByteWriter data, index;
  lexmora::WriteHead(data, head);
  // The index head differs from the data head only in indexFlag; both carry the same time stamp.
  head.indexFlag = 1;
  lexmora::WriteHead(index, head);
  for (size_t i = 0; i < size_t(head.nameCounter); ++i) {
    _Character_Dict_Item& slot = m_dictionary[i];
    // readingCount is synced with the readings before the index record is written, using the same
    // 255 clamp as the writers.
    slot.readingCount = uint8_t(std::min<size_t>(slot.readings.size(), 255));
    // Offsets count from the start of the data file, after its head.
    uint64_t position = data.Size();
    lexmora::WriteDictionaryEntry(data, slot);
    lexmora::WriteDictionaryIndexRecord(index, slot, position);
  }
  std::string dataPath = path;
  lexmora::WriteScope scope(*this, dataPath);
  if (!scope.Ok()) return 0;
  // Both files are built in memory first, so a slot that fails to load stops the save before
  // anything is written. The index goes to the data path with ".idx" added, after the data file.
  if (!lexmora::WriteFileBytes(dataPath, data.Bytes()) || !lexmora::WriteFileBytes(dataPath + ".idx", index.Bytes()))
    return Fail(L"Open character info file failed! 0x%x", 1);
  return 1;
}

void CZYDicFileManage::ReleaseCharacterInfoList() {
  m_dictionary.clear();
  m_dictionaryCursor = 0;
}

int CZYDicFileManage::LoadZovevuzuvOvoveRecord(const char* path) {
  if (!path) {
    Trace(L"Load character study record param error:0");
    return 0;
  }
  std::vector<uint8_t> bytes;
  if (!ReadStudyRecordFile(path, FILE_TYPE_CHARACTER_RECORD, bytes))
    return Fail(L"Open file failed %ls", lexmora::PathText(path));
  platform::ByteReader in(bytes);
  _Dic_File_Head head;
  if (!lexmora::ReadHead(in, head)) return Fail(L"File read error");
  if (head.fileType != FILE_TYPE_CHARACTER_RECORD) return Fail(L"Load file Type error! 0x%x", head.fileType);
  uint32_t count;
  // The head is followed by a u32 record count.
  if (!in.ReadU32(count)) return Fail(L"File read error 0x%x", 1);
  // Records are placed up to the first damage, and the blocks read stay; but only a
  // record read whole reports 1, so that nobody takes a part for the whole and writes it
  // back over the file.
  uint32_t placed = 0;
  for (; placed < count; ++placed) {
    uint32_t position;
    // Each record is a u32 slot position and a study record; room for both is checked before
    // either is read.
    if (!in.Fits(1, 4 + kCourseStudyRecordSize) || !in.ReadU32(position)) {
      SetError(platform::FormatWide(L"Load character study record cut short: %u of %u records", placed, count));
      break;
    }
    // A position outside the loaded dictionary stops the load there.
    if (position >= m_dictionary.size()) {
      SetError(platform::FormatWide(L"Load character study record position error! 0x%x, total:%d", position,
                                    int(m_dictionary.size())));
      break;
    }
    lexmora::ReadStudyRecord(in, m_dictionary[position].study);
  }
  if (placed == count) return 1;
  // A partial load returns 17 and nothing placed returns 0; SetError holds the reason.
  return placed == 0 ? 0 : 17;
}

int CZYDicFileManage::WriteZovevuzuvOvoveRecord(const char* path) {
  if (!path) {
    Trace(L"Write character study record param error:0");
    return 0;
  }
  lexmora::RecordScope scope(*this, path);
  if (!scope.Ok()) return 0;
  platform::ByteWriter out;
  // Written at minor version 3, stamped with the current time.
  lexmora::WriteHead(out, lexmora::MakeHead(FILE_TYPE_CHARACTER_RECORD, 3, true));
  out.WriteU32(uint32_t(m_dictionary.size()));
  for (size_t i = 0; i < m_dictionary.size(); ++i) {
    // Every slot gets a record with its own index as the position, so the count written equals the
    // dictionary size.
    out.WriteU32(uint32_t(i));
    lexmora::WriteStudyRecord(out, m_dictionary[i].study);
  }
  if (!lexmora::WriteFileBytes(path, out.Bytes())) return Fail(L"File couldn't be opened");
  return 1;
}

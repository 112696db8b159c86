// Dictionary, stroke and sound commands: listing what the store loads, and authoring
// through the library's own writers.
#include <cstring>
#include <iostream>

#include "Commands.h"
#include "ToolSupport.h"

namespace tool {
namespace {

// The two GBK bytes of one character given in UTF-8.
std::string CharacterBytes(const std::string& utf8) {
  std::string gbk = Utf8ToGbk(utf8);
  // The text must come out as exactly two GBK bytes with a lead byte of 0x80 or above. For
  // example, "A" gives one byte and "ab" gives a low lead byte, so both are refused.
  if (gbk.size() != 2 || uint8_t(gbk[0]) < 0x80) throw Failure("not one Chinese character: " + utf8);
  return gbk;
}

// Reads a fixed wide field up to its first zero or its size, whichever comes first.
std::string Field(const wchar_t* text, size_t size) {
  return WideToUtf8(std::wstring_view(text, std::wcslen(text) < size ? std::wcslen(text) : size));
}

std::string Line(const _Dict_Explain_Item& item) {
  return WideToUtf8(item.chinese) + "\t" + WideToUtf8(item.pinyin) + "\t" + WideToUtf8(item.english);
}

// At most 7 characters are taken, so the eighth slot stays zero. The field is cleared first, so
// nothing from earlier text remains.
void SetWide(wchar_t (&field)[8], const std::string& utf8) {
  std::wstring wide = Utf8ToWide(utf8);
  if (wide.size() > 7) throw Failure("more than 7 characters: " + utf8);
  std::fill(std::begin(field), std::end(field), L'\0');
  std::copy(wide.begin(), wide.end(), field);
}

_Dict_Explain_Item Explain(const Section& s) {
  return {Utf8ToWide(s.Text("chinese")), Utf8ToWide(s.Text("pinyin")), Utf8ToWide(s.Text("english"))};
}

int PositionOf(const Section& s) {
  std::string gbk = CharacterBytes(s.Text("char"));
  // GB2312 positions run in rows of 94 from lead byte 0xB0 and trail byte 0xA1. For example, B0 A1
  // is 0 and B1 A2 is 94 + 1 = 95.
  int position = (uint8_t(gbk[0]) - 0xB0) * 94 + (uint8_t(gbk[1]) - 0xA1);
  if (uint8_t(gbk[0]) < 0xB0 || uint8_t(gbk[1]) < 0xA1 || position >= kGb2312Positions)
    throw Failure("line " + std::to_string(s.line) + ": not a GB2312 character");
  return position;
}

[[noreturn]] void Misplaced(const Section& s) {
  throw Failure("line " + std::to_string(s.line) + ": [" + s.name + "] has nothing to belong to");
}

}  // namespace

void Dict(const Args& args) {
  CZYDicFileManage store;
  OpenProgramFolder(store, args[0]);
  const int loaded = store.LoadAllCharacterInfo();
  // Both 1 and 17 count as loaded. Any other result fails.
  if (loaded != 1 && loaded != 17) throw Failure(StoreError(store));
  std::string gbk = CharacterBytes(args[1]);
  _Character_Dict_Item* slot = store.GetCharacterInfo(gbk.c_str());
  if (!slot) throw Failure(StoreError(store));
  // Uses the same formula as PositionOf, without its range check.
  int position = (uint8_t(gbk[0]) - 0xB0) * 94 + (uint8_t(gbk[1]) - 0xA1);
  std::cout << "position\t" << position << "\t" << args[1] << "\n";
  std::cout << "facts\tlevel\t" << int(slot->level) << "\thsk\t" << int(slot->hskLevel) << "\tstrokes\t"
            << int(slot->strokeCount) << "\talphabet\t" << int(slot->alphabetType) << "\n";
  // Readings are numbered from 1. Every explain, phrase, phrase-explain and sentence line carries
  // the number of its reading.
  int number = 0;
  for (const _Dict_Reading_Item& reading : slot->readings) {
    ++number;
    std::cout << "reading\t" << number << "\t" << Field(reading.pinyin, 8) << "\t" << Field(reading.secondText, 8)
              << "\n";
    for (const auto& e : reading.explanations) std::cout << "explain\t" << number << "\t" << Line(e) << "\n";
    for (const auto& p : reading.phrases) {
      std::cout << "phrase\t" << number << "\t" << Line(p.phrase) << "\n";
      for (const auto& e : p.explanations) std::cout << "phrase-explain\t" << number << "\t" << Line(e) << "\n";
      for (const auto& e : p.sentences) std::cout << "sentence\t" << number << "\t" << Line(e) << "\n";
    }
  }
}

void Strokes(const Args& args) {
  CZYDicFileManage store;
  OpenProgramFolder(store, args[0]);
  std::string gbk = CharacterBytes(args[1]);
  // Only -1 stops the command. A character the store has no strokes for shows up as a null below.
  if (store.AutoLoadStrokeInfo() == -1) throw Failure(StoreError(store));
  _Character_Stroke_Info* strokes = store.GetStrokeInfo(gbk.c_str());
  if (!strokes) throw Failure(StoreError(store));
  std::cout << strokes->strokeCount << "\t" << FieldText(strokes->directions, sizeof strokes->directions) << "\n";
}

void Sounds(const Args& args) {
  CZYDicFileManage store;
  OpenProgramFolder(store, args[0]);
  int result = store.LoadAllSoundFile();
  if (result == -1) throw Failure(StoreError(store));
  if (result != 1) std::cerr << "lexmora-tool: " << StoreError(store) << "\n";
  for (_Sound_Info* package = store.GetFirstSoundInfo(); package; package = store.GetNextSoundInfo()) {
    // The name after the last '/'. With no '/', find_last_of gives npos, and npos + 1 wraps to 0,
    // so the whole path is kept.
    std::string file = package->dataPath.substr(package->dataPath.find_last_of('/') + 1);
    for (const _Sound_Item& sound : package->sounds) {
      std::cout << file << "\t" << GbkToUtf8(sound.name) << "\t" << sound.key << "\t" << sound.type << "\t"
                << (sound.size >= 4 ? sound.size - 4 : 0) << "\n";
    }
  }
}

void Sound(const Args& args) {
  CZYDicFileManage store;
  OpenProgramFolder(store, args[0]);
  if (store.LoadAllSoundFile() == -1) throw Failure(StoreError(store));
  std::string name = Utf8ToGbk(args[1]);
  _Sound_Item* item = nullptr;
  _Sound_Info* package = store.FindSound(name.c_str(), &item);
  if (!package) throw Failure("no sound " + args[1]);
  unsigned char* bytes = nullptr;
  // The buffer comes from the store and goes back through FreeSoundFile after the raw bytes are
  // written, with no newline.
  int length = store.LoadSoundBuf(&bytes, package, item);
  if (length < 0) throw Failure(StoreError(store));
  std::cout.write(reinterpret_cast<const char*>(bytes), length);
  store.FreeSoundFile(bytes);
}

void MakeSounds(const Args& args) {
  CZYDicFileManage store;
  if (store.AddSoundPackgae(args[0].c_str()) != 1) throw Failure(StoreError(store));
  for (size_t i = 1; i < args.size(); ++i) {
    // The sound's name is taken after the last separator.
    std::string path = args[i].find('/') == std::string::npos ? "./" + args[i] : args[i];
    if (store.AddSoundItem(path.c_str()) != 1) throw Failure(args[i] + ": " + StoreError(store));
  }
  if (store.SaveSoundFile() != 1) throw Failure(StoreError(store));
}

void MakeDict(const Args& args) {
  CZYDicFileManage store;
  // One slot per GB2312 position. The slots are indexed by PositionOf, so the order of the store's
  // first/next walk is taken as position order.
  store.InitCharacterInfo(kGb2312Positions);
  std::vector<_Character_Dict_Item*> slots;
  for (_Character_Dict_Item* slot = store.GetFirstCharacterItem(); slot; slot = store.GetNextCharacterItem())
    slots.push_back(slot);
  _Character_Dict_Item* slot = nullptr;
  _Dict_Reading_Item* reading = nullptr;
  _Dict_Phrase_Item* phrase = nullptr;
  // slot, reading and phrase point at the latest section of each level, and each section attaches
  // to the level above it. A [char] clears the readings and both lower pointers, so a character
  // named twice keeps only the later readings.
  for (const Section& s : ReadDescription(args[1])) {
    if (s.name.empty()) continue;
    if (s.name == "char") {
      slot = slots[size_t(PositionOf(s))];
      slot->hskLevel = uint8_t(s.Number("hsk"));
      slot->strokeCount = uint8_t(s.Number("strokes"));
      slot->alphabetType = uint8_t(s.Number("alphabet"));
      slot->byteJ = uint8_t(s.Number("byte-j"));
      slot->codeWord = uint32_t(s.Number("code-word"));
      slot->entryWord = uint32_t(s.Number("entry-word"));
      // Without a level key, the slot keeps the level it was initialised with.
      if (s.Has("level")) slot->level = uint8_t(s.Number("level"));
      slot->readings.clear();
      reading = nullptr;
      phrase = nullptr;
    } else if (s.name == "reading") {
      if (!slot) Misplaced(s);
      slot->readings.emplace_back();
      // The pointer is taken again after every push, because a push may move the vector's earlier
      // elements.
      reading = &slot->readings.back();
      SetWide(reading->pinyin, s.Text("pinyin"));
      SetWide(reading->secondText, s.Text("second"));
      reading->byteK = uint8_t(s.Number("byte-k"));
      phrase = nullptr;
    } else if (s.name == "explain") {
      if (!reading) Misplaced(s);
      reading->explanations.push_back(Explain(s));
    } else if (s.name == "phrase") {
      if (!reading) Misplaced(s);
      reading->phrases.push_back({Explain(s), {}, {}});
      phrase = &reading->phrases.back();
    } else if (s.name == "phrase-explain" || s.name == "sentence") {
      if (!phrase) Misplaced(s);
      (s.name == "sentence" ? phrase->sentences : phrase->explanations).push_back(Explain(s));
    } else {
      throw Failure("line " + std::to_string(s.line) + ": unknown section [" + s.name + "]");
    }
  }
  if (store.SaveCharacterInfo(args[0].c_str()) != 1) throw Failure(StoreError(store));
}

void MakeStrokes(const Args& args) {
  // Count and directions per position default to 0 and empty. A later [stroke] for the same
  // character overwrites an earlier one.
  std::vector<std::pair<int, std::string>> digits(kGb2312Positions, {0, ""});
  for (const Section& s : ReadDescription(args[1])) {
    if (s.name.empty()) continue;
    if (s.name != "stroke") throw Failure("line " + std::to_string(s.line) + ": unknown section [" + s.name + "]");
    digits[size_t(PositionOf(s))] = {int(s.Number("count")), s.Text("directions")};
  }
  CZYDicFileManage store;
  for (int position = 0; position < kGb2312Positions; ++position) {
    // Turns a position back into its GBK bytes. For example, 95 gives B1 A2.
    std::string gbk{char(0xB0 + position / 94), char(0xA1 + position % 94)};
    std::wstring character;
    try {
      character = Utf8ToWide(GbkToUtf8(gbk));
    } catch (const Failure&) {
    }
    // Positions whose bytes fail to convert, or convert to more than one character or to U+FFFD,
    // are added with an empty character. Every position is still added, in order.
    if (character.size() != 1 || character[0] == L'\xFFFD') character.clear();  // no character here
    store.AddStrokeInfo(character.c_str(), digits[size_t(position)].second.c_str(), digits[size_t(position)].first);
  }
  if (store.SaveStrokeInfo(args[0].c_str()) != 1) throw Failure(StoreError(store));
}

}  // namespace tool

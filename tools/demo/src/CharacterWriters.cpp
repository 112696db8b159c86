// The character dictionary and the stroke file.
#include "DemoWriters.h"
#include "Lexmora.h"
#include "platform/TextCodec.h"

namespace demo {
namespace {

_Dict_Explain_Item Explain(const ExplainText& text) {
  return {Wide(text.chinese), Wide(text.pinyin), Wide(text.english)};
}

// The fixed 8-character fields of a reading (7 characters and a terminator).
void SetShortText(wchar_t (&field)[8], const std::string& utf8, const std::string& character) {
  const std::wstring wide = Wide(utf8);
  if (wide.size() > 7) throw DemoError(character + ": reading " + utf8 + " is longer than 7 characters");
  std::copy(wide.begin(), wide.end(), field);
}

// The one character of a position as wide text; empty for the positions without one.
std::wstring CharacterText(const Character& c) {
  const std::wstring wide = Wide(c.character);
  if (wide.size() > 1) throw DemoError("position " + std::to_string(c.position) + " holds more than a character");
  return wide;
}

void CheckTable(const std::vector<Character>& characters) {
  if (characters.size() != size_t(kGb2312Positions))
    throw DemoError("the character table has " + std::to_string(characters.size()) + " positions");
}

}  // namespace

void WriteDictionary(const std::vector<Character>& characters, const std::string& path) {
  CheckTable(characters);
  CZYDicFileManage store;
  if (store.InitCharacterInfo(kGb2312Positions) != 1) throw DemoError("dictionary: " + StoreError(store));
  size_t position = 0;
  for (_Character_Dict_Item* slot = store.GetFirstCharacterItem(); slot; slot = store.GetNextCharacterItem()) {
    const Character& c = characters.at(position++);
    const std::wstring character = CharacterText(c);
    if (character.empty()) continue;
    // The character lists read the character from the code word: one UTF-16 unit and a
    // zero unit.
    slot->codeWord = uint32_t(character[0]);
    slot->hskLevel = uint8_t(c.hsk);
    slot->strokeCount = uint8_t(c.strokes);
    slot->alphabetType = uint8_t(c.alphabet);
    for (const Reading& source : c.readings) {
      _Dict_Reading_Item reading;
      SetShortText(reading.pinyin, source.pinyin, c.character);
      // The second text groups characters by their syllable without tone.
      SetShortText(reading.secondText, source.plain, c.character);
      for (const ExplainText& e : source.explanations) reading.explanations.push_back(Explain(e));
      for (const Phrase& p : source.phrases) {
        _Dict_Phrase_Item phrase{Explain(p.item), {}, {}};
        for (const ExplainText& e : p.explanations) phrase.explanations.push_back(Explain(e));
        for (const ExplainText& e : p.examples) phrase.sentences.push_back(Explain(e));
        reading.phrases.push_back(std::move(phrase));
      }
      slot->readings.push_back(std::move(reading));
    }
  }
  if (store.SaveCharacterInfo(path.c_str()) != 1) throw DemoError(path + ": " + StoreError(store));
}

void WriteStrokes(const std::vector<Character>& characters, const std::string& path) {
  CheckTable(characters);
  CZYDicFileManage store;
  for (const Character& c : characters) {
    const std::wstring character = CharacterText(c);
    // A count without the direction of each stroke would mislead the stroke view.
    const int count = c.directions.empty() ? 0 : c.strokes;
    if (store.AddStrokeInfo(character.c_str(), c.directions.c_str(), count) != 1)
      throw DemoError("strokes of position " + std::to_string(c.position) + ": " + StoreError(store));
  }
  if (store.SaveStrokeInfo(path.c_str()) != 1) throw DemoError(path + ": " + StoreError(store));
}

}  // namespace demo

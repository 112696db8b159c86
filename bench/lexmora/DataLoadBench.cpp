// Start-up loads of the dictionary and the strokes on a full 6,768-position dictionary
// and stroke file (the index and the stroke table only; entries wait until asked for),
// and FindSound's linear search over a package of 5,000 sounds.
#include <benchmark/benchmark.h>

#include <fstream>

#include "Lexmora.h"
#include "TempFolder.h"

namespace {

constexpr int kSounds = 5000;

// Writes dict.dat, strokes.dat and the catalogue dicdata.mg into `folder`. Character info is
// initialised, filled and saved before the catalogue lists the files. Each slot gets hskLevel
// position % 6 + 1 (1 to 6) and strokeCount position % 20 + 1 (1 to 20); position 25, for example,
// gives level 2 and 6 strokes.
void GenerateDictionaryAndStrokes(const TempFolder& folder) {
  CZYDicFileManage store;
  store.SetCurrentPath(folder.Wide().c_str());
  store.InitCharacterInfo(kGb2312Positions);
  int position = 0;
  for (_Character_Dict_Item* slot = store.GetFirstCharacterItem(); slot; slot = store.GetNextCharacterItem()) {
    slot->hskLevel = uint8_t(position % 6 + 1);
    slot->strokeCount = uint8_t(position % 20 + 1);
    _Dict_Reading_Item reading;
    reading.pinyin[0] = L'a';
    reading.pinyin[1] = L'1';
    reading.explanations.push_back({L"解释", L"jie shi", L"an explanation"});
    _Dict_Phrase_Item phrase{{L"词语", L"ci yu", L"a phrase"}, {}, {{L"一个例句。", L"yi ge li ju.", L"A sentence."}}};
    reading.phrases.push_back(phrase);
    slot->readings.push_back(reading);
    ++position;
  }
  store.SaveCharacterInfo(folder.DataFile("dict.dat").c_str());
  for (int i = 0; i < kGb2312Positions; ++i) {
    // One character per position, counting up from U+4E00, each with the five-stroke string
    // "12345".
    wchar_t character[2] = {wchar_t(0x4E00 + i), 0};
    store.AddStrokeInfo(character, "12345", 5);
  }
  store.SaveStrokeInfo(folder.DataFile("strokes.dat").c_str());
  // The catalogue names both saved files, so a later load finds them through dicdata.mg.
  store.AddFile("dict.dat", "dict.dat", FILE_TYPE_CHARACTER, 0, 0, 1);
  store.AddFile("strokes.dat", "strokes.dat", FILE_TYPE_STROKE, 0, 0, 1);
  store.SaveFile(L"dicdata.mg", FILE_TYPE_CATALOGUE, 0);
}

// Function-local statics run the generation once, on the first call; the comma expression
// generates and then yields true.
const TempFolder& DictionaryFolder() {
  static TempFolder folder;
  static bool generated = (GenerateDictionaryAndStrokes(folder), true);
  (void)generated;
  return folder;
}

void BM_LoadDictionaryAndStrokes(benchmark::State& state) {
  std::wstring path = DictionaryFolder().Wide();
  for (auto _ : state) {
    // A fresh store each iteration, so every round times a full load rather than reusing loaded
    // state.
    CZYDicFileManage store;
    store.SetCurrentPath(path.c_str());
    if (store.LoadAllCharacterInfo() != 1 || store.AutoLoadStrokeInfo() != 1) state.SkipWithError("load failed");
    // Using a stroke entry keeps the loads from being optimised away.
    benchmark::DoNotOptimize(store.GetStrokeInfo(100));
  }
}
BENCHMARK(BM_LoadDictionaryAndStrokes)->Unit(benchmark::kMillisecond);

// The 5,000 sounds' names, their package loaded once.
struct SoundPackage {
  TempFolder folder;
  CZYDicFileManage store;
  std::vector<std::string> keys;
  // Writes 5,000 small files, each holding "OggS" followed by its index, into voice.dat. It then
  // loads that package and looks up "word4999" once to keep its key, or an empty string if it was
  // not found.
  SoundPackage() {
    std::filesystem::create_directories(folder.Path() / "src");
    CZYDicFileManage writer;
    std::string path = folder.DataFile("voice.dat");
    writer.AddSoundPackgae(path.c_str());
    for (int i = 0; i < kSounds; ++i) {
      std::filesystem::path source = folder.Path() / "src" / ("word" + std::to_string(i) + ".ogg");
      std::ofstream(source, std::ios::binary) << "OggS" << i;
      writer.AddSoundItem(source.c_str());
    }
    writer.SaveSoundFile();
    store.LoadSoundFile(path.c_str(), nullptr, 0);
    _Sound_Item* item = nullptr;
    store.FindSound(("word" + std::to_string(kSounds - 1)).c_str(), &item);
    keys.push_back(item ? item->key : std::string());
  }
};

SoundPackage& Sounds() {
  static SoundPackage package;
  return package;
}

void BM_FindSoundLastByName(benchmark::State& state) {
  SoundPackage& package = Sounds();
  std::string name = "word" + std::to_string(kSounds - 1);
  _Sound_Item* item = nullptr;
  for (auto _ : state) benchmark::DoNotOptimize(package.store.FindSound(name.c_str(), &item));
  // Checked after the timed loop, so a failed search is reported once.
  if (!item) state.SkipWithError("sound not found");
}
BENCHMARK(BM_FindSoundLastByName);

void BM_FindSoundByKey(benchmark::State& state) {
  SoundPackage& package = Sounds();
  _Sound_Item* item = nullptr;
  // keys[0] is the key of "word4999" found in the constructor.
  for (auto _ : state) benchmark::DoNotOptimize(package.store.FindSound(package.keys[0].c_str(), &item));
  if (!item) state.SkipWithError("sound not found");
}
BENCHMARK(BM_FindSoundByKey);

}  // namespace

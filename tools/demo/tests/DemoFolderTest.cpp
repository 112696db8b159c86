// The demo program folder as the program meets it: a copy of the folder that the build
// wrote is loaded through the bulk loaders in the loading thread's order, what the pages
// and the speak operation look up is there, every page renders through its template of
// the page store, and the data packages built beside it import into an empty folder and
// into the demo folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>

#include "Formwyn.h"
#include "Lexmora.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/PageCallbacks.h"

namespace fs = std::filesystem;

namespace {

// The store's lookups take GBK keys. A failed conversion fails the current test but still returns
// what was converted, so the caller carries on.
std::string Gbk(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(platform::Utf8ToGbk(utf8, out)) << utf8;
  return out;
}

// The store's last error is a wide string. It is converted lossily so that it can be streamed into
// a gtest failure message.
std::string ErrorOf(const CZYDicFileManage& store) { return platform::WideToUtf8Lossy(store.GetLastError()); }

// A fresh folder in the temporary folder, removed with the object.
struct TempFolder {
  // The process id in the name keeps concurrent test processes apart. Anything left under the name
  // is removed first. Both "data" and "record" are created because the fixture copies into them
  // and the study record is written into "record".
  explicit TempFolder(const std::string& name)
      : path(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path / "data");
    fs::create_directories(path / "record");
  }
  // Removal on destruction leaves nothing behind, even when an assertion returns early from the
  // test.
  ~TempFolder() { fs::remove_all(path); }
  fs::path path;
};

std::string DemoFolderPath() {
  // MORLUNE_DEMO names another demo folder to check; by default the one this tree built.
  const char* variable = std::getenv("MORLUNE_DEMO");
  // An unset or empty variable falls back to the folder this tree built.
  return variable && *variable ? variable : MORLUNE_DEMO_FOLDER;
}

std::vector<fs::path> DemoPackages() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(MORLUNE_DEMO_PACKAGES))
    if (entry.path().extension() == ".pkg") out.push_back(entry.path());
  // Sorting fixes the import order, so the state of a folder after every package is imported is
  // the same on each run, whatever order the directory lists.
  std::sort(out.begin(), out.end());
  return out;
}

// The loading thread's steps, in its order; the character study record only when the
// file exists, as the thread does.
void LoadLikeTheProgram(CZYDicFileManage& store, const fs::path& folder) {
  // Only this step is asserted: later loaders resolve their files under the folder it sets. The
  // rest are expected, so one failing loader still lets the others report.
  ASSERT_EQ(store.SetCurrentPath(folder.wstring().c_str()), 1);
  EXPECT_EQ(store.LoadAllSoundFile(), 1) << ErrorOf(store);
  EXPECT_EQ(store.LoadAllCharacterInfo(), 1) << ErrorOf(store);
  EXPECT_EQ(store.AutoLoadStrokeInfo(), 1) << ErrorOf(store);
  EXPECT_EQ(store.LoadCourseSort((folder / "data" / "course.srt").c_str()), 1) << ErrorOf(store);
  EXPECT_EQ(store.LoadAllCourseFile(0), 1) << ErrorOf(store);
  const fs::path record = folder / "record" / "studyrecord_001.dat";
  if (fs::exists(record)) {
    EXPECT_EQ(store.LoadZovevuzuvOvoveRecord(record.c_str()), 1) << ErrorOf(store);
  }
}

// What the speak operation plays for a text: one character by the recording of its
// reading; otherwise the text without its punctuation, else the whole text.
bool Speaks(CZYDicFileManage& store, const std::string& gbk) {
  // Builds the lookup key from the GBK text. Two-byte Chinese punctuation and ASCII punctuation
  // are dropped, ASCII hex digits are kept byte by byte, and anything else is copied as a two-byte
  // pair. For example, a character followed by a Chinese full stop leaves a two-byte key, which
  // takes the single-character path below.
  std::string key;
  for (size_t i = 0; i < gbk.size();) {
    const char* at = gbk.c_str() + i;
    if (IsChinesePunctuation(at)) {
      i += 2;
    } else if (IsAsciiPunctuation(at) || std::isxdigit(static_cast<unsigned char>(*at))) {
      if (!IsAsciiPunctuation(at)) key += *at;
      i += 1;
    } else {
      // The min clamps a stray last byte, so append never reads past the end of the string.
      key.append(at, std::min<size_t>(2, gbk.size() - i));
      i += 2;
    }
  }
  _Sound_Item* item = nullptr;
  const auto lead = [&](size_t n) { return static_cast<unsigned char>(key[n]); };
  // Exactly two bytes in the GB2312 hanzi range (lead B0–F7, trail A1–FE) is one character. It is
  // spoken by its first reading's syllable, so a character with no dictionary slot or no readings
  // counts as unspeakable.
  if (key.size() == 2 && lead(0) >= 0xB0 && lead(0) <= 0xF7 && lead(1) >= 0xA1 && lead(1) <= 0xFE) {
    _Character_Dict_Item* slot = store.GetCharacterInfo(key.c_str());
    if (!slot || slot->readings.empty()) return false;
    std::string reading;
    // Readings are stored wide while sound names are GBK, so the pinyin is encoded before
    // FindSound.
    return platform::EncodeGbk(slot->readings[0].pinyin, reading) && store.FindSound(reading.c_str(), &item);
  }
  // FindSound returns a package pointer, and a non-null one counts as found. The punctuation-free
  // key is tried before the whole original text.
  return store.FindSound(key.c_str(), &item) || store.FindSound(gbk.c_str(), &item);
}

// Every page of every loaded course item: its content loads, its recording is there and
// reads as Ogg, and every sentence it lists can be spoken. `items` counts the items.
void CheckPages(CZYDicFileManage& store, int& items,
                const std::function<void(short, const _Course_Item&)>& also = {}) {
  // Static, so the patterns are compiled once for all calls.
  static const std::regex sound("<Sound>([^<]*)</Sound>");
  static const std::regex text("<(Chinese|Example)>([^<]*)</");
  // Reset, so the count the caller gets covers this call only.
  items = 0;
  // Only course ids 5031 to 5070 are scanned. Absent ids are skipped, so a store holding only some
  // courses, such as one fed by a single package, still passes.
  for (short id = 5031; id <= 5070; ++id) {
    _Course_Data* course = store.FindCourse(id);
    if (!course) continue;
    for (auto& file : course->files) {
      for (size_t i = 0; i < file->items.size(); ++i) {
        const _Course_Item& item = file->items[i];
        ++items;
        // Content is loaded on demand. The has_value check next confirms that LoadCourseItem
        // filled it.
        EXPECT_EQ(store.LoadCourseItem(file.get(), int(i)), 1) << ErrorOf(store);
        ASSERT_TRUE(item.content.has_value());
        const std::string& content = *item.content;
        EXPECT_NE(content.find("<SentenceList>"), std::string::npos) << item.secondName;
        std::smatch m;
        // The first <Sound> element names the item's recording.
        ASSERT_TRUE(std::regex_search(content, m, sound)) << item.secondName;
        _Sound_Item* recording = nullptr;
        _Sound_Info* package = store.FindSound(m[1].str().c_str(), &recording);
        ASSERT_NE(package, nullptr) << m[1];
        unsigned char* bytes = nullptr;
        // The buffer comes from LoadSoundBuf and goes back through FreeSoundFile. Its first four
        // bytes must be the Ogg page signature.
        const int length = store.LoadSoundBuf(&bytes, package, recording);
        ASSERT_GT(length, 4) << m[1];
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "OggS");
        EXPECT_STREQ(recording->type, "ogg");
        store.FreeSoundFile(bytes);
        // The second capture group is the text of each <Chinese> or <Example> element, and each
        // must pass the same lookup the speak operation makes.
        for (std::sregex_iterator t(content.begin(), content.end(), text), end; t != end; ++t)
          EXPECT_TRUE(Speaks(store, (*t)[2])) << item.secondName << ": " << platform::WideToUtf8Lossy(platform::GbkToWideLossy((*t)[2].str()));
        // Runs after the shared checks, so a test can add its own per-item rules.
        if (also) also(id, item);
      }
    }
  }
}

// Copies the built folder's "data" and "record" into a fresh TempFolder, so tests that write study
// records or import packages never touch the built folder.
class DemoFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path demo = DemoFolderPath();
    // Stops the test with a readable message when the demo folder has not been built, before the
    // copy is attempted.
    ASSERT_TRUE(fs::exists(demo / "data" / "dicdata.mg")) << "the demo folder is built";
    fs::copy(demo / "data", folder_.path / "data", fs::copy_options::recursive);
    fs::copy(demo / "record", folder_.path / "record", fs::copy_options::recursive);
  }

  fs::path Data(const char* name) const { return folder_.path / "data" / name; }

  // Members are built in declaration order and destroyed in reverse, so folder_ exists before
  // store_ and outlives it.
  TempFolder folder_{"demo-folder"};
  CZYDicFileManage store_;
};

TEST_F(DemoFolder, LoadsLikeTheProgramAndAgainWithWhatItWroteAtExit) {
  // The program ships without study records: the loading thread skips the character
  // study record then, and writes it at exit.
  EXPECT_TRUE(fs::is_empty(folder_.path / "record"));
  LoadLikeTheProgram(store_, folder_.path);
  EXPECT_GT(store_.GetDataVersion(), 1000);
  ASSERT_EQ(store_.GetCharacterInfoCount(), kGb2312Positions);
  EXPECT_NE(store_.GetFirstSoundInfo(), nullptr);
  EXPECT_NE(store_.GetFirstCourseSort(), nullptr);

  _Character_Dict_Item* xue = store_.GetCharacterInfo(Gbk("学").c_str());
  ASSERT_NE(xue, nullptr);
  // Marks 学 as studied and writes the record as the program does at exit. The second load below
  // finds the file and must bring back status 1 and count 3.
  xue->study.status = 1;
  xue->study.learnCount = 3;
  const fs::path record = folder_.path / "record" / "studyrecord_001.dat";
  ASSERT_EQ(store_.WriteZovevuzuvOvoveRecord(record.c_str()), 1);
  EXPECT_EQ(store_.SaveAllCourseStudyRecord(), 1);

  CZYDicFileManage next;
  LoadLikeTheProgram(next, folder_.path);
  _Character_Dict_Item* again = next.GetCharacterInfo(Gbk("学").c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->study.status, 1);
  EXPECT_EQ(again->study.learnCount, 3);
}

TEST_F(DemoFolder, CharactersSpeakTheirReadingsAndShowTheirStrokes) {
  LoadLikeTheProgram(store_, folder_.path);
  _Character_Dict_Item* xue = store_.GetCharacterInfo(Gbk("学").c_str());
  ASSERT_NE(xue, nullptr);
  ASSERT_FALSE(xue->readings.empty());
  EXPECT_EQ(std::wstring(xue->readings[0].pinyin), L"xué");
  // codeWord holds the character's code point, so it equals the wide literal's value.
  EXPECT_EQ(xue->codeWord, uint32_t(L'学'));
  ASSERT_FALSE(xue->readings[0].explanations.empty());
  EXPECT_FALSE(xue->readings[0].explanations[0].english.empty());
  EXPECT_FALSE(xue->readings[0].phrases.empty());

  _Character_Stroke_Info* yong = store_.GetStrokeInfo(Gbk("永").c_str());
  ASSERT_NE(yong, nullptr);
  EXPECT_EQ(yong->strokeCount, 5);
  EXPECT_STREQ(yong->directions, "45534");
  EXPECT_EQ(yong->character[0], L'永');

  // Every reading of every character has the recording the speak operation plays, and
  // every character with strokes has one direction digit per stroke.
  int characters = 0;
  // Positions 3755 to 3759 are left empty in the dictionary. Every other position must have both a
  // dictionary slot and a stroke record for the same character.
  for (int position = 0; position < kGb2312Positions; ++position) {
    if (position >= 3755 && position <= 3759) continue;
    _Character_Dict_Item* slot = store_.GetCharacterInfo(position);
    ASSERT_NE(slot, nullptr) << position;
    _Character_Stroke_Info* strokes = store_.GetStrokeInfo(position);
    ASSERT_NE(strokes, nullptr) << position;
    EXPECT_EQ(strokes->character[0], wchar_t(slot->codeWord)) << position;
    // One direction digit per stroke, so the string's length equals the stroke count.
    EXPECT_EQ(std::strlen(strokes->directions), size_t(strokes->strokeCount)) << position;
    for (const _Dict_Reading_Item& reading : slot->readings) {
      std::string name;
      ASSERT_TRUE(platform::EncodeGbk(reading.pinyin, name)) << position;
      _Sound_Item* item = nullptr;
      EXPECT_NE(store_.FindSound(name.c_str(), &item), nullptr) << platform::WideToUtf8Lossy(reading.pinyin);
    }
    if (!slot->readings.empty()) ++characters;
  }
  // Counts only characters that have readings, and needs more than 6700 of the 6763 filled
  // positions.
  EXPECT_GT(characters, 6700);
}

// A character's phrases and their example words hold no coarse entry: none that the
// dictionary source marks vulgar, none glossed with a swear word. 你 (a first-week
// character) listed 你妈 "(interjection) fuck you" as its fourth phrase.
TEST_F(DemoFolder, PhrasesHoldNoVulgarEntry) {
  LoadLikeTheProgram(store_, folder_.path);
  // Lowercases the English text before searching, so capitalised forms are caught too. The two
  // parenthesised forms match a vulgar marker at either end of its brackets.
  const auto coarse = [](const _Dict_Explain_Item& e) {
    std::wstring text = e.english;
    for (wchar_t& c : text) c = wchar_t(std::towlower(c));
    for (const wchar_t* word : {L"(vulgar", L"vulgar)", L"fuck", L"cunt"})
      if (text.find(word) != std::wstring::npos) return true;
    return false;
  };
  _Character_Dict_Item* ni = store_.GetCharacterInfo(Gbk("你").c_str());
  ASSERT_NE(ni, nullptr);
  ASSERT_FALSE(ni->readings.empty());
  // The list must keep its ordinary phrases, so the filtering has dropped the one entry and not
  // the whole list.
  EXPECT_GE(ni->readings[0].phrases.size(), 3u);  // 你们, 你好 ... are still there
  for (const _Dict_Phrase_Item& p : ni->readings[0].phrases) EXPECT_NE(p.phrase.chinese, L"你妈");

  int phrases = 0;
  for (int position = 0; position < kGb2312Positions; ++position) {
    if (position >= 3755 && position <= 3759) continue;
    _Character_Dict_Item* slot = store_.GetCharacterInfo(position);
    ASSERT_NE(slot, nullptr) << position;
    for (const _Dict_Reading_Item& reading : slot->readings) {
      for (const _Dict_Phrase_Item& p : reading.phrases) {
        ++phrases;
        const std::string where = platform::WideToUtf8Lossy(p.phrase.chinese);
        EXPECT_FALSE(coarse(p.phrase)) << where << ": " << platform::WideToUtf8Lossy(p.phrase.english);
        for (const auto& e : p.explanations) EXPECT_FALSE(coarse(e)) << where << ": " << platform::WideToUtf8Lossy(e.english);
        for (const auto& e : p.sentences)
          EXPECT_FALSE(coarse(e)) << where << " / " << platform::WideToUtf8Lossy(e.chinese) << ": "
                                  << platform::WideToUtf8Lossy(e.english);
      }
    }
  }
  // The lower bound keeps the scan from passing on an empty or mostly empty dictionary.
  EXPECT_GT(phrases, 10000);
}

TEST_F(DemoFolder, EveryCourseItemHangsUnderASortOfItsCategoryAndHasItsPage) {
  LoadLikeTheProgram(store_, folder_.path);
  std::set<std::pair<int, int>> sorts;  // (ID, number)
  for (_tagCourseSortItem* s = store_.GetFirstCourseSort(); s; s = store_.GetNextCourseSort())
    sorts.insert({s->id, s->number});
  for (short id : {5035, 5037, 5039, 5045, 5048}) EXPECT_NE(store_.FindCourse(id), nullptr) << id;
  int items = 0;
  CheckPages(store_, items, [&](short id, const _Course_Item& item) {
    EXPECT_FALSE(item.name.empty());
    EXPECT_FALSE(item.secondName.empty());
    // A non-zero courseType names a sort number under the sort id of the item's course times ten.
    // For example, an item of course 5035 with courseType 2 needs the sort (50350, 2).
    EXPECT_TRUE(item.courseType == 0 || sorts.count({id * 10, int(item.courseType)})) << item.secondName;
  });
  EXPECT_GE(items, 10);
}

// What an item names besides its page is in the demo folder: its picture in "Temp" (the
// only pictures pages reach) and its own template in the page store.
TEST_F(DemoFolder, PicturesAndTemplatesThatItemsNameAreThere) {
  LoadLikeTheProgram(store_, folder_.path);
  const fs::path demo = DemoFolderPath();
  int pictures = 0, templates = 0;
  int items = 0;
  CheckPages(store_, items, [&](short, const _Course_Item& item) {
    if (!item.cutImage.empty()) {
      ++pictures;
      // rfind with position 0 is a starts-with test: a zero result means the path begins with
      // "Temp/".
      EXPECT_EQ(item.cutImage.rfind("Temp/", 0), 0u) << item.secondName;
      EXPECT_TRUE(fs::is_regular_file(demo / item.cutImage)) << item.cutImage;
    }
    if (!item.templateName.empty()) {
      ++templates;
      // An empty templateFile means the template comes from the page store, so the file is looked
      // for in the demo's "Halvane" folder.
      EXPECT_TRUE(item.templateFile.empty()) << item.secondName;  // the page store itself
      EXPECT_TRUE(fs::is_regular_file(demo / "Halvane" / item.templateName)) << item.templateName;
    }
  });
  EXPECT_GE(pictures, 2);
  EXPECT_GE(templates, 1);
}

TEST_F(DemoFolder, CharacterCoursesGroupCharactersOfTheDictionary) {
  LoadLikeTheProgram(store_, folder_.path);
  // The group keys the dictionary fills: level x 100 + strokes, and 1000 + HSK level.
  std::set<int> keys;
  for (_Character_Dict_Item* slot = store_.GetFirstCharacterItem(); slot; slot = store_.GetNextCharacterItem()) {
    if (slot->strokeCount == 0 || slot->readingCount == 0) continue;
    // Key forms: level 2 with 7 strokes gives 207, and HSK level 3 gives 1003. A slot with no
    // strokes or no readings adds no key.
    keys.insert(slot->level * 100 + slot->strokeCount);
    if (slot->hskLevel) keys.insert(1000 + slot->hskLevel);
  }
  int groups = 0;
  for (_tagCourseSortItem* s = store_.GetFirstCourseSort(); s; s = store_.GetNextCourseSort()) {
    // For each sort of kind 6, the sort id must be 50330, its order must be a key some character
    // produces, and its parent must carry the same id. Matched keys are erased, so any key left at
    // the end belongs to characters no group holds.
    if (s->kind != 6) continue;
    ++groups;
    EXPECT_EQ(s->id, 50330);
    EXPECT_TRUE(keys.count(s->order)) << "group " << s->order << " holds no character";
    keys.erase(s->order);
    _tagCourseSortItem* parent = store_.GetCourseSortItem(s->parent);
    ASSERT_NE(parent, nullptr) << s->number;
    EXPECT_EQ(parent->id, s->id);
  }
  EXPECT_GT(groups, 40);
  // The streamed message is only evaluated when the check fails, so the set is non-empty whenever
  // begin() is dereferenced.
  EXPECT_TRUE(keys.empty()) << "characters without a group, first key " << *keys.begin();
}

TEST_F(DemoFolder, EveryPageRendersThroughItsContentTemplate) {
  const fs::path demo = DemoFolderPath();
  CLanguageTable language;
  ASSERT_EQ(language.AddLanguage(L"english", (demo / "Language" / "english.lang").wstring().c_str()), 1);
  ASSERT_EQ(language.SelectLanguage(L"english"), 1);
  // The page callbacks resolve template strings through this table during Parse. The context is
  // cleared at the end, since the table is destroyed when the test returns.
  SetPageCallbackContext(demo, &language);
  LoadLikeTheProgram(store_, folder_.path);
  static const std::regex sentence("<SentenceList>");
  int pages = 0;
  for (short id = 5031; id <= 5070; ++id) {
    _Course_Data* course = store_.FindCourse(id);
    if (!course) continue;
    std::string page;
    // Each course has its own content template, for example TEMPLATE_CONTENT_5035.HTML for course
    // 5035. Every item of that course is parsed through it.
    ASSERT_TRUE(platform::ReadWholeFile(demo / "Halvane" / ("TEMPLATE_CONTENT_" + std::to_string(id) + ".HTML"), page));
    for (auto& file : course->files) {
      for (size_t i = 0; i < file->items.size(); ++i) {
        ASSERT_EQ(store_.LoadCourseItem(file.get(), int(i)), 1);
        const std::string& content = *file->items[i].content;
        // The capture pass of the page builder: one line per sentence, with its times.
        CZyTemplate engine;
        engine.SetRolePlayInfo(1);
        engine.SetDefaultResFile(L"Halvane.dll");
        engine.SetSysPath(folder_.path.wstring().c_str());
        const wchar_t* html = engine.Parse(page.c_str(), content.c_str(), "Halvane.dll", TemplateLoadResource,
                                           TemplateGetString, nullptr);
        ASSERT_NE(html, nullptr) << file->items[i].secondName;
        EXPECT_STREQ(engine.GetLastError(), L"");
        // A "{{ZyTag" left in the output would be a tag the engine did not expand.
        EXPECT_EQ(std::wstring(html).find(L"{{ZyTag"), std::wstring::npos);
        int lines = 0;
        for (const _Dict_Explain_RolePlay_Item* line = engine.GetRolePlayItems(); line; line = line->next) {
          ++lines;
          // Times are compared as integers, and each line's sound must start before it ends.
          EXPECT_LT(std::atoi(line->soundStart), std::atoi(line->soundEnd)) << line->chinese;
        }
        // Exactly one captured role-play line for each <SentenceList> in the item's content.
        EXPECT_EQ(lines, std::distance(std::sregex_iterator(content.begin(), content.end(), sentence),
                                       std::sregex_iterator()));
        EXPECT_GT(lines, 0);
        ++pages;
      }
    }
  }
  EXPECT_GE(pages, 10);
  SetPageCallbackContext(demo, nullptr);
}

TEST_F(DemoFolder, SortTitlesAreInBothLanguageFiles) {
  LoadLikeTheProgram(store_, folder_.path);
  for (const wchar_t* name : {L"english", L"chinese"}) {
    CLanguageTable language;
    const fs::path file = fs::path(DemoFolderPath()) / "Language" / (platform::WideToUtf8Lossy(name) + ".lang");
    ASSERT_EQ(language.AddLanguage(name, file.wstring().c_str()), 1);
    ASSERT_EQ(language.SelectLanguage(name), 1);
    for (_tagCourseSortItem* s = store_.GetFirstCourseSort(); s; s = store_.GetNextCourseSort()) {
      // Every sort's name id must give non-empty text in each language file. wordH is only checked
      // when it is non-zero.
      EXPECT_FALSE(LoadLangString(language, s->nameStringId, L"").empty()) << std::hex << s->nameStringId;
      EXPECT_TRUE(s->wordH == 0 || !LoadLangString(language, int(s->wordH), L"").empty()) << std::hex << s->wordH;
    }
  }
}

// What a package brings: its data files by their names in the package, README.TXT apart.
std::vector<std::string> EntitiesOf(const fs::path& package) {
  CLexmora container;
  EXPECT_EQ(container.OpenDicPackage(package.c_str()), 1) << package;
  std::vector<std::string> names;
  for (int i = 0; i < container.GetItemCount(); ++i) {
    // Each entity's name is read with 0 as the second argument.
    const std::string name = container.GetItemName(i, 0);
    if (name != "README.TXT") names.push_back(name);
  }
  return names;
}

TEST(DemoPackages, ImportIntoAnEmptyFolderAndAFreshStoreFindsThem) {
  const std::vector<fs::path> packages = DemoPackages();
  ASSERT_FALSE(packages.empty());
  for (const fs::path& package : packages) {
    SCOPED_TRACE(package.string());
    // A new folder for each package, so every import starts from an empty data folder.
    TempFolder folder("demo-import");
    {
      // The importing store is scoped and destroyed before the fresh store is made. The fresh
      // store must then find each entity from what the import left on disk.
      CZYDicFileManage store;
      ASSERT_EQ(store.SetCurrentPath(folder.path.wstring().c_str()), 1);
      ASSERT_EQ(store.OpenFile(package.wstring().c_str(), FILE_TYPE_PACKAGE, -1), 1) << ErrorOf(store);
    }
    CZYDicFileManage fresh;
    ASSERT_EQ(fresh.SetCurrentPath(folder.path.wstring().c_str()), 1);
    const std::vector<std::string> entities = EntitiesOf(package);
    ASSERT_FALSE(entities.empty());
    for (const std::string& name : entities) {
      // FindFile must map the entity's name to a local file name, and that file must exist under
      // "data".
      _Dic_File_Type* entry = fresh.FindFile(name.c_str(), 1);
      ASSERT_NE(entry, nullptr) << name;
      EXPECT_TRUE(fs::exists(folder.path / "data" / entry->localName)) << name;
    }
    EXPECT_EQ(fresh.LoadAllSoundFile(), 1) << ErrorOf(fresh);
    EXPECT_EQ(fresh.LoadAllCourseFile(0), 1) << ErrorOf(fresh);
    int items = 0;
    CheckPages(fresh, items);
    EXPECT_GE(items, 1);
  }
}

TEST_F(DemoFolder, PackagesUpdateTheDemoFolder) {
  // The count before import comes from a scoped store, which is destroyed before the packages are
  // opened into the same folder.
  int before = 0;
  {
    CZYDicFileManage store;
    LoadLikeTheProgram(store, folder_.path);
    CheckPages(store, before);
  }
  for (const fs::path& package : DemoPackages()) {
    CZYDicFileManage store;
    // Each package is imported by its own store, in the sorted order.
    ASSERT_EQ(store.SetCurrentPath(folder_.path.wstring().c_str()), 1);
    ASSERT_EQ(store.OpenFile(package.wstring().c_str(), FILE_TYPE_PACKAGE, -1), 1) << ErrorOf(store);
  }
  LoadLikeTheProgram(store_, folder_.path);
  std::set<std::pair<int, int>> sorts;
  for (_tagCourseSortItem* s = store_.GetFirstCourseSort(); s; s = store_.GetNextCourseSort())
    sorts.insert({s->id, s->number});
  int after = 0;
  CheckPages(store_, after, [&](short id, const _Course_Item& item) {
    EXPECT_TRUE(item.courseType == 0 || sorts.count({id * 10, int(item.courseType)})) << item.secondName;
  });
  // The folder must hold more course items after the imports than before, so the packages add
  // items.
  EXPECT_GT(after, before);
}

}  // namespace

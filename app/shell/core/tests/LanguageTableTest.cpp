/*
 * Exercises the tables that turn numeric ids into interface text. A language file is INI text
 * whose values are either hex made by EncipherLanguageValue with a shared key, or plain text in
 * square brackets. LoadLanguageFiles scans a folder, fills the two tables passed to it, and
 * settles the saved language name and index. SelectLanguage then picks the file that
 * LoadLangString and LoadDialogTexts read. The tests build such files in a fresh temporary folder,
 * damage, replace or remove them, and check the fallbacks, the rereading after changes, and the
 * INI parsing and text decoding underneath.
 */
#include "shellcore/LanguageTable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Lexmora.h"
#include "platform/TextCodec.h"
#include "shellcore/IniFile.h"

namespace fs = std::filesystem;

namespace {

// Every enciphered test value uses this key. LoadLanguageFiles and SetLanguageKey must be given
// the same text for values to read back, as the key-change checks below show.
const std::string kKey = "Quiet river knows much!!";

// Enciphers text into the hex a language file stores. A failed call marks the test failed but
// still returns whatever hex holds, so the later check fails on content rather than aborting.
std::string Enc(const std::wstring& text, const std::string& key = kKey) {
  std::string hex;
  EXPECT_TRUE(EncipherLanguageValue(text, key, hex));
  return hex;
}

// Each test gets a fresh folder under the system temporary directory. The process id and test name
// keep concurrent runs and different tests apart, and removing before creating drops anything a
// crashed earlier run left.
class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("morlune-lang-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Binary mode keeps \r\n exactly as given. The unnamed stream is destroyed at the end of the
  // statement, so the file is flushed and closed before any loader reads it.
  fs::path Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }
  // AddLanguage takes wide C strings, so paths go through the UTF-8 to wide conversion.
  static std::wstring W(const fs::path& p) { return platform::Utf8ToWideOrEmpty(p.string()); }
  fs::path dir_;
};

// Each plain text is enciphered with its key and must give the uppercase hex shown; that hex is
// then deciphered back to the plain text. A return of 1 is what the test takes as success.
TEST(Blowfish, KnownAnswers) {
  // Published test vectors of the cipher, through the library's text interface.
  struct Case {
    const char* key;
    const char* plain;
    const char* cipherHex;
  } cases[] = {
      {"abcdefghijklmnopqrstuvwxyz", "BLOWFISH", "324ED0FEF413A203"},
      {"\xFE\xDC\xBA\x98\x76\x54\x32\x10", "\x01\x23\x45\x67\x89\xAB\xCD\xEF", "0ACEAB0FC6A0A28D"},
  };
  for (const Case& c : cases) {
    char out[64] = {};
    ASSERT_EQ(Encrypt(c.plain, out, sizeof out, ENCRYPT_BLOWFISH, c.key, ENCRYPT_WAY_ENCODE, 1, 0), 1);
    EXPECT_STREQ(out, c.cipherHex);
    char back[64] = {};
    ASSERT_EQ(Encrypt(c.cipherHex, back, sizeof back, ENCRYPT_BLOWFISH, c.key, ENCRYPT_WAY_DECODE, 1, 0), 1);
    EXPECT_STREQ(back, c.plain);
  }
}

TEST_F(LanguageTest, LoadLangStringKeysAndValues) {
  const std::wstring longText(3000, L'长');  // far beyond the old 1,024-byte limit
  // The file mixes CRLF line ends, a comment line, enciphered values and bracketed plain values.
  // Spaces around the key and after the closing bracket are trimmed, but text inside the brackets
  // keeps its own: "[  spaced ]" gives two leading spaces and one trailing.
  const std::string file =
      "; comment\r\n[CFGINFO]\r\nLanguage=" + Enc(L"english") +
      "\r\n[Language]\r\n"
      "00100045=" + Enc(L"Remember") + "\r\n"
      "00008006=" + Enc(L"First line\\nsecond line") + "\r\n"
      "00100046=[Hello]\r\n"
      "00100047=[\r\n"
      "00100048=\r\n"
      "00100049 = [  spaced ]  \r\n"
      "0010004A=" + Enc(L"中文界面") + "\r\n"
      "0010004b=" + Enc(longText) + "\r\n"
      "0010004c=not hex at all\r\n"
      "0010004d=ABC\r\n";
  const fs::path path = Write("english.lang", file);
  CLanguageTable table;
  // With no language selected the result is empty, not the default.
  EXPECT_EQ(LoadLangString(table, 0x100045, L"Not found"), L"");  // nothing selected
  table.AddLanguage(L"english", W(path).c_str());
  ASSERT_EQ(table.SelectLanguage(L"english"), 1);

  // String ids are looked up as the eight-digit hex of the id: 0x100045 is key 00100045, and 32774
  // is 0x8006, so key 00008006. Hex digits match in either case, since both 0010004A and 0010004b
  // load.
  struct Case {
    int id;
    std::wstring expected;
  } cases[] = {
      {0x100045, L"Remember"},
      {32774, L"First line\nsecond line"},  // key 00008006; backslash-n is a line break
      {0x100046, L"Hello"},
      {0x100047, L""},                       // "[" alone
      {0x100048, L""},                       // empty value
      {0x100049, L"  spaced "},
      {0x10004A, L"中文界面"},
      {0x10004B, longText},
      {0x100099, L"Not found"},              // absent key: the default
  };
  // On failure the id is printed in hex, so it can be matched to the key as written in the file.
  for (const Case& c : cases) EXPECT_EQ(LoadLangString(table, c.id, L"Not found"), c.expected) << std::hex << c.id;
  // A null default gives an empty string for an absent key.
  EXPECT_EQ(LoadLangString(table, 0x100099, nullptr), L"");
  // Values that are no cipher text give some text, never a crash.
  LoadLangString(table, 0x10004C, L"Not found");
  LoadLangString(table, 0x10004D, L"Not found");

  // Another key deciphers to other text without an error.
  table.SetLanguageKey("another key entirely");
  // Enciphered values depend on the key, but bracketed ones are plain text and read the same under
  // any key.
  EXPECT_NE(LoadLangString(table, 0x100045, L"Not found"), L"Remember");
  EXPECT_EQ(LoadLangString(table, 0x100046, L"Not found"), L"Hello");

  // A missing file gives the default.
  fs::remove(path);
  // The file is consulted at lookup time, not only at selection, so once it is gone lookups fall
  // back to the default.
  EXPECT_EQ(LoadLangString(table, 0x100045, L"Not found"), L"Not found");
}

TEST_F(LanguageTest, TableSelectionAndIteration) {
  CLanguageTable table;
  EXPECT_EQ(table.GetFirstLanguage(), L"");
  // A null name and a null file are each refused with 0, and nothing is added.
  EXPECT_EQ(table.AddLanguage(nullptr, L"x"), 0);
  EXPECT_EQ(table.AddLanguage(L"x", nullptr), 0);
  table.AddLanguage(L"中文", L"/a/chinese.lang");
  table.AddLanguage(L"english", L"/a/english.lang");
  EXPECT_EQ(table.IsEnglish(), 1);  // no name yet
  // Names match without regard to case, and the current language is reported as it was passed to
  // SelectLanguage, not as it was stored.
  EXPECT_EQ(table.SelectLanguage(L"ENGLISH"), 1);
  EXPECT_EQ(table.GetCurrentLanguage(), L"ENGLISH");
  // Indexes count from 0 in the order the languages were added.
  EXPECT_EQ(table.CurrentIndex(), 1);
  EXPECT_EQ(table.CurrentFile(), L"/a/english.lang");
  EXPECT_EQ(table.IsEnglish(), 1);
  // A name that matches nothing returns 0 and leaves the earlier choice in place.
  EXPECT_EQ(table.SelectLanguage(L"french"), 0);
  EXPECT_EQ(table.GetCurrentLanguage(), L"ENGLISH");
  EXPECT_EQ(table.SelectLanguage(nullptr), 0);
  EXPECT_EQ(table.SelectLanguage(L"中文"), 1);
  EXPECT_EQ(table.IsEnglish(), 0);

  // Iteration uses a cursor kept in the table. GetFirstLanguage resets it, and GetNextLanguage
  // returns empty past the last entry however often it is called.
  EXPECT_EQ(table.GetFirstLanguage(), L"中文");
  EXPECT_EQ(table.GetNextLanguage(), L"english");
  EXPECT_EQ(table.GetNextLanguage(), L"");
  EXPECT_EQ(table.GetNextLanguage(), L"");
  // Clear empties the list, so iteration starts on nothing again.
  table.Clear();
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.GetFirstLanguage(), L"");
}

// Dialog sections and their keys are the decimal id padded to eight digits, unlike the hex string
// ids: dialog 205 is section [00000205], and control 1160 is key 00001160.
TEST_F(LanguageTest, DialogTextsKeepBracketsAndLiteralBackslashN) {
  const fs::path path = Write("english.lang", "[00000205]\n00000205=[Feed back]\n00001160=" + Enc(L"Sub\\nject") +
                                                  "\n00001161=\n00000001=[OK]\nnotanid=x\n");
  CLanguageTable table;
  table.AddLanguage(L"english", W(path).c_str());
  table.SelectLanguage(L"english");
  // The key equal to the section's own id gives the caption, and the other numeric keys give
  // controls. The empty value and the non-numeric key are left out, so two controls remain. Unlike
  // LoadLangString, brackets stay and backslash-n stays two characters.
  const DialogTexts texts = LoadDialogTexts(table, 205);
  EXPECT_EQ(texts.caption, L"[Feed back]");
  ASSERT_EQ(texts.controls.size(), 2u);
  EXPECT_EQ(texts.controls.at(1160), L"Sub\\nject");
  EXPECT_EQ(texts.controls.at(1), L"[OK]");
  // A dialog with no section gives no controls.
  EXPECT_TRUE(LoadDialogTexts(table, 136).controls.empty());
}

TEST_F(LanguageTest, LanguageSelectionFollowsTheSettings) {
  Write("1-chinese.lang", "[CFGINFO]\nLanguage=" + Enc(L"中文") + "\n");
  Write("2-english.lang", "[CFGINFO]\nLanguage=" + Enc(L"english") + "\n");
  Write("0-empty.lang", "[CFGINFO]\nLanguage=\n");  // neither added nor counted
  Write("readme.txt", "[CFGINFO]\nLanguage=" + Enc(L"other") + "\n");
  struct Case {
    std::wstring language;
    int index;
    std::wstring expectedLanguage;
    int expectedIndex;
  } cases[] = {
      {L"english", 0, L"中文", 0},     // the first file matches by index and stays
      {L"english", 3, L"english", 1},  // the second matches by name
      {L"french", 7, L"english", 1},   // nothing matches: English, which loaded
  };
  // language and index are passed in and written back. The saved index is tried first against the
  // loaded files, then the saved name, and when neither matches English is chosen because it
  // loaded.
  for (const Case& c : cases) {
    CLanguageTable content, ui;
    std::wstring language = c.language;
    int index = c.index;
    EXPECT_EQ(LoadLanguageFiles(dir_, kKey, content, ui, language, index), 2);
    EXPECT_EQ(language, c.expectedLanguage);
    EXPECT_EQ(index, c.expectedIndex);
    EXPECT_EQ(ui.GetFirstLanguage(), L"中文");
    EXPECT_EQ(content.GetFirstLanguage(), L"中文");
    EXPECT_EQ(ui.GetNextLanguage(), L"english");
  }
  CLanguageTable content, ui;
  std::wstring language = L"english";
  int index = 0;
  // A folder that does not exist loads nothing and returns 0.
  EXPECT_EQ(LoadLanguageFiles(dir_ / "missing", kKey, content, ui, language, index), 0);
}

// A damaged language file is not a language: the one the settings chose falls back to one
// that loaded, so the interface is never blank, and no line costs more than its bound.
TEST_F(LanguageTest, DamagedLanguageFileFallsBackToOneThatLoaded) {
  const std::string chinese = "[CFGINFO]\nLanguage=" + Enc(L"中文") + "\n[Language]\n00100045=" + Enc(L"记住了") + "\n";
  const std::string english = "[CFGINFO]\nLanguage=" + Enc(L"english") + "\n[Language]\n00100045=" + Enc(L"Remember") + "\n";
  std::string binary;
  // These 4096 bytes come from a fixed formula and do not form a readable language file.
  for (int i = 0; i < 4096; ++i) binary += char((i * 131 + 7) % 256);
  // 20u << 20 is 20,971,520 characters, far past kMaxLineLength.
  const std::string hugeLine = std::string(20u << 20, 'A');
  // One character over the bound: the shortest line that must be skipped.
  const std::string longLine = std::string(CIniFile::kMaxLineLength + 1, 'B');
  // For "cut in its name", english.find('\n', 10) is the end of the Language= line. Dropping 9
  // characters before it leaves a truncated hex name and nothing after. Every case but the last
  // leaves only the Chinese file loaded.
  const struct Case {
    const char* what;
    std::string englishFile;  // empty: no file
    bool pipe = false;
    std::wstring expected;    // the language chosen
    int languages;
  } cases[] = {
      {"binary", binary, false, L"中文", 1},
      {"a 20 MB line", "[CFGINFO]\nLanguage=" + Enc(L"english") + "\n00100045=" + hugeLine + "\n", false, L"中文", 1},
      {"cut in its name", english.substr(0, english.find('\n', 10) - 9), false, L"中文", 1},
      {"empty", "", false, L"中文", 1},
      {"a pipe", "", true, L"中文", 1},
      // A line past the bound is skipped; the rest of the file is read.
      {"one long line", "[CFGINFO]\nLanguage=" + Enc(L"english") + "\n[Language]\n00100046=" + longLine + "\n" +
                            english.substr(english.find("00100045")),
       false, L"english", 2},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Write("chinese.lang", chinese);
    if (c.pipe) {
      // A FIFO with no writer would make an ordinary open for reading wait forever. The test
      // finishing shows the loader does not block on it and counts it as no language.
      ASSERT_EQ(::mkfifo((dir_ / "english.lang").c_str(), 0600), 0);
    } else {
      Write("english.lang", c.englishFile);
    }
    CLanguageTable content, ui;
    // As an English interface saved them: the second file, by name and position.
    std::wstring language = L"english";
    int index = 1;
    EXPECT_EQ(LoadLanguageFiles(dir_, kKey, content, ui, language, index), c.languages) << c.what;
    EXPECT_EQ(language, c.expected) << c.what;
    // Whatever language was chosen must be selectable in the interface table and sit at the index
    // that was written back.
    ASSERT_EQ(ui.SelectLanguage(language.c_str()), 1) << c.what;
    EXPECT_EQ(ui.CurrentIndex(), index) << c.what;
    EXPECT_EQ(LoadLangString(ui, 0x100045, L"Not found"), c.expected == L"english" ? L"Remember" : L"记住了")
        << c.what;
    // The over-long line is skipped whole, so its key stays absent instead of holding a cut value.
    if (c.expected == L"english") {
      EXPECT_EQ(LoadLangString(ui, 0x100046, L"Not found"), L"Not found") << c.what;
    }
  }

  // Nothing loaded: nothing to choose, and the settings stand.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  Write("english.lang", binary);
  CLanguageTable content, ui;
  std::wstring language = L"english";
  int index = 1;
  // When no file loads, the saved name is left as it was.
  EXPECT_EQ(LoadLanguageFiles(dir_, kKey, content, ui, language, index), 0);
  EXPECT_EQ(language, L"english");
}

TEST_F(LanguageTest, TheCurrentFileIsReadOnceAndAgainAfterAChange) {
  auto file = [](const std::wstring& text, const std::wstring& dialog) {
    return "[Language]\n00100045=" + Enc(text) + "\n[00000100]\n00000100=" + Enc(dialog) + "\n";
  };
  const fs::path english = Write("english.lang", file(L"Remember", L"About"));
  const fs::path chinese = Write("chinese.lang", file(L"记住了", L"关于"));
  CLanguageTable table;
  table.AddLanguage(L"english", W(english).c_str());
  table.AddLanguage(L"中文", W(chinese).c_str());
  ASSERT_EQ(table.SelectLanguage(L"english"), 1);
  EXPECT_EQ(LoadLangString(table, 0x100045, L"Not found"), L"Remember");

  // Rewritten in place with the same size and time, the file is not read again: what
  // was read stands until the file changes.
  const fs::file_time_type time = fs::last_write_time(english);
  // The new text has the original's length, so the size does not change, and the write time is
  // restored next.
  const std::string sameSize = file(L"Recalled", L"About");
  ASSERT_EQ(sameSize.size(), fs::file_size(english));
  std::ofstream(english, std::ios::binary) << sameSize;
  fs::last_write_time(english, time);
  // The old text stands, so the file's contents are not reread when size and time look unchanged.
  EXPECT_EQ(LoadLangString(table, 0x100045, L"Not found"), L"Remember");
  // Its time changed: read again.
  fs::last_write_time(english, time + std::chrono::seconds(2));
  // Only the time moved, yet the file is read again.
  EXPECT_EQ(LoadLangString(table, 0x100045, L"Not found"), L"Recalled");

  // Replaced (a new file renamed over it, as an update installs it), texts and dialogs alike.
  Write("english.new", file(L"Kept in mind", L"About Morlune"));
  // The rename puts a different file under the same path, and both string lookups and dialog texts
  // pick it up.
  fs::rename(dir_ / "english.new", english);
  EXPECT_EQ(LoadLangString(table, 0x100045, L"Not found"), L"Kept in mind");
  EXPECT_EQ(LoadDialogTexts(table, 100).caption, L"About Morlune");

  // Another language, back, and another key: each at once.
  ASSERT_EQ(table.SelectLanguage(L"中文"), 1);
  EXPECT_EQ(LoadLangString(table, 0x100045, L"Not found"), L"记住了");
  EXPECT_EQ(LoadDialogTexts(table, 100).caption, L"关于");
  ASSERT_EQ(table.SelectLanguage(L"english"), 1);
  EXPECT_EQ(LoadLangString(table, 0x100045, L"Not found"), L"Kept in mind");
  // Changing the key drops text already deciphered. Restoring the key gives the right text again
  // without the file changing.
  table.SetLanguageKey("another key entirely");
  EXPECT_NE(LoadLangString(table, 0x100045, L"Not found"), L"Kept in mind");
  table.SetLanguageKey(kKey);
  EXPECT_EQ(LoadLangString(table, 0x100045, L"Not found"), L"Kept in mind");

  // Gone, then back: the default, then its texts.
  fs::rename(english, dir_ / "away.lang");
  EXPECT_EQ(LoadLangString(table, 0x100045, L"Not found"), L"Not found");
  EXPECT_TRUE(LoadDialogTexts(table, 100).caption.empty());
  fs::rename(dir_ / "away.lang", english);
  EXPECT_EQ(LoadLangString(table, 0x100045, L"Not found"), L"Kept in mind");
}

TEST(IniFile, ReadsTheWayLanguageFilesWereWritten) {
  CIniFile ini;
  // Section and key names match without regard to case. Spaces around values are trimmed,
  // surrounding double quotes are removed, and only the first = splits key from value. A line
  // starting with ; or lacking = gives no key.
  ini.Parse(L"[Sec]\nKey = value \nkey=second\n;x=1\n[sec]\nother=\"quoted\"\n[Two]\nk=v=w\nnoequals\n");
  EXPECT_EQ(ini.Get(L"SEC", L"KEY"), L"value");  // first of equal keys, case ignored
  EXPECT_EQ(ini.Get(L"sec", L"other"), L"quoted");
  EXPECT_EQ(ini.Get(L"Two", L"k"), L"v=w");
  EXPECT_FALSE(ini.Get(L"Sec", L";x"));
  EXPECT_FALSE(ini.Get(L"None", L"k"));
  // UTF-16LE with its mark, UTF-8 and GBK files read alike.
  EXPECT_EQ(DecodeTextFile(std::string("\xFF\xFE[\0a\0]\0", 8)), L"[a]");
  EXPECT_EQ(DecodeTextFile("\xEF\xBB\xBF\xE4\xB8\xAD"), L"中");
  // Without a byte order mark, bytes that are not valid UTF-8 are read as GBK.
  EXPECT_EQ(DecodeTextFile("\xD6\xD0"), L"中");
}

}  // namespace

namespace {

// Both language sources hold the same ids, and the compiled demo files read back.
TEST(DemoLanguages, SourcesMatchAndCompiledFilesRead) {
  // MORLUNE_SOURCE_DIR must be defined when the test is compiled.
  const fs::path sources = fs::path(MORLUNE_SOURCE_DIR) / "resources" / "lang";
  CIniFile english, chinese;
  ASSERT_TRUE(english.Load(sources / "english.txt"));
  ASSERT_TRUE(chinese.Load(sources / "chinese.txt"));
  // Equal section counts, each English section present in Chinese with as many entries, and each
  // English key found there together mean the two sources carry one set of ids, barring duplicate
  // keys.
  ASSERT_EQ(english.Sections().size(), chinese.Sections().size());
  for (const CIniFile::Section& s : english.Sections()) {
    const CIniFile::Section* other = chinese.FindSection(s.name);
    ASSERT_NE(other, nullptr) << platform::WideToUtf8Lossy(s.name);
    EXPECT_EQ(s.entries.size(), other->entries.size()) << platform::WideToUtf8Lossy(s.name);
    for (const auto& [key, value] : s.entries) EXPECT_TRUE(chinese.Get(s.name, key)) << platform::WideToUtf8Lossy(key);
  }

  // The demo folder comes from the environment, and without it the test stops here.
  const char* demo = std::getenv("MORLUNE_DEMO");
  ASSERT_NE(demo, nullptr);
  CLanguageTable content, ui;
  std::wstring language = L"english";
  // Index 5 is past both loaded files, so the saved name decides and English stays.
  int index = 5;
  ASSERT_EQ(LoadLanguageFiles(fs::path(demo) / "Language", std::string("Quiet river knows much!!"), content, ui,
                              language, index),
            2);
  EXPECT_EQ(language, L"english");
  ASSERT_EQ(ui.SelectLanguage(L"中文"), 1);
  EXPECT_EQ(ui.IsEnglish(), 0);
  EXPECT_EQ(LoadLangString(ui, 0x1000A4, L"Not found"), L"已经是最后一张卡片了。");
  // "English" with a capital E still selects, since names match without regard to case.
  ASSERT_EQ(ui.SelectLanguage(L"English"), 1);
  EXPECT_EQ(LoadLangString(ui, 0x1000A9, L"Not found"), L"Page %d of %d");
  EXPECT_EQ(LoadDialogTexts(ui, 205).caption, L"Feedback");
}

}  // namespace

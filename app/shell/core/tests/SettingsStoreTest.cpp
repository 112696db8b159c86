#include "shellcore/SettingsStore.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>


namespace fs = std::filesystem;

namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("morlune-settings-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = dir_ / "config.xml";
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string Read() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  fs::path path_;
};

TEST_F(SettingsStoreTest, RoundTripKeepsEveryKey) {
  CSettingsStore a(path_);
  a.m_nLanguageIndex = 1;
  a.m_strLanguage = L"中文";
  a.m_nDebug = 1;
  a.m_bStrokePaneVisible = 0;
  a.m_bRecordPaneVisible = 0;
  a.m_bRolePaneVisible = 1;
  a.SetStrokeOptions({1, 1, 0x0000FF, 7});
  a.m_speech = {3, 12, 4, 13, 80, 5, 11, 90, 6, 10};
  a.m_strOtherVoice = L"en-us";
  a.m_content = {0x112233, 0x445566, 0xFFFFFF, 0xEEEEEE, 14, 22};
  a.m_nLastCheckTime = 1700000000;
  a.m_nUpdateCycle = 30;
  a.m_strCFont = L"AR PL UMing CN";
  a.m_strEFont = L"DejaVu Sans";
  a.m_service.baseAddress = "http://127.0.0.1:8080/";
  ASSERT_EQ(a.SerializeSettings(1), 1);

  CSettingsStore b(path_);
  ASSERT_EQ(b.SerializeSettings(0), 1);
  EXPECT_EQ(b.m_nLanguageIndex, 1);
  EXPECT_EQ(b.m_strLanguage, L"中文");
  EXPECT_EQ(b.m_nDebug, 1);
  EXPECT_EQ(b.m_bStrokePaneVisible, 0);
  EXPECT_EQ(b.m_bRecordPaneVisible, 0);
  EXPECT_TRUE(b.m_bHasStrokeOptions);
  EXPECT_EQ(b.m_strokeOptions.color, 0x0000FF);
  EXPECT_EQ(b.m_strokeOptions.width, 7);
  EXPECT_EQ(b.m_speech.RecTimeout, 12);
  EXPECT_EQ(b.m_speech.Defspeed, 10);
  EXPECT_EQ(b.m_speech.valume, 80);
  EXPECT_EQ(b.m_strChineseVoice, L"cmn-latn-pinyin");
  EXPECT_EQ(b.m_strOtherVoice, L"en-us");
  EXPECT_EQ(b.m_content.colorEng, 0x445566);
  EXPECT_EQ(b.m_content.lineHeight, 22);
  EXPECT_EQ(b.m_nLastCheckTime, 1700000000);
  EXPECT_EQ(b.m_nUpdateCycle, 30);
  EXPECT_EQ(b.m_strCFont, L"AR PL UMing CN");
  EXPECT_EQ(b.m_service.baseAddress, "http://127.0.0.1:8080/");
  EXPECT_EQ(b.m_service.cipherKey, "QrimTaPlez");

  const std::string text = Read();
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u);
  EXPECT_NE(text.find("value=\"\xE4\xB8\xAD\xE6\x96\x87\""), std::string::npos);  // UTF-8 on disk
  EXPECT_NE(text.find("index=\"9273\""), std::string::npos);
  // Sections in the order System, TTS, ContentCfg, User, Language.
  EXPECT_LT(text.find("<System"), text.find("<TTS"));
  EXPECT_LT(text.find("<TTS"), text.find("<ContentCfg"));
  EXPECT_LT(text.find("<ContentCfg"), text.find("<User"));
  EXPECT_LT(text.find("<User"), text.find("<Language"));
}

// Working values for what the file does not give: a voice that is heard, pages that can be
// read. They are what a save then writes, so the next start has them too.
void ExpectWorkingSpeechAndContent(const CSettingsStore& s, const std::string& what) {
  EXPECT_EQ(s.m_speech.valume, 80) << what;
  EXPECT_EQ(s.m_speech.speed, 10) << what;
  EXPECT_EQ(s.m_speech.RecRetryTimes, 3) << what;
  EXPECT_EQ(s.m_speech.RecTimeout, 12) << what;
  EXPECT_EQ(s.m_speech.Defvalume, 80) << what;
  EXPECT_EQ(s.m_speech.Defspeed, 10) << what;
  EXPECT_EQ(s.m_content.bgColor, 0xFFFFFF) << what;
  EXPECT_EQ(s.m_content.colorEng, 0x800000) << what;
  EXPECT_EQ(s.m_content.fontSize, 14) << what;
  EXPECT_EQ(s.m_content.lineHeight, 24) << what;
}

TEST_F(SettingsStoreTest, MissingOrDamagedFileKeepsDefaults) {
  for (const char* content :
       {static_cast<const char*>(nullptr), "", "<Settings><BasicSet><User cycle='7'", "\xFF\xFE garbage",
        "<Other><BasicSet><User cycle='7'/></BasicSet></Other>",
        "<Settings><BasicSet><System stroke='1'/><User cycle='1'/></BasicSet></Settings>"}) {
    const std::string what = content ? content : "(no file)";
    fs::remove(path_);
    if (content) Write(content);
    CSettingsStore s(path_);
    s.SerializeSettings(0);
    EXPECT_EQ(s.m_nUpdateCycle, 1) << what;
    EXPECT_EQ(s.m_strLanguage, L"english");
    EXPECT_EQ(s.m_nLanguageIndex, 0);
    EXPECT_EQ(s.m_bStrokePaneVisible, 1);
    EXPECT_EQ(s.m_strCFont, L"SimSun");
    EXPECT_EQ(s.m_service, ServiceSettings{});
    ExpectWorkingSpeechAndContent(s, what);

    // Written back at close and read at the next start: still working values.
    ASSERT_EQ(s.SerializeSettings(1), 1) << what;
    CSettingsStore next(path_);
    ASSERT_EQ(next.SerializeSettings(0), 1) << what;
    ExpectWorkingSpeechAndContent(next, what + " (saved)");
    EXPECT_EQ(Read().find("valume=\"0\""), std::string::npos) << what;
  }
  CSettingsStore none(dir_ / "absent.xml");
  EXPECT_EQ(none.SerializeSettings(0), 0);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A settings file as a learner's program folder holds it: more than the standard sections.
const std::string kWholeConfig =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><BasicSet>"
    "<Service BaseAddress=\"https://school.example/\" CaFile=\"/etc/school.pem\"/>"
    "<GlyphFonts Seal=\"Some Seal Font\"/><User cycle=\"7\" CFont=\"AR PL UMing CN\"/>"
    "<Language index=\"1\" value=\"english\"/></BasicSet></Settings>\n";

// A file that is there and does not load is kept, byte for byte, as "config.xml.damaged"
// before the first save replaces it; whatever held that name (an older copy, a link, a
// pipe) is replaced without being written through, and when it cannot be replaced (a
// folder) the damaged file is not replaced either.
TEST_F(SettingsStoreTest, DamagedFileIsKeptAsideBeforeItIsReplaced) {
  std::string binary;
  for (int i = 0; i < 600; ++i) binary += char(i * 7 % 256);
  std::string control = kWholeConfig;
  control.insert(control.find("Some Seal"), "\x01");
  const struct Case {
    const char* what;
    std::string bytes;
  } damaged[] = {
      {"cut short", kWholeConfig.substr(0, kWholeConfig.size() / 2)},
      {"a control character", control},
      {"a binary file", binary},
      {"another document", "<Other><BasicSet><User cycle=\"30\"/></BasicSet></Other>"},
  };
  const fs::path aside = dir_ / "config.xml.damaged";
  const fs::path victim = dir_ / "victim.txt";
  enum class AtAside { Nothing, OlderCopy, Link, Pipe, Folder };
  for (const Case& c : damaged) {
    for (AtAside at : {AtAside::Nothing, AtAside::OlderCopy, AtAside::Link, AtAside::Pipe, AtAside::Folder}) {
      const std::string what = std::string(c.what) + ", at the aside name: " + std::to_string(int(at));
      fs::remove_all(aside);
      fs::remove(dir_ / "config.xml.damaged.1");
      fs::remove(dir_ / "config.xml.damaged.2");
      fs::remove(victim);
      Write(c.bytes);
      switch (at) {
        case AtAside::Nothing: break;
        case AtAside::OlderCopy: std::ofstream(aside, std::ios::binary) << "older damage"; break;
        case AtAside::Link:
          std::ofstream(victim, std::ios::binary) << "not ours";
          fs::create_symlink(victim, aside);
          break;
        case AtAside::Pipe: ASSERT_EQ(::mkfifo(aside.c_str(), 0600), 0); break;
        case AtAside::Folder:
          fs::create_directories(aside / "inside");
          break;
      }
      CSettingsStore s(path_);
      EXPECT_EQ(s.SerializeSettings(0), 0) << what;
      EXPECT_EQ(s.m_nUpdateCycle, 1) << what;
      EXPECT_EQ(s.m_service, ServiceSettings{}) << what;

      if (at == AtAside::Folder) {
        EXPECT_EQ(s.SerializeSettings(1), 0) << what;
        EXPECT_EQ(Read(), c.bytes) << what;
        EXPECT_TRUE(fs::is_directory(aside / "inside")) << what;
        continue;
      }
      ASSERT_EQ(s.SerializeSettings(1), 1) << what;
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(aside))) << what;
      EXPECT_EQ(ReadFile(aside), c.bytes) << what;
      if (at == AtAside::Link) {
        EXPECT_EQ(ReadFile(victim), "not ours") << what;
      }
      // The new file loads; a second save finds nothing to keep and leaves the copy.
      CSettingsStore next(path_);
      EXPECT_EQ(next.SerializeSettings(0), 1) << what;
      ASSERT_EQ(next.SerializeSettings(1), 1) << what;
      EXPECT_EQ(ReadFile(aside), c.bytes) << what;
      for (const auto& entry : fs::directory_iterator(dir_)) {
        const std::string name = entry.path().filename().string();
        // What was at the aside name (an older copy, a link, a pipe) has moved on, as it is.
        EXPECT_TRUE(name == "config.xml" || name == "config.xml.damaged" || name == "victim.txt" ||
                    (at != AtAside::Nothing && name == "config.xml.damaged.1"))
            << what << ": left " << name;
      }
    }
  }

  // Nothing to keep: no file, an empty file, a pipe (never waited on), a link (its file is
  // not replaced: the link is).
  const fs::path linked = dir_ / "linked.xml";
  for (int kind = 0; kind < 4; ++kind) {
    fs::remove_all(aside);
    fs::remove(path_);
    fs::remove(linked);
    if (kind == 1) Write("");
    if (kind == 2) {
      ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    }
    if (kind == 3) {
      std::ofstream(linked, std::ios::binary) << damaged[0].bytes;
      fs::create_symlink(linked, path_);
    }
    CSettingsStore s(path_);
    EXPECT_EQ(s.SerializeSettings(0), 0) << kind;
    ASSERT_EQ(s.SerializeSettings(1), 1) << kind;
    EXPECT_FALSE(fs::exists(fs::symlink_status(aside))) << kind;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path_))) << kind;
    if (kind == 3) {
      EXPECT_EQ(ReadFile(linked), damaged[0].bytes);
    }
  }

  // A file that cannot be read cannot be kept: it is not replaced.
  if (::geteuid() != 0) {
    Write(damaged[0].bytes);
    fs::permissions(path_, fs::perms::none);
    CSettingsStore s(path_);
    EXPECT_EQ(s.SerializeSettings(1), 0);
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Read(), damaged[0].bytes);
  }
}

// The saved file, and the kept copy of a damaged one, take the permissions of the regular
// file they replace (never its setuid bit), and the default of a new file wherever
// anything else stands at their name: a link planted there to a file anyone may write
// (or to a device) hands on nothing, and what it leads to is left as it was.
TEST_F(SettingsStoreTest, SavedFileAndKeptCopyTakeNoModeFromWhatWasPlanted) {
  enum class Planted { Nothing, LinkToOpenFile, LinkToDevice, Regular };
  const struct Row {
    const char* name;  // where it is planted: the settings file or its kept copy
    Planted planted;
    mode_t plantedMode;  // of a regular file
    mode_t expected;
  } rows[] = {
      {"config.xml", Planted::Nothing, 0, 0644},
      {"config.xml", Planted::LinkToOpenFile, 0, 0644},
      {"config.xml", Planted::LinkToDevice, 0, 0644},
      {"config.xml", Planted::Regular, 0600, 0600},
      {"config.xml", Planted::Regular, 0664, 0664},
      {"config.xml", Planted::Regular, 04755, 0755},
      {"config.xml.damaged", Planted::Nothing, 0, 0644},
      {"config.xml.damaged", Planted::LinkToOpenFile, 0, 0644},
      {"config.xml.damaged", Planted::LinkToDevice, 0, 0644},
      {"config.xml.damaged", Planted::Regular, 0600, 0600},
      {"config.xml.damaged", Planted::Regular, 0664, 0664},
      {"config.xml.damaged", Planted::Regular, 04755, 0755},
  };
  const fs::path open = dir_ / "open.txt";
  for (const Row& row : rows) {
    const fs::path at = dir_ / row.name;
    char plantedMode[8];
    std::snprintf(plantedMode, sizeof plantedMode, "%04o", unsigned(row.plantedMode));
    const std::string what = std::string(row.name) + ", planted " + std::to_string(int(row.planted)) + " mode " +
                             plantedMode;
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    // The copy is made of a damaged settings file; the settings file rows start from none.
    const bool copyRow = at != path_;
    if (copyRow) Write(kWholeConfig.substr(0, kWholeConfig.size() / 2));
    switch (row.planted) {
      case Planted::Nothing: break;
      case Planted::LinkToOpenFile:
        std::ofstream(open, std::ios::binary).flush();
        ASSERT_EQ(::chmod(open.c_str(), 0666), 0);
        fs::create_symlink(open, at);
        break;
      case Planted::LinkToDevice: fs::create_symlink("/dev/zero", at); break;
      case Planted::Regular:
        std::ofstream(at, std::ios::binary).flush();
        ASSERT_EQ(::chmod(at.c_str(), row.plantedMode), 0) << what;
        break;
    }
    CSettingsStore s(path_);
    s.SerializeSettings(0);
    ASSERT_EQ(s.SerializeSettings(1), 1) << what;
    struct stat st {};
    ASSERT_EQ(::lstat(at.c_str(), &st), 0) << what;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << what;
    EXPECT_EQ(st.st_mode & 07777, row.expected) << what << " (modes in decimal)";
    if (row.planted == Planted::LinkToOpenFile) {
      ASSERT_EQ(::stat(open.c_str(), &st), 0) << what;
      EXPECT_EQ(st.st_mode & 07777, 0666u) << what;
      EXPECT_EQ(st.st_size, 0) << what;
    }
    if (copyRow) {
      EXPECT_EQ(ReadFile(at), kWholeConfig.substr(0, kWholeConfig.size() / 2)) << what;
    }
  }
}

// A save killed at any moment never loses the damaged file: it is still the settings
// file, or its copy is whole beside the new one.
TEST_F(SettingsStoreTest, KilledSaveNeverLosesTheDamagedFile) {
  const std::string bytes = kWholeConfig.substr(0, kWholeConfig.size() - 20) + std::string(200000, 'x');
  const fs::path aside = dir_ / "config.xml.damaged";
  for (int round = 0; round < 40; ++round) {
    fs::remove(aside);
    Write(bytes);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CSettingsStore s(path_);
      ::_exit(s.Save(path_) ? 0 : 1);
    }
    // Each round kills it a little later: before, inside and after the copy and the save.
    ::usleep(useconds_t(round * 1000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string now = Read();
    if (now != bytes) {
      EXPECT_EQ(ReadFile(aside), bytes) << "round " << round;
      CSettingsStore s(path_);
      EXPECT_EQ(s.SerializeSettings(0), 1) << "round " << round;
    }
    // What a killed copy left is removed by the next save's copy.
    CSettingsStore again(path_);
    Write(bytes);
    ASSERT_EQ(again.SerializeSettings(1), 1) << "round " << round;
    EXPECT_EQ(ReadFile(aside), bytes) << "round " << round;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "config.xml" || name == "config.xml.damaged") << "round " << round << ": left " << name;
    }
  }
}

// Damage after damage: the three newest damaged files are kept, newest first, whatever
// was planted at the older names; a damaged file the same as the newest copy (a save that
// failed after its copy) pushes no older copy out.
TEST_F(SettingsStoreTest, ThreeNewestDamagedFilesAreKept) {
  const fs::path copies[] = {dir_ / "config.xml.damaged", dir_ / "config.xml.damaged.1",
                             dir_ / "config.xml.damaged.2"};
  const fs::path victim = dir_ / "victim.txt";
  auto damage = [](int n) {
    return "<Settings><BasicSet><Service BaseAddress='https://school" + std::to_string(n) + "/'";
  };
  auto saveDamaged = [&](int n) {
    Write(damage(n));
    CSettingsStore s(path_);
    EXPECT_EQ(s.SerializeSettings(0), 0) << n;
    return s.SerializeSettings(1);
  };
  auto expectKept = [&](std::vector<int> newestFirst, const std::string& what) {
    for (size_t i = 0; i < std::size(copies); ++i) {
      if (i < newestFirst.size()) {
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(copies[i]))) << what << ": " << copies[i];
        EXPECT_EQ(ReadFile(copies[i]), damage(newestFirst[i])) << what << ": " << copies[i];
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(copies[i]))) << what << ": " << copies[i];
      }
    }
  };

  ASSERT_EQ(saveDamaged(1), 1);
  expectKept({1}, "one damage");
  ASSERT_EQ(saveDamaged(2), 1);
  expectKept({2, 1}, "two damages");
  ASSERT_EQ(saveDamaged(3), 1);
  expectKept({3, 2, 1}, "three damages in a row");
  ASSERT_EQ(saveDamaged(4), 1);
  expectKept({4, 3, 2}, "a fourth drops the oldest");

  // The same damage again (its save failed after the copy): no copy pushed out.
  Write(damage(4));
  CSettingsStore again(path_);
  ASSERT_EQ(again.SerializeSettings(1), 1);
  expectKept({4, 3, 2}, "the same damage again");

  // A save killed between moving the older copies and placing the newest leaves the
  // newest place free: the next damage fills it and moves nothing.
  fs::rename(copies[1], copies[2]);
  fs::rename(copies[0], copies[1]);
  ASSERT_EQ(saveDamaged(5), 1);
  expectKept({5, 4, 3}, "after a save killed between its moves");

  // Links and pipes at the older names move as they are; what a link leads to is never
  // written. A folder at a name that must take a copy stops the save: nothing is replaced.
  std::ofstream(victim, std::ios::binary) << "not ours";
  fs::remove(copies[1]);
  fs::create_symlink(victim, copies[1]);
  ASSERT_EQ(saveDamaged(6), 1);
  EXPECT_TRUE(fs::is_symlink(copies[2]));
  EXPECT_EQ(ReadFile(victim), "not ours");
  EXPECT_EQ(ReadFile(copies[0]), damage(6));
  EXPECT_EQ(ReadFile(copies[1]), damage(5));
  fs::remove(copies[2]);
  fs::create_directories(copies[2] / "inside");
  EXPECT_EQ(saveDamaged(7), 0);
  EXPECT_EQ(Read(), damage(7));
  EXPECT_EQ(ReadFile(copies[0]), damage(6));
  EXPECT_EQ(ReadFile(copies[1]), damage(5));
  EXPECT_TRUE(fs::is_directory(copies[2] / "inside"));
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.rfind("config.xml", 0) == 0 || name == "victim.txt") << "left " << name;
    EXPECT_NE(name.front(), '.') << "left " << name;
  }
}

TEST_F(SettingsStoreTest, MissingKeysKeepTheirValuesAndDebugCodeIsExact) {
  Write("<?xml version=\"1.0\"?><Settings><BasicSet><System index='9272' stroke='0'/>"
        "<User cycle='-1'/><Language value='chinese'/></BasicSet></Settings>");
  CSettingsStore s(path_);
  s.m_nDebug = 1;
  ASSERT_EQ(s.SerializeSettings(0), 1);
  EXPECT_EQ(s.m_nDebug, 0);  // any value but the code turns it off
  EXPECT_EQ(s.m_bStrokePaneVisible, 0);
  EXPECT_EQ(s.m_bRecordPaneVisible, 1);
  EXPECT_EQ(s.m_nUpdateCycle, -1);
  EXPECT_EQ(s.m_strEFont, L"SimSun");
  EXPECT_EQ(s.m_strLanguage, L"chinese");
  EXPECT_FALSE(s.m_bHasStrokeOptions);
  EXPECT_EQ(s.m_strokeOptions.color, 0xFFFFFF);  // no ink colour: white, never black on black
  ASSERT_EQ(s.SerializeSettings(1), 1);
  const std::string text = Read();
  EXPECT_NE(text.find("index=\"0\""), std::string::npos);
  EXPECT_EQ(text.find("showborder"), std::string::npos);  // no stroke values known
  EXPECT_EQ(text.find("<Service"), std::string::npos);    // built-in service values not spelled out
}

// Sections, keys and elements the store does not own outlive every save; its own keys
// take the new values.
TEST_F(SettingsStoreTest, SaveKeepsWhatItDoesNotOwn) {
  Write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Settings><BasicSet>"
        "<System stroke='0' later='5'/><TTS valume='60'><Voice name='x'/></TTS><User cycle='7'/>"
        "<GlyphFonts Regular='AR PL UKai CN, Noto Serif CJK SC' Seal='\xE5\xB0\x8F\xE7\xAF\x86'/>"
        "</BasicSet><Window left='10'/></Settings>");
  CSettingsStore s(path_);
  ASSERT_EQ(s.SerializeSettings(0), 1);
  EXPECT_EQ(s.m_speech.valume, 60);
  s.m_nUpdateCycle = 30;
  s.m_nLastCheckTime = 1700000000;
  ASSERT_EQ(s.SerializeSettings(1), 1);
  ASSERT_EQ(s.SerializeSettings(1), 1);  // a second save keeps them as well

  const std::string text = Read();
  EXPECT_NE(text.find("<GlyphFonts Regular=\"AR PL UKai CN, Noto Serif CJK SC\" Seal=\"\xE5\xB0\x8F\xE7\xAF\x86\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("later=\"5\""), std::string::npos);
  EXPECT_NE(text.find("<Voice name=\"x\""), std::string::npos);
  EXPECT_NE(text.find("<Window left=\"10\""), std::string::npos);
  EXPECT_EQ(text.find("cycle=\"7\""), std::string::npos);  // owned keys are written once, new
  CSettingsStore t(path_);
  ASSERT_EQ(t.SerializeSettings(0), 1);
  EXPECT_EQ(t.m_nUpdateCycle, 30);
  EXPECT_EQ(t.m_nLastCheckTime, 1700000000);
  EXPECT_EQ(t.m_bStrokePaneVisible, 0);
  EXPECT_EQ(t.m_speech.valume, 60);
  EXPECT_EQ(t.m_content.fontSize, 14);  // a section the file lacked is added
}

// Saving starts from the tree the settings were loaded from only while the file stands as
// it was read: a file written since (by hand, by another copy of the program) is read
// again, so that the save keeps what was written and nothing of the old file comes back.
TEST_F(SettingsStoreTest, ASaveAfterTheFileChangedReadsItAgain) {
  const std::string before = "<Settings><BasicSet><GlyphFonts Seal='Old Seal'/><User cycle='7'/></BasicSet></Settings>";
  const std::string damaged = "<Settings><BasicSet><GlyphFonts Seal='New";
  for (int change = 0; change < 3; ++change) {
    SCOPED_TRACE(change);
    fs::remove(dir_ / "config.xml.damaged");
    Write(before);
    CSettingsStore s(path_);
    ASSERT_EQ(s.SerializeSettings(0), 1);
    switch (change) {
      case 0:  // written in place, the same size
        Write("<Settings><BasicSet><GlyphFonts Seal='New Seal'/><User cycle='7'/></BasicSet></Settings>");
        break;
      case 1: {  // replaced by another file
        const fs::path other = dir_ / "other.xml";
        std::ofstream(other, std::ios::binary)
            << "<Settings><BasicSet><GlyphFonts Seal='New Seal'/></BasicSet></Settings>";
        fs::rename(other, path_);
        break;
      }
      case 2:  // damaged since: kept aside before the save replaces it
        Write(damaged);
        break;
    }
    ASSERT_EQ(s.SerializeSettings(1), 1);
    const std::string text = Read();
    EXPECT_EQ(text.find("Old Seal"), std::string::npos) << text;
    if (change < 2) {
      EXPECT_NE(text.find("New Seal"), std::string::npos) << text;
    } else {
      EXPECT_EQ(ReadFile(dir_ / "config.xml.damaged"), damaged);
    }
  }
}

TEST_F(SettingsStoreTest, SetContentConfigKeepsNegativeArguments) {
  CSettingsStore s(path_);
  s.m_content = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(s.SetContentConfig(-1, 20, -1, 0, -5, 60), 1);
  EXPECT_EQ(s.m_content.colorCh, 1);
  EXPECT_EQ(s.m_content.colorEng, 20);
  EXPECT_EQ(s.m_content.desBgColor, 0);
  EXPECT_EQ(s.m_content.fontSize, 5);
  CSettingsStore t(path_);
  ASSERT_EQ(t.SerializeSettings(0), 1);  // the call saved
  EXPECT_EQ(t.m_content.lineHeight, 60);
}

// What a page can show: font size 10-40 px, line height 12-80 px, colours 0 to 0xFFFFFF.
// Anything else a page sends is refused and the value the learner had stays.
TEST_F(SettingsStoreTest, SetContentConfigRefusesWhatPagesCannotShow) {
  const ContentConfig had = {0x111111, 0x222222, 0x333333, 0x444444, 18, 30};
  struct Row {
    int ch, eng, bg, desBg, size, height;
    ContentConfig expected;
  };
  const Row rows[] = {
      {-1, -1, -1, -1, 99999, 99999, had},
      {-1, -1, -1, -1, 9, 11, had},
      {-1, -1, -1, -1, 41, 81, had},
      {-1, -1, -1, -1, 10, 12, {0x111111, 0x222222, 0x333333, 0x444444, 10, 12}},
      {-1, -1, -1, -1, 40, 80, {0x111111, 0x222222, 0x333333, 0x444444, 40, 80}},
      {0x1000000, 0x7FFFFFFF, 0x16777216, -5, 0, 0, had},
      {0, 0xFFFFFF, 0xE6F8FF, 0, -1, -1, {0, 0xFFFFFF, 0xE6F8FF, 0, 18, 30}},
  };
  for (const Row& r : rows) {
    CSettingsStore s(path_);
    s.m_content = had;
    EXPECT_EQ(s.SetContentConfig(r.ch, r.eng, r.bg, r.desBg, r.size, r.height), 1);
    CSettingsStore t(path_);
    ASSERT_EQ(t.SerializeSettings(0), 1);
    for (const ContentConfig& c : {s.m_content, t.m_content}) {
      EXPECT_EQ(c.colorCh, r.expected.colorCh) << r.ch;
      EXPECT_EQ(c.colorEng, r.expected.colorEng) << r.eng;
      EXPECT_EQ(c.bgColor, r.expected.bgColor) << r.bg;
      EXPECT_EQ(c.desBgColor, r.expected.desBgColor) << r.desBg;
      EXPECT_EQ(c.fontSize, r.expected.fontSize) << r.size;
      EXPECT_EQ(c.lineHeight, r.expected.lineHeight) << r.height;
    }
  }
}

// A hand-edited file is read the same way: a value that is not a whole decimal number
// within the range keeps the one the setting had (here the built-in one), and the next
// save writes that value back.
TEST_F(SettingsStoreTest, HandEditedPageSettingsKeepTheirRange) {
  const ContentConfig built;
  struct Row {
    const char* attributes;
    ContentConfig expected;
  };
  const Row rows[] = {
      {R"(FontSize="99999" LineHeight="99999")", built},
      {R"(FontSize="2147483648" LineHeight="-1" ColorCh="NaN" ColorEng="abc" BgColor="#zzz")", built},
      {R"(ColorCh="-1" ColorEng="16777216" BgColor="0x00FFFF" DesBgColor="1234567890123456")", built},
      {R"(FontSize="14.5" LineHeight="24px" ColorCh="" BgColor=" ")", built},
      {R"(FontSize=" 40 " LineHeight="12" ColorCh="16777215" ColorEng="0" BgColor="15137023" DesBgColor="1")",
       {0xFFFFFF, 0, 15137023, 1, 40, 12}},
  };
  for (const Row& r : rows) {
    Write(std::string("<Settings><BasicSet><ContentCfg ") + r.attributes + "/></BasicSet></Settings>");
    CSettingsStore s(path_);
    ASSERT_EQ(s.SerializeSettings(0), 1);
    const ContentConfig& c = s.m_content;
    EXPECT_EQ(c.colorCh, r.expected.colorCh) << r.attributes;
    EXPECT_EQ(c.colorEng, r.expected.colorEng) << r.attributes;
    EXPECT_EQ(c.bgColor, r.expected.bgColor) << r.attributes;
    EXPECT_EQ(c.desBgColor, r.expected.desBgColor) << r.attributes;
    EXPECT_EQ(c.fontSize, r.expected.fontSize) << r.attributes;
    EXPECT_EQ(c.lineHeight, r.expected.lineHeight) << r.attributes;
    ASSERT_EQ(s.SerializeSettings(1), 1);
    const std::string saved = Read();
    EXPECT_NE(saved.find("FontSize=\"" + std::to_string(r.expected.fontSize) + "\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("99999"), std::string::npos) << saved;
  }
}

// The voice and the update interval edited by hand: only what the voice and the update
// check can take is read; anything else takes the built-in value, and the next save writes
// that back.
TEST_F(SettingsStoreTest, HandEditedVoiceAndIntervalTakeBuiltInValuesOutsideTheirRange) {
  struct Row {
    const char* tts;
    const char* cycle;
    SpeechSettings expected;  // valume, speed, Defvalume, Defspeed are what it checks
    int expectedCycle;
  };
  const SpeechSettings built;
  auto speech = [&built](int valume, int speed, int defValume, int defSpeed) {
    SpeechSettings s = built;
    s.valume = valume;
    s.speed = speed;
    s.Defvalume = defValume;
    s.Defspeed = defSpeed;
    return s;
  };
  const Row rows[] = {
      // The values as a learner's hand leaves them.
      {R"(valume="-5" speed="2147483648" Defvalume="100000" Defspeed="21")", "abc", built, 1},
      {R"(valume="101" speed="-1" Defvalume="" Defspeed="1e3")", "0", built, 1},
      {R"(valume="4294967376" speed="10.5" Defvalume="0x50" Defspeed="+5")", "2", built, 1},
      {R"(valume="-2147483648" speed="99999999999999999999" Defvalume="NaN" Defspeed="- 3")", "-2", built, 1},
      {R"(valume="50" speed="20" Defvalume="80" Defspeed="10")", "31", speech(50, 20, 80, 10), 1},
      {R"(valume="2147483647" speed="7" Defvalume="-0" Defspeed="abc")", "365", speech(80, 7, 0, 10), 1},
      // Every edge of the ranges, and each interval.
      {R"(valume="0" speed="0" Defvalume="100" Defspeed="20")", "-1", speech(0, 0, 100, 20), -1},
      {R"(valume=" 100 " speed="20" Defvalume="0" Defspeed="0")", "7", speech(100, 20, 0, 0), 7},
      {R"(valume="1" speed="19" Defvalume="99" Defspeed="1")", "30", speech(1, 19, 99, 1), 30},
      {R"(valume="99" speed="10" Defvalume="80" Defspeed="10")", " 1 ", speech(99, 10, 80, 10), 1},
  };
  for (const Row& r : rows) {
    const std::string what = std::string(r.tts) + " cycle=" + r.cycle;
    Write(std::string("<Settings><BasicSet><TTS ") + r.tts + "/><User cycle=\"" + r.cycle +
          "\"/></BasicSet></Settings>");
    CSettingsStore s(path_);
    // What an earlier load held is no fallback: a refused value takes the built-in one
    // (a missing key keeps it, as every key does).
    s.m_speech.valume = s.m_speech.speed = s.m_speech.Defvalume = s.m_speech.Defspeed = 3;
    s.m_nUpdateCycle = 7;
    ASSERT_EQ(s.SerializeSettings(0), 1) << what;
    EXPECT_EQ(s.m_speech.valume, r.expected.valume) << what;
    EXPECT_EQ(s.m_speech.speed, r.expected.speed) << what;
    EXPECT_EQ(s.m_speech.Defvalume, r.expected.Defvalume) << what;
    EXPECT_EQ(s.m_speech.Defspeed, r.expected.Defspeed) << what;
    EXPECT_EQ(s.m_nUpdateCycle, r.expectedCycle) << what;
    ASSERT_EQ(s.SerializeSettings(1), 1) << what;
    CSettingsStore next(path_);
    ASSERT_EQ(next.SerializeSettings(0), 1) << what;
    EXPECT_EQ(next.m_speech.valume, r.expected.valume) << what;
    EXPECT_EQ(next.m_speech.speed, r.expected.speed) << what;
    EXPECT_EQ(next.m_nUpdateCycle, r.expectedCycle) << what;
    const std::string saved = Read();
    EXPECT_NE(saved.find("valume=\"" + std::to_string(r.expected.valume) + "\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("cycle=\"" + std::to_string(r.expectedCycle) + "\""), std::string::npos) << saved;
  }
}

TEST(SettingsNumbers, OnlyWholeNumbersAreRead) {
  struct Row {
    const char* text;
    int base;
    bool read;
    int value;
  };
  const Row rows[] = {
      {"18", 10, true, 18},         {" 18\n", 10, true, 18},   {"ffffff", 16, true, 0xFFFFFF},
      {"E6F8FF", 16, true, 0xE6F8FF}, {"0", 16, true, 0},        {"", 10, false, 7},
      {"  ", 16, false, 7},         {"-1", 10, false, 7},       {"+5", 10, false, 7},
      {"NaN", 10, false, 7},        {"#zzz", 16, false, 7},     {"0x1f", 16, false, 7},
      {"12px", 10, false, 7},       {"1.5", 10, false, 7},      {"2147483648", 10, false, 7},
      {"1234567890abcdef", 16, false, 7}, {"7fffffff", 16, true, 0x7FFFFFFF},
  };
  for (const Row& r : rows) {
    int value = 7;
    EXPECT_EQ(ReadSettingNumber(r.text, r.base, value), r.read) << r.text;
    EXPECT_EQ(value, r.value) << r.text;
  }
}

TEST(SettingsCycle, RadioIndexGivesInterval) {
  const int expected[][2] = {{0, -1}, {1, 1}, {2, 7}, {3, 30}, {-1, 1}, {4, 1}};
  for (const auto& e : expected) EXPECT_EQ(CSettingsStore::CycleFromRadioIndex(e[0]), e[1]) << e[0];
}

TEST_F(SettingsStoreTest, ServiceSectionTakesOnlyUsableValues) {
  Write("<Settings><BasicSet><Service BaseAddress='http://127.0.0.1:9000' ClientKey='abc&amp;type=x'"
        " OuterKey='outer' CipherKey='' LanguageKey='Another key of 24 chars!' PackageKey='0102030405060708090a0b0c0d0e0f10'/>"
        "</BasicSet></Settings>");
  ServiceSettings service;
  ASSERT_TRUE(LoadServiceSettings(path_, service));
  EXPECT_EQ(service.baseAddress, "http://127.0.0.1:9000/");  // a slash ends the base
  EXPECT_EQ(service.clientKey, ServiceSettings{}.clientKey);  // "&" would add a form field
  EXPECT_EQ(service.outerKey, "outer");
  EXPECT_EQ(service.cipherKey, "QrimTaPlez");  // empty refused
  EXPECT_EQ(service.languageKey, "Another key of 24 chars!");
  std::array<uint32_t, 4> words{};
  ASSERT_TRUE(service.PackageKeyWords(words));
  EXPECT_EQ(words[0], 0x01020304u);
  EXPECT_EQ(words[3], 0x0d0e0f10u);
  EXPECT_EQ(service.caFile, "");  // the system's store

  Write("<Settings><BasicSet><Service CaFile='/tmp/test ca.pem'/></BasicSet></Settings>");
  ServiceSettings trusting;
  ASSERT_TRUE(LoadServiceSettings(path_, trusting));
  EXPECT_EQ(trusting.caFile, "/tmp/test ca.pem");
  {
    CSettingsStore s(path_);
    s.SerializeSettings(0);
    ASSERT_EQ(s.SerializeSettings(1), 1);
    ServiceSettings again;
    ASSERT_TRUE(LoadServiceSettings(path_, again));
    EXPECT_EQ(again.caFile, "/tmp/test ca.pem");  // kept on save
  }

  Write("<Settings><BasicSet><Service BaseAddress='file:///etc/' PackageKey='xyz'/></BasicSet></Settings>");
  ServiceSettings other;
  ASSERT_TRUE(LoadServiceSettings(path_, other));
  EXPECT_EQ(other, ServiceSettings{});
  EXPECT_TRUE(other.PackageKeyWords(words));
  EXPECT_EQ(words[0], 0u);

  // A file that has the section keeps it on save.
  CSettingsStore s(path_);
  s.SerializeSettings(0);
  ASSERT_EQ(s.SerializeSettings(1), 1);
  EXPECT_NE(Read().find("<Service"), std::string::npos);
}

// A write that cannot finish (here: the file size limit, which binds root as well, as a
// full disk would) leaves the old file untouched.
TEST_F(SettingsStoreTest, FailedWriteKeepsOldFile) {
  CSettingsStore s(path_);
  s.m_nUpdateCycle = 7;
  ASSERT_EQ(s.SerializeSettings(1), 1);
  const std::string before = Read();

  s.m_nUpdateCycle = 30;
  s.m_strCFont = std::wstring(4000, L'x');
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = s.SerializeSettings(1);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Read(), before);
  for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path().filename(), "config.xml");
}

TEST_F(SettingsStoreTest, UnwritableFolderKeepsOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions (the size-limit test covers it)";
  CSettingsStore s(path_);
  ASSERT_EQ(s.SerializeSettings(1), 1);
  const std::string before = Read();
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  s.m_nUpdateCycle = 30;
  EXPECT_EQ(s.SerializeSettings(1), 0);
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(Read(), before);
}

}  // namespace

// The settings file shipped in the demo folder loads as written.
TEST(DemoConfig, LoadsWithItsInstalledValues) {
  const fs::path config = fs::path(MORLUNE_SOURCE_DIR) / "resources" / "config.xml";
  CSettingsStore s(config);
  ASSERT_EQ(s.SerializeSettings(0), 1);
  EXPECT_EQ(s.m_strLanguage, L"english");
  EXPECT_EQ(s.m_content.fontSize, 14);
  EXPECT_EQ(s.m_speech.RecTimeout, 12);
  EXPECT_EQ(s.m_nUpdateCycle, 7);
  EXPECT_TRUE(s.m_bHasStrokeOptions);
  // White ink on the black writing pad.
  EXPECT_EQ(s.m_strokeOptions.color, 0xFFFFFF);
}

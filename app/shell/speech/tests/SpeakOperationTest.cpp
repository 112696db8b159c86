// The speak operation: the GBK text, the sound key, the choice of sound and its fallbacks,
// and the held sound buffer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "Lexmora.h"
#include "SpeakFakes.h"
#include "platform/TextCodec.h"
#include "shellspeech/SpeakAdapters.h"

using namespace shellspeech;
using namespace speakfakes;

namespace {
std::string Gbk(const std::wstring& w) {
  std::string out;
  EXPECT_TRUE(platform::EncodeGbk(w, out));
  return out;
}
}  // namespace

TEST(SpeakText, GbkTextIsCutAtACharacterBoundary) {
  std::string gbk;
  ASSERT_TRUE(SpeakTextToGbk(std::wstring(200, L'好'), gbk));
  EXPECT_EQ(gbk.size(), 254u);
  ASSERT_TRUE(SpeakTextToGbk(L"a" + std::wstring(200, L'好'), gbk));
  EXPECT_EQ(gbk, std::string("a").append(Gbk(std::wstring(126, L'好'))));  // 253 bytes: never half a character
  ASSERT_TRUE(SpeakTextToGbk(std::wstring(300, L'x'), gbk));
  EXPECT_EQ(gbk, std::string(254, 'x'));
  EXPECT_FALSE(SpeakTextToGbk(L"hi \U0001F600", gbk));
}

TEST(SpeakText, SoundKeyTable) {
  struct Case {
    std::string text, key;
  };
  const std::string hex = "0123456789abcdefABCDEF0123456789";
  const Case cases[] = {
      {Gbk(L"你好！"), Gbk(L"你好")},            // Chinese punctuation dropped
      {Gbk(L"“你 好。”"), Gbk(L"你好")},
      {hex, hex},                                 // a hexadecimal sound key passes unchanged
      {"ni3hao3", "ni3hao3"},
      {"x,y", "x,y"},                             // letters are copied in pairs, the mark with them
      {",a", "a"},
      {"x", "x"},                                 // a pair cut by the terminator keeps its byte
      {Gbk(L"。，"), ""},                         // only punctuation: an empty key
      {std::string(300, 'x'), std::string(254, 'x')},
      {std::string(300, 'x').insert(0, 1, '0'), std::string(252, 'x').insert(0, 1, '0')},  // a pair that would pass 254 bytes stops
  };
  for (const Case& c : cases) EXPECT_EQ(BuildSoundKey(c.text), c.key) << c.text;

  EXPECT_TRUE(IsSingleGb2312Character(Gbk(L"好")));
  EXPECT_FALSE(IsSingleGb2312Character(Gbk(L"你好")));
  EXPECT_FALSE(IsSingleGb2312Character("\x81\x41"));  // GBK, not GB2312
  EXPECT_FALSE(IsSingleGb2312Character(Gbk(L"，")));
}

struct SpeakFixture : ::testing::Test {
  FakePlayer player;
  FakeStore store{player};
  FakeVoice voice;
  FakeHint hint;
  SpeakOperation speak{&store, player, voice, hint};
};

using SpeakTextFallback = SpeakFixture;

TEST_F(SpeakTextFallback, OrderOfLookUps) {
  const std::string hao = Gbk(L"好"), haoReading = Gbk(L"hǎo"), nihao = Gbk(L"你好");
  store.sounds = {{haoReading, "ogg"}, {hao, "wav"}, {nihao, "mp3"}};
  store.readings = {{hao, haoReading}};

  struct Case {
    std::wstring text;
    int result, mode;
    std::vector<std::string> log;
    std::vector<std::string> spoken;
  };
  const Case cases[] = {
      // One character: the recording of its reading, never one named after the character.
      {L"好", 7, kSpokeSoundLibrary, {"reading " + hao, "find " + haoReading, "load ogg"}, {}},
      {L"好！", 7, kSpokeSoundLibrary, {"reading " + hao, "find " + haoReading, "load ogg", "free"}, {}},
      // A word: as a word, then as the whole text.
      {L"你好！", 7, kSpokeSoundLibrary, {"find " + nihao, "load mp3", "free"}, {}},
      // A character without a reading goes to the voice.
      {L"我", 1, kSpokeVoice, {"reading " + Gbk(L"我")}, {Gbk(L"我")}},
      // No recording: the voice speaks the whole text, punctuation included.
      {L"再见！", 1, kSpokeVoice, {"find " + Gbk(L"再见"), "find " + Gbk(L"再见！")}, {Gbk(L"再见！")}},
      // Only punctuation: the key is empty, the whole text is tried.
      {L"！", 1, kSpokeVoice, {"find " + Gbk(L"！")}, {Gbk(L"！")}},
      // A single byte is spoken.
      {L"a", 1, kSpokeVoice, {"find a", "find a"}, {"a"}},
  };
  for (const Case& c : cases) {
    store.log.clear();
    voice.spoken.clear();
    EXPECT_EQ(speak.SpeakText(c.text, 1), c.result) << platform::WideToUtf8Lossy(c.text);
    EXPECT_EQ(speak.GetSpeechMode(), c.mode) << platform::WideToUtf8Lossy(c.text);
    EXPECT_EQ(store.log, c.log) << platform::WideToUtf8Lossy(c.text);
    EXPECT_EQ(voice.spoken, c.spoken) << platform::WideToUtf8Lossy(c.text);
  }
  EXPECT_TRUE(hint.shown.empty());
  EXPECT_EQ(player.calls, (std::vector<std::string>{"play ogg 16", "play ogg 16", "play mp3 16"}));
}

// A text whose key and whole form both have recordings: the one of the package loaded
// first is heard, so that a package added after an installed one (which records the
// sentence with its punctuation) cannot change what it sounds like by naming the key; in
// one package, or with the key's package first, the key's as before.
TEST_F(SpeakTextFallback, AnAddedPackageCannotTakeAnInstalledSentencesSound) {
  const std::string key = Gbk(L"魔术师来了"), whole = Gbk(L"魔术师来了！");
  store.sounds = {{key, "mp3"}, {whole, "wav"}};
  struct Case {
    size_t keyOrder, wholeOrder;
    std::vector<std::string> log;
    std::string played;
  } cases[] = {
      {1, 0, {"find " + key, "find " + whole, "load wav"}, "play wav 16"},
      {2, 1, {"find " + key, "find " + whole, "load wav"}, "play wav 16"},
      {0, 1, {"find " + key, "load mp3"}, "play mp3 16"},
      {1, 1, {"find " + key, "find " + whole, "load mp3"}, "play mp3 16"},
      {1, 2, {"find " + key, "find " + whole, "load mp3"}, "play mp3 16"},
  };
  for (const Case& c : cases) {
    store.packageOrders = {{key, c.keyOrder}, {whole, c.wholeOrder}};
    store.log.clear();
    player.calls.clear();
    EXPECT_EQ(speak.SpeakText(L"魔术师来了！", 1), 7);
    if (!store.log.empty() && store.log.back() == "free") store.log.pop_back();
    EXPECT_EQ(store.log, c.log) << c.keyOrder << " " << c.wholeOrder;
    EXPECT_EQ(player.calls, std::vector<std::string>{c.played}) << c.keyOrder << " " << c.wholeOrder;
  }
}

// The same through the file store: an installed package recording the sentence with its
// punctuation, a package added after it recording its key. The installed recording plays.
TEST(SpeakTextStore, AnAddedPackageCannotTakeAnInstalledSentencesSound) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "speakstore-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  fs::create_directories(folder / "data");
  auto package = [&](const std::string& name, const std::string& sound, size_t bytes) {
    const fs::path file = folder / sound;
    std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
    CZYDicFileManage author;
    ASSERT_EQ(author.AddSoundPackgae((folder / "data" / name).c_str()), 1);
    ASSERT_EQ(author.AddSoundItem(file.c_str()), 1) << platform::WideToUtf8Lossy(author.GetLastError());
    ASSERT_EQ(author.SaveSoundFile(), 1);
  };
  package("installed.dat", "魔术师来了！.mp3", 500);
  package("added.dat", "魔术师来了.ogg", 700);
  CZYDicFileManage store;
  ASSERT_EQ(store.SetCurrentPath(folder.wstring().c_str()), 1);
  ASSERT_EQ(store.InitFile(FILE_TYPE_CATALOGUE, 0), 1);
  for (const char* name : {"installed.dat", "installed.dat.idx", "added.dat", "added.dat.idx"})
    ASSERT_EQ(store.AddFile((folder / "data" / name).wstring().c_str()), 1);
  ASSERT_EQ(store.LoadAllSoundFile(), 1);
  std::mutex lock;
  LexmoraSpeakStore sounds(lock, store);
  FakePlayer player;
  FakeVoice voice;
  FakeHint hint;
  SpeakOperation speak(&sounds, player, voice, hint);
  EXPECT_EQ(speak.SpeakText(L"魔术师来了！", 1), 7);
  EXPECT_EQ(speak.SpeakText(L"魔术师来了", 1), 7);  // the key alone: the added recording
  EXPECT_EQ(player.calls, (std::vector<std::string>{"play mp3 500", "play ogg 700"}));
  speak.ReleaseHeldSound();
  fs::remove_all(folder);
}

TEST_F(SpeakTextFallback, NothingToSpeakWith) {
  voice.ready = false;
  EXPECT_EQ(speak.SpeakText(L"你好", 0), 0);
  EXPECT_EQ(speak.GetSpeechMode(), kSpokeNothing);
  EXPECT_TRUE(hint.shown.empty());
  EXPECT_EQ(speak.SpeakText(L"你好", 1), 0);
  EXPECT_EQ(hint.shown, (std::vector<std::wstring>{std::wstring(kNoSoundHint) + L"|information|download"}));

  // A recording that cannot be read: 0, and no voice stands in for it.
  voice.ready = true;
  store.sounds = {{Gbk(L"你好"), "ogg"}};
  store.failLoads = true;
  EXPECT_EQ(speak.SpeakText(L"你好", 1), 0);
  EXPECT_EQ(speak.GetSpeechMode(), kSpokeSoundLibrary);
  EXPECT_TRUE(voice.spoken.empty());

  // Without a file store nothing is spoken.
  speak.SetStore(nullptr);
  EXPECT_EQ(speak.SpeakText(L"你好", 1), 0);
  EXPECT_TRUE(voice.spoken.empty());
  EXPECT_EQ(speak.SpeakText(L"", 1), 0);
}

// Message 0x042A: "Again" by the usual road, and never the hint, even when nothing speaks.
TEST_F(SpeakTextFallback, SpeakAgainSaysAgainWithoutTheHint) {
  EXPECT_EQ(speak.SpeakAgain(), 1);
  EXPECT_EQ(voice.spoken, (std::vector<std::string>{"Again"}));
  EXPECT_EQ(store.log, (std::vector<std::string>{"find Again", "find Again"}));

  voice.ready = false;
  EXPECT_EQ(speak.SpeakAgain(), 0);
  EXPECT_EQ(speak.GetSpeechMode(), kSpokeNothing);
  EXPECT_TRUE(hint.shown.empty());
}

TEST_F(SpeakTextFallback, HeldBufferIsFreedOnlyAfterThePlayerLeftIt) {
  store.sounds = {{"aa", "ogg"}, {"bb", "wav"}};
  EXPECT_EQ(speak.SpeakText(L"aa", 1), 7);
  const unsigned char* first = speak.HeldSound();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(player.reading, first);
  EXPECT_EQ(speak.SpeakText(L"bb", 1), 7);
  EXPECT_NE(speak.HeldSound(), first);
  EXPECT_EQ(store.live.size(), 1u);  // the first buffer went back
  // A load that fails keeps the buffer the player is reading.
  store.failLoads = true;
  EXPECT_EQ(speak.SpeakText(L"aa", 1), 0);
  EXPECT_EQ(player.reading, speak.HeldSound());
  EXPECT_EQ(store.live.size(), 1u);

  speak.ReleaseHeldSound();
  EXPECT_EQ(speak.HeldSound(), nullptr);
  EXPECT_TRUE(store.live.empty());
  EXPECT_EQ(store.freedWhileRead, 0);
  EXPECT_EQ(store.badFrees, 0);
  EXPECT_EQ(player.calls.back(), "stop");
}

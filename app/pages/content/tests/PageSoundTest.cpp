// The page sound: which names reach the file system, which source plays, and that no
// buffer the player reads is freed under it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "SilentWav.h"
#include "Tonvale.h"
#include "contentview/ContentAdapters.h"
#include "contentview/PageSound.h"

using namespace contentview;
namespace fs = std::filesystem;

namespace {

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "pagesound-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// A player that, like the old one, reads the caller's buffer in place until it stops.
class BorrowingPlayer : public IContentPlayer {
 public:
  std::vector<std::string> calls;
  const unsigned char* reading = nullptr;
  int readingLength = 0;
  unsigned sum = 0;

  // One block of the player thread: touches every byte it still reads.
  void ReadBlock() {
    for (int i = 0; i < readingLength; ++i) sum += reading[i];
  }
  int Play() override {
    calls.push_back("play");
    return 1;
  }
  int Play(const std::string& path) override {
    calls.push_back("file " + fs::path(path).filename().string());
    reading = nullptr;
    readingLength = 0;
    return 1;
  }
  int PlayStream(const unsigned char* data, const char* type, int length) override {
    calls.push_back(std::string("stream ") + type + " " + std::to_string(length));
    reading = data;
    readingLength = length;
    ReadBlock();
    return 1;
  }
  int Stop() override {
    calls.push_back("stop");
    reading = nullptr;
    readingLength = 0;
    return 1;
  }
  int Pause() override { return 0; }
  int Seek(int) override { return 1; }
  int GetStatus() override { return reading ? 3 : 4; }
  unsigned GetLength() override { return 0; }
  unsigned GetCurrentPos() override { return 0; }
  int GetVolume() override { return 100; }
  void SetVolume(int) override {}
};

class FakePackages : public IPageSoundSource {
 public:
  std::map<std::string, std::vector<unsigned char>> sounds;
  BorrowingPlayer* player = nullptr;  // keeps reading while the next sound is loaded
  std::vector<std::string> asked;
  bool LoadSound(const std::string& name, std::vector<unsigned char>& bytes, std::string& type) override {
    asked.push_back(name);
    if (player) player->ReadBlock();
    auto found = sounds.find(name);
    if (found == sounds.end()) return false;
    bytes = found->second;
    type = "WAV";
    return true;
  }
};

TEST(PageSoundPath, OnlyPlainNamesUnderTheDataFolder) {
  const fs::path data = "/prog/data";
  EXPECT_EQ(PageSoundPath(data, "lesson5048_1.ogg"), fs::path("/prog/data/lesson5048_1.ogg"));
  EXPECT_EQ(PageSoundPath(data, "\xB4\xBA\xCC\xEC.ogg"), fs::path("/prog/data/春天.ogg"));  // GBK 春天
  for (const char* refused : {"", ".", "..", "../record/x.ogg", "/etc/passwd", "a/b.ogg", "a\\b.ogg", "..\\x",
                              "C:\\x.ogg"}) {
    EXPECT_FALSE(PageSoundPath(data, refused).has_value()) << refused;
  }
  // The path is kept whole however deep the data folder lies.
  const fs::path deep = fs::path("/") / std::string(300, 'd') / "data";
  const auto path = PageSoundPath(deep, "lesson5048_1.ogg");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->string().size(), deep.string().size() + 1 + std::strlen("lesson5048_1.ogg"));
}

TEST(PageSound, FileBeforePackageAndRefusedNamesPlayNothing) {
  Scratch scratch;
  std::ofstream(scratch.Path() / "both.wav") << "RIFF";
  BorrowingPlayer player;
  FakePackages packages;
  packages.sounds["both.wav"] = {1, 2, 3};
  packages.sounds["pkg"] = {4, 5, 6, 7};
  int before = 0, after = 0;
  CPageSound sound(player, packages, scratch.Path());
  sound.SetHooks([&] { ++before; }, [&] { ++after; });

  EXPECT_EQ(sound.Play("both.wav"), CPageSound::Source::File);
  EXPECT_TRUE(packages.asked.empty());
  EXPECT_EQ(sound.SoundFile(), scratch.Path() / "both.wav");
  EXPECT_EQ(sound.Play("pkg"), CPageSound::Source::Package);
  EXPECT_TRUE(sound.SoundFile().empty());
  EXPECT_EQ(sound.SoundBuffer().size(), 4u);
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 2);

  player.calls.clear();
  for (const char* refused : {"../pkg", "/pkg", "x/pkg", "nowhere", ""}) {
    EXPECT_EQ(sound.Play(refused), CPageSound::Source::None) << refused;
  }
  EXPECT_EQ(sound.Play(nullptr), CPageSound::Source::None);
  EXPECT_TRUE(player.calls.empty());
  // The held sound stays what it was.
  EXPECT_EQ(sound.HeldSource(), CPageSound::Source::Package);
  sound.Replay();
  EXPECT_EQ(player.calls, std::vector<std::string>{"stream WAV 4"});
}

// Page after page, the player is stopped before the sound it reads is replaced: a buffer
// freed under it is a heap-use-after-free under AddressSanitizer.
TEST(PageSound, PreviousBufferIsNeverFreedWhileThePlayerReadsIt) {
  BorrowingPlayer player;
  FakePackages packages;
  packages.player = &player;
  packages.sounds["a"] = std::vector<unsigned char>(4096, 1);
  packages.sounds["b"] = std::vector<unsigned char>(8192, 2);
  CPageSound sound(player, packages, "/nonexistent-data-folder");
  sound.SetHooks([&] { player.ReadBlock(); }, [&] { player.ReadBlock(); });
  for (int page = 0; page < 6; ++page) {
    ASSERT_EQ(sound.Play(page % 2 ? "b" : "a"), CPageSound::Source::Package);
    player.ReadBlock();
  }
  // Each change stopped the player before the new sound.
  for (size_t i = 1; i < player.calls.size(); ++i) {
    if (player.calls[i].rfind("stream", 0) == 0) {
      EXPECT_EQ(player.calls[i - 1], "stop") << i;
    }
  }
  EXPECT_GT(player.sum, 0u);
}

// The sound belongs to its page: leaving the page puts it aside (the player stops, Play
// plays nothing), the page shown again takes it up, and no other page ever does.
TEST(PageSound, PutAsideWithItsPageAndTakenUpByItAlone) {
  BorrowingPlayer player;
  FakePackages packages;
  packages.sounds["a"] = std::vector<unsigned char>(4096, 1);
  packages.sounds["b"] = std::vector<unsigned char>(16, 2);
  CPageSound sound(player, packages, "/nonexistent-data-folder");
  int before = 0;
  sound.SetHooks([&] {
    ++before;
    player.ReadBlock();
  }, {});
  constexpr std::size_t kLoading = 7, kPageA = 11, kPageB = 22, kOther = 33;
  ASSERT_EQ(sound.Play("a"), CPageSound::Source::Package);
  // The loading page shown while the page is built is not the sound's page.
  EXPECT_FALSE(sound.PageShown(kLoading, false));
  EXPECT_FALSE(sound.PageShown(kPageA, true));
  EXPECT_TRUE(sound.HasSoundToPlay());
  player.calls.clear();
  sound.PutAside();
  EXPECT_EQ(player.calls, std::vector<std::string>{"stop"});
  EXPECT_EQ(before, 2);  // the sound monitor stops with it
  EXPECT_FALSE(sound.HasSoundToPlay());
  sound.Replay();
  EXPECT_EQ(player.calls, std::vector<std::string>{"stop"});  // Play plays nothing
  // Other pages, recorded or shown again, do not take it up; its own page does, stopped.
  EXPECT_FALSE(sound.PageShown(kOther, true));
  EXPECT_FALSE(sound.PageShown(kOther, false));
  EXPECT_FALSE(sound.PageShown(0, false));
  sound.PutAside();
  EXPECT_TRUE(sound.PageShown(kPageA, false));
  EXPECT_EQ(player.calls, (std::vector<std::string>{"stop", "stop"}));
  EXPECT_TRUE(sound.HasSoundToPlay());
  sound.Replay();
  EXPECT_EQ(player.calls.back(), "stream WAV 4096");
  // A second page's sound: the first page shown again (Back) has nothing to play.
  sound.PutAside();
  ASSERT_EQ(sound.Play("b"), CPageSound::Source::Package);
  EXPECT_FALSE(sound.PageShown(kPageB, true));
  sound.PutAside();
  EXPECT_FALSE(sound.PageShown(kPageA, false));
  EXPECT_FALSE(sound.HasSoundToPlay());
  EXPECT_TRUE(sound.PageShown(kPageB, false));
  // A sound whose page never came (its page failed) belongs to no page.
  sound.PutAside();
  ASSERT_EQ(sound.Play("a"), CPageSound::Source::Package);
  sound.PutAside();
  EXPECT_FALSE(sound.PageShown(kPageA, true));
  EXPECT_FALSE(sound.PageShown(kPageA, false));
  EXPECT_FALSE(sound.HasSoundToPlay());
}

// A page shown again from the history holds its sound without starting it: the player
// stays stopped and the monitor is not started, Play plays it, and leaving the page puts it
// aside as for a page that started its sound. A name found nowhere keeps what was held.
TEST(PageSound, HeldForAPageShownAgainWithoutPlaying) {
  BorrowingPlayer player;
  FakePackages packages;
  packages.sounds["a"] = std::vector<unsigned char>(64, 1);
  CPageSound sound(player, packages, "/nonexistent-data-folder");
  int before = 0, after = 0;
  sound.SetHooks([&] { ++before; }, [&] { ++after; });
  ASSERT_EQ(sound.Hold("a"), CPageSound::Source::Package);
  EXPECT_EQ(player.calls, std::vector<std::string>{"stop"});
  EXPECT_EQ(player.GetStatus(), 4);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 0);
  EXPECT_TRUE(sound.HasSoundToPlay());
  // The page it is held for is shown already: a page recorded later does not own it.
  EXPECT_FALSE(sound.PageShown(11, true));
  EXPECT_TRUE(sound.HasSoundToPlay());
  sound.Replay();
  EXPECT_EQ(player.calls.back(), "stream WAV 64");
  EXPECT_EQ(sound.Hold("missing"), CPageSound::Source::None);
  EXPECT_EQ(sound.Hold("../a"), CPageSound::Source::None);
  EXPECT_TRUE(sound.HasSoundToPlay());
  sound.PutAside();
  EXPECT_FALSE(sound.HasSoundToPlay());
  EXPECT_EQ(player.calls.back(), "stop");
}

// The real player over page sounds that replace each other while it plays.
TEST(PageSound, TonvalePlayerOutlivesTheHeldBuffers) {
  setenv("TONVALE_AUDIO", "null", 1);
  CZy_Sound tonvale;
  ASSERT_EQ(tonvale.Initial(nullptr, 1), 1);
  TonvaleContentPlayer player(tonvale);
  FakePackages packages;
  packages.sounds["a"] = SilentWav(2);
  packages.sounds["b"] = SilentWav(3);
  CPageSound sound(player, packages, "/nonexistent-data-folder");
  for (int page = 0; page < 4; ++page) {
    ASSERT_EQ(sound.Play(page % 2 ? "b" : "a"), CPageSound::Source::Package);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // The player thread opens the last sound in its own time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (tonvale.GetLength() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(tonvale.GetLength(), 3u);
  tonvale.Stop();
}

}  // namespace

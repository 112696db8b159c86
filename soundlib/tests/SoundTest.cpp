// The player object through its public interface, on its own thread, with the fake
// device (TONVALE_AUDIO=fake).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "FakeBackend.h"
#include "TestSounds.h"
#include "Tonvale.h"

namespace tonvale {
namespace {

using namespace std::chrono_literals;

// Waits (up to a minute, for a loaded machine) for a condition that the player thread
// brings about.
template <class F>
bool Eventually(F condition) {
  // Polls every 5 ms. The final check after the deadline still counts a condition that turned true
  // just as time ran out.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

// no_proxy keeps requests to the loopback test server off any configured proxy. TearDown resets
// the volume because it is one value for the whole process, and a later test would otherwise
// inherit it.
class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TONVALE_AUDIO", "fake", 1);
    ::setenv("no_proxy", "127.0.0.1", 1);
    fake_->Reset();
  }
  void TearDown() override {
    fake_->Reset();
    SetProcessVolume(100);
  }
  std::shared_ptr<FakeBackend> fake_ = FakeBackend::Shared();
};

// Without Initial, Play fails, SetVolume is ignored, and the getters return their defaults.
TEST_F(SoundTest, WithoutInitialNothingPlays) {
  CZy_Sound sound;
  EXPECT_EQ(sound.GetStatus(), CPE_STATE_STOPPED);
  EXPECT_EQ(sound.Play(test::Fixture("tone440.wav").c_str()), 0);
  EXPECT_EQ(sound.GetLength(), 0u);
  EXPECT_EQ(sound.GetCurrentPos(), 0u);
  EXPECT_EQ(sound.GetVolume(), 100);
  sound.SetVolume(10);
  EXPECT_EQ(sound.GetVolume(), 100);
  EXPECT_EQ(sound.GetData(), nullptr);
}

// Initial succeeds once per object and fails when TONVALE_AUDIO names a backend other than the
// fake.
TEST_F(SoundTest, InitialOnceAndOnlyWithAKnownBackend) {
  CZy_Sound sound;
  EXPECT_EQ(sound.Initial(nullptr, 1), 1);
  EXPECT_EQ(sound.Initial(nullptr, 1), 0);
  ::setenv("TONVALE_AUDIO", "speakers", 1);
  CZy_Sound other;
  EXPECT_EQ(other.Initial(nullptr, 1), 0);
  EXPECT_EQ(other.GetStatus(), CPE_STATE_STOPPED);
}

TEST_F(SoundTest, VolumeIsOneValueForTheProcess) {
  CZy_Sound a, b;
  ASSERT_EQ(a.Initial(nullptr, 1), 1);
  ASSERT_EQ(b.Initial(nullptr, 1), 1);
  a.SetVolume(50);
  EXPECT_EQ(a.GetVolume(), 50);
  EXPECT_EQ(b.GetVolume(), 50);
  // A negative volume leaves the value unchanged, while 250 reads back as 100 through the other
  // object.
  a.SetVolume(-1);
  EXPECT_EQ(a.GetVolume(), 50);
  a.SetVolume(250);
  EXPECT_EQ(b.GetVolume(), 100);
}

TEST_F(SoundTest, PlayedToTheEndThroughTheThread) {
  CZy_Sound sound;
  ASSERT_EQ(sound.Initial(nullptr, 1), 1);
  ASSERT_EQ(sound.Play(test::Fixture("tone440-vbr.mp3").c_str()), 1);
  // Both conditions are awaited, so that completing blocks below has something queued to hear.
  ASSERT_TRUE(Eventually([&] { return sound.GetStatus() == CPE_STATE_PLAYING && fake_->QueuedBlocks() > 0; }));
  EXPECT_EQ(sound.GetLength(), 2u);
  // Each block heard lets the player thread refill; the sound ends after the last one.
  EXPECT_TRUE(Eventually([&] {
    fake_->CompleteBlock();
    return sound.GetStatus() == CPE_STATE_STOPPED;
  }));
  EXPECT_FALSE(fake_->PlaybackOpen());
}

// The caller frees its buffer right after PlayStream, as the main program may.
TEST_F(SoundTest, PlayStreamKeepsItsOwnCopy) {
  std::vector<uint8_t> file = test::ReadFileBytes(test::Fixture("tone440.wav"));
  CZy_Sound sound;
  ASSERT_EQ(sound.Initial(nullptr, 1), 1);
  // The caller's buffer and type string are overwritten and freed right after PlayStream returns.
  // Playback that still matches the file proves the player kept its own copies.
  auto* buffer = new unsigned char[file.size()];
  std::memcpy(buffer, file.data(), file.size());
  char type[] = "WAV";
  ASSERT_EQ(sound.PlayStream(buffer, type, int(file.size())), 1);
  std::memset(buffer, 0x55, file.size());
  delete[] buffer;
  type[0] = 'X';
  ASSERT_TRUE(Eventually([&] { return sound.GetStatus() == CPE_STATE_PLAYING; }));
  std::vector<uint8_t> heard, block;
  EXPECT_TRUE(Eventually([&] {
    if (fake_->CompleteBlock(&block)) heard.insert(heard.end(), block.begin(), block.end());
    return sound.GetStatus() == CPE_STATE_STOPPED;
  }));
  // The first 44 bytes of the fixture are its WAV header, so what is heard is everything after
  // them.
  EXPECT_EQ(heard, std::vector<uint8_t>(file.begin() + 44, file.end()));
}

TEST_F(SoundTest, PlayStreamRefusesMissingParts) {
  CZy_Sound sound;
  ASSERT_EQ(sound.Initial(nullptr, 1), 1);
  const unsigned char byte = 0;
  // Each missing or empty argument is refused at once, with no message posted to the thread.
  EXPECT_EQ(sound.PlayStream(nullptr, "WAV", 10), 0);
  EXPECT_EQ(sound.PlayStream(&byte, nullptr, 1), 0);
  EXPECT_EQ(sound.PlayStream(&byte, "", 1), 0);
  EXPECT_EQ(sound.PlayStream(&byte, "WAV", 0), 0);
  EXPECT_EQ(sound.Play(nullptr), 0);
}

TEST_F(SoundTest, PauseSeekAndStopThroughTheThread) {
  CZy_Sound sound;
  ASSERT_EQ(sound.Initial(nullptr, 1), 1);
  sound.Play(test::Fixture("tone440.ogg").c_str());
  ASSERT_TRUE(Eventually([&] { return sound.GetStatus() == CPE_STATE_PLAYING; }));
  // Pause returns 0 here, and its effect is visible only once the thread has handled it.
  EXPECT_EQ(sound.Pause(), 0);
  ASSERT_TRUE(Eventually([&] { return sound.GetStatus() == CPE_STATE_PAUSED; }));
  // A seek while paused also resumes playback, so the state goes back to playing at second 1.
  sound.Seek(1);
  ASSERT_TRUE(Eventually([&] { return sound.GetStatus() == CPE_STATE_PLAYING && sound.GetCurrentPos() == 1; }));
  sound.Stop();
  EXPECT_TRUE(Eventually([&] { return sound.GetStatus() == CPE_STATE_STOPPED && !fake_->PlaybackOpen(); }));
  EXPECT_EQ(sound.GetCurrentPos(), 0u);
}

// Destroying a player in the middle of a sound stops it and ends its thread.
TEST_F(SoundTest, DestroyedWhilePlaying) {
  auto sound = std::make_unique<CZy_Sound>();
  ASSERT_EQ(sound->Initial(nullptr, 1), 1);
  sound->Play(test::Fixture("tone440.wav").c_str());
  ASSERT_TRUE(Eventually([&] { return fake_->QueuedBlocks() > 0; }));
  sound.reset();
  // No waiting is needed here: destruction returns only after the output is closed.
  EXPECT_FALSE(fake_->PlaybackOpen());
}

TEST_F(SoundTest, StopWhileAnHttpSoundIsBuffering) {
  std::atomic<bool> answered{false};
  // The server promises 1,000,000 bytes and sends none, so the player thread stays blocked reading
  // until Stop interrupts it. The following Play can reach playing only if that wait ended.
  test::LoopbackServer server([&](const std::string&, int socket, const std::atomic<bool>& stopping) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n";
    test::LoopbackServer::SendAll(socket, head.data(), head.size());
    answered = true;
    while (!stopping.load()) std::this_thread::sleep_for(10ms);  // never sends the sound
  });
  CZy_Sound sound;
  ASSERT_EQ(sound.Initial(nullptr, 1), 1);
  sound.Play(server.Url("/slow.mp3").c_str());
  ASSERT_TRUE(Eventually([&] { return answered.load(); }));  // the player waits for the sound
  sound.Stop();
  sound.Play(test::Fixture("tone440.wav").c_str());  // the player is free again
  EXPECT_TRUE(Eventually([&] { return sound.GetStatus() == CPE_STATE_PLAYING; }));
}

}  // namespace
}  // namespace tonvale

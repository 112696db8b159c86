// The player thread's message handlers, driven step by step with the fake device: blocks
// are heard only when the test says so.
#include <gtest/gtest.h>

#include "FakeBackend.h"
#include "PlayerCore.h"
#include "TestSounds.h"

namespace tonvale {
namespace {

class PlayerCoreTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_->Reset(); }
  void TearDown() override {
    core_.reset();
    fake_->Reset();
  }

  // What the player thread does between two waits.
  void Step() {
    ASSERT_TRUE(core_->HandleQueued());
    core_->Service();
  }
  int State() const { return shared_.state.load(); }
  uint32_t Position() const { return shared_.position.load(); }
  void PlayFixture(const char* name) { PostPlayPath(*queue_, shared_, test::Fixture(name)); }
  // Hears `n` blocks, letting the player refill after each.
  void Hear(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(fake_->CompleteBlock()) << i;
      Step();
    }
  }
  void HearAll() {
    while (fake_->CompleteBlock()) Step();
  }

  std::shared_ptr<FakeBackend> fake_ = FakeBackend::Shared();
  std::shared_ptr<MessageQueue> queue_ = std::make_shared<MessageQueue>();
  PlayerShared shared_;
  std::unique_ptr<PlayerCore> core_ = std::make_unique<PlayerCore>(fake_, queue_, shared_);
};

// 2 s of 16-bit stereo at 44,100: eleven blocks of 32 KB, the last one partial.
constexpr size_t kWavBlocks = 11;
constexpr uint32_t kFramesPerBlock = 8192;

TEST_F(PlayerCoreTest, PlaysToTheEndAndStopsOnlyOnceTheLastBlockIsHeard) {
  EXPECT_EQ(State(), kStateStopped);
  PlayFixture("tone440.wav");
  Step();
  EXPECT_EQ(State(), kStatePlaying);
  EXPECT_EQ(shared_.length.load(), 2u);
  EXPECT_EQ(fake_->QueuedBlocks(), kWavBlocks);  // decoded to its end already
  Hear(int(kWavBlocks) - 1);
  EXPECT_EQ(State(), kStatePlaying);
  EXPECT_EQ(Position(), (kWavBlocks - 1) * kFramesPerBlock / 44100);
  EXPECT_EQ(shared_.ended.load(), 0u);
  Hear(1);
  EXPECT_EQ(State(), kStateStopped);
  EXPECT_EQ(shared_.ended.load(), 1u);  // a watcher that looks only now still learns it
  EXPECT_EQ(shared_.refused.load(), 0u);
  EXPECT_FALSE(fake_->PlaybackOpen());
  EXPECT_EQ(Position(), 0u);
}

TEST_F(PlayerCoreTest, PositionIsWhatIsHeardNotWhatIsDecoded) {
  PlayFixture("tone440-cbr.mp3");
  Step();
  ASSERT_EQ(State(), kStatePlaying);
  EXPECT_EQ(Position(), 0u);  // the decoder is seconds ahead, nothing is heard yet
  Hear(6);                    // 6 × 8192 frames: 1.11 s
  EXPECT_EQ(Position(), 1u);
}

TEST_F(PlayerCoreTest, PauseHoldsTheSoundAndPlayResumesWhereItWas) {
  PlayFixture("tone440.wav");
  Step();
  Hear(6);
  PostPause(*queue_);
  Step();
  EXPECT_EQ(State(), kStatePaused);
  EXPECT_TRUE(fake_->Paused());
  EXPECT_FALSE(fake_->CompleteBlock());
  EXPECT_EQ(Position(), 1u);
  PostPlay(*queue_);
  Step();
  EXPECT_EQ(State(), kStatePlaying);
  EXPECT_FALSE(fake_->Paused());
  EXPECT_EQ(Position(), 1u);
  EXPECT_EQ(fake_->PlaybackOpens(), 1);  // resumed, not reopened
}

TEST_F(PlayerCoreTest, SeekWhilePausedPlaysFromTheNewPosition) {
  PlayFixture("tone440.wav");
  Step();
  PostPause(*queue_);
  Step();
  PostSeek(*queue_, shared_, 1);  // 1 of 2 seconds
  Step();
  EXPECT_EQ(State(), kStatePlaying);
  EXPECT_EQ(Position(), 1u);
  // The queued blocks from the start were dropped; what is queued now is the second half.
  EXPECT_EQ(fake_->QueuedBlocks(), (44100 * 4 + 32767) / 32768);
  HearAll();
  EXPECT_EQ(State(), kStateStopped);
}

TEST_F(PlayerCoreTest, StopClosesTheOutputAtOnce) {
  PlayFixture("tone440.ogg");
  Step();
  ASSERT_EQ(State(), kStatePlaying);
  PostStop(*queue_);
  Step();
  EXPECT_EQ(State(), kStateStopped);
  EXPECT_FALSE(fake_->PlaybackOpen());
  PostPlay(*queue_);  // nothing is open any more
  Step();
  EXPECT_EQ(State(), kStateStopped);
}

TEST_F(PlayerCoreTest, PauseWhileStoppedPlaysNothing) {
  PostPause(*queue_);
  Step();
  EXPECT_EQ(State(), kStatePaused);
  PostPlay(*queue_);
  Step();
  EXPECT_EQ(State(), kStatePaused);
  EXPECT_EQ(fake_->PlaybackOpens(), 0);
}

TEST_F(PlayerCoreTest, OnlyTheNewestOfTwoQuickPlaysIsOpened) {
  PlayFixture("tone440.wav");
  PlayFixture("tone440-u8-mono.wav");  // both posted before the thread gets to them
  Step();
  EXPECT_EQ(State(), kStatePlaying);
  EXPECT_EQ(fake_->PlaybackOpens(), 1);
  EXPECT_EQ(fake_->LastFormat(), (PcmFormat{22050, 1, 8}));
}

TEST_F(PlayerCoreTest, ASecondPlayReplacesTheFirst) {
  PlayFixture("tone440.wav");
  Step();
  Hear(2);
  PostPlayStream(*queue_, shared_,
                 std::make_shared<const std::vector<uint8_t>>(test::ReadFileBytes(test::Fixture("tone440.ogg"))), "ogg");
  Step();
  EXPECT_EQ(State(), kStatePlaying);
  EXPECT_EQ(fake_->PlaybackOpens(), 2);
  EXPECT_EQ(Position(), 0u);
  HearAll();
  EXPECT_EQ(State(), kStateStopped);
}

// Without a stop in between (the state had not yet turned to playing when the second
// play was posted), the first sound's queued blocks play out before the output opens
// again in the new format.
TEST_F(PlayerCoreTest, NewFormatWaitsForTheQueuedBlocks) {
  PlayFixture("tone440.wav");
  Step();
  ASSERT_EQ(fake_->QueuedBlocks(), kWavBlocks);
  PlayerMessage open = MakeMessage(WM_PE_OPEN_FILE);
  open.path = test::Fixture("tone440-u8-mono.wav");
  queue_->Post(open);
  PostPlay(*queue_);
  Step();
  EXPECT_EQ(fake_->PlaybackOpens(), 1);
  Hear(int(kWavBlocks) - 1);
  EXPECT_EQ(fake_->PlaybackOpens(), 1);
  EXPECT_EQ(fake_->LastFormat(), (PcmFormat{44100, 2, 16}));
  Hear(1);
  EXPECT_EQ(fake_->PlaybackOpens(), 2);
  EXPECT_EQ(fake_->LastFormat(), (PcmFormat{22050, 1, 8}));
  EXPECT_EQ(State(), kStatePlaying);
}

// A sound that cannot be opened while the previous one's blocks still play: those play
// out, and the player stops.
TEST_F(PlayerCoreTest, FailedOpenAfterAFormatChangeEndsAfterTheQueuedBlocks) {
  PlayFixture("tone440.wav");
  Step();
  PlayerMessage open = MakeMessage(WM_PE_OPEN_FILE);
  open.path = test::Fixture("tone440-u8-mono.wav");
  queue_->Post(open);
  Step();
  open.path = "/nonexistent/sound.wav";
  queue_->Post(open);
  Step();
  EXPECT_EQ(State(), kStatePlaying);
  HearAll();
  EXPECT_EQ(State(), kStateStopped);
  EXPECT_EQ(fake_->PlaybackOpens(), 1);
  EXPECT_FALSE(fake_->PlaybackOpen());
}

TEST_F(PlayerCoreTest, SoundsThatCannotPlayLeaveTheStateStopped) {
  std::vector<uint8_t> wav = test::ReadFileBytes(test::Fixture("tone440.wav"));
  std::vector<uint8_t> text(3000, 'x');
  struct Case {
    const char* what;
    std::function<void()> post;
    OpenProblem why;
  } cases[] = {
      {"unknown type", [&] { PostPlayStream(*queue_, shared_, std::make_shared<const std::vector<uint8_t>>(wav), "aac"); },
       OpenProblem::UnknownType},
      {"not its type", [&] { PostPlayStream(*queue_, shared_, std::make_shared<const std::vector<uint8_t>>(text), "mp3"); },
       OpenProblem::NotItsType},
      {"missing file", [&] { PostPlayPath(*queue_, shared_, "/nonexistent/a.mp3"); }, OpenProblem::Missing},
      {"no extension", [&] { PostPlayPath(*queue_, shared_, test::Fixture("")); }, OpenProblem::Folder},
      {"device refuses", [&] {
         fake_->SetFailOpens(true);
         PostPlayPath(*queue_, shared_, test::Fixture("tone440.wav"));
       }, OpenProblem::NoDevice},
  };
  uint32_t refused = 0;
  for (const auto& c : cases) {
    c.post();
    Step();
    EXPECT_EQ(State(), kStateStopped) << c.what;
    EXPECT_FALSE(fake_->PlaybackOpen()) << c.what;
    EXPECT_EQ(shared_.refused.load(), ++refused) << c.what;
    EXPECT_EQ(shared_.problem.load(), c.why) << c.what;
  }
  EXPECT_EQ(shared_.ended.load(), 0u);
}

TEST_F(PlayerCoreTest, QuitEndsTheLoop) {
  queue_->Post(MakeMessage(WM_PE_QUIT));
  EXPECT_FALSE(core_->HandleQueued());
}

}  // namespace
}  // namespace tonvale

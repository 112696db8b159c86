// The view's commands on the real Tonvale recorder and player, with Tonvale's test
// microphone and loudspeaker: recording while the own recording plays, and letting the
// devices go while they work (run under AddressSanitizer).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FakeBackend.h"
#include "recording/RecordViewLogic.h"
#include "recording/TonvaleRecordDevices.h"

namespace recording {
namespace {

std::vector<uint8_t> Tone(double hz, double seconds, double amplitude) {
  const size_t frames = size_t(seconds * 44100);
  std::vector<uint8_t> bytes;
  bytes.reserve(frames * 4);
  for (size_t i = 0; i < frames; ++i) {
    const auto s = int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * double(i) / 44100)));
    for (int channel = 0; channel < 2; ++channel) {
      bytes.push_back(uint8_t(s & 0xFF));
      bytes.push_back(uint8_t((s >> 8) & 0xFF));
    }
  }
  return bytes;
}

// Forwards to the real devices and notes the player's state whenever a recording
// starts, when the recorder drops its image.
class Watched : public IRecordDevices {
 public:
  explicit Watched(TonvaleRecordDevices& real) : real_(real) {}
  void StopPlayer() override { real_.StopPlayer(); }
  bool PlayWav(std::span<const uint8_t> wav) override { return real_.PlayWav(wav); }
  bool StartRecording() override {
    stateAtStart.push_back(real_.Player().GetStatus());
    return real_.StartRecording();
  }
  bool IsRecording() override { return real_.IsRecording(); }
  void StopRecording() override { real_.StopRecording(); }
  std::vector<uint8_t> CopyRecording() override { return real_.CopyRecording(); }
  const double* Spectrum() override { return real_.Spectrum(); }

  std::vector<int> stateAtStart;

 private:
  TonvaleRecordDevices& real_;
};

class RecordDevices : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TONVALE_AUDIO", "fake", 1);
    fake_->Reset();
  }
  void TearDown() override { fake_->Reset(); }

  std::shared_ptr<tonvale::FakeBackend> fake_ = tonvale::FakeBackend::Shared();
};

TEST_F(RecordDevices, RecordingWhileTheOwnRecordingPlays) {
  auto real = std::make_unique<TonvaleRecordDevices>();
  Watched devices(*real);
  RecordViewLogic logic(devices, {});
  ASSERT_TRUE(real->IsDeviceOpen());

  const std::vector<uint8_t> first = Tone(440, 1.0, 0.3);
  ASSERT_EQ(logic.OnCommand(RecordViewLogic::kRecord), 1);
  fake_->PushInput(first);
  ASSERT_EQ(logic.OnCommand(RecordViewLogic::kStop), 1);
  ASSERT_EQ(logic.OwnRecording().size(), 46 + first.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), logic.OwnRecording().begin() + 46));
  // The spectrum of the last block shows the tone near bin 10 (440 x 1,024 / 44,100).
  const double* spectrum = real->Spectrum();
  EXPECT_GT(spectrum[10], spectrum[200]);

  ASSERT_EQ(logic.OnCommand(RecordViewLogic::kPlayOwn), 1);
  ASSERT_TRUE(fake_->WaitForQueued(4, std::chrono::seconds(5)));
  ASSERT_EQ(real->Player().GetStatus(), CPE_STATE_PLAYING);

  // Record again while it plays: the player has stopped before the recorder starts
  // over; the new take replaces the old one in the view's copy.
  const std::vector<uint8_t> second = Tone(880, 0.5, 0.3);
  ASSERT_EQ(logic.OnCommand(RecordViewLogic::kRecord), 1);
  EXPECT_EQ(devices.stateAtStart, (std::vector<int>{CPE_STATE_STOPPED, CPE_STATE_STOPPED}));
  fake_->PushInput(second);
  ASSERT_EQ(logic.OnCommand(RecordViewLogic::kStop), 1);
  ASSERT_EQ(logic.OwnRecording().size(), 46 + second.size());
  EXPECT_TRUE(std::equal(second.begin(), second.end(), logic.OwnRecording().begin() + 46));

  // What the loudspeaker hears of the new take is the new take.
  ASSERT_EQ(logic.OnCommand(RecordViewLogic::kPlayOwn), 1);
  std::vector<uint8_t> heard;
  for (int i = 0; i < 200 && heard.size() < second.size(); ++i) {
    if (!fake_->WaitForQueued(1, std::chrono::seconds(2))) break;
    std::vector<uint8_t> block;
    if (fake_->CompleteBlock(&block)) heard.insert(heard.end(), block.begin(), block.end());
  }
  ASSERT_GE(heard.size(), 4096u);
  EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + 4096, second.begin()));

  // Going while playing and recording: the player stops and ends first.
  ASSERT_EQ(logic.OnCommand(RecordViewLogic::kPlayOwn), 1);
  ASSERT_TRUE(fake_->WaitForQueued(2, std::chrono::seconds(5)));
  ASSERT_EQ(logic.OnCommand(RecordViewLogic::kRecord), 1);
  fake_->PushInput(first);
  real.reset();
}

TEST_F(RecordDevices, NoMicrophoneMeansNoRecordingAndRecordStaysOffered) {
  fake_->SetFailOpens(true);
  TonvaleRecordDevices real;
  RecordViewLogic logic(real, {});
  EXPECT_FALSE(real.IsDeviceOpen());
  EXPECT_EQ(logic.Press(RecordViewLogic::kRecord), 1);
  EXPECT_TRUE(logic.IsEnabled(RecordViewLogic::kRecord));
  EXPECT_FALSE(logic.IsEnabled(RecordViewLogic::kStop));
  EXPECT_EQ(logic.GetNotice(), RecordViewLogic::Notice::kCannotRecord);
  // The microphone comes: the next press opens it and records.
  fake_->SetFailOpens(false);
  EXPECT_EQ(logic.Press(RecordViewLogic::kRecord), 1);
  EXPECT_TRUE(real.IsRecording());
  EXPECT_EQ(logic.GetNotice(), RecordViewLogic::Notice::kNone);
}

}  // namespace
}  // namespace recording

// The recorder through its public interface with the fake microphone: the test pushes
// what the microphone hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "FakeBackend.h"
#include "FrequencyBins.h"
#include "TestSounds.h"
#include "Tonvale.h"

namespace tonvale {
namespace {

// SetUp selects the fake device through TONVALE_AUDIO before any recorder or player in the test
// body is made. Reset on both sides clears what the previous test pushed or queued on the one
// shared fake.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TONVALE_AUDIO", "fake", 1);
    fake_->Reset();
  }
  void TearDown() override { fake_->Reset(); }

  // Reads a little-endian 32-bit value at byte offset `at`; for example, the bytes 0x36, 0xB1,
  // 0x02, 0x00 give 176438.
  uint32_t U32At(const unsigned char* p, size_t at) {
    return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
  }

  std::shared_ptr<FakeBackend> fake_ = FakeBackend::Shared();
};

TEST_F(RecorderTest, StartWithoutOpenFailsButLeavesAnEmptyImage) {
  CZy_SoundRecord rec;
  EXPECT_EQ(rec.IsDeviceOpen(), 0);
  // Before Open, the position reads as all bits set, not 0.
  EXPECT_EQ(rec.GetPosition(), ~0UL);
  EXPECT_EQ(rec.Start(), 0);
  EXPECT_EQ(rec.IsRecording(), 0);
  // The empty image is just the 46-byte header, already inside a 20,526-byte allocation.
  EXPECT_EQ(rec.GetData()->nLength, 46);
  EXPECT_EQ(rec.GetData()->nHeaderLength, 46);
  EXPECT_EQ(rec.GetData()->nCapacity, 20526);
  EXPECT_EQ(rec.Pause(), 0);
  EXPECT_EQ(rec.Continue(), 0);
}

TEST_F(RecorderTest, OneSecondMakesTheHeaderTheImageAndItsGrowth) {
  CZy_SoundRecord rec;
  rec.Open();
  ASSERT_EQ(rec.IsDeviceOpen(), 1);
  ASSERT_EQ(rec.Start(), 1);
  EXPECT_EQ(rec.IsRecording(), 1);
  std::vector<uint8_t> second = test::SineStereo16(440, 1.0, 44100, 0.3);
  ASSERT_EQ(second.size(), 176400u);
  fake_->PushInput(second);
  rec.Stop();  // returns with every pushed byte stored
  EXPECT_EQ(rec.IsRecording(), 0);
  // 176400 bytes at 4 bytes per stereo 16-bit frame make 44100 frames.
  EXPECT_EQ(rec.GetPosition(), 44100u);

  const _SoundRecord_Data* data = rec.GetData();
  EXPECT_EQ(data->nLength, 46 + 176400);
  // 20,526 bytes at first, then room for ten more blocks whenever one does not fit.
  int capacity = 20526, length = 46;
  // Replays the growth rule: 176400 bytes arrive as 21 blocks of 8192 plus a 4368-byte tail. The
  // third block (16430 + 8192 > 20526) raises the capacity to 102446, and the thirteenth (98350 +
  // 8192 > 102446) raises it to 184366. The tail then fits.
  for (int block : std::vector<int>(21, 8192)) {
    if (length + block > capacity) capacity += 10 * block;
    length += block;
  }
  if (length + 176400 % 8192 > capacity) capacity += 10 * (176400 % 8192);
  EXPECT_EQ(data->nCapacity, capacity);
  EXPECT_EQ(capacity, 20526 + 2 * 81920);
  const unsigned char* image = rec.GetRecord();
  ASSERT_EQ(image, data->pData);
  // The expected header has an 18-byte fmt chunk: PCM, 2 channels, rate 0xAC44 (44100), byte rate
  // 0x2B110 (176400), block align 4, 16 bits, two zero bytes, then "data". The size fields at
  // offsets 4 and 42 are checked separately through U32At.
  const unsigned char header[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                  18, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0,
                                  4, 0, 16, 0, 0, 0, 'd', 'a', 't', 'a'};
  EXPECT_TRUE(std::equal(header, header + 4, image));
  EXPECT_TRUE(std::equal(header + 8, header + sizeof header, image + 8));
  // The RIFF size excludes its own 8 bytes: 46 + 176400 − 8.
  EXPECT_EQ(U32At(image, 4), 176438u);
  EXPECT_EQ(U32At(image, 42), 176400u);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), image + 46));

  // The recording plays as it stands.
  CZy_Sound player;
  ASSERT_EQ(player.Initial(nullptr, 1), 1);
  ASSERT_EQ(player.PlayStream(image, "WAV", data->nLength), 1);
  // Six blocks queued in the recorded format show that the player decodes the image as a WAV file.
  ASSERT_TRUE(fake_->WaitForQueued(6, std::chrono::seconds(5)));
  EXPECT_EQ(fake_->LastFormat(), (PcmFormat{44100, 2, 16}));
}

// The microphone already has sound when the recording starts: the capture thread stores
// it at once, while Start hands out the new image.
TEST_F(RecorderTest, SoundWaitingAtStartIsRecorded) {
  CZy_SoundRecord rec;
  rec.Open();
  fake_->PushInput(std::vector<uint8_t>(4 * 8192, 7));
  ASSERT_EQ(rec.Start(), 1);
  // Only an upper bound holds here, because the capture thread may or may not have stored the
  // waiting sound yet when Start returns.
  EXPECT_LE(rec.GetData()->nLength, 46 + 4 * 8192);
  rec.Stop();
  EXPECT_EQ(rec.GetData()->nLength, 46 + 4 * 8192);
  EXPECT_EQ(rec.GetData()->pData[46 + 4 * 8192 - 1], 7);
}

TEST_F(RecorderTest, PauseAndContinueKeepBothParts) {
  CZy_SoundRecord rec;
  rec.Open();
  ASSERT_EQ(rec.Start(), 1);
  std::vector<uint8_t> a(8192, 1), b(8192, 2);
  fake_->PushInput(a);
  EXPECT_EQ(rec.Pause(), 1);
  EXPECT_EQ(rec.IsRecording(), 0);
  // Pause returns only after the block pushed before it is in the image.
  EXPECT_EQ(rec.GetData()->nLength, 46 + 8192);
  EXPECT_EQ(rec.Continue(), 1);
  fake_->PushInput(b);
  rec.Stop();
  const _SoundRecord_Data* data = rec.GetData();
  ASSERT_EQ(data->nLength, 46 + 2 * 8192);
  EXPECT_EQ(data->pData[46], 1);
  EXPECT_EQ(data->pData[46 + 8192], 2);
  // A new recording starts over.
  ASSERT_EQ(rec.Start(), 1);
  rec.Stop();
  // A new Start drops the previous data and leaves only the header.
  EXPECT_EQ(rec.GetData()->nLength, 46);
}

TEST_F(RecorderTest, SilenceHasAZeroSpectrumAndAToneItsPeak) {
  CZy_SoundRecord rec;
  rec.Open();
  ASSERT_EQ(rec.Start(), 1);
  fake_->PushInput(std::vector<uint8_t>(8192, 0));
  rec.Stop();
  const double* silence = rec.GetOutData();
  EXPECT_TRUE(std::all_of(silence, silence + 1024, [](double v) { return v == 0; }));

  ASSERT_EQ(rec.Start(), 1);
  // The duration is chosen so that about 2048 frames, one 8192-byte block, are pushed.
  fake_->PushInput(test::SineStereo16(1000, 8192.0 / 4 / 44100, 44100, 0.5));
  rec.Stop();
  const double* tone = rec.GetOutData();
  // The search runs from bin 1 to 511, skipping bin 0.
  size_t peak = size_t(std::max_element(tone + 1, tone + 512) - tone);
  EXPECT_EQ(peak, size_t(std::lround(1000.0 * 1024 / 44100)));  // bin 23
  EXPECT_GT(tone[peak], 200);
  EXPECT_LE(tone[peak], 255);
  EXPECT_LT(tone[200], tone[peak] / 2);  // far from the tone the spectrum is low
}

// For 3000 Hz the bin is round(3000 × 1024 / 44100) = round(69.66) = 70.
TEST(Spectrum, LouderMeansHigherOnTheSameScale) {
  double quiet[kSpectrumSize], loud[kSpectrumSize];
  std::vector<uint8_t> a = test::SineStereo16(3000, 0.03, 44100, 0.01), b = test::SineStereo16(3000, 0.03, 44100, 0.9);
  ComputeSpectrum(a.data(), a.size(), quiet);
  ComputeSpectrum(b.data(), b.size(), loud);
  size_t bin = size_t(std::lround(3000.0 * 1024 / 44100));
  EXPECT_GT(quiet[bin], 0);
  EXPECT_GT(loud[bin], quiet[bin] + 50);
  // A short block counts its missing frames as silence.
  double shortBlock[kSpectrumSize];
  // 400 bytes are 100 stereo frames.
  ComputeSpectrum(b.data(), 400, shortBlock);
  EXPECT_EQ(shortBlock[1023], 0);
}

// A second thread reads the spectrum while the capture thread writes it. The test checks that
// recording still stores every byte.
TEST_F(RecorderTest, ReadingTheSpectrumWhileRecording) {
  CZy_SoundRecord rec;
  rec.Open();
  ASSERT_EQ(rec.Start(), 1);
  std::atomic<bool> done{false};
  std::thread graph([&] {  // the recording view's polling thread
    double sum = 0;
    while (!done.load()) {
      if (rec.IsDeviceOpen() && rec.IsRecording()) sum += rec.GetOutData()[23];
      std::this_thread::yield();
    }
    EXPECT_GE(sum, 0);
  });
  std::vector<uint8_t> tone = test::SineStereo16(1000, 0.5, 44100, 0.5);
  // 0.5 s is 88200 bytes, pushed as 10 full blocks of 8192 and a last one of 6280.
  for (size_t i = 0; i < tone.size(); i += 8192)
    fake_->PushInput(std::vector<uint8_t>(tone.begin() + ptrdiff_t(i), tone.begin() + ptrdiff_t(std::min(tone.size(), i + 8192))));
  rec.Stop();
  done.store(true);
  graph.join();
  EXPECT_EQ(rec.GetData()->nLength, int(46 + tone.size()));
}

}  // namespace
}  // namespace tonvale

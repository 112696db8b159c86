/*
 * Tests the sound output side. It covers mapping a 0 to 100 volume onto device levels and scaling
 * 8- and 16-bit samples by it. It covers choosing backends by name and reporting missing devices,
 * and playing and recording on ALSA's null device. It checks the file backend, whose play-N.wav
 * files and input.wav stand in for a speaker and a microphone. OutputModule is tested over a
 * shared FakeBackend. There the decoder fills queued blocks ahead of time while the heard position
 * moves only as the fake completes blocks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "AudioBackend.h"
#include "FakeBackend.h"
#include "OutputModule.h"
#include "TestSounds.h"

namespace tonvale {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tonvale-test-XXXXXX";
    // mkdtemp fills the X's in place, so the template must be a writable array.
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class VolumeGuard {
 public:
  // SetProcessVolume changes the whole process, so the next test starts again at full volume.
  ~VolumeGuard() { SetProcessVolume(100); }
};

TEST(Volume, LevelFollowsTheDeviceScale) {
  struct Case {
    int volume;
    uint32_t level;
  } cases[] = {{100, 65535}, {50, 32800}, {0, 0}, {99, 64944}, {150, 65535}, {-5, 0}};
  for (const auto& c : cases) EXPECT_EQ(VolumeLevel(c.volume), c.level) << c.volume;
}

TEST(Volume, ScalesSixteenAndEightBitSamples) {
  // Little-endian pairs 0x7FFF, 0x8000 and 0x0010.
  std::vector<uint8_t> s16 = {0xFF, 0x7F, 0x00, 0x80, 0x10, 0x00};  // 32767, -32768, 16
  ApplyVolume(s16, 16, 50);
  auto at = [&](size_t i) { return int16_t(uint16_t(s16[i] | s16[i + 1] << 8)); };
  EXPECT_EQ(at(0), 16399);
  EXPECT_EQ(at(2), -16400);
  EXPECT_EQ(at(4), 8);
  std::vector<uint8_t> s8 = {255, 0, 128};
  // At volume 0, unsigned 8-bit samples go to 128, which is silence.
  ApplyVolume(s8, 8, 0);
  EXPECT_EQ(s8, (std::vector<uint8_t>{128, 128, 128}));
  std::vector<uint8_t> full = {1, 2, 3, 4};
  // At volume 100, the bytes are left unchanged.
  ApplyVolume(full, 16, 100);
  EXPECT_EQ(full, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(Backend, ChosenByItsName) {
  struct Case {
    const char* backendName;
    bool ok;
  } cases[] = {{"", true},     {"alsa", true},   {"alsa:hw:9,9", true}, {"null", true}, {"file:/tmp", true},
               {"fake", true}, {"file:", false}, {"alsa:", false},      {"pulse", false}};
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(CreateBackend(c.backendName, error) != nullptr, c.ok) << c.backendName;
    // An error message is set exactly when creation fails.
    EXPECT_EQ(error.empty(), c.ok) << c.backendName;
  }
}

TEST(Backend, MissingDevicesAreReportedNotFatal) {
  std::string error;
  PcmFormat format;
  auto alsa = CreateAlsaBackend("tonvale_no_such_device");
  EXPECT_FALSE(alsa->OpenPlayback(format, nullptr, error));
  // The message names the device that could not be opened.
  EXPECT_NE(error.find("tonvale_no_such_device"), std::string::npos);
  error.clear();
  EXPECT_FALSE(alsa->OpenCapture(format, error));
  EXPECT_FALSE(error.empty());

  error.clear();
  auto file = CreateFileBackend("/nonexistent/folder");
  EXPECT_FALSE(file->OpenPlayback(format, nullptr, error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(file->OpenCapture(format, error));  // no input.wav
  EXPECT_FALSE(error.empty());
}

// ALSA's own "null" device takes sound and gives silence without a sound card, so the
// ALSA backend's paths run here too.
TEST(AlsaBackend, PlaysPausesFlushesAndRecordsOnTheNullDevice) {
  auto alsa = CreateAlsaBackend("null");
  auto decoder = OpenDecoder("wav", test::MemorySource(test::ReadFileBytes(test::Fixture("tone440.wav"))));
  ASSERT_TRUE(decoder);
  OutputModule out;
  std::string error;
  ASSERT_TRUE(out.Open(*alsa, decoder->Info(), 0, nullptr, error)) << error;
  out.Refill(*decoder);
  out.SetPaused(true);
  out.SetPaused(false);
  out.Flush(0);
  decoder->Seek(0, 1);
  bool more = true;
  // Refills until the decoder reports no more, then keeps servicing until the device has played
  // everything. The loop gives up after 10000 rounds of 1 ms.
  for (int round = 0; round < 10000 && (more || !out.AllPlayed()); ++round) {
    if (more) more = out.Refill(*decoder);
    out.Service();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(out.AllPlayed());
  // 88200 frames are the fixture's 2 s at 44100 Hz.
  EXPECT_EQ(out.HeardFrame(), 88200u);
  out.Close();

  auto mic = alsa->OpenCapture(PcmFormat{44100, 2, 16}, error);
  ASSERT_TRUE(mic) << error;
  ASSERT_TRUE(mic->Start());
  // The block is filled with 1 first, so a 0 shows that the null device overwrote it with silence.
  std::vector<uint8_t> block(8192, 1);
  EXPECT_EQ(mic->Read(block.data(), block.size(), 1s), block.size());
  EXPECT_EQ(block[100], 0);
  EXPECT_TRUE(mic->Stop());
  // Drains what was already captured before Stop.
  while (mic->Read(block.data(), block.size(), 0ms) > 0) {
  }
  // 8192 bytes of 4-byte frames are 2048 frames.
  EXPECT_GE(mic->Position(), 2048u);
}

// What the file backend writes is what would have been heard: the decoded samples, scaled
// by the volume, in a WAV file per opened output.
TEST(FileBackend, WritesTheHeardSamplesWithTheVolume) {
  VolumeGuard restore;
  TempDir dir;
  auto backend = CreateFileBackend(dir.path());
  std::vector<uint8_t> samples = test::SineStereo16(440, 0.1, 44100, 0.8);
  // Each open writes its own file, so volume 100 ends in play-1.wav and volume 50 in play-2.wav.
  for (int volume : {100, 50}) {
    SetProcessVolume(volume);
    std::string error;
    auto device = backend->OpenPlayback(PcmFormat{44100, 2, 16}, nullptr, error);
    ASSERT_TRUE(device) << error;
    ASSERT_TRUE(device->Queue(samples));
    while (device->Service() < samples.size() / 4) std::this_thread::sleep_for(device->Interval());
    // Destroying the device ends its file.
    device.reset();
  }
  for (int n : {1, 2}) {
    auto decoder = OpenDecoder("wav", test::MemorySource(test::ReadFileBytes(dir.path() / ("play-" + std::to_string(n) + ".wav"))));
    ASSERT_TRUE(decoder) << n;
    EXPECT_EQ(decoder->Info().sampleRate, 44100);
    std::vector<uint8_t> expected = samples;
    ApplyVolume(expected, 16, n == 1 ? 100 : 50);
    EXPECT_EQ(test::DecodeAll(*decoder).pcm, expected) << n;
  }
}

TEST(FileBackend, FlushedSamplesAreNeverWritten) {
  TempDir dir;
  std::string error;
  auto device = CreateFileBackend(dir.path())->OpenPlayback(PcmFormat{8000, 1, 8}, nullptr, error);
  ASSERT_TRUE(device);
  std::vector<uint8_t> second(8000, 200);
  // At 8000 Hz, mono 8-bit, 8000 bytes last 1 s.
  device->Queue(second);  // a whole second, dropped as a seek would
  device->Flush();
  // Frames of the dropped second may have been heard before the flush: the tail is heard
  // whole once the count has moved 80 frames past what was heard by then.
  const uint64_t heardBefore = device->Service();
  std::vector<uint8_t> tail(80, 60);
  device->Queue(tail);
  while (device->Service() < heardBefore + 80) std::this_thread::sleep_for(device->Interval());
  device.reset();
  auto decoder = OpenDecoder("wav", test::MemorySource(test::ReadFileBytes(dir.path() / "play-1.wav")));
  ASSERT_TRUE(decoder);
  test::Decoded d = test::DecodeAll(*decoder);
  // The file holds less than the dropped second and ends with the 80-byte tail.
  EXPECT_LT(d.pcm.size(), 8000u);
  EXPECT_EQ(std::vector<uint8_t>(d.pcm.end() - 80, d.pcm.end()), tail);
}

TEST(FileBackend, MicrophoneHearsInputWavThenSilence) {
  TempDir dir;
  std::vector<uint8_t> samples = test::SineStereo16(1000, 0.05, 44100, 0.5);
  std::vector<uint8_t> wav = test::MakeWav(1, 2, 44100, 16, samples);
  FILE* f = std::fopen((dir.path() / "input.wav").c_str(), "wb");
  std::fwrite(wav.data(), 1, wav.size(), f);
  std::fclose(f);
  std::string error;
  auto mic = CreateFileBackend(dir.path())->OpenCapture(PcmFormat{44100, 2, 16}, error);
  ASSERT_TRUE(mic) << error;
  ASSERT_TRUE(mic->Start());
  std::vector<uint8_t> heard;
  std::vector<uint8_t> block(8192);
  // Reads 8192 bytes past the end of input.wav, so the silence after it is captured too.
  while (heard.size() < samples.size() + 8192) {
    size_t n = mic->Read(block.data(), block.size(), 1s);
    heard.insert(heard.end(), block.begin(), block.begin() + ptrdiff_t(n));
  }
  mic->Stop();
  EXPECT_EQ(std::vector<uint8_t>(heard.begin(), heard.begin() + ptrdiff_t(samples.size())), samples);
  EXPECT_EQ(heard.back(), 0);
  EXPECT_GE(mic->Position(), heard.size() / 4);
  // After Stop only what was already due comes out, then nothing.
  size_t rest = 0, n;
  while ((n = mic->Read(block.data(), block.size(), 1s)) > 0) rest += n;
  // After Stop, less than one block comes out.
  EXPECT_LT(rest, block.size());
}

TEST(FileBackend, MicrophoneRefusesAnInputOfAnotherFormat) {
  TempDir dir;
  std::vector<uint8_t> wav = test::MakeWav(1, 1, 22050, 16, std::vector<uint8_t>(400));
  FILE* f = std::fopen((dir.path() / "input.wav").c_str(), "wb");
  std::fwrite(wav.data(), 1, wav.size(), f);
  std::fclose(f);
  std::string error;
  // input.wav is 22050 Hz mono while 44100 Hz stereo is asked for. The error names the wanted
  // rate.
  EXPECT_FALSE(CreateFileBackend(dir.path())->OpenCapture(PcmFormat{44100, 2, 16}, error));
  EXPECT_NE(error.find("44100"), std::string::npos);
}

class OutputModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_->Reset(); }
  void TearDown() override { fake_->Reset(); }
  // FakeBackend::Shared gives one instance to every test. It is reset before and after each test
  // so no queued blocks or failure settings carry over.
  std::shared_ptr<FakeBackend> fake_ = FakeBackend::Shared();
};

// The decoder runs ahead by what is queued; the output reports what has been heard.
TEST_F(OutputModuleTest, HeardPositionFollowsThePlayedBlocksNotTheDecoder) {
  auto decoder = OpenDecoder("wav", test::MemorySource(test::ReadFileBytes(test::Fixture("tone440.wav"))));
  ASSERT_TRUE(decoder);
  OutputModule out;
  std::string error;
  ASSERT_TRUE(out.Open(*fake_, decoder->Info(), 0, nullptr, error)) << error;
  EXPECT_EQ(fake_->LastFormat(), (PcmFormat{44100, 2, 16}));
  // 2 s of sound fit in the 16 blocks of 32 KB: the decoder is done at once.
  EXPECT_FALSE(out.Refill(*decoder));
  // 352800 bytes in 32768-byte blocks round up to 11.
  const size_t blocks = (88200 * 4 + 32767) / 32768;
  EXPECT_EQ(fake_->QueuedBlocks(), blocks);
  EXPECT_EQ(decoder->PositionFrames(), 88200u);
  out.Service();
  // Nothing has completed yet, so nothing is heard even though the decoder is at its end.
  EXPECT_EQ(out.HeardFrame(), 0u);

  ASSERT_TRUE(fake_->CompleteBlock());
  ASSERT_TRUE(fake_->CompleteBlock());
  out.Service();
  // Each completed block of 32768 bytes holds 8192 stereo 16-bit frames.
  EXPECT_EQ(out.HeardFrame(), 2u * 8192);
  EXPECT_EQ(out.QueuedBlocks(), blocks - 2);

  out.SetPaused(true);
  EXPECT_FALSE(fake_->CompleteBlock());  // a paused device plays nothing
  out.SetPaused(false);

  // Flush drops the queued blocks and sets the heard position to the given frame.
  out.Flush(44100);  // as a seek to 1 s does
  EXPECT_EQ(fake_->QueuedBlocks(), 0u);
  EXPECT_TRUE(out.AllPlayed());
  EXPECT_EQ(out.HeardFrame(), 44100u);

  while (fake_->CompleteBlock()) {
  }
  out.Service();
  EXPECT_TRUE(out.AllPlayed());
  out.Close();
  // Close also closes the fake playback device.
  EXPECT_FALSE(fake_->PlaybackOpen());
}

TEST_F(OutputModuleTest, EightBitMonoSoundOpensAnEightBitMonoDevice) {
  auto decoder = OpenDecoder("wav", test::MemorySource(test::ReadFileBytes(test::Fixture("tone440-u8-mono.wav"))));
  ASSERT_TRUE(decoder);
  OutputModule out;
  std::string error;
  ASSERT_TRUE(out.Open(*fake_, decoder->Info(), 0, nullptr, error));
  EXPECT_EQ(fake_->LastFormat(), (PcmFormat{22050, 1, 8}));
  // 8-bit mono gives 1 byte per frame.
  EXPECT_EQ(out.Format().FrameBytes(), 1u);
}

TEST_F(OutputModuleTest, DeviceThatCannotOpenIsAnError) {
  fake_->SetFailOpens(true);
  OutputModule out;
  std::string error;
  SoundFormatInfo info;
  info.sampleRate = 44100;
  // Chained assignment sets both to true.
  info.stereo = info.bits16 = 1;
  EXPECT_FALSE(out.Open(*fake_, info, 0, nullptr, error));
  EXPECT_FALSE(out.IsOpen());
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tonvale

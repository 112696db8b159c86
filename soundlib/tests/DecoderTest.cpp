/*
 * Tests each decoder through OpenDecoder, which picks one by extension and takes a file path or
 * bytes in memory. The decoded sound is gathered with test::DecodeAll and checked three ways:
 * against the reported format, against the expected duration and against a 440 Hz pitch found by
 * counting zero crossings. Other tests cover seeks, equal output from memory and from file,
 * damaged or tagged MPEG and Ogg data, and oddly built WAV files. Also checked are refusals with
 * their OpenProblem reasons, and that a failed Open destroys its input.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Decoder.h"
#include "TestSounds.h"

namespace tonvale {
namespace {

// The extension of the fixture's name selects the decoder.
std::unique_ptr<Decoder> OpenFixture(const std::string& name) {
  SoundSource source;
  source.location = test::Fixture(name);
  return OpenDecoder(ExtensionOf(name), source);
}

struct FixtureCase {
  const char* name;
  int rate;
  bool stereo;
  bool bits16;
  int length;           // whole seconds, as the player reports it
  double tolerance;     // of the decoded duration, 2 s (libmad keeps the encoder's padding)
};

// Every fixture is a 2 s tone at 440 Hz. WAV files have an exact sample count, hence their
// tolerance of zero.
const FixtureCase kFixtures[] = {
    {"tone440.wav", 44100, true, true, 2, 0.0},       {"tone440-u8-mono.wav", 22050, false, false, 2, 0.0},
    {"tone440-cbr.mp3", 44100, true, true, 2, 0.1},   {"tone440-vbr.mp3", 44100, true, true, 2, 0.1},
    {"tone440-id3.mp3", 44100, true, true, 2, 0.1},   {"tone440.ogg", 44100, true, true, 2, 0.01},
};

TEST(Decoder, FixturesDecodeWithTheirFormatLengthAndPitch) {
  for (const auto& c : kFixtures) {
    SCOPED_TRACE(c.name);
    auto decoder = OpenFixture(c.name);
    ASSERT_TRUE(decoder);
    SoundFormatInfo info = decoder->Info();
    EXPECT_EQ(info.sampleRate, c.rate);
    EXPECT_EQ(info.stereo, c.stereo);
    EXPECT_EQ(info.bits16, c.bits16);
    EXPECT_EQ(info.length, c.length);
    test::Decoded d = test::DecodeAll(*decoder);
    // The tiny margin lets an exact 2.0 pass a zero tolerance despite floating-point rounding.
    EXPECT_NEAR(d.Seconds(), 2.0, c.tolerance + 1e-9);
    // Once all sound is decoded, the position must equal the number of frames handed out.
    EXPECT_EQ(decoder->PositionFrames(), d.pcm.size() / info.FrameBytes());
    if (c.bits16) {
      EXPECT_NEAR(test::ZeroCrossingHz(d.Left(), uint32_t(c.rate)), 440.0, 2.0);
    } else {
      std::vector<int16_t> centred;
      // Unsigned 8-bit samples centre on 128. Shifting and scaling maps 255 to 32512 and 0 to
      // -32768, so the same crossing counter works.
      for (uint8_t s : d.pcm) centred.push_back(int16_t((int(s) - 128) * 256));
      EXPECT_NEAR(test::ZeroCrossingHz(centred, uint32_t(c.rate)), 440.0, 2.0);
    }
  }
}

TEST(Decoder, SeekToHalfLandsWithinATenthOfASecond) {
  for (const auto& c : kFixtures) {
    SCOPED_TRACE(c.name);
    auto decoder = OpenFixture(c.name);
    ASSERT_TRUE(decoder);
    // Half of the length, so about 1 s is heard and about 1 s remains.
    decoder->Seek(1, 2);
    const double rate = c.rate;
    EXPECT_NEAR(double(decoder->PositionFrames()) / rate, 1.0, 0.1);
    test::Decoded rest = test::DecodeAll(*decoder);
    EXPECT_NEAR(rest.Seconds(), 1.0, 0.1);
    decoder->Seek(0, 2);  // back to the start
    EXPECT_EQ(decoder->PositionFrames(), 0u);
    EXPECT_NEAR(test::DecodeAll(*decoder).Seconds(), 2.0, 0.1);
  }
}

TEST(Decoder, MemoryAndFileGiveTheSameSamples) {
  // The same bytes from a vector and from the file must decode to identical samples.
  for (const char* name : {"tone440.wav", "tone440-id3.mp3", "tone440.ogg"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> bytes = test::ReadFileBytes(test::Fixture(name));
    auto fromMemory = OpenDecoder(ExtensionOf(name), test::MemorySource(bytes));
    auto fromFile = OpenFixture(name);
    ASSERT_TRUE(fromMemory && fromFile);
    EXPECT_EQ(test::DecodeAll(*fromMemory).pcm, test::DecodeAll(*fromFile).pcm);
  }
}

// Every frame of the file is decoded, the last one too (libmad needs guard bytes behind it).
TEST(Decoder, MpegDecodesEveryFrameUpToTheLast) {
  std::vector<uint8_t> bytes = test::ReadFileBytes(test::Fixture("tone440-cbr.mp3"));
  // Walk the MPEG-1 layer III frame headers of the constant-rate file.
  static const int kBitrates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  size_t frames = 0;
  for (size_t pos = 0; pos + 4 <= bytes.size();) {
    // Each step must land on a frame sync byte, or the walk lost its place.
    ASSERT_EQ(bytes[pos], 0xFF) << pos;
    // The bitrate index sits in the high nibble of the third header byte and the padding flag in
    // bit 1.
    int bitrate = kBitrates[bytes[pos + 2] >> 4];
    int padding = (bytes[pos + 2] >> 1) & 1;
    // For example, at 128 kbit/s, 144 × 128000 / 44100 truncates to 417 bytes, or 418 with
    // padding.
    pos += size_t(144 * bitrate * 1000 / 44100 + padding);
    ++frames;
  }
  auto decoder = OpenDecoder("mp3", test::MemorySource(bytes));
  ASSERT_TRUE(decoder);
  // Each layer III frame yields 1152 samples per channel, and each stereo 16-bit frame takes 4
  // bytes.
  EXPECT_EQ(test::DecodeAll(*decoder).pcm.size() / 4, frames * 1152);
}

// Without a frame count the length is estimated from the bytes of the frames alone: 850 kB
// of cover art in front and an APE tag and an ID3v1 tag behind count for nothing, and a
// seek lands in the sound, not in a tag.
TEST(Decoder, MpegLengthAndSeekLeaveTheTagsOut) {
  std::vector<uint8_t> sound = test::ReadFileBytes(test::Fixture("tone440-cbr.mp3"));  // 2 s, 128 kbit/s
  auto pseudoRandom = [](size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    // Keeps the top byte of each 32-bit congruential step, so the filler can be repeated from its
    // seed.
    for (auto& b : v) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    return v;
  };
  auto append = [](std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
  };
  // Little-endian 32-bit, as APE tag fields are stored.
  auto le32 = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  // ID3v2.3 with one picture frame.
  std::vector<uint8_t> picture = pseudoRandom(850000, 1);
  // An ID3v2.3 frame header: 4-byte ID, 4-byte size in plain big-endian, then 2 flag bytes.
  std::vector<uint8_t> frame = {'A', 'P', 'I', 'C', uint8_t(picture.size() >> 24), uint8_t(picture.size() >> 16),
                                uint8_t(picture.size() >> 8), uint8_t(picture.size()), 0, 0};
  append(frame, picture);
  uint32_t tagSize = uint32_t(frame.size());
  // The tag header: "ID3", version 3.0, no flags, then the size in 7 bits per byte. That size
  // excludes the 10-byte header itself.
  std::vector<uint8_t> file = {'I', 'D', '3', 3, 0, 0, uint8_t(tagSize >> 21 & 0x7F), uint8_t(tagSize >> 14 & 0x7F),
                               uint8_t(tagSize >> 7 & 0x7F), uint8_t(tagSize & 0x7F)};
  append(file, frame);
  append(file, sound);
  // An APE tag with header, one 100 kB binary item and footer; then ID3v1.
  std::vector<uint8_t> item = le32(100000);
  append(item, le32(2));  // binary
  append(item, {'C', 'o', 'v', 'e', 'r', ' ', 'A', 'r', 't', ' ', '(', 'F', 'r', 'o', 'n', 't', ')', 0});
  append(item, pseudoRandom(100000, 2));
  auto apeBlock = [&](bool header) {
    // The same 32-byte block serves as header and footer. It holds version 2000, the tag size
    // counting items plus the footer's 32 bytes, and 1 item. Bit 31 of the flags says the tag has
    // a header, and bit 29 marks this block as that header.
    std::vector<uint8_t> b = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
    append(b, le32(2000));
    append(b, le32(uint32_t(item.size() + 32)));
    append(b, le32(1));
    append(b, le32(0x80000000u | (header ? 0x20000000u : 0u)));
    append(b, std::vector<uint8_t>(8, 0));
    return b;
  };
  append(file, apeBlock(true));
  append(file, item);
  append(file, apeBlock(false));
  // ID3v1 takes exactly 128 bytes starting with "TAG".
  std::vector<uint8_t> id3v1(128, 0);
  std::memcpy(id3v1.data(), "TAGTone", 7);
  append(file, id3v1);

  auto decoder = OpenDecoder("mp3", test::MemorySource(file));
  ASSERT_TRUE(decoder);
  // The length stays 2 s although the file is about a megabyte.
  EXPECT_EQ(decoder->Info().length, 2);
  decoder->Seek(1, 2);  // what the player asks for a seek to 1 of 2 seconds
  test::Decoded rest = test::DecodeAll(*decoder);
  EXPECT_NEAR(rest.Seconds(), 1.0, 0.1);
  EXPECT_EQ(decoder->Info().length, 2);  // the estimate from the average bit rate
  decoder->Seek(0, 2);
  EXPECT_NEAR(test::DecodeAll(*decoder).Seconds(), 2.0, 0.1);  // and no frames found in the tags
}

// A sound of 1 s silence then 1 s noise: the middle of its bytes lies far into the noise,
// so the seek to its middle needs the Xing seek table.
TEST(Decoder, MpegSeekUsesTheXingTable) {
  auto decoder = OpenFixture("halves-vbr.mp3");
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->Info().length, 2);
  decoder->Seek(1, 2);
  test::Decoded rest = test::DecodeAll(*decoder);
  EXPECT_NEAR(rest.Seconds(), 1.0, 0.06);
  std::vector<int16_t> left = rest.Left();
  ASSERT_GT(left.size(), 4410u);
  int loud = 0;  // the first tenth of a second is noise already
  // 4410 samples are the first 0.1 s at 44100 Hz. Over 2000 of them above 1000 means the seek
  // landed in the noise.
  for (size_t i = 0; i < 4410; ++i) loud += std::abs(left[i]) > 1000;
  EXPECT_GT(loud, 2000);
}

TEST(Decoder, MpegSkipsDamageAndPlaysOn) {
  std::vector<uint8_t> bytes = test::ReadFileBytes(test::Fixture("tone440-cbr.mp3"));
  // 700 bytes a third of the way in are overwritten. The decoder must find the next frame, so more
  // than 1.8 s still plays.
  for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 700; ++i) bytes[i] = uint8_t(i * 31);
  auto decoder = OpenDecoder("MP3", test::MemorySource(bytes));
  ASSERT_TRUE(decoder);
  EXPECT_GT(test::DecodeAll(*decoder).Seconds(), 1.8);
}

TEST(Decoder, DamagedOggEndsInsteadOfLooping) {
  std::vector<uint8_t> original = test::ReadFileBytes(test::Fixture("tone440.ogg"));
  std::vector<uint8_t> flipped = original;
  // Corrupts 300 bytes in the middle. The second copy instead drops the whole third page, from its
  // "OggS" to the next one.
  for (size_t i = flipped.size() / 2; i < flipped.size() / 2 + 300; ++i) flipped[i] ^= 0x5A;
  std::vector<uint8_t> lostPage = original;
  std::vector<size_t> pages;
  for (size_t i = 0; i + 4 <= original.size(); ++i)
    if (std::memcmp(&original[i], "OggS", 4) == 0) pages.push_back(i);
  ASSERT_GE(pages.size(), 4u);
  lostPage.erase(lostPage.begin() + ptrdiff_t(pages[2]), lostPage.begin() + ptrdiff_t(pages[3]));
  for (const auto* bytes : {&flipped, &lostPage}) {
    auto decoder = OpenDecoder("ogg", test::MemorySource(*bytes));
    ASSERT_TRUE(decoder);
    // Either damage must end the stream early rather than repeat sound.
    EXPECT_LT(test::DecodeAll(*decoder).Seconds(), 2.0);
  }
}

TEST(Decoder, WavSkipsOddChunksAndStopsAtTheEndOfItsData) {
  std::vector<uint8_t> samples = test::SineStereo16(440, 0.01, 8000, 0.5);
  // Chunks of 3 and 999 bytes have odd sizes, so each pad byte must be skipped to find the next
  // chunk header.
  std::vector<uint8_t> wav = test::MakeWav(1, 2, 8000, 16, samples, {{"LIST", {'a', 'b', 'c'}}},
                                           {{"junk", std::vector<uint8_t>(999, 0x7F)}});
  auto decoder = OpenDecoder("wav", test::MemorySource(wav));
  ASSERT_TRUE(decoder);
  EXPECT_EQ(test::DecodeAll(*decoder).pcm, samples);
}

TEST(Decoder, WavDataCutShortPlaysWhatIsThere) {
  std::vector<uint8_t> samples = test::SineStereo16(440, 0.5, 8000, 0.5);
  std::vector<uint8_t> wav = test::MakeWav(1, 2, 8000, 16, samples);
  // 1001 is not a multiple of 4. Of 16000 data bytes, 14999 remain and 14996 are played.
  wav.resize(wav.size() - 1001);  // cut inside a frame
  auto decoder = OpenDecoder("WAV", test::MemorySource(wav));
  ASSERT_TRUE(decoder);
  test::Decoded d = test::DecodeAll(*decoder);
  EXPECT_EQ(d.pcm.size(), (samples.size() - 1001) / 4 * 4);
  // Half a second truncates to a length of 0.
  EXPECT_EQ(d.info.length, 0);
}

TEST(Decoder, RefusesWhatItCannotPlay) {
  std::vector<uint8_t> samples(400, 0);
  std::vector<uint8_t> noFormat = test::MakeWav(1, 2, 8000, 16, samples);
  // Byte 12 is the first byte of the chunk ID that follows the 12-byte RIFF header.
  noFormat[12] = 'x';  // "fmt " renamed: the data comes without a format
  std::vector<uint8_t> garbage(5000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 7 + 3);
  std::vector<uint8_t> chained = test::ReadFileBytes(test::Fixture("chained.ogg"));
  std::vector<uint8_t> ogg = test::ReadFileBytes(test::Fixture("tone440.ogg"));
  struct Case {
    const char* what;
    const char* extension;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"sample rate 0", "wav", test::MakeWav(1, 2, 0, 16, samples)},
      {"3 channels", "wav", test::MakeWav(1, 3, 8000, 16, samples)},
      {"24-bit samples", "wav", test::MakeWav(1, 2, 8000, 24, samples)},
      {"floating point", "wav", test::MakeWav(3, 2, 8000, 32, samples)},
      {"no format chunk", "wav", noFormat},
      {"header cut short", "wav", std::vector<uint8_t>(samples.begin(), samples.begin() + 20)},
      {"no MPEG frame", "mp3", garbage},
      {"not Ogg", "ogg", garbage},
      {"two Ogg streams", "ogg", chained},
      {"unknown type", "aac", ogg},
  };
  // Each case must yield no decoder.
  for (const auto& c : cases) EXPECT_FALSE(OpenDecoder(c.extension, test::MemorySource(c.bytes))) << c.what;
}

TEST(Decoder, RefusalsSayWhy) {
  std::string folder = test::Fixture("");
  std::string empty = testing::TempDir() + "tonvale-empty.mp3";
  // Opening with "wb" and closing at once leaves an empty file.
  std::fclose(std::fopen(empty.c_str(), "wb"));
  std::vector<uint8_t> text(3000, 'x');
  auto file = [](std::string path) {
    SoundSource s;
    s.location = std::move(path);
    return s;
  };
  struct Case {
    const char* extension;
    SoundSource source;
    OpenProblem why;
  } cases[] = {
      {"mp3", file(folder + "/none.mp3"), OpenProblem::Missing},
      {"aac", file(folder + "/none.aac"), OpenProblem::Missing},  // missing before unknown
      {"mp3", file(folder), OpenProblem::Folder},
      {"mp3", file(empty), OpenProblem::Empty},
      {"txt", file(test::Fixture("tone440.wav")), OpenProblem::UnknownType},
      {"ogg", file(test::Fixture("tone440.wav")), OpenProblem::NotItsType},
      {"mp3", test::MemorySource(text), OpenProblem::NotItsType},
      {"mp3", file("/dev/null"), OpenProblem::NotAFile},
  };
  for (const auto& c : cases) {
    OpenProblem why = OpenProblem::None;
    EXPECT_FALSE(OpenDecoder(c.extension, c.source, &why)) << c.source.location;
    EXPECT_EQ(why, c.why) << c.source.location << ": " << OpenProblemText(why);
  }
  // Preset to a failure, to show that a successful open resets it to None.
  OpenProblem why = OpenProblem::Missing;
  EXPECT_TRUE(OpenDecoder("wav", file(test::Fixture("tone440.wav")), &why));
  EXPECT_EQ(why, OpenProblem::None);
  std::remove(empty.c_str());
}

TEST(Decoder, ExtensionIsTheTextAfterTheLastDot) {
  EXPECT_EQ(ExtensionOf("/a.b/c.Mp3"), "Mp3");
  EXPECT_EQ(ExtensionOf("noext"), "");
  // An empty extension selects no decoder.
  EXPECT_FALSE(OpenDecoder(ExtensionOf("/tmp/noext"), SoundSource()));
}

// An input that counts whether it was closed, and can hide that it could seek.
class WatchedStream : public InputStream {
 public:
  WatchedStream(std::unique_ptr<InputStream> inner, bool seekable, bool* closed)
      : inner_(std::move(inner)), seekable_(seekable), closed_(closed) {}
  // Destruction of the input is what a test observes as closing.
  ~WatchedStream() override { *closed_ = true; }
  bool Read(void* b, size_t n, size_t& got) override { return inner_->Read(b, n, got); }
  // When seeking is hidden, Seek fails and Tell and Size return 0, as for a stream of unknown
  // size.
  bool Seek(int64_t o, SeekOrigin w) override { return seekable_ && inner_->Seek(o, w); }
  uint64_t Tell() override { return seekable_ ? inner_->Tell() : 0; }
  uint64_t Size() override { return seekable_ ? inner_->Size() : 0; }
  bool Seekable() const override { return seekable_; }

 private:
  std::unique_ptr<InputStream> inner_;
  bool seekable_;
  bool* closed_;
};

TEST(Decoder, FailedOpensCloseTheirInput) {
  std::vector<uint8_t> garbage(3000, 0x41);
  std::vector<uint8_t> chained = test::ReadFileBytes(test::Fixture("chained.ogg"));
  for (auto make : {&CreateWavDecoder, &CreateMpegDecoder, &CreateOggDecoder}) {
    for (const auto* bytes : {&garbage, &chained}) {
      bool closed = false;
      auto decoder = make();
      // Only the Ogg decoder gets the chained file. The others are checked with garbage alone.
      if (bytes == &chained && make != &CreateOggDecoder) continue;
      EXPECT_FALSE(decoder->Open(std::make_unique<WatchedStream>(OpenMemoryStream(*bytes, nullptr), true, &closed)));
      // A refused Open must have destroyed the input it was given.
      EXPECT_TRUE(closed);
    }
  }
}

TEST(Decoder, OggOverAnUnseekableInputHasNoLengthButPlays) {
  std::vector<uint8_t> bytes = test::ReadFileBytes(test::Fixture("tone440.ogg"));
  bool closed = false;
  auto decoder = CreateOggDecoder();
  // Hides seeking, so no length can be measured.
  ASSERT_TRUE(decoder->Open(std::make_unique<WatchedStream>(OpenMemoryStream(bytes, nullptr), false, &closed)));
  EXPECT_EQ(decoder->Info().length, 0);  // no error code posing as a length
  decoder->Seek(1, 2);                   // cannot seek: nothing happens
  EXPECT_NEAR(test::DecodeAll(*decoder).Seconds(), 2.0, 0.01);
  decoder.reset();
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace tonvale

#include "platform/WavHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The two heads byte for byte: 44 bytes (stereo 16-bit 44,100 Hz, 1,000 bytes of data) and
// the recorder's 46 with the extension size; then the sizes of a grown image written again.
TEST(WavHeader, BothHeadsAndTheirSizes) {
  const std::string plain = Text(platform::WavHeader(2, 44100, 16, 1000));
  EXPECT_EQ(plain, std::string("RIFF\x0C\x04\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0"
                               "data\xE8\x03\0\0",
                               44));
  const std::string mono = Text(platform::WavHeader(1, 22050, 8, 0, true));
  EXPECT_EQ(mono, std::string("RIFF\x26\0\0\0WAVEfmt \x12\0\0\0\x01\0\x01\0\x22\x56\0\0\x22\x56\0\0\x01\0\x08\0\0\0"
                              "data\0\0\0\0",
                              46));

  std::vector<uint8_t> image = platform::WavHeader(1, 22050, 8, 0, true);
  image.resize(46 + 300, 0x80);
  platform::WriteWavSizes(image.data(), image.size(), 46);
  EXPECT_EQ(Text(image).substr(0, 46), Text(platform::WavHeader(1, 22050, 8, 300, true)));
}

// Samples follow the head little-endian, the sizes counting them.
TEST(WavHeader, MonoSixteenBitImage) {
  const std::string image = Text(platform::MonoWav16Image({1, -2, 0x1234}, 22050));
  EXPECT_EQ(image.substr(0, 44), Text(platform::WavHeader(1, 22050, 16, 6)));
  EXPECT_EQ(image.substr(44), std::string("\x01\0\xFE\xFF\x34\x12", 6));
}

}  // namespace

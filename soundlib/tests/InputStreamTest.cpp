/*
 * Tests the input streams and the ring buffer between a network reader and its consumer. Memory
 * and file streams are checked for size, reads and seeks from each origin. The StreamRingBuffer is
 * checked for its capacity rule, for wrapping, and for the three ways a Read ends early: a stall
 * timeout, the writer's MarkEnd, and a cancel callback. A last test passes bytes between a writer
 * thread and a reader to prove that order and count survive.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "InputStream.h"
#include "StreamRingBuffer.h"
#include "TestSounds.h"

namespace tonvale {
namespace {

using namespace std::chrono_literals;

// The scheme is matched without regard to case and must be followed by at least one character.
// Only plain http counts.
TEST(InputStream, HttpLocationsNeedMoreThanTheScheme) {
  struct Case {
    const char* location;
    bool http;
  } cases[] = {{"HTTP://host/a.mp3", true}, {"http:x", true}, {"http:", false}, {"https://h/a", false},
               {"/tmp/http:/a.mp3", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(IsHttpLocation(c.location), c.http) << c.location;
}

TEST(InputStream, MemoryStreamReadsAndSeeksInsideItsBytes) {
  std::vector<uint8_t> bytes(1000);
  // Byte i holds i & 0xFF, so a value read back shows where it came from.
  std::iota(bytes.begin(), bytes.end(), 0);
  auto s = OpenMemoryStream(bytes, nullptr);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Size(), 1000u);

  // The cases run in order on one stream. The Current case starts from 10, and a failed seek
  // leaves the position where the previous case put it.
  struct Case {
    int64_t offset;
    SeekOrigin origin;
    bool ok;
    uint64_t position;
  } cases[] = {
      {5000, SeekOrigin::Begin, true, 1000},  // past the end stays at the end
      {10, SeekOrigin::Begin, true, 10},      {5, SeekOrigin::Current, true, 15},
      {-4, SeekOrigin::End, true, 996},       {0, SeekOrigin::End, true, 1000},
      {-1, SeekOrigin::Begin, false, 1000},   {-2000, SeekOrigin::End, false, 1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s->Seek(c.offset, c.origin), c.ok) << c.offset;
    EXPECT_EQ(s->Tell(), c.position) << c.offset;
  }
  ASSERT_TRUE(s->Seek(996, SeekOrigin::Begin));
  uint8_t buf[10];
  size_t got = 0;
  EXPECT_TRUE(s->Read(buf, sizeof buf, got));
  // Only 4 bytes remain after offset 996.
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(buf[0], uint8_t(996 & 0xFF));
  EXPECT_TRUE(s->Read(buf, sizeof buf, got));  // at the end: nothing, and no failure
  EXPECT_EQ(got, 0u);
}

TEST(InputStream, EmptyMemoryAndMissingFilesGiveNoStream) {
  // An empty vector gives no stream.
  EXPECT_FALSE(OpenMemoryStream({}, nullptr));
  EXPECT_FALSE(OpenFileStream("/nonexistent/sound.wav"));
  EXPECT_FALSE(OpenFileStream("/tmp"));  // a folder is no sound
  SoundSource source;
  source.location = "/nonexistent/sound.wav";
  EXPECT_FALSE(OpenInputStream(source));
}

TEST(InputStream, FileStreamReadsTheFile) {
  std::string path = test::Fixture("tone440.wav");
  auto s = OpenFileStream(path);
  ASSERT_TRUE(s);
  std::vector<uint8_t> expected = test::ReadFileBytes(path);
  EXPECT_EQ(s->Size(), expected.size());
  std::vector<uint8_t> got(expected.size());
  ASSERT_TRUE(ReadFully(*s, got.data(), got.size()));
  EXPECT_EQ(got, expected);
  // 44 bytes before the end, which lands at the start of the sample data if the header takes 44
  // bytes.
  ASSERT_TRUE(s->Seek(-44, SeekOrigin::End));
  EXPECT_EQ(s->Tell(), expected.size() - 44);
}

TEST(StreamRingBuffer, FreeSpaceKeepsOneByteAndWraps) {
  StreamRingBuffer ring(16);
  // One slot always stays empty, so a 16-byte ring holds 15.
  EXPECT_EQ(ring.FreeSpace(), 15u);
  std::vector<uint8_t> in(15);
  std::iota(in.begin(), in.end(), 1);
  ring.Write(in.data(), in.size());
  EXPECT_EQ(ring.FreeSpace(), 0u);
  EXPECT_EQ(ring.Used(), 15u);

  uint8_t out[10];
  size_t got = 0;
  EXPECT_TRUE(ring.Read(out, 10, got, 10ms));
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(out[9], 10);
  // Values 11 to 15 remain, and 1 to 8 are added after them across the wrap, so rest[4] is 15,
  // rest[5] is 1 and rest[12] is 8.
  ring.Write(in.data(), 8);  // wraps past the end
  EXPECT_EQ(ring.Used(), 13u);
  uint8_t rest[13];
  EXPECT_TRUE(ring.Read(rest, 13, got, 10ms));
  EXPECT_EQ(rest[4], 15);
  EXPECT_EQ(rest[5], 1);
  EXPECT_EQ(rest[12], 8);
  EXPECT_EQ(ring.FreeSpace(), 15u);
}

TEST(StreamRingBuffer, ReadEndsWithWhatArrivedOnStallEndOrCancel) {
  uint8_t data[4] = {1, 2, 3, 4}, out[8];
  size_t got = 0;
  {
    StreamRingBuffer ring(64);
    ring.Write(data, 4);
    // Only 4 of 8 bytes came before the 20 ms ran out. Read reports false but keeps what arrived.
    EXPECT_FALSE(ring.Read(out, 8, got, 20ms));  // a stall
    EXPECT_EQ(got, 4u);
  }
  {
    StreamRingBuffer ring(64);
    ring.Write(data, 4);
    ring.MarkEnd();
    // MarkEnd makes Read return at once instead of waiting 10 s. Later reads give 0 bytes.
    EXPECT_FALSE(ring.Read(out, 8, got, 10s));  // the end comes before the stall time
    EXPECT_EQ(got, 4u);
    EXPECT_FALSE(ring.Read(out, 8, got, 10s));
    EXPECT_EQ(got, 0u);
  }
  {
    StreamRingBuffer ring(64);
    // A cancel callback that returns true ends the wait with nothing read.
    EXPECT_FALSE(ring.Read(out, 8, got, 10s, [] { return true; }));
    EXPECT_EQ(got, 0u);
  }
}

TEST(StreamRingBuffer, WriterAndReaderOnTwoThreadsPassEveryByteInOrder) {
  // 200000 bytes pass in 97-byte chunks through a 1000-byte ring, so the writer keeps waiting for
  // room and the data wraps many times.
  StreamRingBuffer ring(1000);
  const size_t total = 200000;
  std::thread writer([&] {
    std::vector<uint8_t> chunk(97);
    for (size_t sent = 0; sent < total;) {
      size_t n = std::min(chunk.size(), total - sent);
      // The values repeat every 251 bytes, which shares no factor with 97 or 1000. A lost,
      // repeated or misplaced chunk therefore shows as a wrong value.
      for (size_t i = 0; i < n; ++i) chunk[i] = uint8_t((sent + i) % 251);
      while (!ring.WaitForSpace(n, 100ms)) {
      }
      ring.Write(chunk.data(), n);
      sent += n;
    }
    ring.MarkEnd();
  });
  std::vector<uint8_t> out(total + 10);
  size_t got = 0;
  // Asks for 10 bytes more than are sent, so the read ends at MarkEnd with false and exactly total
  // bytes.
  EXPECT_FALSE(ring.Read(out.data(), out.size(), got, 5s));
  writer.join();
  ASSERT_EQ(got, total);
  for (size_t i = 0; i < total; ++i) ASSERT_EQ(out[i], uint8_t(i % 251)) << i;
}

}  // namespace
}  // namespace tonvale

/*
 * Tests OpenHttpStream against a test::LoopbackServer on 127.0.0.1. Each test hands the server a
 * handler that writes the response to a socket. The stream is never seekable and reports size 0.
 * Failures such as a 404 or a closed port still give a stream object, but its first Read fails. A
 * stop callback passed at open ends the wait for buffered data, and resetting the stream stops its
 * reader thread.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "InputStream.h"
#include "TestSounds.h"

namespace tonvale {
namespace {

using namespace std::chrono_literals;

class HttpStreamTest : public ::testing::Test {
 protected:
  // Keeps requests to the local server from going through any proxy set in the environment.
  void SetUp() override { ::setenv("no_proxy", "127.0.0.1", 1); }
};

TEST_F(HttpStreamTest, DownloadsTheWholeBody) {
  std::vector<uint8_t> body = test::ReadFileBytes(test::Fixture("tone440-vbr.mp3"));
  test::LoopbackServer server([&](const std::string& path, int socket, const std::atomic<bool>&) {
    test::LoopbackServer::Respond(socket, path == "/tone.mp3" ? 200 : 404, path == "/tone.mp3" ? body : std::vector<uint8_t>());
  });
  auto s = OpenHttpStream(server.Url("/tone.mp3"), nullptr);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->Seekable());
  EXPECT_EQ(s->Size(), 0u);
  std::vector<uint8_t> got(body.size() + 100);
  size_t n = 0;
  // The buffer is 100 bytes larger than the body, so the read ends early and n holds exactly the
  // body's length.
  EXPECT_FALSE(ReadFully(*s, got.data(), got.size(), &n));  // the end comes before the extra bytes
  got.resize(n);
  EXPECT_EQ(got, body);
}

TEST_F(HttpStreamTest, MissingSoundsAndClosedPortsEndAtTheFirstRead) {
  test::LoopbackServer server([](const std::string&, int socket, const std::atomic<bool>&) {
    test::LoopbackServer::Respond(socket, 404, std::vector<uint8_t>(100, 'x'));
  });
  for (const std::string& url :
       {server.Url("/missing.mp3"), "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/a.mp3"}) {
    auto s = OpenHttpStream(url, nullptr);
    ASSERT_TRUE(s) << url;
    uint8_t buf[16];
    // Preset to a nonzero value to prove that the failed Read sets it to 0.
    size_t got = 99;
    EXPECT_FALSE(s->Read(buf, sizeof buf, got)) << url;
    EXPECT_EQ(got, 0u) << url;  // the error page is never taken for sound
  }
}

TEST_F(HttpStreamTest, StopWhileBufferingReturnsFromTheOpen) {
  std::atomic<bool> served{false};
  test::LoopbackServer server([&](const std::string&, int socket, const std::atomic<bool>& stopping) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n";
    test::LoopbackServer::SendAll(socket, head.data(), head.size());
    test::LoopbackServer::SendAll(socket, "ID3", 3);
    served.store(true);
    while (!stopping.load()) std::this_thread::sleep_for(10ms);  // a stalled network
  });
  // The player is told to stop once the first bytes arrived; without that the open would
  // wait for 32 KB that never come.
  auto s = OpenHttpStream(server.Url("/slow.mp3"), [&] { return served.load(); });
  ASSERT_TRUE(s);
  uint8_t buf[16];
  size_t got = 0;
  // No data beyond the first bytes arrived and the stop was signalled, so the read fails.
  EXPECT_FALSE(s->Read(buf, sizeof buf, got));
  s.reset();  // closing stops the reader thread although the server still holds on
}

// An ID3-tagged file and a VBR file are each decoded over a stream that cannot seek.
TEST_F(HttpStreamTest, MpegDecodesFromTheNetwork) {
  for (const char* name : {"tone440-id3.mp3", "tone440-vbr.mp3"}) {
    std::vector<uint8_t> body = test::ReadFileBytes(test::Fixture(name));
    test::LoopbackServer server([&](const std::string&, int socket, const std::atomic<bool>&) {
      test::LoopbackServer::Respond(socket, 200, body);
    });
    SoundSource source;
    source.location = server.Url(std::string("/") + name);
    auto decoder = OpenDecoder(ExtensionOf(source.location), source);
    ASSERT_TRUE(decoder) << name;
    test::Decoded d = test::DecodeAll(*decoder);
    EXPECT_EQ(d.info.sampleRate, 44100) << name;
    EXPECT_NEAR(d.Seconds(), 2.0, 0.1) << name;
    EXPECT_NEAR(test::ZeroCrossingHz(d.Left(), 44100), 440.0, 2.0) << name;
  }
}

}  // namespace
}  // namespace tonvale

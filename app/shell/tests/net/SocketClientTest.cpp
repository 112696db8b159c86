/*
 * Tests CSocketClient's connect, send, receive and FTP-style reply reading against a
 * one-connection loopback server. The server sends a fixed greeting and then stays silent. That
 * silence lets the tests check that a stop event or a receive timeout ends a blocked Receive and
 * closes the client.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TestServers.h"
#include "shellcommon/net/SocketClient.h"

namespace {

// Accepts one connection, sends `greeting`, then keeps it open and silent until destroyed.
class SpeakingServer {
 public:
  // The accept thread sends the greeting and then checks done_ every 10 ms. The destructor sets
  // done_ and shuts down the listening socket, so an accept still waiting returns an error and the
  // thread can be joined.
  explicit SpeakingServer(std::string greeting) : greeting_(std::move(greeting)) {
    fd_ = nettest::ListenOnLoopback(port_);
    thread_ = std::thread([this] {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      send(c, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
      while (!done_) usleep(10000);
      close(c);
    });
  }
  ~SpeakingServer() {
    done_ = true;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  uint16_t Port() const { return port_; }

 private:
  std::string greeting_;
  int fd_;
  uint16_t port_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// ReadReply gathers a multi-line reply from its code-dash line to the line with the same code and
// a space, and lines in between, even the indented 230, belong to it. ExpectReply returns 1 when
// the next reply has the given code. The trailing 331 with no CR LF is not yet a complete line.
TEST(SocketClient, ReadsWholeMultiLineReplies) {
  SpeakingServer server(
      "220-Welcome\r\n220-second line\r\n 230 indented text\r\n220 ready\r\n230-User logged in\r\n230 Proceed\r\n331 ");
  CSocketClient client;
  net::StopEvent stop;
  client.SetStopEvent(&stop);
  ASSERT_EQ(client.ConnectTo(L"127.0.0.1", server.Port()), 1);
  std::wstring reply;
  EXPECT_EQ(client.ReadReply(reply, true), 220);
  EXPECT_EQ(reply, L"220-Welcome\r\n220-second line\r\n 230 indented text\r\n220 ready");
  EXPECT_EQ(client.ExpectReply(230, reply), 1);
  EXPECT_EQ(reply, L"230-User logged in\r\n230 Proceed");
  // An incomplete line: a non-blocking read finds nothing yet.
  EXPECT_EQ(client.ReadReply(reply, false), 0);
}

// A Receive blocked on silence returns -1 once the stop event is set, and the client disconnects.
// While the event stays set, ConnectTo returns 0.
TEST(SocketClient, StopEndsAWaitPromptly) {
  SpeakingServer server("");
  CSocketClient client;
  net::StopEvent stop;
  client.SetStopEvent(&stop);
  ASSERT_EQ(client.ConnectTo(L"127.0.0.1", server.Port()), 1);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.Set();
  });
  auto begin = std::chrono::steady_clock::now();
  char buffer[16];
  EXPECT_EQ(client.Receive(buffer, sizeof buffer), -1);
  auto took = std::chrono::steady_clock::now() - begin;
  stopper.join();
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_FALSE(client.IsConnected());
  // A stopped event refuses new connects at once.
  EXPECT_EQ(client.ConnectTo(L"127.0.0.1", server.Port()), 0);
}

// receiveTimeoutMs of 100 makes a Receive on silence give -1 and disconnect.
TEST(SocketClient, ReceiveTimesOut) {
  SpeakingServer server("");
  CSocketClient client;
  net::NetOptions options;
  options.receiveTimeoutMs = 100;
  client.SetOptions(options);
  ASSERT_EQ(client.ConnectTo(L"127.0.0.1", server.Port()), 1);
  char buffer[16];
  EXPECT_EQ(client.Receive(buffer, sizeof buffer), -1);
  EXPECT_FALSE(client.IsConnected());
}

// An unused port refuses the connect and an empty host returns 0. SendString on a client that is
// not connected also returns 0.
TEST(SocketClient, RefusedConnectAndSendWhenClosed) {
  CSocketClient client;
  uint16_t port = nettest::FreePort();  // nobody listens there now
  EXPECT_EQ(client.ConnectTo(L"127.0.0.1", port), 0);
  EXPECT_EQ(client.ConnectTo(L"", 80), 0);
  EXPECT_EQ(client.SendString(L"NOOP\r\n"), 0);
  EXPECT_FALSE(client.IsConnected());
}

}  // namespace

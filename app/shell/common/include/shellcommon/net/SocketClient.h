// The TCP connection of a download object: connects, sends and receives through a
// NetConnection whose waits end when the owner's stop event is set, and reads FTP replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/SafeFormat.h"
#include "shellcommon/net/NetConnection.h"

class CSocketClient {
 public:
  CSocketClient() = default;

  void SetIndex(int index) { index_ = index; }
  void SetStopEvent(const net::StopEvent* stop) { connection_.SetStopEvent(stop); }
  void SetOptions(const net::NetOptions& options) { connection_.SetOptions(options); }

  // 1 when connected (with `tls`, after a verified handshake).
  int ConnectTo(const std::wstring& host, uint16_t port, bool tls = false);

  // Formats a command, converts it to code page 936 and sends it all. A command that
  // carries a password is logged without it.
  template <class... A>
  int SendString(std::wstring_view format, const A&... args) {
    return SendText(platform::FormatWide(format, args...));
  }
  int SendText(const std::wstring& text);
  // 1 when every byte was sent.
  int SendData(const void* data, size_t count);

  // Up to `capacity` bytes: > 0 received, 0 the connection ended, -1 failure, time-out or
  // stop; with `wait` false, -2 when nothing has arrived yet.
  int Receive(void* buffer, size_t capacity, bool wait = true);

  // Reads one whole FTP reply (every line of a multi-line reply); `reply` gets its text,
  // lines joined by "\r\n". The code, 0 when a non-blocking read finds nothing yet or the
  // reply does not start with a code, -1 on failure.
  int ReadReply(std::wstring& reply, bool blocking);
  // 1 when the next reply carries `code`.
  int ExpectReply(int code, std::wstring& reply);

  void Close();
  bool IsConnected() const { return connected_ && connection_.IsOpen(); }
  // Connected, and nothing waits to be read and the peer has not closed (a connection kept
  // between requests).
  bool IsQuiet() { return IsConnected() && connection_.IsQuiet(); }
  // How the last Receive ended.
  net::NetResult LastReceive() const { return lastReceive_; }
  bool InBlockingCall() const { return connection_.InBlockingCall(); }
  std::string PeerAddress() const { return connection_.PeerAddress(); }
  const std::string& LastError() const { return connection_.LastError(); }
  bool TrustRefused() const { return connection_.TrustRefused(); }
  net::NetFailure Failure() const { return connection_.Failure(); }
  bool InLookup() const { return connection_.InLookup(); }

 private:
  int index_ = -1;
  std::string replyBytes_;  // received on an FTP control connection, not yet taken as lines
  bool connected_ = false;
  net::NetResult lastReceive_ = net::NetResult::kOk;
  net::NetConnection connection_;
};

// Reads the address of an FTP passive-mode reply "... (h1,h2,h3,h4,p1,p2)": 1 when all
// six numbers were found and each is a byte.
int ParsePasvReply(std::wstring_view text, std::wstring& host, uint16_t& port);

// One TCP connection, plain or TLS, whose every wait (connect, send, receive, the TLS
// handshake) polls the socket together with a stop handle and ends at a time-out, so a
// stalled peer or a user who cancels never leaves a thread blocked. TLS verifies the
// server's certificate and host name against the system's store (or a given file).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace net {

// Time-outs and trust settings of a connection.
struct NetOptions {
  int connectTimeoutMs = 30000;
  int sendTimeoutMs = 30000;
  int receiveTimeoutMs = 60000;
  // PEM file of certificates to trust instead of the system's store (tests); empty: system.
  std::string caFile;
};

// A manual-reset event that a poll can wait on together with a socket: set from any
// thread, it ends every wait of the connections that watch it.
class StopEvent {
 public:
  StopEvent();
  ~StopEvent();
  StopEvent(const StopEvent&) = delete;
  StopEvent& operator=(const StopEvent&) = delete;

  bool Valid() const { return fd_ >= 0; }
  void Set();
  void Reset();
  // Without a system call: a receive loop asks before every read.
  bool IsSet() const { return set_.load(std::memory_order_acquire); }
  // Waits up to `ms` milliseconds; true when the event is (or becomes) set.
  bool Wait(int ms) const;
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::atomic<bool> set_{false};
};

// Outcome of one receive.
enum class NetResult { kOk, kClosed, kWouldBlock, kTimeout, kStopped, kError };

// A failure that the network answered for certain, which trying again at once cannot
// change: the name does not exist, the name server gave up on it (after its own time-out),
// the server refused the connection or reset it.
enum class NetFailure { kNone, kNoSuchHost, kResolverFailed, kRefused, kReset };

class NetConnection {
 public:
  NetConnection();
  ~NetConnection();
  NetConnection(const NetConnection&) = delete;
  NetConnection& operator=(const NetConnection&) = delete;

  void SetOptions(const NetOptions& options) { options_ = options; }
  const NetOptions& Options() const { return options_; }
  // The event that ends every wait; null: only the time-outs end them. Not owned.
  void SetStopEvent(const StopEvent* stop) { stop_ = stop; }

  // Resolves `host` and connects to its first address that answers; with `tls` runs the
  // handshake and checks the certificate for `host`. Any open connection is closed first.
  bool Connect(const std::string& host, uint16_t port, bool tls);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  bool IsTls() const { return tls_ != nullptr; }
  // True while a call waits inside the socket (the stall watch reads it from other threads).
  bool InBlockingCall() const { return inCall_.load(); }
  // True while Connect waits for the name server, which has its own time-out and cannot be
  // cut short (the stall watch leaves such a download alone).
  bool InLookup() const { return inLookup_.load(); }

  // Sends every byte; false on failure, time-out or stop.
  bool SendAll(const void* data, size_t count);
  // Receives up to `capacity` bytes into `buffer`; `received` is set on kOk. The read is
  // tried first and the socket waited for only when it has nothing; over TLS the records
  // already read are all taken. With `wait` false a receive that finds nothing returns
  // kWouldBlock at once.
  NetResult Receive(void* buffer, size_t capacity, size_t& received, bool wait = true);
  // True when the connection is open and quiet: nothing waits to be read and the peer has
  // not closed it. A connection kept between two requests is used again only then.
  bool IsQuiet();

  // The numeric address of the peer ("127.0.0.1"), empty when not connected.
  std::string PeerAddress() const;
  // The last error in words (for the log).
  const std::string& LastError() const { return error_; }
  // True when the last Connect failed because the server's certificate or name was
  // refused: trying again cannot help.
  bool TrustRefused() const { return trustRefused_; }
  // The definite failure of the connection since its Connect, if any: a Connect that could
  // not resolve or was refused, or a send or receive that the peer reset.
  NetFailure Failure() const { return failure_; }

 private:
  struct Tls;
  bool ConnectAddress(const void* addr, unsigned addrLength, int family);
  // Waits for `events` on the socket; kOk when ready.
  NetResult WaitFor(short events, int timeoutMs);
  bool Handshake(const std::string& host, uint16_t port);

  NetOptions options_;
  const StopEvent* stop_ = nullptr;
  int fd_ = -1;
  std::unique_ptr<Tls> tls_;
  std::atomic<bool> inCall_{false};
  std::atomic<bool> inLookup_{false};
  std::string error_;
  bool trustRefused_ = false;
  NetFailure failure_ = NetFailure::kNone;
};

}  // namespace net

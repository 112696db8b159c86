#include "shellcommon/net/NetConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

namespace net {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

std::string OpenSslErrorText() {
  unsigned long code = ERR_get_error();
  if (code == 0) return "TLS error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

}  // namespace

// ---- StopEvent

StopEvent::StopEvent() { fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

StopEvent::~StopEvent() {
  if (fd_ >= 0) close(fd_);
}

void StopEvent::Set() {
  if (fd_ < 0 || set_.exchange(true, std::memory_order_acq_rel)) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

void StopEvent::Reset() {
  if (fd_ < 0) return;
  uint64_t value;
  [[maybe_unused]] ssize_t n = read(fd_, &value, sizeof value);
  set_.store(false, std::memory_order_release);
}

bool StopEvent::Wait(int ms) const {
  if (fd_ < 0) return false;
  if (ms == 0 || IsSet()) return IsSet();
  pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & POLLIN);
}

// ---- TLS

namespace {

// The socket under TLS, read with recv and written with send(MSG_NOSIGNAL): a peer that
// closes while a request or a closing alert goes out must not end the process by SIGPIPE
// (the library's own socket layer writes with write()).
constexpr int kBioFlagEof = BIO_FLAGS_IN_EOF;  // the peer closed its side (BIO_eof)

int SocketBioWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  ssize_t n = send(static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))), data, static_cast<size_t>(length),
                   MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int SocketBioRead(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  ssize_t n = recv(static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))), data, static_cast<size_t>(length), 0);
  if (n == 0) BIO_set_flags(bio, kBioFlagEof);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

long SocketBioCtrl(BIO* bio, int command, long, void* out) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_C_GET_FD: {
      int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
      if (out) *static_cast<int*>(out) = fd;
      return fd;
    }
    case BIO_CTRL_EOF:
      return BIO_test_flags(bio, kBioFlagEof) ? 1 : 0;
    default:
      return 0;
  }
}

BIO_METHOD* SocketBioMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "morlune socket");
    if (m) {
      BIO_meth_set_write(m, SocketBioWrite);
      BIO_meth_set_read(m, SocketBioRead);
      BIO_meth_set_ctrl(m, SocketBioCtrl);
    }
    return m;
  }();
  return method;
}

// A TLS record layer that reads ahead this much at a time: a download takes several
// records a system call.
constexpr size_t kTlsReadAhead = 128 * 1024;

// One client context for each set of trusted certificates (the system's, or a file as it is
// now: a file rewritten in place gets a context of its own), so that the store is loaded
// once, and the sessions of the servers connected to, kept for resumption by the next
// connection to the same server with the same trust: a download's ranges and their next
// requests then pay for one full handshake.
class TlsShared {
 public:
  // Never destroyed: a connection of a thread still running while the process exits may
  // still be handed a session.
  static TlsShared& Get() {
    static TlsShared* shared = new TlsShared;
    return *shared;
  }

  // A new reference to the context for `caFile` (empty: the system's store), and the key
  // its sessions are kept under; null with `error` set when the store cannot be loaded.
  SSL_CTX* Context(const std::string& caFile, std::string& key, std::string& error) {
    key = "system";
    if (!caFile.empty()) {
      struct stat st {};
      if (stat(caFile.c_str(), &st) != 0) {
        error = "cannot load trusted certificates: " + caFile + ": " + std::strerror(errno);
        return nullptr;
      }
      key = caFile + "\n" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
            std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = contexts_.find(key);
    if (found != contexts_.end()) {
      SSL_CTX_up_ref(found->second);
      return found->second;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
      error = OpenSslErrorText();
      return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx)
                                : SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr);
    if (loaded != 1) {
      error = "cannot load trusted certificates: " + OpenSslErrorText();
      SSL_CTX_free(ctx);
      return nullptr;
    }
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_read_buffer_len(ctx, kTlsReadAhead);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, &TlsShared::OnNewSession);
    contexts_[key] = ctx;
    SSL_CTX_up_ref(ctx);
    return ctx;
  }

  // The session kept for `key` (a new reference), or null.
  SSL_SESSION* Session(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = sessions_.find(key);
    if (found == sessions_.end()) return nullptr;
    SSL_SESSION_up_ref(found->second);
    return found->second;
  }

  void Forget(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = sessions_.find(key);
    if (found == sessions_.end()) return;
    SSL_SESSION_free(found->second);
    sessions_.erase(found);
  }

 private:
  // A session the server offered on a verified connection; its key is the connection's.
  static int OnNewSession(SSL* ssl, SSL_SESSION* session) {
    const auto* key = static_cast<const std::string*>(SSL_get_app_data(ssl));
    if (!key || !SSL_SESSION_is_resumable(session) || SSL_get_verify_result(ssl) != X509_V_OK) return 0;
    TlsShared& shared = Get();
    std::lock_guard<std::mutex> lock(shared.mutex_);
    SSL_SESSION*& kept = shared.sessions_[*key];
    if (kept) SSL_SESSION_free(kept);
    kept = session;  // the reference handed to the callback
    return 1;
  }

  std::mutex mutex_;
  std::map<std::string, SSL_CTX*> contexts_;
  std::map<std::string, SSL_SESSION*> sessions_;
};

}  // namespace

struct NetConnection::Tls {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  std::string sessionKey;  // trust, host and port: where this connection's sessions are kept
  ~Tls() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
  }
};

NetConnection::NetConnection() = default;

NetConnection::~NetConnection() { Close(); }

void NetConnection::Close() {
  if (tls_ && tls_->ssl && fd_ >= 0) SSL_shutdown(tls_->ssl);  // best effort, non-blocking
  tls_.reset();
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

NetResult NetConnection::WaitFor(short events, int timeoutMs) {
  pollfd p[2] = {{fd_, events, 0}, {stop_ ? stop_->Fd() : -1, POLLIN, 0}};
  int count = (stop_ && stop_->Fd() >= 0) ? 2 : 1;
  inCall_ = true;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  NetResult result;
  for (;;) {
    int r = poll(p, count, RemainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error_ = std::strerror(errno);
      result = NetResult::kError;
    } else if (count == 2 && (p[1].revents & POLLIN)) {
      error_ = "stopped";
      result = NetResult::kStopped;
    } else if (r == 0) {
      error_ = "timed out";
      result = NetResult::kTimeout;
    } else {
      result = NetResult::kOk;  // ready, or an error/hang-up the next call reports
    }
    break;
  }
  inCall_ = false;
  return result;
}

bool NetConnection::ConnectAddress(const void* addr, unsigned addrLength, int family) {
  fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd_, static_cast<const sockaddr*>(addr), addrLength) == 0) return true;
  if (errno != EINPROGRESS) {
    error_ = std::strerror(errno);
    if (errno == ECONNREFUSED) failure_ = NetFailure::kRefused;
    Close();
    return false;
  }
  NetResult waited = WaitFor(POLLOUT, options_.connectTimeoutMs);
  if (waited != NetResult::kOk) {
    Close();
    return false;
  }
  int soError = 0;
  socklen_t length = sizeof soError;
  getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &length);
  if (soError != 0) {
    error_ = std::strerror(soError);
    if (soError == ECONNREFUSED) failure_ = NetFailure::kRefused;
    Close();
    return false;
  }
  return true;
}

bool NetConnection::Connect(const std::string& host, uint16_t port, bool tls) {
  Close();
  error_.clear();
  trustRefused_ = false;
  failure_ = NetFailure::kNone;
  if (host.empty() || port == 0) {
    error_ = "no host or port";
    return false;
  }
  if (stop_ && stop_->IsSet()) {
    error_ = "stopped";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  inLookup_ = true;
  int r = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  inLookup_ = false;
  if (r != 0 || !list) {
    error_ = std::string("cannot resolve host: ") + gai_strerror(r);
    // The name server's own answer, or its own time-out: asking again at once gives the
    // same. Other failures (no memory, a system error) may pass.
    if (r == EAI_NONAME
#ifdef EAI_NODATA
        || r == EAI_NODATA
#endif
#ifdef EAI_ADDRFAMILY
        || r == EAI_ADDRFAMILY
#endif
    )
      failure_ = NetFailure::kNoSuchHost;
    else if (r == EAI_AGAIN || r == EAI_FAIL)
      failure_ = NetFailure::kResolverFailed;
    if (list) freeaddrinfo(list);
    return false;
  }
  bool connected = false;
  // Refused only when every address refused.
  bool allRefused = true;
  for (addrinfo* a = list; a && !connected; a = a->ai_next) {
    failure_ = NetFailure::kNone;
    connected = ConnectAddress(a->ai_addr, a->ai_addrlen, a->ai_family);
    if (!connected && failure_ != NetFailure::kRefused) allRefused = false;
    if (!connected && stop_ && stop_->IsSet()) break;
  }
  freeaddrinfo(list);
  if (!connected) {
    failure_ = allRefused && !(stop_ && stop_->IsSet()) ? NetFailure::kRefused : NetFailure::kNone;
    return false;
  }
  if (tls && !Handshake(host, port)) {
    Close();
    return false;
  }
  return true;
}

bool NetConnection::Handshake(const std::string& host, uint16_t port) {
  tls_ = std::make_unique<Tls>();
  std::string trustKey;
  tls_->ctx = TlsShared::Get().Context(options_.caFile, trustKey, error_);
  if (!tls_->ctx) return false;
  tls_->sessionKey = trustKey + "\n" + host + ":" + std::to_string(port);
  tls_->ssl = SSL_new(tls_->ctx);
  BIO* bio = SocketBioMethod() ? BIO_new(SocketBioMethod()) : nullptr;
  if (!tls_->ssl || !bio) {
    if (bio) BIO_free(bio);
    error_ = OpenSslErrorText();
    return false;
  }
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd_)));
  BIO_set_init(bio, 1);
  SSL_set_bio(tls_->ssl, bio, bio);
  SSL_set_app_data(tls_->ssl, &tls_->sessionKey);
  if (SSL_SESSION* session = TlsShared::Get().Session(tls_->sessionKey)) {
    SSL_set_session(tls_->ssl, session);
    SSL_SESSION_free(session);
  }
  // The name is checked against the certificate; numeric addresses as IP entries.
  in6_addr probe;
  bool numeric = inet_pton(AF_INET, host.c_str(), &probe) == 1 || inet_pton(AF_INET6, host.c_str(), &probe) == 1;
  X509_VERIFY_PARAM* param = SSL_get0_param(tls_->ssl);
  if (numeric) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) return false;
  } else {
    SSL_set_tlsext_host_name(tls_->ssl, host.c_str());
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) != 1) {
      error_ = "bad host name for TLS";
      return false;
    }
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(options_.connectTimeoutMs);
  for (;;) {
    ERR_clear_error();
    int r = SSL_connect(tls_->ssl);
    if (r == 1) break;
    int e = SSL_get_error(tls_->ssl, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      if (WaitFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, RemainingMs(deadline)) != NetResult::kOk) return false;
      continue;
    }
    if (e == SSL_ERROR_SYSCALL && (errno == ECONNRESET || errno == EPIPE)) failure_ = NetFailure::kReset;
    // A kept session that led nowhere is not offered again.
    TlsShared::Get().Forget(tls_->sessionKey);
    long verify = SSL_get_verify_result(tls_->ssl);
    trustRefused_ = verify != X509_V_OK;
    error_ = trustRefused_ ? std::string("certificate not trusted: ") + X509_verify_cert_error_string(verify)
                           : "TLS handshake failed: " + OpenSslErrorText();
    return false;
  }
  return true;
}

bool NetConnection::SendAll(const void* data, size_t count) {
  const char* p = static_cast<const char*>(data);
  auto deadline = Clock::now() + std::chrono::milliseconds(options_.sendTimeoutMs);
  while (count > 0) {
    if (fd_ < 0) {
      error_ = "not connected";
      return false;
    }
    short waitEvents = POLLOUT;
    ssize_t sent;
    if (tls_) {
      ERR_clear_error();
      int r = SSL_write(tls_->ssl, p, static_cast<int>(count > (1 << 30) ? (1 << 30) : count));
      if (r > 0) {
        sent = r;
      } else {
        int e = SSL_get_error(tls_->ssl, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
          if (e == SSL_ERROR_SYSCALL && (errno == ECONNRESET || errno == EPIPE)) failure_ = NetFailure::kReset;
          error_ = "TLS send failed: " + OpenSslErrorText();
          return false;
        }
        waitEvents = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
        sent = -1;
      }
    } else {
      sent = send(fd_, p, count, MSG_NOSIGNAL);
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        error_ = std::strerror(errno);
        if (errno == ECONNRESET || errno == EPIPE) failure_ = NetFailure::kReset;
        return false;
      }
    }
    if (sent > 0) {
      p += sent;
      count -= static_cast<size_t>(sent);
      deadline = Clock::now() + std::chrono::milliseconds(options_.sendTimeoutMs);
      continue;
    }
    if (stop_ && stop_->IsSet()) {
      error_ = "stopped";
      return false;
    }
    if (WaitFor(waitEvents, RemainingMs(deadline)) != NetResult::kOk) return false;
  }
  return true;
}

NetResult NetConnection::Receive(void* buffer, size_t capacity, size_t& received, bool wait) {
  received = 0;
  if (fd_ < 0) {
    error_ = "not connected";
    return NetResult::kError;
  }
  if (capacity == 0) return NetResult::kOk;
  auto deadline = Clock::now() + std::chrono::milliseconds(options_.receiveTimeoutMs);
  for (;;) {
    short waitEvents = POLLIN;
    if (tls_) {
      ERR_clear_error();
      const int room = static_cast<int>(capacity > (1 << 30) ? (1 << 30) : capacity);
      int r = SSL_read(tls_->ssl, buffer, room);
      if (r > 0) {
        // The records already read ahead fill the rest without another system call; what
        // does not complete now is reported by the next receive.
        int total = r;
        while (total < room && SSL_has_pending(tls_->ssl)) {
          ERR_clear_error();
          int more = SSL_read(tls_->ssl, static_cast<char*>(buffer) + total, room - total);
          if (more <= 0) break;
          total += more;
        }
        ERR_clear_error();
        received = static_cast<size_t>(total);
        return NetResult::kOk;
      }
      int e = SSL_get_error(tls_->ssl, r);
      if (e == SSL_ERROR_ZERO_RETURN) return NetResult::kClosed;
      if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
        // A peer that drops the connection without close_notify is a plain end of stream
        // for a reader that knows its length; it reports what it got.
        if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
          if (errno == ECONNRESET) failure_ = NetFailure::kReset;
          return NetResult::kClosed;
        }
        error_ = "TLS receive failed: " + OpenSslErrorText();
        return NetResult::kError;
      }
      waitEvents = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
    } else {
      ssize_t r = recv(fd_, buffer, capacity, 0);
      if (r > 0) {
        received = static_cast<size_t>(r);
        return NetResult::kOk;
      }
      if (r == 0) return NetResult::kClosed;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        error_ = std::strerror(errno);
        if (errno == ECONNRESET) failure_ = NetFailure::kReset;
        return errno == ECONNRESET ? NetResult::kClosed : NetResult::kError;
      }
    }
    if (!wait) return NetResult::kWouldBlock;
    if (stop_ && stop_->IsSet()) {
      error_ = "stopped";
      return NetResult::kStopped;
    }
    NetResult waited = WaitFor(waitEvents, RemainingMs(deadline));
    if (waited != NetResult::kOk) return waited;
  }
}

bool NetConnection::IsQuiet() {
  if (fd_ < 0) return false;
  if (tls_ && SSL_has_pending(tls_->ssl)) return false;
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  int r;
  do {
    r = poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  return r == 0;
}

std::string NetConnection::PeerAddress() const {
  if (fd_ < 0) return {};
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
  } else if (peer.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text, sizeof text);
  }
  return text;
}

}  // namespace net

/*
 * Supports the network tests with temporary directories, loopback ports, file and MD5 helpers, and
 * child processes for openssl, nginx and pyftpdlib. It also provides ScriptedHttpServer, an
 * in-process HTTP server whose answers follow a ScriptedBehaviour. That server runs one accept
 * thread plus one thread per connection. Behaviour, recorded requests, counters and connection
 * threads are shared under mutex_, and an eventfd stop handle wakes every poll so Stop can join
 * all threads. Each connection thread reads a head, copies the behaviour under the lock, records
 * the head, then builds and sends the answer, reusing the connection only when that answer allows
 * it.
 */
#include "TestServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

extern char** environ;

namespace nettest {

namespace fs = std::filesystem;

// mkdtemp replaces the X's in place, hence the writable copy; on failure path_ stays empty and the
// destructor removes nothing.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "morlune-net-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data())) path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) fs::remove_all(path_, ec);
}

int ListenOnLoopback(uint16_t& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

// Returns a port that was free when it was bound and closed, or 0 when binding failed.
uint16_t FreePort() {
  uint16_t port = 0;
  int fd = ListenOnLoopback(port);
  if (fd >= 0) close(fd);
  return port;
}

// Tries a fresh connect every 20 ms until something accepts on the port or the deadline passes.
bool WaitForPort(uint16_t port, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (ok) return true;
    usleep(20000);
  }
  return false;
}

// The same count and seed always give the same bytes, so tests can rebuild expected content.
std::string RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(count, '\0');
  for (auto& c : out) c = static_cast<char>(rng() & 0xff);
  return out;
}

// EVP_Digest sets length to the digest size, and each byte becomes two lowercase hex digits, high
// nibble first.
std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) out += kHex[digest[i] >> 4], out += kHex[digest[i] & 15];
  return out;
}

// A missing file reads as an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs the openssl command for a self-signed RSA certificate whose name is both the subject CN and
// a DNS subjectAltName. Success needs exit status 0 within 30 s and both files present, and the
// command's output goes to openssl.log.
bool MakeTestCertificate(const fs::path& folder, const std::string& name, fs::path& cert, fs::path& key) {
  cert = folder / "test-cert.pem";
  key = folder / "test-key.pem";
  ChildProcess openssl;
  if (!openssl.Start({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out",
                      cert.string(), "-days", "2", "-subj", "/CN=" + name, "-addext",
                      "subjectAltName=DNS:" + name},
                     folder / "openssl.log"))
    return false;
  return openssl.Wait(30000) == 0 && fs::exists(cert) && fs::exists(key);
}

// ---- ChildProcess

ChildProcess::~ChildProcess() {
  // A child still running is killed with SIGKILL and reaped so no zombie stays behind.
  if (pid_ > 0) {
    Kill(SIGKILL);
    Wait(5000);
  }
}

// posix_spawnp looks argv[0] up through PATH and passes the current environment. Standard output
// is opened on the given file, or /dev/null, and standard error is duplicated onto it. pid_
// becomes -1 if the spawn failed.
bool ChildProcess::Start(const std::vector<std::string>& argv, const fs::path& output) {
  std::vector<char*> args;
  // The c_str pointers stay valid because argv outlives the spawn call.
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string out = output.empty() ? std::string("/dev/null") : output.string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int r = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) pid_ = -1;
  return pid_ > 0;
}

void ChildProcess::Kill(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

// Polls waitpid without blocking every 10 ms. It returns the exit status, or -1 for a death by
// signal, a timeout or no child. Only a reaped child clears pid_, so a timed-out Wait can be
// repeated or followed by Kill.
int ChildProcess::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    usleep(10000);
  }
}

// ---- nginx

bool NginxServer::Available() { return access("/usr/sbin/nginx", X_OK) == 0; }

// Up to three times, picks fresh ports and writes an nginx.conf that stays in the foreground with
// its pid, log and temp paths under dir_. It then starts nginx and waits for the plain port and,
// when a certificate is given, the TLS port. A start that does not listen within 5 s is killed and
// retried with new ports, while a failed spawn returns false at once.
bool NginxServer::Start(const fs::path& root, const fs::path& cert, const fs::path& key, const std::string& directives) {
  const fs::path& d = dir_.Path();
  for (int tries = 0; tries < 3; ++tries) {
    port_ = FreePort();
    tlsPort_ = cert.empty() ? 0 : FreePort();
    std::ostringstream conf;
    conf << "daemon off; master_process off; worker_processes 1;\n"
         << "pid " << (d / "nginx.pid").string() << ";\nerror_log " << (d / "error.log").string() << ";\n"
         << "events { worker_connections 256; }\n"
         << "http { access_log off; sendfile on; default_type application/octet-stream;\n";
    // Each temp path points into dir_, so nginx writes nothing to its default system directories.
    for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      conf << " " << t << "_temp_path " << (d / t).string() << ";\n";
    conf << " server { listen 127.0.0.1:" << port_ << "; root " << root.string() << "; " << directives << " }\n";
    if (!cert.empty())
      conf << " server { listen 127.0.0.1:" << tlsPort_ << " ssl; ssl_certificate " << cert.string()
           << "; ssl_certificate_key " << key.string() << "; root " << root.string() << "; " << directives << " }\n";
    conf << "}\n";
    WriteFile(d / "nginx.conf", conf.str());
    if (!process_.Start({"/usr/sbin/nginx", "-p", d.string(), "-c", (d / "nginx.conf").string(), "-e",
                         (d / "error.log").string()},
                        d / "nginx.out"))
      return false;
    if (WaitForPort(port_, 5000) && (tlsPort_ == 0 || WaitForPort(tlsPort_, 5000))) return true;
    process_.Kill(SIGKILL);
    process_.Wait(2000);
  }
  return false;
}

// ---- pyftpdlib

bool FtpServer::Available() {
  return access("/usr/bin/python3", X_OK) == 0 && fs::exists("/usr/lib/python3/dist-packages/pyftpdlib");
}

// Writes a script that serves root anonymously and to the named user, and sets the passive
// masquerade address when one is passed. It then tries up to three fresh ports the way the nginx
// start does.
bool FtpServer::Start(const fs::path& root, const std::string& user, const std::string& password,
                      const std::string& pasvAddress) {
  const fs::path& d = dir_.Path();
  WriteFile(d / "ftpd.py",
            "import sys, logging\n"
            "from pyftpdlib.authorizers import DummyAuthorizer\n"
            "from pyftpdlib.handlers import FTPHandler\n"
            "from pyftpdlib.servers import FTPServer\n"
            "logging.basicConfig(level=logging.WARNING)\n"
            "root, port, user, password, pasv = sys.argv[1:6]\n"
            "auth = DummyAuthorizer()\n"
            "auth.add_anonymous(root)\n"
            "auth.add_user(user, password, root, perm='elr')\n"
            "class Handler(FTPHandler):\n"
            "    pass\n"
            "Handler.authorizer = auth\n"
            "Handler.banner = 'Morlune test server, a greeting long enough to take more than one line.'\n"
            "if pasv:\n"
            "    Handler.masquerade_address = pasv\n"
            "FTPServer(('127.0.0.1', int(port)), Handler).serve_forever()\n");
  for (int tries = 0; tries < 3; ++tries) {
    port_ = FreePort();
    if (!process_.Start({"/usr/bin/python3", (d / "ftpd.py").string(), root.string(), std::to_string(port_), user,
                         password, pasvAddress},
                        d / "ftpd.log"))
      return false;
    if (WaitForPort(port_, 5000)) return true;
    process_.Kill(SIGKILL);
    process_.Wait(2000);
  }
  return false;
}

// ---- ScriptedHttpServer

ScriptedHttpServer::ScriptedHttpServer() {
  // The accept thread starts here, so connections are accepted before any Set and meet the default
  // behaviour until then.
  listenFd_ = ListenOnLoopback(port_);
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  acceptThread_ = std::thread(&ScriptedHttpServer::AcceptLoop, this);
}

ScriptedHttpServer::~ScriptedHttpServer() {
  Stop();
  close(listenFd_);
  close(stopFd_);
}

void ScriptedHttpServer::Stop() {
  // exchange makes Stop run once, so the destructor after an explicit Stop only closes the
  // descriptors.
  if (stopping_.exchange(true)) return;
  uint64_t one = 1;
  // The eventfd write wakes every poll waiting on stopFd_. The accept thread is joined first, so
  // no connection thread can be added while the list is swapped out and joined.
  [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
  acceptThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(connections_);
  }
  for (auto& t : threads) t.join();
}

void ScriptedHttpServer::Set(const ScriptedBehaviour& behaviour) {
  std::lock_guard<std::mutex> lock(mutex_);
  behaviour_ = behaviour;
  // dropsLeft_ is reset from dropCount on every Set, so drops count from the latest behaviour.
  dropsLeft_ = behaviour.dropCount;
}

std::string ScriptedHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ScriptedHttpServer::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Gives the Range value of each recorded request in order, or an empty string for a request
// without one; 9 is the length of CR LF plus "Range: ".
std::vector<std::string> ScriptedHttpServer::Ranges() {
  std::vector<std::string> out;
  for (auto& r : Requests()) {
    size_t p = r.find("\r\nRange: ");
    out.push_back(p == std::string::npos ? "" : r.substr(p + 9, r.find("\r\n", p + 2) - p - 9));
  }
  return out;
}

int ScriptedHttpServer::Connections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connectionCount_;
}

// A poll error is retried, and any event on the stop handle ends the loop before accepting. Each
// accepted socket gets its own thread, stored under the lock so Stop can join it.
void ScriptedHttpServer::AcceptLoop() {
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents) return;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    ++connectionCount_;
    connections_.emplace_back(&ScriptedHttpServer::Serve, this, fd);
  }
}

namespace {

// Waits up to `ms` for the stop handle; true when stopping.
bool StopWait(int stopFd, int ms) {
  pollfd p{stopFd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

// Loops over partial sends, and MSG_NOSIGNAL turns a closed peer into an error return instead of
// SIGPIPE. A failed or zero-byte send gives false.
bool SendAllTo(int fd, const char* data, size_t count) {
  while (count > 0) {
    ssize_t n = send(fd, data, count, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Answers requests on one connection until ServeOne declines; answered counts earlier answers and
// sets the wait time and the per-connection limit.
void ScriptedHttpServer::Serve(int fd) {
  bool reset = false;
  for (int answered = 0; ServeOne(fd, answered, reset); ++answered) {
  }
  if (reset) {
    // Closed with no time to linger: the peer gets a reset, not an end of stream.
    linger now{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  } else {
    // shutdown before close gives the peer an orderly end of stream in both directions.
    shutdown(fd, SHUT_RDWR);
  }
  close(fd);
}

// Reads one request head, up to the blank line or about 64 KiB. Returns false when no complete
// head arrived, when stopping, or when the answer leaves the connection unusable for another
// request.
bool ScriptedHttpServer::ServeOne(int fd, int answered, bool& reset) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    // A kept connection waits for its next request as long as a loaded machine may need.
    if (poll(p, 2, answered > 0 ? 60000 : 5000) <= 0 || p[1].revents) break;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  size_t headEnd = head.find("\r\n\r\n");
  if (headEnd == std::string::npos) return false;
  // Keeps the head through the last field's CR LF, so every field line ends in one for the lookups
  // below.
  head.resize(headEnd + 2);
  ScriptedBehaviour b;
  bool drop = false;
  int number;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The behaviour is copied under the lock, so a concurrent Set cannot change it partway through
    // an answer.
    b = behaviour_;
    // A kept connection that has given its answers closes on the next request, unanswered.
    if (b.keepAlive && b.answersPerConnection > 0 && answered >= b.answersPerConnection) return false;
    requests_.push_back(head);
    number = requestCount_++;
    if (b.resetOnRequest) {
      reset = true;
      return false;
    }
    // A negative dropCount never reaches 0, so every request drops. A positive one drops that many
    // requests, and 0 drops none.
    if (b.dropAfter >= 0 && dropsLeft_ != 0) {
      drop = true;
      if (dropsLeft_ > 0) --dropsLeft_;
    }
  }
  std::string path = head.substr(head.find(' ') + 1);
  path = path.substr(0, path.find(' '));
  // The name must match case exactly with one space after the colon, as in "Range: bytes=0-".
  auto field = [&](const std::string& key) -> std::string {
    size_t p = head.find("\r\n" + key + ": ");
    if (p == std::string::npos) return {};
    p += key.size() + 4;
    return head.substr(p, head.find("\r\n", p) - p);
  };
  std::string reply;
  std::string body;
  int64_t first = 0;
  // The content repeats until a send fails or the server stops, and the connection then closes. An
  // empty content sends only the head.
  if (b.endlessBody) {
    std::string head200 = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    bool ok = SendAllTo(fd, head200.data(), head200.size());
    while (ok && !stopping_ && !b.content.empty()) ok = SendAllTo(fd, b.content.data(), b.content.size());
    return false;
  }
  // Reply priority: a raw response, then a per-path status, then a redirect, then the cookie
  // check, then the content.
  if (!b.rawResponse.empty()) {
    reply = b.rawResponse;
  } else if (b.statuses.count(path)) {
    reply = "HTTP/1.1 " + b.statuses[path] + "\r\nContent-Length: 0\r\n\r\n";
  } else if (b.redirects.count(path)) {
    reply = "HTTP/1.1 302 Found\r\nLocation: " + b.redirects[path] + "\r\nContent-Length: 0\r\n\r\n";
  } else if (b.requireCookie && field("Cookie").empty()) {
    reply = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
  } else {
    int64_t size = static_cast<int64_t>(b.content.size());
    std::string range = field("Range");
    int64_t last = size - 1;
    bool ranged = false;
    // A range is honoured only when ranges is set, and with ranges200AfterFirst only on the
    // server's first request overall. bytes=1100-1499 gives first 1100 and last min(size-1, 1499),
    // while bytes=0- leaves last at size-1. A capRange of 1000 would cut bytes=0- to 0-999.
    if (range.rfind("bytes=", 0) == 0 && b.ranges && !(b.ranges200AfterFirst && number > 0)) {
      std::string rangeText = range.substr(6);
      size_t dash = rangeText.find('-');
      first = std::atoll(rangeText.substr(0, dash).c_str());
      if (dash + 1 < rangeText.size()) last = std::min<int64_t>(last, std::atoll(rangeText.substr(dash + 1).c_str()));
      if (b.capRange > 0) last = std::min<int64_t>(last, first + b.capRange - 1);
      ranged = true;
    }
    // A range starting past the end gets 416, except for empty content, which skips it and answers
    // with an empty body.
    if (ranged && (first > last || first >= size) && size > 0) {
      reply = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n";
    } else {
      if (!ranged) first = 0, last = size - 1;
      body = size > 0 ? b.content.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1)) : "";
      if (ranged) {
        // shiftContentRange reports a start one past the bytes really sent, e.g. bytes
        // 1101-1500/4000 for a body of 1100..1499.
        int64_t shown = b.shiftContentRange ? first + 1 : first;
        reply = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(shown) + "-" +
                std::to_string(shown + static_cast<int64_t>(body.size()) - 1) + "/" + std::to_string(size) + "\r\n";
      } else {
        reply = "HTTP/1.1 200 OK\r\n";
      }
      if (!b.omitContentLength) reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
      reply += "\r\n";
      // extraBytes are appended after the head is built, so they go beyond the declared
      // Content-Length.
      body += RandomBytes(static_cast<size_t>(b.extraBytes), 99);
    }
  }
  // The field goes right after the status line, and raw responses are sent exactly as given.
  if (b.sayClose && b.rawResponse.empty()) reply.insert(reply.find("\r\n") + 2, "Connection: close\r\n");
  bool ok = SendAllTo(fd, reply.data(), reply.size());
  // The body sent is cut to dropAfter when this request drops, and to stallAfter when that is
  // shorter; a stallAfter of 10 sends 10 bytes and then waits.
  int64_t limit = static_cast<int64_t>(body.size());
  if (drop) limit = std::min(limit, b.dropAfter);
  bool stall = b.stallAfter >= 0 && b.stallAfter < limit;
  if (stall) limit = b.stallAfter;
  // Throttling applies only from slowFrom on, judged by the range start. Chunks are a twentieth of
  // the rate, at least 1024 bytes, so at 100000 bytes/s each 5000-byte chunk is followed by a 50
  // ms wait that the stop handle can cut short.
  int rate = (b.slowFrom < 0 || first >= b.slowFrom) ? b.bytesPerSecond : 0;
  size_t chunk = rate > 0 ? std::max<size_t>(1024, static_cast<size_t>(rate / 20)) : 65536;
  for (int64_t sent = 0; ok && sent < limit && !stopping_;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk), limit - sent));
    ok = SendAllTo(fd, body.data() + sent, n);
    sent += static_cast<int64_t>(n);
    if (rate > 0 && StopWait(stopFd_, static_cast<int>(1000 * static_cast<int64_t>(n) / rate))) break;
  }
  if (stall && ok) {
    // Keep the connection open and silent until the client gives up or the server stops.
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
      if (poll(p, 2, 100) < 0 || p[1].revents) break;
      if (p[0].revents) {
        // Incoming bytes are drained so that a client's close shows up as a zero read and ends the
        // wait.
        if (recv(fd, buffer, sizeof buffer, 0) <= 0) break;
      }
    }
  }
  // Only a whole answer that its length delimits leaves the connection for the next one.
  return ok && !stopping_ && b.keepAlive && !b.sayClose && !drop && !stall && b.rawResponse.empty() &&
         !b.omitContentLength;
}

}  // namespace nettest

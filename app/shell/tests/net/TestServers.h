// Servers for the network tests, the fetch tool's demonstration and the benchmark, all on
// 127.0.0.1: an in-process scripted HTTP server whose faults are set per test, and real
// nginx and pyftpdlib processes started with a temporary configuration.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

// A temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

uint16_t FreePort();
// A socket listening on 127.0.0.1 at a free port (given back in `port`); -1 on failure.
int ListenOnLoopback(uint16_t& port);
bool WaitForPort(uint16_t port, int timeoutMs);
std::string RandomBytes(size_t count, uint32_t seed);
std::string Md5Hex(const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// Writes a self-signed certificate for `name` (and 127.0.0.1) with its key; false
// when the openssl command is missing or fails.
bool MakeTestCertificate(const std::filesystem::path& folder, const std::string& name, std::filesystem::path& cert,
                         std::filesystem::path& key);

// A child process, killed and reaped on destruction.
class ChildProcess {
 public:
  ~ChildProcess();
  bool Start(const std::vector<std::string>& argv, const std::filesystem::path& output = {});
  void Kill(int signal);
  // Waits for the exit; the exit code, or -1 on a signal or time-out.
  int Wait(int timeoutMs);
  int Pid() const { return pid_; }

 private:
  int pid_ = -1;
};

// nginx serving `root` over HTTP, and over HTTPS when a certificate is given;
// `directives` go into both server blocks (a test's own locations, say).
class NginxServer {
 public:
  static bool Available();
  bool Start(const std::filesystem::path& root, const std::filesystem::path& cert = {},
             const std::filesystem::path& key = {}, const std::string& directives = {});
  uint16_t Port() const { return port_; }
  uint16_t TlsPort() const { return tlsPort_; }

 private:
  TempDir dir_;
  ChildProcess process_;
  uint16_t port_ = 0;
  uint16_t tlsPort_ = 0;
};

// pyftpdlib serving `root` to anonymous and to one user; `pasvAddress` is the address its
// passive replies name.
class FtpServer {
 public:
  static bool Available();
  bool Start(const std::filesystem::path& root, const std::string& user, const std::string& password,
             const std::string& pasvAddress);
  uint16_t Port() const { return port_; }

 private:
  TempDir dir_;
  ChildProcess process_;
  uint16_t port_ = 0;
};

// The in-process HTTP server. Every path serves `content` unless a redirect names it.
struct ScriptedBehaviour {
  std::string content;
  bool ranges = true;              // answer a Range header with 206
  bool ranges200AfterFirst = false;// 206 to the first request only, then 200 to every range
  bool shiftContentRange = false;  // 206 naming other bytes than asked for
  int64_t dropAfter = -1;          // close each response after this many body bytes ...
  int dropCount = 0;               // ... for this many responses (-1: all)
  int64_t stallAfter = -1;         // stop sending after this many body bytes, keep the connection
  int bytesPerSecond = 0;          // throttle every response body (0: full speed)
  int64_t slowFrom = -1;           // throttle only ranges starting at or after this byte
  std::map<std::string, std::string> redirects;  // path -> Location
  std::map<std::string, std::string> statuses;   // path -> a status ("404 Not Found") answered without a body
  bool requireCookie = false;      // 403 unless the request carries a Cookie line
  std::string rawResponse;         // sent verbatim instead of a reply, then the connection closes
  int64_t capRange = -1;           // a 206 answer carries at most this many bytes
  bool omitContentLength = false;  // answers without a Content-Length line
  int64_t extraBytes = 0;          // bytes sent after the body, beyond what the header declares
  bool endlessBody = false;        // 200 without Content-Length, `content` sent over and over
  // The connection after an answer: closed without a word (the default), or kept for the
  // next request (HTTP/1.1 keep-alive) unless the answer cannot be delimited (no length)
  // or says "Connection: close".
  bool keepAlive = false;
  bool sayClose = false;           // every answer carries "Connection: close", then the connection closes
  int answersPerConnection = 0;    // kept: after this many answers the next request is read and the
                                   // connection closed without an answer (0: no limit)
  bool resetOnRequest = false;     // every request is read, then its connection reset (RST), unanswered
};

class ScriptedHttpServer {
 public:
  ScriptedHttpServer();
  ~ScriptedHttpServer();
  void Set(const ScriptedBehaviour& behaviour);
  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const;
  // The head of every request received, in order.
  std::vector<std::string> Requests();
  // The "Range:" values of the requests, in order ("" for none).
  std::vector<std::string> Ranges();
  // Connections accepted so far.
  int Connections();
  void Stop();

 private:
  void AcceptLoop();
  void Serve(int fd);
  // Reads one request on `fd` (which has had `answered` answers) and answers it; true when
  // the connection stays for another request. `reset`: the connection is to be reset.
  bool ServeOne(int fd, int answered, bool& reset);

  int listenFd_ = -1;
  int stopFd_ = -1;
  uint16_t port_ = 0;
  std::thread acceptThread_;
  std::mutex mutex_;
  ScriptedBehaviour behaviour_;
  int dropsLeft_ = 0;
  int requestCount_ = 0;
  int connectionCount_ = 0;
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
  std::atomic<bool> stopping_{false};
};

}  // namespace nettest

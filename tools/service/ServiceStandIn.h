// The loopback stand-in for the product's web service: an HTTP/1.0 server on 127.0.0.1
// that takes the programs' enciphered forms, checks the outer and client keys from a
// "config.xml", deciphers and decodes each form, logs what it received as UTF-8 (keys
// never), and answers from a script of replies per path. It also serves the packages of a
// folder (GET with byte ranges, optionally throttled) and answers the update query with
// a list of them, over plain HTTP or HTTPS with a given certificate. Every connection is
// served on a thread of its own. Used by the feedback and update tests and by developers
// through the morlune-service program.
#pragma once

#include <atomic>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shellcore/SettingsStore.h"

// One form as it arrived: the path, whether the keys matched, and its fields in order
// (names and values as UTF-8).
struct ReceivedForm {
  std::string path;
  bool outerKeyMatched = false;
  bool clientKeyMatched = false;
  bool deciphered = false;
  std::vector<std::pair<std::string, std::string>> fields;

  // The value of the first field `name`, empty when there is none.
  std::string Field(const std::string& name) const;
};

class CServiceStandIn {
 public:
  explicit CServiceStandIn(ServiceSettings service);
  ~CServiceStandIn();
  CServiceStandIn(const CServiceStandIn&) = delete;
  CServiceStandIn& operator=(const CServiceStandIn&) = delete;

  // Adds a reply for `path` (without the leading "/", e.g. "zymanage/interface.php"). The
  // replies of a path are given in order and the last one repeats. A plain reply is a
  // GBK "name=value&..." text, enciphered before it goes; a raw one goes as written.
  void AddReply(const std::string& path, const std::string& reply, bool raw = false);

  // Serves HTTPS with the PEM certificate and key (call before Start). The base address
  // then names `host` (the certificate's name). False with a reason when they do not load.
  bool UseTls(const std::string& certFile, const std::string& keyFile, const std::string& host = "localhost",
              std::string* error = nullptr);
  // Serves the files of `folder` as "zymanage/pkgs/<name>" and, unless the update query
  // has a script, answers it "result=100" with a list of them (data version
  // `dataVersion`): each file with its MD5 and size, "type" 1 for a ".pkg" (a course
  // package) and 2 otherwise, "producttype" 1. `extraXml` goes into the list's root.
  void ServePackages(const std::filesystem::path& folder, int dataVersion, const std::string& extraXml = {});
  // Packages go at most this many bytes a second (0: no limit).
  void SetThrottle(size_t bytesPerSecond) { throttle_ = bytesPerSecond; }
  // The update list ServePackages answers with (GBK XML).
  std::string PackageList();

  // Listens on 127.0.0.1 at `port` (0: a free one) and serves on a thread of its own.
  bool Start(uint16_t port, std::string* error = nullptr);
  void Stop();
  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:PORT/" (or "https://HOST:PORT/"): the base address the programs take.
  std::string BaseAddress() const;

  // Each log line is also written to `out` when given (flushed per line).
  void SetLogStream(FILE* out) { logStream_ = out; }
  std::vector<std::string> LogLines();
  std::vector<ReceivedForm> Received();
  int RequestCount();
  // Connections accepted and not yet closed (a client killed mid-transfer counts until the
  // server has noticed).
  int OpenConnections() const { return open_.load(); }

  // The answer (status and body) to one request; public so that tests can drive it
  // without a socket.
  std::pair<int, std::string> Handle(const std::string& method, const std::string& target, const std::string& body);

 private:
  void AcceptLoop();
  void Serve(int fd);
  // A GET of a package; false when the target is none of ours (then answered 404).
  bool ServeFile(struct Connection& connection, const std::string& path, const std::string& range);
  void Log(const std::string& line);
  std::string NextReply(const std::string& path, bool& raw);

  ServiceSettings service_;
  std::mutex mutex_;
  std::map<std::string, std::vector<std::pair<std::string, bool>>> replies_;
  std::map<std::string, size_t> served_;
  std::vector<std::string> log_;
  std::vector<ReceivedForm> received_;
  int requests_ = 0;
  FILE* logStream_ = nullptr;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  std::vector<std::thread> connections_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> open_{0};
  void* tls_ = nullptr;  // SSL_CTX
  std::string host_ = "127.0.0.1";
  std::filesystem::path packages_;
  int dataVersion_ = 0;
  std::string extraXml_;
  std::atomic<size_t> throttle_{0};
};

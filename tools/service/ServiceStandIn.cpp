/*
 * Runs a loopback HTTP server with one accept thread, which starts a thread for each connection.
 * Each connection thread reads one request, sends GETs under zymanage/pkgs/ to ServeFile and
 * everything else to Handle, then writes a single response and closes. Handle parses the
 * key=...&data=... body, checks the outer key, deciphers the inner form, records a ReceivedForm
 * and takes the next scripted reply from NextReply, enciphering it unless it is raw. mutex_ guards
 * the scripts, the log, the received forms, the counters and the package settings, while
 * throttle_, stopping_ and open_ are atomics read without it. Stop, also run by the destructor,
 * wakes the accept loop through a pipe and joins every thread.
 */
#include "ServiceStandIn.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/time.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <cstring>
#include <strings.h>
#include <tuple>

#include "platform/TextCodec.h"
#include "shellcore/Feedback.h"
#include "shellcore/WebService.h"

namespace {

// The largest request the stand-in reads: forms are a few kilobytes.
constexpr size_t kMaxRequest = 1 << 20;
// Each accepted socket uses this for both its receive and its send time-out, so a silent client
// frees its thread after 10 seconds; only whole seconds reach the timeval.
constexpr int kReadTimeoutMs = 10000;
// A GET target must start with this prefix once its leading "/" is dropped; the rest must be a
// servable name.
constexpr const char* kPackagePrefix = "zymanage/pkgs/";

// Each digest byte becomes two lowercase hex digits, high nibble first, so an MD5 gives the 32
// characters of the package list's md5 attribute.
std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// The file is read in binary so that its bytes, MD5 and size match what is on disk; it returns
// false only when the file does not open.
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  bytes = s.str();
  return true;
}

// A package name as the list and the address carry it: a plain file name that needs no
// escaping in the list, the form reply or the address.
bool IsServableName(const std::string& name) {
  // Rejecting "." and ".." and every separator keeps folder / name inside the package folder; the
  // 120-character cap bounds the list entry and the address.
  if (name.empty() || name == "." || name == ".." || name.size() > 120) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A value for a one-line log: line ends, tabs and backslashes escaped.
std::string LogValue(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

std::string GbkToUtf8Lossy(const std::string& gbk) { return platform::WideToUtf8Lossy(platform::GbkToWideLossy(gbk)); }

// Splits "a=1&b=2" into pairs, each side percent-decoded; false when a part is malformed.
bool SplitForm(const std::string& text, std::vector<std::pair<std::string, std::string>>& pairs) {
  pairs.clear();
  size_t start = 0;
  // The <= test makes one more pass when the text ends in "&", and one pass for empty text; empty
  // parts are skipped, so "a=1&&b=2" gives two pairs and "" gives none.
  while (start <= text.size()) {
    size_t amp = text.find('&', start);
    if (amp == std::string::npos) amp = text.size();
    const std::string part = text.substr(start, amp - start);
    if (!part.empty()) {
      // A part without "=" gives its decoded name with an empty value, because substr with npos
      // takes the whole part.
      const size_t eq = part.find('=');
      std::string name, value;
      if (!feedback::PercentDecode(part.substr(0, eq), name)) return false;
      if (eq != std::string::npos && !feedback::PercentDecode(part.substr(eq + 1), value)) return false;
      pairs.emplace_back(name, value);
    }
    start = amp + 1;
  }
  return true;
}

}  // namespace

// One accepted connection, plain or TLS; every wait ends at the socket's time-outs.
struct Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  long Read(char* buffer, size_t capacity) {
    // SSL_read takes an int count; Serve's 4096-byte buffer keeps the cast in range.
    if (ssl) return SSL_read(ssl, buffer, static_cast<int>(capacity));
    return ::recv(fd, buffer, capacity, 0);
  }
  bool Write(const char* data, size_t count) {
    while (count > 0) {
      // Each TLS write is capped at 1 MiB to fit SSL_write's int count; plain sends use
      // MSG_NOSIGNAL, so a closed peer gives an error instead of SIGPIPE.
      const long n = ssl ? SSL_write(ssl, data, static_cast<int>(std::min<size_t>(count, 1 << 20)))
                         : ::send(fd, data, count, MSG_NOSIGNAL);
      // Zero or an error, including a send time-out, ends the write with false; a partial write
      // advances the data and loops.
      if (n <= 0) return false;
      data += n;
      count -= static_cast<size_t>(n);
    }
    return true;
  }
};

// The search is linear and returns the first match, so a repeated field name yields its earliest
// value.
std::string ReceivedForm::Field(const std::string& name) const {
  for (const auto& [n, v] : fields)
    if (n == name) return v;
  return {};
}

CServiceStandIn::CServiceStandIn(ServiceSettings service) : service_(std::move(service)) {}

CServiceStandIn::~CServiceStandIn() { Stop(); }

void CServiceStandIn::AddReply(const std::string& path, const std::string& reply, bool raw) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replies accumulate per path in call order; NextReply walks them with the index it keeps in
  // served_.
  replies_[path].emplace_back(reply, raw);
}

std::string CServiceStandIn::BaseAddress() const {
  return std::string(tls_ ? "https://" : "http://") + host_ + ":" + std::to_string(port_) + "/";
}

bool CServiceStandIn::UseTls(const std::string& certFile, const std::string& keyFile, const std::string& host,
                             std::string* error) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    if (error) *error = "the certificate or key does not load";
    SSL_CTX_free(ctx);
    return false;
  }
  // A client that closes mid-download must not end the process through SIGPIPE (TLS
  // writes cannot pass MSG_NOSIGNAL).
  ::signal(SIGPIPE, SIG_IGN);
  // A second call frees the earlier context and replaces it; connection threads read tls_, so the
  // header asks for this call before Start.
  if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
  tls_ = ctx;
  host_ = host;
  return true;
}

void CServiceStandIn::ServePackages(const std::filesystem::path& folder, int dataVersion, const std::string& extraXml) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The settings are set under the lock because PackageList, ServeFile and NextReply read them
  // from connection threads.
  packages_ = folder;
  dataVersion_ = dataVersion;
  extraXml_ = extraXml;
}

std::string CServiceStandIn::PackageList() {
  std::filesystem::path folder;
  std::string list;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    folder = packages_;
    // The head of the list is built under the lock; the folder is then scanned without it, so a
    // slow disk does not hold up other requests.
    list = "<UpdateList><version>1</version><dataver>" + std::to_string(dataVersion_) + "</dataver>" + extraXml_;
  }
  std::vector<std::string> names;
  std::error_code ec;
  // An unreadable folder sets ec and leaves the loop empty, which gives a list with no files
  // rather than an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(ec) && IsServableName(name)) names.push_back(name);
  }
  // Sorting makes the list independent of directory order, e.g. a.pkg always comes before b.dat.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string bytes;
    // A file that fails to open between the scan and the read is left out of the list.
    if (!ReadWholeFile(folder / name, bytes)) continue;
    // The length test needs a name before the extension, so a file called just ".pkg" gets type 2.
    const bool course = name.size() > 4 && name.compare(name.size() - 4, 4, ".pkg") == 0;
    list += "<file file_pkg_name=\"" + name + "\" file_name=\"" + name + "\" file_path=\"pkgs/\" local_path=\"\" md5=\"" +
            Md5Hex(bytes) + "\" file=\"" + name + "\" file_size=\"" + std::to_string(bytes.size()) +
            "\" file_version=\"1\" type=\"" + (course ? "1" : "2") + "\" producttype=\"1\" descript=\"" + name +
            "\" operation=\"add\"/>";
  }
  return list + "</UpdateList>";
}

bool CServiceStandIn::Start(uint16_t port, std::string* error) {
  // Each failure records errno's text and then runs Stop, which closes whatever had been opened so
  // far.
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    Stop();
    return false;
  };
  // The pipe serves only to wake AcceptLoop's poll when Stop writes a byte into it.
  if (::pipe(stopPipe_) != 0) return fail("pipe");
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return fail("socket");
  int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Binding to INADDR_LOOPBACK leaves the server reachable from this machine only.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail("bind");
  if (::listen(listenFd_, 16) != 0) return fail("listen");
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // stopping_ is reset before the thread starts, so ServeFile's send loop runs again after an
  // earlier Stop.
  stopping_ = false;
  thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void CServiceStandIn::Stop() {
  // stopping_ makes running package downloads quit between chunks; the pipe byte wakes AcceptLoop,
  // which returns on any event on the pipe.
  stopping_ = true;
  if (stopPipe_[1] >= 0) {
    const char c = 0;
    [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &c, 1);
  }
  // The accept thread is joined first, so no thread can join connections_ while that list is being
  // joined; each connection thread ends at its time-outs or after its response.
  if (thread_.joinable()) thread_.join();
  for (std::thread& t : connections_)
    if (t.joinable()) t.join();
  connections_.clear();
  // The TLS context is freed only after every connection thread that used it has finished.
  if (tls_) {
    SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
    tls_ = nullptr;
  }
  // Descriptors are reset to -1, so a second Stop, such as the destructor's after an explicit one,
  // closes nothing twice.
  for (int* fd : {&listenFd_, &stopPipe_[0], &stopPipe_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void CServiceStandIn::AcceptLoop() {
  for (;;) {
    // The poll blocks with no time-out; only a connection or the stop byte wakes it.
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      // A signal that interrupts poll causes a retry; any other poll error ends the loop for good.
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept, such as one for a client that already gave up, is skipped.
    if (fd < 0) continue;
    // These time-outs bound every blocking read and write on the connection, including the TLS
    // handshake and throttled sends.
    timeval timeout{kReadTimeoutMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // open_ goes up here and comes down only after the thread has closed the socket;
    // OpenConnections reads it.
    ++open_;
    // Threads are kept rather than detached so that Stop can join them.
    connections_.emplace_back([this, fd] {
      Serve(fd);
      ::close(fd);
      --open_;
    });
  }
}

void CServiceStandIn::Serve(int fd) {
  Connection connection{fd, nullptr};
  if (tls_) {
    connection.ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
    // A failed handshake, e.g. a plain HTTP client on a TLS port, is logged and the connection
    // closes without any reply.
    if (!connection.ssl || SSL_set_fd(connection.ssl, fd) != 1 || SSL_accept(connection.ssl) != 1) {
      Log("TLS handshake refused");
      SSL_free(connection.ssl);
      return;
    }
  }
  std::string request;
  size_t headerEnd = std::string::npos;
  size_t contentLength = 0;
  std::string range;
  char buffer[4096];
  for (;;) {
    // Reading stops once the headers and Content-Length body bytes are in; with headerEnd 120 and
    // Content-Length 30, it stops at 150 bytes.
    if (headerEnd != std::string::npos && request.size() >= headerEnd + contentLength) break;
    const long n = connection.Read(buffer, sizeof buffer);
    // End of stream, an error or a receive time-out ends reading; the check after the loop then
    // decides whether the request is complete.
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
    if (request.size() > kMaxRequest) break;
    if (headerEnd == std::string::npos) {
      const size_t end = request.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      headerEnd = end + 4;
      // Header lines run from after the request line to the blank line; only Content-Length and
      // Range are taken, matched without regard to case.
      for (size_t line = request.find("\r\n") + 2; line < end;) {
        const size_t next = request.find("\r\n", line);
        const std::string header = request.substr(line, next - line);
        if (header.size() > 15 && strncasecmp(header.c_str(), "Content-Length:", 15) == 0)
          contentLength = std::strtoul(header.c_str() + 15, nullptr, 10);
        if (header.size() > 6 && strncasecmp(header.c_str(), "Range:", 6) == 0)
          range = header.substr(header.find_first_not_of(' ', 6) == std::string::npos ? 6 : header.find_first_not_of(' ', 6));
        line = next + 2;
      }
      // A declared body over 1 MiB stops reading at once; the request stays incomplete and gets
      // 400.
      if (contentLength > kMaxRequest) break;
    }
  }
  int status = 400;
  std::string body = "bad request";
  bool served = false;
  // An incomplete request keeps the preset 400 "bad request".
  if (headerEnd != std::string::npos && request.size() >= headerEnd + contentLength) {
    const size_t space1 = request.find(' ');
    const size_t space2 = request.find(' ', space1 + 1);
    if (space1 != std::string::npos && space2 != std::string::npos) {
      const std::string method = request.substr(0, space1), target = request.substr(space1 + 1, space2 - space1 - 1);
      // A GET is first offered to ServeFile; when it is not a package it falls through to Handle,
      // which answers anything but POST with 404.
      if (method == "GET") served = ServeFile(connection, target, range);
      if (!served)
        std::tie(status, body) = Handle(method, target, request.substr(headerEnd, contentLength));
    }
  }
  if (!served) {
    // Handle's statuses map to their reason phrases; any other status is labelled Bad Request.
    const char* reason = status == 200 ? "OK" : status == 403 ? "Forbidden" : status == 404 ? "Not Found"
                       : status == 500 ? "Internal Server Error" : "Bad Request";
    // The reply goes as HTTP/1.0 with Connection: close, so each connection carries exactly one
    // request.
    const std::string response = "HTTP/1.0 " + std::to_string(status) + " " + reason +
                                 "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + body;
    connection.Write(response.data(), response.size());
  }
  if (connection.ssl) {
    SSL_shutdown(connection.ssl);
    SSL_free(connection.ssl);
  }
  ::shutdown(fd, SHUT_RDWR);
}

bool CServiceStandIn::ServeFile(Connection& connection, const std::string& target, const std::string& range) {
  std::string path = target;
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  std::filesystem::path folder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    folder = packages_;
  }
  // Without a package folder, or for a target outside zymanage/pkgs/, the GET is not ours and
  // Handle answers it.
  if (folder.empty() || path.compare(0, std::strlen(kPackagePrefix), kPackagePrefix) != 0) return false;
  const std::string name = path.substr(std::strlen(kPackagePrefix));
  std::string bytes;
  // A bad name or an unreadable file also falls through, so the client gets 404.
  if (!IsServableName(name) || !ReadWholeFile(folder / name, bytes)) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A served package counts as a request, just as a form in Handle does.
    ++requests_;
  }
  Log("GET /" + path + (range.empty() ? std::string() : "\trange " + LogValue(range)));
  // Without a range the whole file goes, from 0 to size-1; an empty file keeps last at 0 and sends
  // zero bytes.
  size_t first = 0, last = bytes.size() ? bytes.size() - 1 : 0;
  bool partial = false;
  // Only "bytes=N-" and "bytes=N-M" are understood; anything else gets the whole file with 200. On
  // a 1000-byte file, "bytes=100-" gives 100..999 and "bytes=100-5000" clamps last to 999.
  if (range.compare(0, 6, "bytes=") == 0) {
    char* end = nullptr;
    const unsigned long long from = std::strtoull(range.c_str() + 6, &end, 10);
    if (end && *end == '-') {
      partial = true;
      first = static_cast<size_t>(from);
      if (end[1] >= '0' && end[1] <= '9') last = std::min<size_t>(std::strtoull(end + 1, nullptr, 10), last);
    }
  }
  // A start at or past the end of the file, or after the last byte asked for, gets 416 with the
  // full size; the request still counts as ours.
  if (partial && (first >= bytes.size() || first > last)) {
    const std::string response = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                                 std::to_string(bytes.size()) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    connection.Write(response.data(), response.size());
    return true;
  }
  // count is inclusive: 100..999 is 900 bytes.
  const size_t count = bytes.empty() ? 0 : last - first + 1;
  std::string header = partial ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
                                     std::to_string(last) + "/" + std::to_string(bytes.size()) + "\r\n"
                               : std::string("HTTP/1.1 200 OK\r\n");
  header += "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\nContent-Length: " +
            std::to_string(count) + "\r\nConnection: close\r\n\r\n";
  if (!connection.Write(header.data(), header.size())) return true;
  size_t sent = 0;
  // stopping_ lets Stop end a long download between chunks.
  while (sent < count && !stopping_) {
    const size_t limit = throttle_;
    // With a limit, a tenth of it goes every 100 ms (at least one byte), so 50000 bytes a second
    // sends 5000-byte chunks; without one, 64 KiB chunks go back to back.
    const size_t chunk = std::min<size_t>(count - sent, limit ? std::max<size_t>(limit / 10, 1) : 64 * 1024);
    // A failed write, e.g. after the client closed, abandons the rest; true is still returned
    // because the target was ours.
    if (!connection.Write(bytes.data() + first + sent, chunk)) break;
    sent += chunk;
    if (limit) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::string CServiceStandIn::NextReply(const std::string& path, bool& raw) {
  raw = false;
  bool servesPackages = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = replies_.find(path);
    if (it != replies_.end() && !it->second.empty()) {
      // served_ counts the replies given per path, and the index is clamped to the last reply:
      // with replies A and B, calls give A, B, B, B.
      size_t& index = served_[path];
      const auto& reply = it->second[std::min(index, it->second.size() - 1)];
      ++index;
      raw = reply.second;
      return reply.first;
    }
    // Whether packages are served is read under the lock; PackageList takes the lock itself, so it
    // runs only after this block releases it.
    servesPackages = !packages_.empty();
  }
  // Without a script the feedback form is accepted and the update query gets the
  // packages served.
  if (path == webservice::kUpdateQueryPath && servesPackages) return "result=100&dat=" + PackageList();
  // Other paths without a script get an empty reply, which Handle answers with 404.
  return path == "zymanage/interface.php" ? "result=008" : std::string();
}

std::pair<int, std::string> CServiceStandIn::Handle(const std::string& method, const std::string& target,
                                                    const std::string& body) {
  {
    // Every request that reaches Handle counts, refused and malformed ones included.
    std::lock_guard<std::mutex> lock(mutex_);
    ++requests_;
  }
  std::string path = target;
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  ReceivedForm form;
  form.path = path;
  std::string line = method + " /" + LogValue(path);
  if (method != "POST") {
    Log(line + "\tnot a form");
    return {404, "not found"};
  }
  std::vector<std::pair<std::string, std::string>> outer;
  // The outer body must begin with key and then data in that order; further pairs are ignored.
  if (!SplitForm(body, outer) || outer.size() < 2 || outer[0].first != "key" || outer[1].first != "data") {
    Log(line + "\tbody is not key=...&data=...");
    return {400, "bad form"};
  }
  form.outerKeyMatched = outer[0].second == service_.outerKey;
  line += form.outerKeyMatched ? "\touter key matched" : "\touter key WRONG";
  std::string plain;
  std::vector<std::pair<std::string, std::string>> fields;
  // deciphered is true only when both the deciphering and the split of the inner form succeed.
  form.deciphered = feedback::DecipherReply(outer[1].second, service_.cipherKey, plain) && SplitForm(plain, fields);
  if (!form.deciphered) {
    Log(line + "\tdata does not decipher");
  } else {
    for (auto& [name, value] : fields) {
      if (name == "key") {
        form.clientKeyMatched = value == service_.clientKey;
        line += form.clientKeyMatched ? "\tclient key matched" : "\tclient key WRONG";
        continue;  // keys are never logged
      }
      // Names and values arrive in GBK and are stored converted to UTF-8.
      form.fields.emplace_back(GbkToUtf8Lossy(name), GbkToUtf8Lossy(value));
      line += "\t" + LogValue(form.fields.back().first) + "=" + LogValue(form.fields.back().second);
    }
    Log(line);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Forms are recorded even when a key is wrong or the data does not decipher, so tests can
    // inspect rejected ones.
    received_.push_back(form);
  }
  // A wrong outer key is refused before NextReply runs, so it does not advance the script.
  if (!form.outerKeyMatched) return {403, "refused"};
  bool raw = false;
  // A client key mismatch or data that does not decipher gets a fixed reply instead of the script;
  // that reply is still enciphered below.
  std::string reply = form.deciphered && form.clientKeyMatched ? NextReply(path, raw) : "result=007";
  if (reply.empty()) return {404, "not found"};
  if (raw) return {200, reply};
  std::string enciphered;
  if (!feedback::EncipherReply(reply, service_.cipherKey, enciphered)) return {500, "cipher"};
  return {200, enciphered};
}

void CServiceStandIn::Log(const std::string& line) {
  // The lock also orders the writes to logStream_, so lines from concurrent connections never
  // interleave.
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back(line);
  if (logStream_) {
    std::fprintf(logStream_, "%s\n", line.c_str());
    std::fflush(logStream_);
  }
}

std::vector<std::string> CServiceStandIn::LogLines() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copies are returned under the lock, so callers can read them while connections keep appending.
  return log_;
}

std::vector<ReceivedForm> CServiceStandIn::Received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

int CServiceStandIn::RequestCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

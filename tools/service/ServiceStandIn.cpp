#include "ServiceStandIn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <tuple>

#include "platform/TextCodec.h"
#include "shellcore/Feedback.h"

namespace {

// The largest request the stand-in reads: forms are a few kilobytes.
constexpr size_t kMaxRequest = 1 << 20;
constexpr int kReadTimeoutMs = 10000;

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
  while (start <= text.size()) {
    size_t amp = text.find('&', start);
    if (amp == std::string::npos) amp = text.size();
    const std::string part = text.substr(start, amp - start);
    if (!part.empty()) {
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

std::string ReceivedForm::Field(const std::string& name) const {
  for (const auto& [n, v] : fields)
    if (n == name) return v;
  return {};
}

CServiceStandIn::CServiceStandIn(ServiceSettings service) : service_(std::move(service)) {}

CServiceStandIn::~CServiceStandIn() { Stop(); }

void CServiceStandIn::AddReply(const std::string& path, const std::string& reply, bool raw) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[path].emplace_back(reply, raw);
}

std::string CServiceStandIn::BaseAddress() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

bool CServiceStandIn::Start(uint16_t port, std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    Stop();
    return false;
  };
  if (::pipe(stopPipe_) != 0) return fail("pipe");
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return fail("socket");
  int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail("bind");
  if (::listen(listenFd_, 16) != 0) return fail("listen");
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void CServiceStandIn::Stop() {
  if (stopPipe_[1] >= 0) {
    const char c = 0;
    [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int* fd : {&listenFd_, &stopPipe_[0], &stopPipe_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void CServiceStandIn::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Serve(fd);
    ::close(fd);
  }
}

void CServiceStandIn::Serve(int fd) {
  std::string request;
  size_t headerEnd = std::string::npos;
  size_t contentLength = 0;
  char buffer[4096];
  for (;;) {
    if (headerEnd != std::string::npos && request.size() >= headerEnd + contentLength) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kReadTimeoutMs) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
    if (request.size() > kMaxRequest) break;
    if (headerEnd == std::string::npos) {
      const size_t end = request.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      headerEnd = end + 4;
      for (size_t line = request.find("\r\n") + 2; line < end;) {
        const size_t next = request.find("\r\n", line);
        const std::string header = request.substr(line, next - line);
        if (header.size() > 15 && strncasecmp(header.c_str(), "Content-Length:", 15) == 0)
          contentLength = std::strtoul(header.c_str() + 15, nullptr, 10);
        line = next + 2;
      }
      if (contentLength > kMaxRequest) break;
    }
  }
  int status = 400;
  std::string body = "bad request";
  if (headerEnd != std::string::npos && request.size() >= headerEnd + contentLength) {
    const size_t space1 = request.find(' ');
    const size_t space2 = request.find(' ', space1 + 1);
    if (space1 != std::string::npos && space2 != std::string::npos) {
      std::tie(status, body) = Handle(request.substr(0, space1), request.substr(space1 + 1, space2 - space1 - 1),
                                      request.substr(headerEnd, contentLength));
    }
  }
  const char* reason = status == 200 ? "OK" : status == 403 ? "Forbidden" : status == 404 ? "Not Found"
                     : status == 500 ? "Internal Server Error" : "Bad Request";
  const std::string response = "HTTP/1.0 " + std::to_string(status) + " " + reason +
                               "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n\r\n" + body;
  size_t sent = 0;
  while (sent < response.size()) {
    const ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_RDWR);
}

std::string CServiceStandIn::NextReply(const std::string& path, bool& raw) {
  std::lock_guard<std::mutex> lock(mutex_);
  raw = false;
  auto it = replies_.find(path);
  if (it == replies_.end() || it->second.empty()) {
    // Without a script the feedback form is accepted.
    return path == "zymanage/interface.php" ? "result=008" : std::string();
  }
  size_t& index = served_[path];
  const auto& reply = it->second[std::min(index, it->second.size() - 1)];
  ++index;
  raw = reply.second;
  return reply.first;
}

std::pair<int, std::string> CServiceStandIn::Handle(const std::string& method, const std::string& target,
                                                    const std::string& body) {
  {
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
  if (!SplitForm(body, outer) || outer.size() < 2 || outer[0].first != "key" || outer[1].first != "data") {
    Log(line + "\tbody is not key=...&data=...");
    return {400, "bad form"};
  }
  form.outerKeyMatched = outer[0].second == service_.outerKey;
  line += form.outerKeyMatched ? "\touter key matched" : "\touter key WRONG";
  std::string plain;
  std::vector<std::pair<std::string, std::string>> fields;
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
      form.fields.emplace_back(GbkToUtf8Lossy(name), GbkToUtf8Lossy(value));
      line += "\t" + LogValue(form.fields.back().first) + "=" + LogValue(form.fields.back().second);
    }
    Log(line);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(form);
  }
  if (!form.outerKeyMatched) return {403, "refused"};
  bool raw = false;
  std::string reply = form.deciphered && form.clientKeyMatched ? NextReply(path, raw) : "result=007";
  if (reply.empty()) return {404, "not found"};
  if (raw) return {200, reply};
  std::string enciphered;
  if (!feedback::EncipherReply(reply, service_.cipherKey, enciphered)) return {500, "cipher"};
  return {200, enciphered};
}

void CServiceStandIn::Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back(line);
  if (logStream_) {
    std::fprintf(logStream_, "%s\n", line.c_str());
    std::fflush(logStream_);
  }
}

std::vector<std::string> CServiceStandIn::LogLines() {
  std::lock_guard<std::mutex> lock(mutex_);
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

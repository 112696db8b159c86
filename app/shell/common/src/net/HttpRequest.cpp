/*
 * Sends one HTTP/1.0 GET or POST over a NetConnection and collects the reply's header and body.
 * ParseURL splits the URL, then Send checks the inputs, connects, writes the header lines and the
 * body, and reads until the blank line that ends the reply header. It then reads the body until
 * the peer closes. Send returns 0 on success, 1 when nothing was sent and -1 when the exchange was
 * cut short. SendRequest clears failure_ and netFailure_ first and maps those codes onto them.
 * PostRequest builds on SendRequest for form posts.
 */
#include "shellcommon/net/HttpRequest.h"

#include <cctype>

#include "platform/TextCodec.h"

namespace {

// Reply header bytes allowed before the terminating blank line; beyond this Send fails with
// kTooLarge.
constexpr size_t kMaxReplyHeader = 64 * 1024;
// The request copy stored in the response keeps at most one byte less than this, 4095.
constexpr size_t kRequestCopy = 4096;

const char kAccept[] =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-excel, application/msword, "
    "application/vnd.ms-powerpoint, */*\r\n";
const char kAcceptLanguage[] = "Accept-Language: en-us\r\n";
const char kUserAgent[] =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1) AppleWebKit/535.1 (KHTML, like Gecko) Chrome/15.0.849.0 "
    "Safari/535.1\r\n";
const char kFormType[] = "Content-Type: application/x-www-form-urlencoded\r\n";

bool HasLineBreak(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; a view built from the literal alone would stop
  // before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

bool HttpRequest::ParseURL(const char* url, std::string& scheme, std::string& host, uint16_t& port,
                           std::string& path) {
  if (!url) return false;
  std::string original(url);
  std::string upper = original;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  size_t colon = upper.find(':');
  size_t rest = 0;
  std::string newScheme = "HTTP";
  if (colon != std::string::npos) {
    // A scheme longer than 19 characters is refused.
    if (colon > 19) return false;
    newScheme = upper.substr(0, colon);
    rest = colon + 1;
    if (upper.compare(rest, 2, "//") == 0) rest += 2;
  }
  size_t end = rest;
  // The host runs up to the first character that is not alphanumeric, '-', '.' or ':'. The rest,
  // starting with that character, is the path.
  while (end < upper.size() && (std::isalnum(static_cast<unsigned char>(upper[end])) || upper[end] == '-' ||
                                upper[end] == '.' || upper[end] == ':'))
    ++end;
  std::string newHost = upper.substr(rest, end - rest);
  std::string newPath = original.substr(end);
  if (newHost.size() > 255 || newPath.size() > 4095) return false;
  uint16_t newPort = newScheme == "HTTPS" ? 443 : 80;
  size_t hostColon = newHost.find(':');
  if (hostColon != std::string::npos) {
    std::string digits = newHost.substr(hostColon + 1);
    newHost.resize(hostColon);
    unsigned long value = 0;
    // The port must be 1 to 5 digits with a value from 1 to 65535, so ":0" and ":70000" both fail.
    if (digits.empty() || digits.size() > 5) return false;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value == 0 || value > 65535) return false;
    newPort = static_cast<uint16_t>(value);
  }
  scheme = newScheme;
  host = newHost;
  port = newPort;
  path = newPath;
  return true;
}

int HttpRequest::SendRequest(int bodyLength, HttpResponse& response, const char* url, const char* extraHeader,
                             const char* body) {
  failure_ = Failure::kNone;
  netFailure_ = net::NetFailure::kNone;
  // A kTooLarge already set by Send is kept; only an unexplained -1 becomes kCutShort.
  int r = Send(bodyLength, response, url, extraHeader, body);
  if (r == 1) failure_ = Failure::kNotReached;
  else if (r == -1 && failure_ == Failure::kNone) failure_ = Failure::kCutShort;
  return r;
}

int HttpRequest::Send(int bodyLength, HttpResponse& response, const char* url, const char* extraHeader,
                      const char* body) {
  std::string scheme, host, path;
  uint16_t port = 0;
  // Each early return 1 happens before anything is sent, which SendRequest reports as kNotReached.
  if (!ParseURL(url, scheme, host, port, path) || (scheme != "HTTP" && scheme != "HTTPS") || host.empty()) return 1;
  if (path.empty()) path = "/";
  std::string extra = extraHeader ? extraHeader : "";
  // Only complete header lines may come in; nothing from outside splits the request.
  if (HasLineBreak(path) || bodyLength < 0 || (body == nullptr && bodyLength != 0)) return 1;
  // Extra header text must consist of whole lines ending in CRLF.
  if (!extra.empty() && (extra.size() < 2 || extra.compare(extra.size() - 2, 2, "\r\n") != 0 ||
                         extra.find('\0') != std::string::npos))
    return 1;

  const std::string lowerHost = platform::LowerAscii(host);
  net::NetConnection connection;
  connection.SetOptions(options_);
  connection.SetStopEvent(stop_);
  if (!connection.Connect(lowerHost, port, scheme == "HTTPS")) {
    netFailure_ = connection.Failure();
    return 1;
  }
  // Until the reply's header is whole, a reset is the network's answer to the request.
  auto resetBeforeHeader = [&] {
    if (connection.Failure() == net::NetFailure::kReset) netFailure_ = net::NetFailure::kReset;
  };

  // Any non-null body makes this a POST, even when bodyLength is 0.
  std::string head = std::string(body ? "POST " : "GET ") + path + " HTTP/1.0\r\n" + kAccept + kAcceptLanguage;
  std::string rest;
  if (bodyLength != 0) rest += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
  rest += "Host: " + host + "\r\n" + extra + "\r\n";
  // The User-Agent line goes out on the wire but is left out of the copy built below.
  std::string wire = head + kUserAgent + rest;
  if (!connection.SendAll(wire.data(), wire.size()) ||
      (body && bodyLength > 0 && !connection.SendAll(body, static_cast<size_t>(bodyLength)))) {
    resetBeforeHeader();
    return -1;
  }

  std::string copy = head + rest;
  if (body) copy.append(body, static_cast<size_t>(bodyLength));
  if (copy.size() > kRequestCopy - 1) copy.resize(kRequestCopy - 1);

  // The header ends at the first empty line (a line feed after a line of nothing but
  // carriage returns); what follows in the same bytes is body.
  std::string received;
  size_t headerEnd = std::string::npos;
  size_t bodyStart = 0;
  // Counts the non-CR characters on the current line. An LF while it is zero ends the header. For
  // "HTTP/1.0 200 OK\r\n\r\nhi", the LF at index 18 gives headerEnd 19 and the body "hi".
  size_t lineChars = 0;
  char piece[2047];
  bool ended = false;
  while (headerEnd == std::string::npos) {
    size_t n = 0;
    net::NetResult r = connection.Receive(piece, sizeof piece, n);
    if (r == net::NetResult::kStopped || r == net::NetResult::kTimeout) return -1;
    // A close or error before the blank line makes everything received the header and skips the
    // body loop, yet Send still returns 0.
    if (r != net::NetResult::kOk) {
      resetBeforeHeader();
      ended = true;
      headerEnd = received.size();
      break;
    }
    size_t from = received.size();
    received.append(piece, n);
    for (size_t i = from; i < received.size(); ++i) {
      char c = received[i];
      if (c == '\n') {
        if (lineChars == 0) {
          headerEnd = i + 1;
          break;
        }
        lineChars = 0;
      } else if (c != '\r') {
        ++lineChars;
      }
    }
    if (headerEnd == std::string::npos && received.size() > kMaxReplyHeader) {
      failure_ = Failure::kTooLarge;
      return -1;
    }
  }
  bodyStart = headerEnd;
  std::string header = received.substr(0, headerEnd);
  std::string bodyText = received.substr(bodyStart);
  while (!ended) {
    size_t n = 0;
    net::NetResult r = connection.Receive(piece, sizeof piece, n);
    // A cancelled or timed-out reply is incomplete, never a short success.
    if (r == net::NetResult::kStopped || r == net::NetResult::kTimeout) return -1;
    // With HTTP/1.0 the end of the connection marks the end of the body.
    if (r != net::NetResult::kOk) break;
    // The service answers with short texts; a reply beyond the cap is refused, not held.
    if (bodyText.size() + n > kMaxReplyBody) {
      failure_ = Failure::kTooLarge;
      return -1;
    }
    bodyText.append(piece, n);
  }
  connection.Close();
  response.request = std::move(copy);
  response.header = std::move(header);
  response.bodyLength = static_cast<int>(bodyText.size());
  response.body = std::move(bodyText);
  return 0;
}

int HttpRequest::PostRequest(std::string& body, std::string& form, const char* url, std::string& header) {
  HttpResponse response;
  int r = SendRequest(static_cast<int>(form.size()), response, url, kFormType, form.data());
  // Returns 1 on success and 0 otherwise; on failure the outputs are left untouched. On success,
  // form is replaced by the truncated request copy.
  if (r != 0) return 0;
  form = response.request;
  header = response.header;
  body = response.body;
  return 1;
}

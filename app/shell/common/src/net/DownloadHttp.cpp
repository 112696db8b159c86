#include <algorithm>
#include <cstring>

#include "platform/TextCodec.h"
#include "shellcommon/net/Download.h"
#include "shellcommon/net/DownloadHelpers.h"

namespace {

constexpr size_t kMaxHeader = 64 * 1024;
constexpr int kMaxRedirects = 10;


std::string_view TrimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A decimal number of at most 18 digits and nothing else; -1 when it is none.
int64_t ParseCount(std::string_view s) {
  s = TrimView(s);
  if (s.empty() || s.size() > 18) return -1;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// "bytes first-last/total" of a Content-Range field; the total is -1 for "*".
bool ParseContentRange(std::string_view value, int64_t& first, int64_t& last, int64_t& total) {
  value = TrimView(value);
  if (value.size() < 6 || value.substr(0, 6) != "bytes ") return false;
  value.remove_prefix(6);
  size_t dash = value.find('-');
  size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  first = ParseCount(value.substr(0, dash));
  last = ParseCount(value.substr(dash + 1, slash - dash - 1));
  std::string_view totalText = TrimView(value.substr(slash + 1));
  total = totalText == "*" ? -1 : ParseCount(totalText);
  return first >= 0 && last >= first && (totalText == "*" || total > last);
}

// Data that goes into a request line or header: no line breaks, no NUL, no control.
bool SafeForHeader(std::wstring_view text) {
  for (wchar_t c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

std::wstring EscapeSpaces(std::wstring_view path) {
  std::wstring out;
  for (wchar_t c : path) {
    if (c == L' ')
      out += L"%20";
    else
      out += c;
  }
  return out;
}

}  // namespace

int ParseStatusCode(std::string_view line) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view rest = TrimView(line.substr(space + 1));
  int code = 0;
  size_t digits = 0;
  while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9')
    code = code * 10 + (rest[digits++] - '0');
  if (digits == 0 || (digits < rest.size() && rest[digits] != ' ')) return 0;
  return code;
}

std::string GetHeaderValue(std::string_view header, std::string_view key) {
  size_t lineStart = 0;
  while (lineStart < header.size()) {
    size_t eol = header.find("\r\n", lineStart);
    std::string_view line = header.substr(lineStart, eol == std::string_view::npos ? std::string_view::npos : eol - lineStart);
    if (line.size() >= key.size() && platform::EqualsNoCaseAscii(line.substr(0, key.size()), key))
      return std::string(TrimView(line.substr(key.size())));
    if (eol == std::string_view::npos) break;
    lineStart = eol + 2;
  }
  return {};
}

CDownloadHttp::~CDownloadHttp() { Stop(); }

std::string CDownloadHttp::BuildRequest() {
  if (referer_.empty()) referer_ = GetReferer();
  int64_t length = rangeLength_.load();
  requestedFirst_ = int64_t(rangeStart_.load()) + done_.load();
  requestedLast_ = length > 0 ? int64_t(rangeStart_.load()) + length - 1 : -1;
  if (!SafeForHeader(path_) || !SafeForHeader(host_) || !SafeForHeader(referer_) || !SafeForHeader(cookie_) ||
      !SafeForHeader(userAgent_)) {
    WriteLogLine(kLogError, L"(%d) A request field holds a control character; request refused", index_);
    return {};
  }
  std::wstring text = L"GET " + EscapeSpaces(path_) + L" HTTP/1.1\r\n";
  if (!user_.empty()) text += L"Authorization: Basic " + Base64Encode(user_ + L":" + password_) + L"\r\n";
  bool defaultPort = port_ == (scheme_ == L"https" ? 443 : 80);
  text += L"Host: " + host_ + (defaultPort ? std::wstring() : platform::FormatWide(L":%d", port_)) + L"\r\n";
  text += L"Accept: */*\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n";
  text += L"User-Agent: " + userAgent_ + L"\r\n";
  text += L"Referer: " + referer_ + L"\r\n";
  text += L"Connection: Keep-Alive\r\n";
  if (!cookie_.empty()) text += L"Cookie: " + cookie_ + L"\r\n";
  text += platform::FormatWide(L"Range: bytes=%lld-", static_cast<long long>(requestedFirst_));
  if (requestedLast_ >= 0) text += platform::FormatWide(L"%lld", static_cast<long long>(requestedLast_));
  text += L"\r\n\r\n";
  std::string bytes;
  if (!platform::EncodeGbk(text, bytes) || bytes.size() > 4095) {
    WriteLogLine(kLogError, L"(%d) The request cannot be sent", index_);
    return {};
  }
  return bytes;
}

int CDownloadHttp::SendRequest(char* buffer, int& count, const std::string& request, std::string& header) {
  int room = count;
  count = 0;
  // The connection the last answer left at its end carries this request when it goes to
  // the same server and nothing has come on it since (a server that closed it, or stray
  // bytes, make it unfit); otherwise a new one is made.
  bool kept = keepConnection_ && connScheme_ == scheme_ && connHost_ == host_ && connPort_ == port_ &&
              socket_.IsQuiet();
  keepConnection_ = false;
  // The login travels in the request; the log gets the request without it.
  std::string shown = request;
  size_t login = shown.find("\r\nAuthorization: ");
  if (login != std::string::npos) {
    size_t valueStart = login + 17;
    shown.replace(valueStart, shown.find("\r\n", valueStart) - valueStart, "****");
  }
  std::string response;
  char piece[4096];
  auto receiveFailed = [&](int n) {
    WriteLogLine(kLogError, L"(%d) Receive response data failed", index_);
    // A reset before the whole header came is the server's answer: no retry changes it.
    if (FailOnDefiniteAnswer()) return 0;
    if (!response.empty())
      lastProblem_ = platform::FormatWide(L"The answer of [%s:%d] broke off in its header", host_, port_);
    else if (n < 0 && !stop_.IsSet())
      lastProblem_ = platform::FormatWide(L"The download stalled: no answer from [%s:%d] (%s)", host_, port_,
                                          platform::Utf8ToWideOrEmpty(socket_.LastError()));
    else
      lastProblem_ = platform::FormatWide(L"[%s:%d] closed the connection without an answer", host_, port_);
    return 0;
  };
  for (;;) {
    if (!kept) {
      socket_.Close();
      if (!Connect()) return 0;
      connScheme_ = scheme_, connHost_ = host_, connPort_ = port_;
    }
    WriteLogLine(1024, L"(%d) Send request%s : %s", index_, kept ? L" on the kept connection" : L"",
                 platform::GbkToWideLossy(shown));
    bool sent = socket_.SendData(request.data(), request.size()) != 0;
    int n = sent ? socket_.Receive(piece, sizeof piece) : 0;
    // A kept connection that the server closed as the request went out (the request could
    // not be sent, or the connection ended before a byte came back) is no failure: the
    // request goes once more, on a new connection.
    net::NetResult how = socket_.LastReceive();
    if (kept && !stop_.IsSet() &&
        (!sent || (n <= 0 && how != net::NetResult::kTimeout && how != net::NetResult::kStopped))) {
      WriteLogLine(kLogNormal, L"(%d) The kept connection was closed; the request goes on a new one", index_);
      kept = false;
      continue;
    }
    if (!sent) {
      FailOnDefiniteAnswer();
      return 0;
    }
    if (n <= 0) return receiveFailed(n);
    response.append(piece, static_cast<size_t>(n));
    break;
  }
  size_t end;
  for (size_t searchFrom = 0;;) {
    end = response.find("\r\n\r\n", searchFrom);
    if (end != std::string::npos) break;
    if (response.size() > kMaxHeader) {
      WriteLogLine(kLogError, L"(%d) Response header longer than %d bytes", index_, int(kMaxHeader));
      return 0;
    }
    searchFrom = response.size() >= 3 ? response.size() - 3 : 0;
    int n = socket_.Receive(piece, sizeof piece);
    if (n <= 0) return receiveFailed(n);
    response.append(piece, static_cast<size_t>(n));
  }
  if (end > kMaxHeader) {
    WriteLogLine(kLogError, L"(%d) Response header longer than %d bytes", index_, int(kMaxHeader));
    return 0;
  }
  header = response.substr(0, end);
  size_t bodyBytes = response.size() - (end + 4);
  if (buffer && room > 0) {
    size_t take = std::min<size_t>(bodyBytes, static_cast<size_t>(room));
    std::memcpy(buffer, response.data() + end + 4, take);
    count = static_cast<int>(take);
  }
  WriteLogLine(1024, L"(%d) HTTP server response : %s", index_, platform::GbkToWideLossy(header));
  return 1;
}

bool CDownloadHttp::FollowLocation(const std::string& location) {
  std::wstring target = platform::GbkToWideLossy(location);
  if (target.empty() || !SafeForHeader(target)) {
    WriteLogLine(kLogError, L"(%d) Redirect media path [%s] invalid", index_, target);
    return false;
  }
  referer_ = GetReferer();
  if (target.find(L"://") != std::wstring::npos) {
    std::wstring scheme, host, path;
    uint16_t port;
    if (!ParseDownloadURL(target, scheme, host, path, port)) {
      WriteLogLine(kLogError, L"(%d) Redirect media path [%s] invalid", index_, target);
      return false;
    }
    if (scheme != scheme_) {
      Fail(platform::FormatWide(L"Redirect to another scheme [%s] refused", target));
      return false;
    }
    address_ = target;
    host_ = host;
    path_ = path;
    port_ = port;
    return true;
  }
  std::replace(target.begin(), target.end(), L'\\', L'/');
  if (target.front() == L'/') {
    path_ = target;
    SendDownloadNotify(index_, kNotifyRedirected, 0, owner_);
    return true;
  }
  // Relative: each "../" climbs one folder of the current path, never above its root.
  int ups = 0;
  for (size_t p; (p = target.find(L"../")) != std::wstring::npos; ++ups) target.erase(0, p + 3);
  std::wstring base = path_;
  size_t query = base.find(L'?');
  if (query != std::wstring::npos) base.resize(query);
  for (int i = 0; i <= ups; ++i) {
    size_t slash = base.rfind(L'/');
    if (slash == std::wstring::npos || slash == 0) {
      base.clear();
      break;
    }
    base.resize(slash);
  }
  if (target.rfind(L"./", 0) == 0) target.erase(0, 2);
  path_ = base + L"/" + target;
  bool defaultPort = port_ == (scheme_ == L"https" ? 443 : scheme_ == L"ftp" ? 21 : 80);
  address_ = scheme_ + L"://" + host_ + (defaultPort ? std::wstring() : platform::FormatWide(L":%d", port_)) + path_;
  return true;
}

int CDownloadHttp::ParseResponse(const std::string& header, bool& redirect) {
  redirect = false;
  size_t eol = header.find("\r\n");
  std::string statusLine = header.substr(0, eol);
  int code = ParseStatusCode(statusLine);
  lastStatus_ = code;
  lastHeader_ = header;
  refused_ = false;
  // The server's words reach the user: short, and without control characters.
  std::wstring answer = platform::GbkToWideLossy(statusLine.substr(0, 80));
  for (wchar_t& c : answer)
    if (c < 0x20 || c == 0x7f) c = L'?';
  if (code == 0) {
    WriteLogLine(kLogError, L"(%d) Received error response code : %s", index_, platform::GbkToWideLossy(statusLine));
    NoteErrorAnswer(answer);
    return 0;
  }
  if (code >= 300 && code <= 399) {
    redirect = true;
    if (FollowLocation(GetHeaderValue(header, "location:"))) return 1;
    NoteErrorAnswer(answer);
    return 0;
  }
  if (code >= 200 && code <= 299) {
    // A body that is not sent as plain bytes would be written with its framing.
    std::string coding = GetHeaderValue(header, "transfer-encoding:");
    if (!coding.empty() && coding != "identity") {
      WriteLogLine(kLogError, L"(%d) Transfer encoding [%s] not supported", index_, platform::GbkToWideLossy(coding));
      return 0;
    }
    if (index_ == -1) {
      // The size: a partial answer's Content-Range total ("*": unknown), for the server
      // may send less than asked for; otherwise the Content-Length.
      std::string sizeText = GetHeaderValue(header, "content-length:");
      int64_t size = sizeText.empty() ? -1 : ParseCount(sizeText);
      bool known = !sizeText.empty();
      int64_t first = 0, last = 0, total = 0;
      std::string rangeText = GetHeaderValue(header, "content-range:");
      if (code == 206 && ParseContentRange(rangeText, first, last, total)) {
        sizeText = rangeText;
        size = total;
        known = total >= 0;
      }
      if (known && !AcceptRemoteSize(size, platform::GbkToWideLossy(sizeText))) return 0;
    }
    resumeSupported_ = code == 206 ? 1 : 0;
    return 1;
  }
  if (code == 404 || code == 410) {
    // The file is not there: no retry, with or without the cookie, can bring it.
    fileGone_ = true;
    Fail(AnsweredReason(answer));
    return 0;
  }
  NoteErrorAnswer(answer);
  // A refusal (403, say) stands once the retry cookie did not change it; a server error,
  // a time-out or too many requests (5xx, 408, 429) may pass, and gets another attempt.
  refused_ = code >= 400 && code <= 499 && code != 408 && code != 429;
  return 0;
}

void CDownloadHttp::NoteErrorAnswer(const std::wstring& answer) {
  lastAnswer_ = answer;
  attemptAnswered_ = true;
}

int CDownloadHttp::RequestAndParse(char* buffer, int& count) {
  int room = count;
  const std::wstring startAddress = address_;
  bool cookieAdded = false;
  for (int redirects = 0;;) {
    std::string request = BuildRequest();
    if (request.empty()) return 0;
    std::string header;
    count = room;
    if (!SendRequest(buffer, count, request, header)) return 0;
    std::wstring referer = referer_, address = address_, host = host_, path = path_, scheme = scheme_;
    uint16_t port = port_;
    bool redirect = false;
    if (!ParseResponse(header, redirect)) {
      if (cookie_.empty() && !cookieAdded && !fatal_) {
        referer_ = referer, address_ = address, host_ = host, path_ = path, scheme_ = scheme, port_ = port;
        cookie_ = retryCookie_;
        cookieAdded = true;
        continue;
      }
      cookie_.clear();
      if (refused_ && !fatal_) Fail(AnsweredReason(lastAnswer_));
      return 0;
    }
    if (redirect) {
      if (++redirects > kMaxRedirects) {
        // A loop answers the same way every time: asking again cannot help. The reason
        // names the address first asked for.
        fileGone_ = true;
        Fail(platform::FormatWide(L"More than %d redirects for [%s]", kMaxRedirects, startAddress));
        return 0;
      }
      continue;
    }
    return 1;
  }
}

bool ServerKeepsConnection(std::string_view header) {
  std::string connection = GetHeaderValue(header, "connection:");
  auto names = [&](std::string_view token) {
    // A comma-separated list of tokens, any case.
    std::string_view rest = connection;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view item = TrimView(rest.substr(0, comma));
      if (item.size() == token.size() && platform::EqualsNoCaseAscii(item, token)) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return false;
  };
  if (header.rfind("HTTP/1.1 ", 0) == 0) return !names("close");
  if (header.rfind("HTTP/1.0 ", 0) == 0) return names("keep-alive") && !names("close");
  return false;
}

int CDownloadHttp::GetRemoteInfo() {
  int count = 0;
  return RequestAndParse(nullptr, count);
}

bool CDownloadHttp::CheckRangeAnswer(const std::string& header) {
  answerEnd_ = -1;
  if (lastStatus_ == 206) {
    int64_t first = 0, last = 0, total = 0;
    // A server may send less than asked for (it caps its answers); the rest is asked for
    // next.
    if (ParseContentRange(GetHeaderValue(header, "content-range:"), first, last, total) && first == requestedFirst_ &&
        (requestedLast_ < 0 || last <= requestedLast_)) {
      answerEnd_ = last + 1;
      return true;
    }
    WriteLogLine(kLogError, L"(%d) The server sent another range than asked for", index_);
    return false;
  }
  if (lastStatus_ == 200 && rangeStart_.load() == 0) {
    // The whole file from its first byte: the range starts over.
    if (done_.load() != 0) {
      SetDone(0);
      filePosition_ = 0;
    }
    return true;
  }
  WriteLogLine(kLogError, L"(%d) The server did not answer the range request (status %d)", index_, lastStatus_);
  return false;
}

int CDownloadHttp::Download() {
  int32_t length = rangeLength_.load();
  int32_t done = done_.load();
  if (length > 0 && done >= length) return EndAttempt(1);
  if (!OpenLocalFile()) return EndAttempt(0);
  for (;;) {
    char first[4096];
    int count = sizeof first;
    // The header is kept for the range check; SendRequest hands it back through this copy.
    if (!RequestAndParse(first, count)) return EndAttempt(0);
    if (!CheckRangeAnswer(lastHeader_)) return EndAttempt(0);
    std::string length = GetHeaderValue(lastHeader_, "content-length:");
    bodyLeft_ = length.empty() ? -1 : ParseCount(length);
    int r = ReceiveToFile(socket_, first, count);
    // Only an answer read to the end it declared leaves the connection fit for the next
    // request (one without a length ends with its connection).
    keepConnection_ = r != 0 && bodyLeft_ == 0 && ServerKeepsConnection(lastHeader_) && socket_.IsConnected();
    // An answer shorter than the range was complete: the rest is asked for at once (each
    // round writes at least one byte, so this ends).
    if (r != 2 || stop_.IsSet()) return EndAttempt(r == 1 ? 1 : 0);
  }
}

/*
 * Wraps a NetConnection for a line-based command channel whose replies carry three-digit codes.
 * Text goes out in code page 936, and received bytes are buffered in replyBytes_ until ReadReply
 * can split off one complete reply. connected_ follows the link and is cleared by any failed send
 * or receive and by Close. ParsePasvReply reads a host and port out of a passive-mode reply.
 */
#include "shellcommon/net/SocketClient.h"

#include "platform/TextCodec.h"
#include "shellcommon/net/DownloadHelpers.h"

int CSocketClient::ConnectTo(const std::wstring& host, uint16_t port, bool tls) {
  // Returns 0 without logging or closing the existing connection.
  if (host.empty() || port == 0) return 0;
  WriteLogLine(1024, L"(%d) Connecting to [%s:%d] ...", index_, host, port);
  Close();
  std::string native = platform::WideToUtf8OrEmpty(host);
  // A host that cannot be converted to UTF-8 fails without a connection attempt.
  connected_ = !native.empty() && connection_.Connect(native, port, tls);
  if (!connected_)
    WriteLogLine(kLogError, L"(%d) Connect to [%s:%d] failed: %s", index_, host, port,
                 platform::Utf8ToWideOrEmpty(connection_.LastError()));
  return connected_ ? 1 : 0;
}

int CSocketClient::SendText(const std::wstring& text) {
  std::wstring shown = text;
  // Only the logged text is masked; the original text is encoded and sent.
  if (shown.size() >= 5 && platform::EqualsNoCaseAscii(std::wstring_view(shown).substr(0, 5), L"PASS ")) {
    shown = L"PASS ****\r\n";
  }
  std::string bytes;
  if (!platform::EncodeGbk(text, bytes)) {
    WriteLogLine(kLogError, L"(%d) Text cannot be sent in code page 936", index_);
    return 0;
  }
  WriteLogLine(1024, L"(%d) Send string : %s", index_, shown);
  return SendData(bytes.data(), bytes.size());
}

int CSocketClient::SendData(const void* data, size_t count) {
  if (count == 0) return 1;
  if (!connection_.SendAll(data, count)) {
    WriteLogLine(kLogError, L"(%d) Send net data block failed: %s", index_,
                 platform::Utf8ToWideOrEmpty(connection_.LastError()));
    connected_ = false;
    return 0;
  }
  return 1;
}

// Returns the byte count, -2 when a non-waiting read finds nothing, 0 on close and -1 on any other
// result. The last two also clear connected_.
int CSocketClient::Receive(void* buffer, size_t capacity, bool wait) {
  size_t received = 0;
  lastReceive_ = connection_.Receive(buffer, capacity, received, wait);
  switch (lastReceive_) {
    case net::NetResult::kOk:
      return static_cast<int>(received);
    case net::NetResult::kWouldBlock:
      return -2;
    case net::NetResult::kClosed:
      connected_ = false;
      return 0;
    default:
      connected_ = false;
      return -1;
  }
}

namespace {

// The leading code of a reply line, -1 when it has none.
int LineCode(std::string_view line) {
  // "230 Logged in" gives 230, while "2a0" or a line shorter than three characters gives -1.
  if (line.size() < 3) return -1;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return -1;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

}  // namespace

// Given "220-Hi\r\nmore\r\n220 Ready\r\n", the first line opens a multi-line reply, "more" is
// skipped, and "220 Ready" ends it, so the call returns 220. The reply text omits the final CRLF.
// A line without a code ends its reply at once and returns 0.
int CSocketClient::ReadReply(std::wstring& reply, bool blocking) {
  // A reply ends with the line that starts with its code and a space; the lines between
  // "ddd-" and that line are all part of it.
  for (;;) {
    size_t pos = 0;
    int firstCode = -1;
    bool multi = false;
    size_t end = std::string::npos;
    while (true) {
      size_t eol = replyBytes_.find("\r\n", pos);
      if (eol == std::string::npos) break;
      std::string_view line(replyBytes_.data() + pos, eol - pos);
      if (pos == 0) {
        firstCode = LineCode(line);
        multi = firstCode >= 0 && line.size() > 3 && line[3] == '-';
        if (!multi) {
          end = eol + 2;
          break;
        }
      } else if (LineCode(line) == firstCode && (line.size() == 3 || line[3] == ' ')) {
        end = eol + 2;
        break;
      }
      pos = eol + 2;
    }
    if (end != std::string::npos) {
      std::string text = replyBytes_.substr(0, end - 2);
      replyBytes_.erase(0, end);
      reply = platform::GbkToWideLossy(text);
      WriteLogLine(1024, L"(%d) FTP server response: %s", index_, reply);
      return firstCode < 0 ? 0 : firstCode;
    }
    // The check runs only while no complete reply is buffered.
    if (replyBytes_.size() > 65536) {
      WriteLogLine(kLogError, L"(%d) FTP reply too long", index_);
      connected_ = false;
      return -1;
    }
    char buffer[4096];
    int n = Receive(buffer, sizeof buffer, blocking);
    // With nothing ready this returns 0 and leaves reply unchanged; buffered bytes stay for the
    // next call.
    if (n == -2) return 0;
    if (n <= 0) {
      WriteLogLine(kLogError, L"(%d) Receive response data failed", index_);
      return -1;
    }
    replyBytes_.append(buffer, static_cast<size_t>(n));
  }
}

// A code-less reply, a failure or a non-matching code all give 0.
int CSocketClient::ExpectReply(int code, std::wstring& reply) { return ReadReply(reply, true) == code ? 1 : 0; }

void CSocketClient::Close() {
  connection_.Close();
  connected_ = false;
  // Clearing the buffer keeps a new connection from seeing a previous one's leftover reply bytes.
  replyBytes_.clear();
}

int ParsePasvReply(std::wstring_view text, std::wstring& host, uint16_t& port) {
  size_t open = text.find(L'(');
  if (open == std::wstring_view::npos) return 0;
  std::wstring_view rest = text.substr(open + 1);
  int values[6];
  size_t p = 0;
  for (int i = 0; i < 6; ++i) {
    while (p < rest.size() && rest[p] == L' ') ++p;
    int v = 0, digits = 0;
    while (p < rest.size() && rest[p] >= L'0' && rest[p] <= L'9' && digits < 4) v = v * 10 + (rest[p++] - L'0'), ++digits;
    while (p < rest.size() && rest[p] == L' ') ++p;
    if (digits == 0 || v > 255) return 0;
    values[i] = v;
    wchar_t expected = i < 5 ? L',' : L')';
    if (p >= rest.size() || rest[p] != expected) return 0;
    ++p;
  }
  host = platform::FormatWide(L"%d.%d.%d.%d", values[0], values[1], values[2], values[3]);
  port = static_cast<uint16_t>(values[4] * 256 + values[5]);
  return 1;
}

/*
 * FTP side of CDownloadPub. Connect logs in over the control socket, GetRemoteInfo learns whether
 * the server can resume and reads size and time from a LIST line, and Download fetches the current
 * range from its restart offset. Each data transfer uses a passive connection that
 * OpenDataConnection opens to the control peer's address. Replies land in reply_, and stop_ is
 * checked between steps so that a stop request ends the attempt early.
 */
#include <ctime>
#include <vector>

#include "platform/TextCodec.h"
#include "shellcommon/net/Download.h"
#include "shellcommon/net/DownloadHelpers.h"

namespace {

// Data sent in a command: no line breaks, no NUL.
bool SafeForCommand(std::wstring_view text) {
  for (wchar_t c : text)
    if (c == L'\r' || c == L'\n' || c == L'\0') return false;
  return true;
}

// 125 and 150 both open a transfer.
bool TransferStarts(int code) { return code == 150 || code == 125; }

}  // namespace

CDownloadFtp::~CDownloadFtp() { Stop(); }

int CDownloadFtp::Connect() {
  if (!CDownloadPub::Connect()) return 0;
  if (stop_.IsSet()) return EndAttempt(0);
  // A greeting other than 220 is only logged; the login below decides whether to continue.
  if (socket_.ReadReply(reply_, true) != 220)
    WriteLogLine(kLogWarning, L"(%d) Connect to [%s:%u] failed", index_, host_, port_);
  if (stop_.IsSet()) return EndAttempt(0);
  std::wstring user = user_.empty() ? L"anonymous" : user_;
  // Checked before any command is sent, because each value goes into a CRLF-ended command line and
  // a line break would end that command early.
  if (!SafeForCommand(user) || !SafeForCommand(password_) || !SafeForCommand(path_)) {
    WriteLogLine(kLogError, L"(%d) A command field holds a line break; refused", index_);
    MarkFatal();
    return 0;
  }
  if (!socket_.SendString(L"USER %s\r\n", user)) return 0;
  int code = socket_.ReadReply(reply_, true);
  // 331 asks for a password; a server that answers USER alone with 230 is accepted without PASS.
  if (code == 331) {
    if (!socket_.SendString(L"PASS %s\r\n", password_)) return 0;
    code = socket_.ReadReply(reply_, true);
  }
  if (code != 230) {
    WriteLogLine(kLogError, L"(%d) Login failed", index_);
    return 0;
  }
  WriteLogLine(kLogNormal, L"(%d) Welcome message: %s", index_, reply_);
  reply_.clear();
  return 1;
}

int CDownloadFtp::OpenDataConnection(CSocketClient& data) {
  if (!socket_.SendString(L"PASV\r\n") || !socket_.ExpectReply(227, reply_)) return 0;
  std::wstring host;
  uint16_t port = 0;
  // Only the port from the 227 reply is used, and a zero port is refused.
  if (!ParsePasvReply(reply_, host, port) || port == 0) return 0;
  // The data connection goes to the server we are talking to, whatever address the reply
  // names: a reply must not send us to another host.
  std::wstring peer = platform::Utf8ToWideOrEmpty(socket_.PeerAddress());
  if (peer.empty()) return 0;
  data.SetIndex(index_);
  data.SetStopEvent(&stop_);
  data.SetOptions(options_);
  return data.ConnectTo(peer, port);
}

void CDownloadFtp::ParseListLine(const std::wstring& line) {
  std::vector<std::wstring> fields;
  size_t p = 0;
  // At most eight blank-separated fields of a Unix-style listing line are taken; the name after
  // them is not read, so spaces in the name do not matter.
  while (p < line.size() && fields.size() < 8) {
    while (p < line.size() && (line[p] == L' ' || line[p] == L'\t')) ++p;
    size_t b = p;
    while (p < line.size() && line[p] != L' ' && line[p] != L'\t') ++p;
    if (p > b) fields.push_back(line.substr(b, p - b));
  }
  if (fields.size() < 8) return;
  const std::wstring& sizeText = fields[4];
  // At most ten digits, so the value fits in long long; anything else ends parsing of the line.
  if (sizeText.empty() || sizeText.size() > 10) return;
  long long size = 0;
  for (wchar_t c : sizeText) {
    if (c < L'0' || c > L'9') return;
    size = size * 10 + (c - L'0');
  }
  // The size goes to AcceptRemoteSize only when index_ is -1; a refusal there also skips the time.
  if (index_ == -1) {
    if (!AcceptRemoteSize(size, sizeText)) return;
  }
  std::wstring year, hour = L"00", minute = L"00";
  const std::wstring& last = fields[7];
  size_t colon = last.find(L':');
  // The last field is a year for older files, or a time for recent ones, which take the current
  // local year: "Mar 5 12:30" becomes "<year>-03-05 12:30:00".
  if (colon == std::wstring::npos) {
    year = last;
  } else {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    year = platform::FormatWide(L"%04d", local.tm_year + 1900);
    hour = last.substr(0, colon);
    minute = last.substr(colon + 1);
  }
  int month = MonthFromName(fields[5]);
  int day = 0;
  // Non-digits are skipped, and digits stop being added once day reaches 100.
  for (wchar_t c : fields[6]) day = (c >= L'0' && c <= L'9' && day < 100) ? day * 10 + (c - L'0') : day;
  std::wstring text = platform::FormatWide(L"%s-%02d-%02d %s:%s:00", year, month, day, hour, minute);
  int64_t time = -1;
  // remoteTime_ changes only when ParseDateText accepts the built text.
  if (ParseDateText(text, time) != 0) remoteTime_ = time;
}

int CDownloadFtp::GetRemoteInfo() {
  if (!stop_.Valid()) return 0;
  if (!socket_.IsConnected() && !Connect()) return 0;
  if (stop_.IsSet()) return 0;
  // Resume is asked in binary mode: servers refuse REST in ASCII mode, and the transfers
  // that resume are binary.
  if (!socket_.SendString(L"TYPE I\r\n") || !socket_.ExpectReply(200, reply_)) return 0;
  // REST 1 probes for restart support. A 350 reply means yes, and REST 0 then moves the restart
  // mark back to the start before the listing.
  if (!socket_.SendString(L"REST 1\r\n")) return 0;
  int code = socket_.ReadReply(reply_, true);
  if (code < 0) return 0;
  resumeSupported_ = code == 350 ? 1 : 0;
  if (resumeSupported_ && (!socket_.SendString(L"REST 0\r\n") || socket_.ReadReply(reply_, true) < 0)) return 0;
  if (!socket_.SendString(L"TYPE A\r\n") || !socket_.ExpectReply(200, reply_)) return 0;
  if (stop_.IsSet()) return 0;
  CSocketClient data;
  if (!OpenDataConnection(data)) return 0;
  // LIST must be answered with 125 or 150 before any data is read.
  if (!socket_.SendString(L"LIST %s\r\n", path_) || !TransferStarts(socket_.ReadReply(reply_, true))) return 0;
  // The listing is complete when the data connection ends, then the server confirms it.
  std::string listing;
  char piece[4096];
  for (;;) {
    int n = data.Receive(piece, sizeof piece);
    if (n > 0) {
      // At most about 1 MiB is kept, but reading continues so that the connection drains and the
      // server can finish the transfer.
      if (listing.size() < 1024 * 1024) listing.append(piece, static_cast<size_t>(n));
      continue;
    }
    if (n < 0) {
      WriteLogLine(kLogError, L"(%d) Receive file list info failed", index_);
      return 0;
    }
    break;
  }
  data.Close();
  code = socket_.ReadReply(reply_, true);
  // The listing counts only once the server confirms it with 226 or 250.
  if (code != 226 && code != 250) return 0;
  std::wstring text = platform::GbkToWideLossy(listing);
  size_t b = 0;
  while (b < text.size()) {
    size_t e = text.find(L'\n', b);
    std::wstring line = text.substr(b, e == std::wstring::npos ? std::wstring::npos : e - b);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    if (!line.empty()) ParseListLine(line);
    if (e == std::wstring::npos) break;
    b = e + 1;
  }
  // If fatal_ is set by this point, the call fails even though the listing was read.
  return fatal_ ? 0 : 1;
}

int CDownloadFtp::Download() {
  int32_t length = rangeLength_.load();
  int32_t done = done_.load();
  // A range already received in full ends the attempt as a success without contacting the server.
  if (length > 0 && done >= length) return EndAttempt(1);
  if (!OpenLocalFile()) return EndAttempt(0);
  if (!socket_.IsConnected() && !Connect()) return EndAttempt(0);
  if (!socket_.SendString(L"TYPE I\r\n") || !socket_.ExpectReply(200, reply_) || stop_.IsSet()) return EndAttempt(0);
  CSocketClient data;
  if (!OpenDataConnection(data) || stop_.IsSet()) return EndAttempt(0);
  // Resumes at the range start plus what is already written: a start of 1000 with 500 done gives
  // REST 1500.
  long long offset = static_cast<long long>(rangeStart_.load()) + done;
  // A transfer from the first byte needs no restart mark, so servers without REST work too.
  if (offset > 0 && (!socket_.SendString(L"REST %lld\r\n", offset) || !socket_.ExpectReply(350, reply_)))
    return EndAttempt(0);
  if (!socket_.SendString(L"RETR %s\r\n", path_) || !TransferStarts(socket_.ReadReply(reply_, true)) || stop_.IsSet())
    return EndAttempt(0);
  int result = ReceiveToFile(data, nullptr, 0);
  data.Close();
  return EndAttempt(result);
}

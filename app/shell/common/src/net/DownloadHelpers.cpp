/*
 * Shared helpers for the downloaders: log lines routed to an optional sink, URL and path
 * splitting, file-name cleaning, sized file creation, size and time formatting, Base64 of GBK
 * text, and loose date parsing into local time. The sink is the only shared state, and it is both
 * set and called under one mutex. On bad input, ParseDownloadURL leaves its outputs untouched, and
 * ParseDateText returns 0 without touching time.
 */
#include "shellcommon/net/DownloadHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "platform/SafeName.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"

namespace {

std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}

std::function<void(const std::wstring&)>& Sink() {
  static std::function<void(const std::wstring&)> sink;
  return sink;
}

std::wstring_view Trim(std::wstring_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == L' ' || text[b] == L'\t' || text[b] == L'\r' || text[b] == L'\n')) ++b;
  while (e > b && (text[e - 1] == L' ' || text[e - 1] == L'\t' || text[e - 1] == L'\r' || text[e - 1] == L'\n')) --e;
  return text.substr(b, e - b);
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

}  // namespace

void SetDownloadLogSink(std::function<void(const std::wstring&)> sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink() = std::move(sink);
}

void WriteLogLineText(int level, std::wstring_view message) {
  static const wchar_t* const kNames[] = {L"VERBOSE", L"NORMAL", L"WARNING", L"ERROR", L"DEBUG", L"INVALID"};
  // The level modulo 16 picks the name. 0 to 4 have names, so 18 reads WARNING; any other result,
  // negative ones included, reads INVALID.
  int slot = level % 16;
  const wchar_t* name = (slot >= 0 && slot < 5) ? kNames[slot] : kNames[5];
  std::wstring line = L"[" + FormatNowText() + L"] <" + name + L"> ";
  // The message is cut to 4000 characters.
  line.append(message.substr(0, 4000));
  DebugTrace(L"%ls", line);
  std::lock_guard<std::mutex> lock(SinkMutex());
  // The sink runs with the mutex held, so it must not log or replace the sink; either would
  // deadlock on the non-recursive mutex.
  if (Sink()) Sink()(line);
}

bool ParseDownloadURL(std::wstring_view address, std::wstring& scheme, std::wstring& host, std::wstring& path,
                      uint16_t& port) {
  std::wstring text(Trim(address));
  if (text.empty()) return false;
  // Backslashes are read as slashes, and text without "://" is taken as http.
  for (auto& c : text)
    if (c == L'\\') c = L'/';
  std::wstring lower = platform::LowerAscii(text);
  size_t mark = lower.find(L"://");
  if (mark == std::wstring::npos) {
    text = L"http://" + text;
    lower = L"http://" + lower;
    // Position 4 is where "://" sits in the prefix just added.
    mark = 4;
  }
  std::wstring newScheme = lower.substr(0, mark);
  size_t restStart = mark + 3;
  size_t slash = text.find(L'/', restStart);
  if (slash == std::wstring::npos) return false;
  std::wstring hostPart = lower.substr(restStart, slash - restStart);
  // "Host:8080/a/B.pkg" gives scheme http, host "host", port 8080 and path "/a/B.pkg"; scheme and
  // host are lower-cased, the path is not.
  uint16_t newPort = newScheme == L"ftp" ? 21 : newScheme == L"https" ? 443 : 80;
  size_t colon = hostPart.find(L':');
  if (colon != std::wstring::npos) {
    std::wstring digits = hostPart.substr(colon + 1);
    hostPart.resize(colon);
    if (digits.empty() || digits.size() > 5) return false;
    unsigned long value = 0;
    for (wchar_t c : digits) {
      if (c < L'0' || c > L'9') return false;
      value = value * 10 + (c - L'0');
    }
    // The port may have at most five digits and must be 1 to 65535; an empty or zero port is
    // refused.
    if (value == 0 || value > 65535) return false;
    newPort = static_cast<uint16_t>(value);
  }
  if (hostPart.empty()) return false;
  scheme = newScheme;
  host = hostPart;
  path = text.substr(slash);
  port = newPort;
  return true;
}

std::wstring UrlFileName(std::wstring_view address) {
  size_t p = address.find_last_of(L"/\\");
  return std::wstring(p == std::wstring_view::npos ? address : address.substr(p + 1));
}

std::wstring TakeFirstLine(std::wstring& text) {
  size_t p = text.find(L"\r\n");
  // Without a CRLF nothing is taken and text is unchanged, which looks the same as an empty first
  // line.
  if (p == std::wstring::npos) return {};
  std::wstring line = text.substr(0, p);
  text.erase(0, p + 2);
  return line;
}

int CountChar(std::wstring_view text, wchar_t c) {
  int n = 0;
  for (wchar_t x : text) n += x == c;
  return n;
}

size_t FindFirstChar(std::wstring_view text, wchar_t c) { return text.find(c); }
size_t FindLastChar(std::wstring_view text, wchar_t c) { return text.rfind(c); }

std::wstring SystemErrorText(int error) {
  char buffer[256];
  // The GNU form of strerror_r returns the text, which may or may not be stored in buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return platform::Utf8ToWideOrEmpty(text ? text : "");
}

bool NoRoomForFile(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

std::string WidePathToNative(std::wstring_view path) { return platform::WideToUtf8OrEmpty(path); }

bool SplitPath(std::wstring_view path, std::wstring& folder, std::wstring& name) {
  std::error_code ec;
  if (!path.empty() && std::filesystem::is_directory(WidePathToNative(path), ec)) {
    folder.assign(path);
    // An existing folder is returned whole, with a separator added in its own style ('/' if it
    // holds any, otherwise '\'), and the name is left empty.
    if (!IsSeparator(folder.back())) folder += path.find(L'/') != std::wstring_view::npos ? L'/' : L'\\';
    name.clear();
    return true;
  }
  size_t p = path.find_last_of(L"/\\");
  // Otherwise the split is at the last separator, which stays with the folder; this branch cannot
  // fail.
  folder.assign(p == std::wstring_view::npos ? std::wstring_view() : path.substr(0, p + 1));
  name.assign(p == std::wstring_view::npos ? path : path.substr(p + 1));
  return true;
}

void SplitFileExtension(std::wstring_view name, std::wstring& base, std::wstring& extension) {
  size_t sep = name.find_last_of(L"/\\");
  size_t dot = name.rfind(L'.');
  // A dot before the last separator belongs to a folder, so "a.b/c" has no extension; ".cfg" gives
  // an empty base.
  if (dot == std::wstring_view::npos || (sep != std::wstring_view::npos && dot < sep)) {
    base.assign(name);
    extension.clear();
    return;
  }
  base.assign(name.substr(0, dot));
  extension.assign(name.substr(dot + 1));
}

bool CreateFolderPath(std::wstring_view path) {
  std::string native = WidePathToNative(path);
  if (native.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(native, ec);
  // Success is judged by the folder existing afterwards, so a folder that was already there
  // counts.
  return std::filesystem::is_directory(native, ec);
}

void EnsureTrailingSeparator(wchar_t separator, std::wstring& path) {
  if (path.empty() || path.back() != separator) path += separator;
}

std::wstring MakeValidFileName(std::wstring_view text, bool isName) {
  std::wstring head, tail, body(text);
  if (!isName) {
    if (!body.empty() && IsSeparator(body.back())) {
      tail = body.back();
      body.pop_back();
    }
    // In path mode a drive letter, a leading separator and a trailing separator are kept, so
    // "C:\a:b\" becomes "C:\a_b\"; in name mode separators are replaced too.
    if (body.size() >= 2 && body[1] == L':' && ((body[0] >= L'a' && body[0] <= L'z') || (body[0] >= L'A' && body[0] <= L'Z'))) {
      head = body.substr(0, 2);
      body.erase(0, 2);
    }
    if (!body.empty() && IsSeparator(body.front())) {
      head += body.front();
      body.erase(0, 1);
    }
  }
  for (auto& c : body) {
    if (c == L':' || c == L'*' || c == L'?' || c == L'"' || c == L'<' || c == L'>' || c == L'|' ||
        (isName && IsSeparator(c)))
      c = L'_';
  }
  return head + body + tail;
}

std::wstring CleanDownloadName(std::wstring_view name) {
  std::wstring cleaned = MakeValidFileName(name, true);
  std::string native = WidePathToNative(cleaned);
  // An empty result means the name could not be made into a plain file name.
  if (native.empty() || !platform::IsPlainFileName(native)) return {};
  return cleaned;
}

bool CreateSizedFile(const std::wstring& path, int64_t length) {
  std::string native = WidePathToNative(path);
  // Removing the old name first makes open create a new file instead of writing through whatever
  // was at that path.
  unlink(native.c_str());
  int fd = open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A length of zero or less leaves an empty file.
  bool ok = fd >= 0 && (length <= 0 || ftruncate(fd, length) == 0);
  // errno is saved before close can change it.
  int error = errno;
  if (fd >= 0) close(fd);
  if (!ok) WriteLogLine(kLogError, L"Create file [%ls] failed. %ls", path, SystemErrorText(error));
  return ok;
}

std::wstring FormatByteSize(double n) {
  if (n <= 0) return L"0 b";
  // Whole bytes below 1 K and one decimal place above it: 1536 gives "1.5 K".
  if (n < 1024) return platform::FormatWide(L"%d b", static_cast<long long>(n));
  if (n < 1048576) return platform::FormatWide(L"%.1f K", n / 1024);
  if (n < 1073741824) return platform::FormatWide(L"%.1f M", n / 1048576);
  return platform::FormatWide(L"%.1f G", n / 1073741824);
}

std::wstring FormatNowText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return {};
  wchar_t text[32];
  if (wcsftime(text, 32, L"%Y-%m-%d %H:%M:%S", &local) == 0) return {};
  return text;
}

std::wstring Base64Encode(std::wstring_view text) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes = platform::WideToGbkOrEmpty(text);
  // The text becomes GBK bytes, at most 1024 of them, before standard padded Base64: "ab" gives
  // "YWI=".
  if (bytes.size() > 1024) bytes.resize(1024);
  std::wstring out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    size_t n = bytes.size() - i;
    if (n > 1) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (n > 2) v |= uint8_t(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out += n > 2 ? kAlphabet[v & 63] : '=';
  }
  return out;
}

int MonthFromName(std::wstring_view name) {
  // Empty gives 13 and an unknown name gives -1; otherwise the result is 1 to 12, ignoring case.
  if (name.empty()) return 13;
  static const wchar_t* const kMonths[] = {L"jan", L"feb", L"mar", L"apr", L"may", L"jun",
                                           L"jul", L"aug", L"sep", L"oct", L"nov", L"dec"};
  std::wstring lower = platform::LowerAscii(name);
  for (int i = 0; i < 12; ++i)
    if (lower == kMonths[i]) return i + 1;
  return -1;
}

int64_t MakeTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59)
    return -1;
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // -1 lets mktime decide daylight saving from the local rules. Day 31 passes the check in any
  // month and mktime rolls it forward, so 31 February lands in March.
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

int ParseDateText(std::wstring_view text, int64_t& time) {
  long n[6] = {};
  int count = 0;
  for (size_t i = 0; i < text.size() && count < 6;) {
    if (text[i] < L'0' || text[i] > L'9') {
      ++i;
      continue;
    }
    long value = 0;
    int digits = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
      if (digits++ < 7) value = value * 10 + (text[i] - L'0');
    n[count++] = value;
  }
  if (count < 3) return 0;
  // At least three numbers are needed, along with at least two of the same separator.
  if (CountChar(text, L'-') < 2 && CountChar(text, L'/') < 2 && CountChar(text, L':') < 2) return 0;
  auto dateValid = [&] { return n[0] >= 1000 && n[0] <= 9998 && n[1] >= 1 && n[1] <= 12 && n[2] >= 1 && n[2] <= 31; };
  int result = 0;
  long year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Result 1 is a full date and time, 2 a date alone at 00:00:00, and 3 a time alone; "12:30:05"
  // gives 3.
  if (count == 6 && dateValid() && n[3] <= 23 && n[4] <= 59 && n[5] <= 59) {
    result = 1;
    year = n[0], month = n[1], day = n[2], hour = n[3], minute = n[4], second = n[5];
  } else if (dateValid()) {
    result = 2;
    year = n[0], month = n[1], day = n[2];
  } else if (n[0] <= 23 && n[1] <= 59 && n[2] <= 59) {
    result = 3;
    hour = n[0], minute = n[1], second = n[2];
  } else {
    return 0;
  }
  // A time alone, or an earlier year, gets the year 1971, with month and day set to 1, so
  // "12:30:05" becomes that day's local 12:30:05; a failed mktime stores 0.
  if (year < 1971) year = 1971;
  if (month < 1) month = 1;
  if (day < 1) day = 1;
  int64_t t = MakeTime(int(year), int(month), int(day), int(hour), int(minute), int(second));
  time = t < 0 ? 0 : t;
  return result;
}

// Small free functions of the download library: the log writer every download message
// goes through, the splitting of download addresses, path and file-name helpers, the
// byte-size text of the update list, Base64 for the HTTP login header and the date
// helpers that read FTP listings. They hold no state and may run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/SafeFormat.h"

// A download's partial file is its target's path followed by this (range table at its end).
inline constexpr std::wstring_view kPartialDownloadSuffix = L".~qvt~";

// Log levels; the library also passes 1024, shown as "VERBOSE" (the level is taken modulo 16).
enum DownloadLogLevel { kLogVerbose = 0, kLogNormal = 1, kLogWarning = 2, kLogError = 3, kLogDebug = 4 };

// Where finished log lines go: the debug trace, and the sink when one is set (tests and
// tools); a null sink removes it. Thread-safe.
void SetDownloadLogSink(std::function<void(const std::wstring&)> sink);
void WriteLogLineText(int level, std::wstring_view message);

// Composes "[time] <LEVEL> message"; texts from outside are arguments, never the format.
template <class... A>
void WriteLogLine(int level, std::wstring_view format, const A&... args) {
  WriteLogLineText(level, platform::FormatWide(format, args...));
}

// Splits a download address into lower-case scheme and host, the path from the first "/"
// after the host (its case kept) and the port (80, 443 for "https", 21 for "ftp", or the
// number given). An address without a scheme is taken as "http://". False for an empty
// address, one without a path, or a port that is not a number from 1 to 65535.
bool ParseDownloadURL(std::wstring_view address, std::wstring& scheme, std::wstring& host, std::wstring& path,
                      uint16_t& port);

// The text after the address's last "/" or "\".
std::wstring UrlFileName(std::wstring_view address);
// The text before the first "\r\n", removed from `text` with the "\r\n"; empty (text
// unchanged) when there is none.
std::wstring TakeFirstLine(std::wstring& text);
int CountChar(std::wstring_view text, wchar_t c);
// npos when absent.
size_t FindFirstChar(std::wstring_view text, wchar_t c);
size_t FindLastChar(std::wstring_view text, wchar_t c);
// The system's message for an errno value.
std::wstring SystemErrorText(int error);
// True for the errors that say the file has no room to grow (a full disk, a used-up quota,
// a file larger than the system allows): they last, and no further attempt helps.
bool NoRoomForFile(int error);

// Folder part (with its separator) and name after the last "/" or "\"; a path that names
// an existing folder gives that folder and an empty name.
bool SplitPath(std::wstring_view path, std::wstring& folder, std::wstring& name);
// Split at the last "." after the last separator; without one the extension is empty.
void SplitFileExtension(std::wstring_view name, std::wstring& base, std::wstring& extension);
// Creates every missing folder of `path`; false at the first one that cannot be made.
bool CreateFolderPath(std::wstring_view path);
// Appends the separator when the path does not end with it.
void EnsureTrailingSeparator(wchar_t separator, std::wstring& path);
// Replaces the characters a file name cannot hold (":", "*", "?", the double quote, "<",
// ">", "|", and with `isName` also "/" and "\") by "_". A folder keeps its drive, its
// leading and its trailing separator.
std::wstring MakeValidFileName(std::wstring_view text, bool isName);
// A file name from a download address or a list, cleaned as a name only: empty when
// nothing usable is left (".", "..", control characters, too long).
std::wstring CleanDownloadName(std::wstring_view name);
// Deletes the file, creates it anew and gives it `length` bytes; false (and a log line)
// on failure.
bool CreateSizedFile(const std::wstring& path, int64_t length);

// "0 b", "512 b", "1.5 K", "3.0 G".
std::wstring FormatByteSize(double bytes);
// The local time now as "%Y-%m-%d %H:%M:%S".
std::wstring FormatNowText();
// Base64 (standard alphabet, "=" padding) of the text in code page 936 (at most 1,024 bytes).
std::wstring Base64Encode(std::wstring_view text);

// 0 invalid, 1 date and time, 2 date only, 3 time only; `time` in seconds since 1970.
int ParseDateText(std::wstring_view text, int64_t& time);
// "jan".."dec" (any case) give 1..12, an empty name 13, anything else -1.
int MonthFromName(std::wstring_view name);
// A local date and time to seconds since 1970; -1 for parts out of range.
int64_t MakeTime(int year, int month, int day, int hour, int minute, int second);

// The path of a wide file-system path (UTF-8 on disk).
std::string WidePathToNative(std::wstring_view path);

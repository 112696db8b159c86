// Small helpers that the page-producing code shares: the pairs of an "app://" link, its
// handles, the table of link verbs, the names of content types written into page XML,
// the growable text buffer in which page XML is assembled, and two system helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Command codes of "app://" verbs. 10 to 18 share their numbers with the content types
// of course items (GetCommandName).
enum AppCommand : int {
  APP_GOTOCOURSE = 10,
  APP_GOTOSORT = 11,
  APP_PLAYMOVIE = 12,
  APP_PLAYSOUND = 13,
  APP_GOTOCMD = 14,
  APP_GOTOCHAR = 15,
  APP_GOTOCONTENT = 17,
  APP_CHARACTERITEM = 18,
  APP_OPENCOURSE = 19,
  APP_CHARACTERFUNC = 20,
  APP_IMAGEFUNC = 21,
  APP_ROLEPLAY = 22,
  APP_ROLEPLAYAUTO = 23,
  APP_FOLLOWREAD = 24,
  APP_GOTOMOVIEPOS = 25,
  APP_GOTOMUSICPOS = 26,
  APP_CYCLEREAD = 27,
  APP_RUNGAME = 28,
  APP_SETCONFIG = 29,
  APP_TABSWITCH = 30,
  APP_SENTENCEGOTO = 31,
  APP_GETLEARNRECORD = 32,
  APP_COURSEACTION = 33,
  APP_GOTOCOURSEITEM = 34,
  APP_FLOATFUNC = 35,
  APP_UNKNOWN = 36,
};

// Takes the first key=value pair off an "&"-separated list: the value is returned, the
// key (when the pair has one) stored in `key`, and `rest` keeps what follows the "&".
std::wstring SplitKeyValue(std::wstring& rest, std::wstring& key);

// The 32-bit value of at most 8 hexadecimal digits, the first pair the most significant;
// a character that is no digit counts as 0. False (target unchanged) for a null text or
// target, an empty text, or more than 8 digits.
bool HexTextToBytes(const char* text, uint32_t* out, int length);

// The command code of a link verb, compared ignoring case; APP_UNKNOWN for others.
int ParseAppCommand(std::wstring_view verb);
// Every verb ParseAppCommand knows, lower case, in its order.
std::vector<std::wstring_view> AppCommandVerbs();

// The name of a content type in page XML ("" for 16 and unknown codes).
const char* GetCommandName(int code);

// True when `path` names a directory (false for null or a missing path, with a trace).
bool IsDirectory(const wchar_t* path);

// The system's text for an error number.
std::wstring GetSystemErrorText(int code);

// Growable text buffer: a heap buffer (new[]) holding zero-terminated text, with its
// capacity in bytes kept beside it by the caller.
//
// GrowTextBuffer makes the buffer `needed` × 2 bytes, zero-filled, keeping its text;
// false (buffer unchanged) for needed <= 0, a null buffer, or a failed allocation.
bool GrowTextBuffer(int needed, char*& buffer, int& capacity);
// AppendTextBuffer appends `text` and returns its length n, which the caller adds to its
// running length `length`. When length + n reaches the capacity the buffer first grows
// to (length + n) × 2. Returns 0 without change for a null buffer or text or a capacity
// of 0 or less. The buffer's own text length is checked too, so a wrong running length
// can never make it write past the end.
int AppendTextBuffer(char*& buffer, int& capacity, const char* text, int length);

/*
 * Small helpers for page commands: splitting query strings into key and value, reading hex handle
 * text, mapping command verbs to app codes and some codes to names, and asking the system about
 * paths and error codes.
 */
#include "shellcore/PageHelpers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <cwctype>

#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"

// Takes the next segment of rest up to '&' and returns its value. Example: "a=1&b=2" sets key "a",
// returns "1" and leaves "b=2". An '&' at the start does not split; with no '=' after the first
// character, key is left unchanged and the whole segment comes back.
std::wstring SplitKeyValue(std::wstring& rest, std::wstring& key) {
  if (rest.empty()) return {};
  std::wstring segment;
  const size_t amp = rest.find(L'&');
  if (amp != std::wstring::npos && amp >= 1) {
    segment = rest.substr(0, amp);
    rest.erase(0, amp + 1);
  } else {
    segment.swap(rest);
    rest.clear();
  }
  const size_t eq = segment.find(L'=');
  if (eq != std::wstring::npos && eq >= 1) {
    key = segment.substr(0, eq);
    return segment.substr(eq + 1);
  }
  return segment;
}

bool HexTextToBytes(const char* text, uint32_t* out, int length) {
  if (!text || !out || length == 0) return false;
  // Reads at most 9 characters, so nothing past them is touched while more than 8 can still be
  // told apart.
  const size_t n = ::strnlen(text, 9);
  if (n == 0 || n > 8) return false;  // a handle never has more than 8 digits
  uint32_t value = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f') digit = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = uint32_t(c - 'A' + 10);
    // Example: "1A" gives 0x1A.
    value = (value << 4) | digit;
  }
  *out = value;
  return true;
}

namespace {

struct VerbEntry {
  const wchar_t* verb;
  int code;
};
// Compared in this order; the first match wins.
constexpr VerbEntry kVerbs[] = {
    {L"gotocourse", APP_GOTOCOURSE},       {L"gotosort", APP_GOTOSORT},
    {L"playmovie", APP_PLAYMOVIE},         {L"playsound", APP_PLAYSOUND},
    {L"gotocmd", APP_GOTOCMD},             {L"gotochar", APP_GOTOCHAR},
    {L"gotocontent", APP_GOTOCONTENT},     {L"opencourse", APP_OPENCOURSE},
    {L"characteritem", APP_CHARACTERITEM}, {L"gotocharacter", APP_CHARACTERITEM},
    {L"characterfunc", APP_CHARACTERFUNC}, {L"imagefunc", APP_IMAGEFUNC},
    {L"roleplay", APP_ROLEPLAY},           {L"roleplayauto", APP_ROLEPLAYAUTO},
    {L"followread", APP_FOLLOWREAD},       {L"gotomoviepos", APP_GOTOMOVIEPOS},
    {L"gotomusicpos", APP_GOTOMUSICPOS},   {L"rungame", APP_RUNGAME},
    {L"setconfig", APP_SETCONFIG},         {L"cycleread", APP_CYCLEREAD},
    {L"tabswitch", APP_TABSWITCH},         {L"sentencegoto", APP_SENTENCEGOTO},
    {L"getlearnrecord", APP_GETLEARNRECORD}, {L"courseaction", APP_COURSEACTION},
    {L"gotocourseitem", APP_GOTOCOURSEITEM}, {L"floatfunc", APP_FLOATFUNC},
};

}  // namespace

std::vector<std::wstring_view> AppCommandVerbs() {
  std::vector<std::wstring_view> verbs;
  for (const VerbEntry& e : kVerbs) verbs.emplace_back(e.verb);
  return verbs;
}

// Compared lower-cased, so "GotoCourse" matches gotocourse; unknown verbs give APP_UNKNOWN.
int ParseAppCommand(std::wstring_view verb) {
  std::wstring lower(verb);
  for (wchar_t& c : lower) c = wchar_t(std::towlower(wint_t(c)));
  for (const VerbEntry& e : kVerbs)
    if (lower == e.verb) return e.code;
  return APP_UNKNOWN;
}

const char* GetCommandName(int code) {
  switch (code) {
    case 10: return "GotoCourse";
    case 11: return "GotoSort";
    case 12: return "PlayMovie";
    case 13: return "PlaySound";
    case 14: return "GotoCmd";
    case 15: return "GetChar";
    case 17: return "addfavor";
    case 18: return "CharacterItem";
    // Codes without a name give an empty string, never null.
    default: return "";
  }
}

bool IsDirectory(const wchar_t* path) {
  if (!path) return false;
  std::string utf8;
  struct stat st {};
  // stat needs a narrow path, so the wide path goes through UTF-8 first; a failed conversion is
  // reported like a failed stat.
  if (!platform::EncodeUtf8(path, utf8) || ::stat(utf8.c_str(), &st) != 0) {
    DebugTrace(L"Invalid file handle. Error is %u ", unsigned(errno));
    return false;
  }
  return S_ISDIR(st.st_mode);
}

std::wstring GetSystemErrorText(int code) {
  char buffer[256] = {};
  // The returned pointer is used rather than the buffer, since it may point elsewhere; empty text
  // falls back to a fixed message.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  std::wstring wide = platform::Utf8ToWideOrEmpty(text ? text : "");
  return wide.empty() ? L"FormatMessage Netive Error" : wide;
}

/*
 * Decides what the browser view does with a link. app: addresses are normalised and dispatched,
 * res:, data: and an exact about:blank navigate, and anything else is cancelled. The file also
 * decodes percent escapes into whole characters, picks a MIME type from a page name's extension
 * and tells whether a library name is one the program serves.
 */
#include "framelogic/LinkClassifier.h"

#include <vector>

#include "platform/TextCodec.h"

namespace {

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && platform::EqualsNoCaseAscii(text.substr(0, prefix.size()), prefix);
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// The byte of an escape at `i`, or -1 when there is none there.
int EscapeAt(std::wstring_view text, size_t i) {
  // Needs a '%' and two hex digits after it; the result is a byte, 0-255.
  if (i + 2 >= text.size() || text[i] != L'%') return -1;
  const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
  return (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
}

// `keep` holds two-character hex pairs back to back, compared without case, so with L"20" both
// "%20" and "%2a"-style pairs listed there stay escaped; an odd last character is ignored.
bool Kept(std::wstring_view text, size_t i, std::wstring_view keep) {
  for (size_t k = 0; k + 1 < keep.size(); k += 2) {
    if (platform::EqualsNoCaseAscii(text.substr(i + 1, 2), keep.substr(k, 2))) return true;
  }
  return false;
}

// Length of the UTF-8 sequence that starts with `lead`, 0 when it cannot start one.
int SequenceLength(int lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::wstring DecodePercentEscapes(std::wstring_view text, std::wstring_view keep) {
  std::wstring out;
  size_t i = 0;
  while (i < text.size()) {
    const int lead = EscapeAt(text, i);
    if (lead < 0 || Kept(text, i, keep)) {
      out.push_back(text[i++]);
      continue;
    }
    // Collects up to n escapes in a row, each after the first a continuation byte (10xxxxxx),
    // stopping at the first that is not.
    const int n = SequenceLength(lead);
    std::string bytes;
    size_t j = i;
    for (int k = 0; k < n; ++k) {
      const int b = EscapeAt(text, j);
      if (b < 0 || (k > 0 && (b & 0xC0) != 0x80)) break;
      bytes.push_back(char(b));
      j += 3;
    }
    std::wstring decoded;
    // Control characters stay escaped: they have no business in a command's values.
    if (n > 0 && int(bytes.size()) == n && platform::DecodeUtf8(bytes, decoded) && decoded.size() == 1 &&
        decoded[0] >= 0x20 && decoded[0] != 0x7F) {
      out += decoded;
      i = j;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

std::wstring NormaliseAppAddress(std::wstring_view url) {
  std::wstring address(url);
  // The verb ends at the first "/", "?" or "#" after "app://"; the dispatcher drops the
  // character before "?", which must then be that "/".
  const size_t schemeEnd = address.find(L':');
  // Without a ':' the verb is looked for from the start.
  size_t start = schemeEnd == std::wstring::npos ? 0 : schemeEnd + 1;
  if (address.compare(start, 2, L"//") == 0) start += 2;
  const size_t end = address.find_first_of(L"/?#", start);
  if (end != std::wstring::npos && address[end] == L'?') address.insert(end, 1, L'/');
  // Decoding runs after the insert, with "%20" left escaped.
  return DecodePercentEscapes(address, L"20");
}

LinkDecision ClassifyLink(std::wstring_view url) {
  LinkDecision d;
  if (StartsWithNoCase(url, L"app:")) {
    d.action = LinkAction::Dispatch;
    d.address = NormaliseAppAddress(url);
    return d;
  }
  if (StartsWithNoCase(url, L"res:") || StartsWithNoCase(url, L"data:") ||
      (url.size() == 11 && StartsWithNoCase(url, L"about:blank"))) {
    d.action = LinkAction::Navigate;
    return d;
  }
  d.action = LinkAction::Cancel;
  return d;
}

std::string MimeTypeForPage(std::wstring_view name) {
  static const struct {
    const wchar_t* extension;
    const char* type;
  } kTypes[] = {
      {L".css", "text/css"},   {L".js", "text/javascript"}, {L".png", "image/png"},     {L".gif", "image/gif"},
      {L".jpg", "image/jpeg"}, {L".jpeg", "image/jpeg"},    {L".svg", "image/svg+xml"}, {L".xml", "text/xml"},
      {L".bmp", "image/bmp"},  {L".ico", "image/x-icon"},   {L".mp3", "audio/mpeg"},    {L".wav", "audio/wav"},
  };
  // Only the text from the last dot is compared, whole and without case: "a.PNG" gives image/png,
  // while "a.png.bak" or a name without a dot gives text/html.
  const size_t dot = name.rfind(L'.');
  if (dot != std::wstring_view::npos) {
    for (const auto& t : kTypes)
      if (platform::EqualsNoCaseAscii(name.substr(dot), t.extension)) return t.type;
  }
  return "text/html";
}

namespace {

// Trims spaces and tabs and drops a trailing ".dll" only when something is left before it.
std::wstring_view LibraryKey(std::wstring_view name) {
  while (!name.empty() && (name.front() == L' ' || name.front() == L'\t')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == L' ' || name.back() == L'\t')) name.remove_suffix(1);
  if (name.size() > 4 && platform::EqualsNoCaseAscii(name.substr(name.size() - 4), L".dll")) name.remove_suffix(4);
  return name;
}

}  // namespace

bool IsServedLibrary(std::wstring_view library, const std::vector<std::wstring>& courseLibraries) {
  const std::wstring_view key = LibraryKey(library);
  // A blank name is never served, and blank course entries are skipped below.
  if (key.empty()) return false;
  if (platform::EqualsNoCaseAscii(key, L"Halvane") || platform::EqualsNoCaseAscii(key, L"Temp")) return true;
  for (const std::wstring& course : courseLibraries) {
    const std::wstring_view courseKey = LibraryKey(course);
    if (!courseKey.empty() && platform::EqualsNoCaseAscii(key, courseKey)) return true;
  }
  return false;
}

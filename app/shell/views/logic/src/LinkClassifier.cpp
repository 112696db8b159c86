/*
 * Sorts the page engine's link requests and serves pages for "res:" addresses. ClassifyLink sends
 * "app:" addresses to the dispatcher after NormaliseAppAddress rewrites them. It lets "res:",
 * "data:" and the exact "about:blank" load in place, and cancels every other link. ServeResAddress
 * splits a res address into library and page name. Picture-library names go to the store's picture
 * loader; any other library must pass IsServedLibrary, and the caller's course-library list is
 * gathered again once before a refusal. MimeTypeForPage then picks the content type from the page
 * name.
 */
#include "viewlogic/LinkClassifier.h"

#include <vector>

#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcommon/PercentEscapes.h"

namespace {

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  // The size check comes first, so a text shorter than the prefix never matches. The comparison
  // ignores ASCII case, so "APP:" and "app:" both match.
  return text.size() >= prefix.size() && platform::EqualsNoCaseAscii(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::wstring NormaliseAppAddress(std::wstring_view url) {
  std::wstring address(url);
  // The verb ends at the first "/", "?" or "#" after "app://"; the dispatcher drops the
  // character before "?", which must then be that "/".
  const size_t schemeEnd = address.find(L':');
  size_t start = schemeEnd == std::wstring::npos ? 0 : schemeEnd + 1;
  if (address.compare(start, 2, L"//") == 0) start += 2;
  const size_t end = address.find_first_of(L"/?#", start);
  if (end != std::wstring::npos && address[end] == L'?') address.insert(end, 1, L'/');
  return DecodePercentEscapes(address, L"20");
}

LinkDecision ClassifyLink(std::wstring_view url) {
  LinkDecision d;
  if (StartsWithNoCase(url, L"app:")) {
    d.action = LinkAction::Dispatch;
    d.address = NormaliseAppAddress(url);
    return d;
  }
  // The length test accepts only exactly "about:blank", so "about:blank#top" or "about:blankx"
  // fall through to Cancel.
  if (StartsWithNoCase(url, L"res:") || StartsWithNoCase(url, L"data:") ||
      (url.size() == 11 && StartsWithNoCase(url, L"about:blank"))) {
    d.action = LinkAction::Navigate;
    return d;
  }
  // Every other scheme is cancelled here, including http and file, along with any unknown one.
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
  // Only the text from the last dot counts, matched without ASCII case. "a.min.JS" gives ".JS",
  // which maps to text/javascript. A name with no dot or an unlisted extension is served as
  // text/html.
  const size_t dot = name.rfind(L'.');
  if (dot != std::wstring_view::npos) {
    for (const auto& t : kTypes)
      if (platform::EqualsNoCaseAscii(name.substr(dot), t.extension)) return t.type;
  }
  return "text/html";
}

bool IsServedLibrary(std::wstring_view library, const std::vector<std::wstring>& courseLibraries) {
  // A library with an empty key is never served. The "Halvane" library and the picture library are
  // always accepted, and any other library only when its key equals a course library's key.
  const std::wstring_view key = CPageStore::LibraryKey(library);
  if (key.empty()) return false;
  if (platform::EqualsNoCaseAscii(key, L"Halvane") || CPageStore::IsPictureLibrary(key)) return true;
  for (const std::wstring& course : courseLibraries) {
    const std::wstring_view courseKey = CPageStore::LibraryKey(course);
    if (!courseKey.empty() && platform::EqualsNoCaseAscii(key, courseKey)) return true;
  }
  return false;
}

bool ServeResAddress(const CPageStore& store, std::wstring_view address, std::vector<std::wstring>& courseLibraries,
                     const std::function<std::vector<std::wstring>()>& gather, std::string& bytes,
                     std::string& mime) {
  std::wstring library, name;
  if (!CPageStore::ParseResAddress(address, library, name)) return false;
  // "Temp" is where the program's and the courses' pictures lie, and nothing but a
  // picture of it is ever served: a course naming it as its page library gets nothing.
  if (CPageStore::IsPictureLibrary(library)) return store.LoadPicture(name, bytes, mime);
  if (!IsServedLibrary(library, courseLibraries)) {
    // The fresh list is written back into the caller's vector, so later calls see it without
    // gathering again. With no gather callback the first refusal is final.
    if (gather) courseLibraries = gather();
    if (!IsServedLibrary(library, courseLibraries)) {
      DebugTrace(L"Page refused: %s is no page library", library);
      return false;
    }
  }
  if (!store.LoadPage(library, name, bytes)) return false;
  // mime is set only after the page loaded. On the picture path, LoadPicture fills it.
  mime = MimeTypeForPage(name);
  return true;
}

#include "shellcore/PageStore.h"

#include <cstring>
#include <system_error>

#include "platform/Files.h"
#include "platform/SafeName.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"

namespace fs = std::filesystem;

namespace {

// Caps every page or picture read at 32 MiB (32 << 20 bytes); a larger file is not loaded.
constexpr uint64_t kMaxPageSize = 32u << 20;

std::wstring_view Trim(std::wstring_view s) {
  auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// A plain name as a file-system name (UTF-8), or empty when refused.
std::string PlainUtf8(std::wstring_view name) {
  // The wide name is checked before encoding and the UTF-8 bytes again after it, so a name must
  // pass both forms to be used on disk.
  if (!platform::IsPlainFileName(name)) return {};
  std::string utf8;
  if (!platform::EncodeUtf8(name, utf8) || !platform::IsPlainFileName(std::string_view(utf8))) return {};
  return utf8;
}

std::wstring Wide(const std::string& utf8) { return platform::Utf8ToWideOrEmpty(utf8); }

// The entry of `folder` named `name` ignoring ASCII case (an exact match wins) that is a
// real folder (or a regular file), never a link: a link of that name is traced and passed
// over, as is anything else (a pipe, a device).
std::string FindIgnoringCase(const fs::path& folder, const std::string& name, bool wantDirectory) {
  auto fits = [&](const fs::file_status& status) {
    return wantDirectory ? fs::is_directory(status) : fs::is_regular_file(status);
  };
  auto linked = [&](const fs::path& path, const fs::file_status& status) {
    if (!fs::is_symlink(status)) return false;
    DebugTrace(L"page refused: %s is a link", Wide(path.string()));
    return true;
  };
  // A single error_code serves both the exact lookup and the directory scan; a missing exact entry
  // sets it, and the loop constructor then resets it.
  std::error_code ec;
  const fs::path exact = folder / name;
  const fs::file_status exactStatus = fs::symlink_status(exact, ec);
  // An exact entry of the wrong kind (a file where a folder is wanted) does not end the search:
  // the scan below may still find a case variant of the right kind.
  if (!ec && fits(exactStatus)) return name;
  // A link at the exact name refuses the whole lookup, so a case variant is never used in its
  // place.
  if (!ec && linked(exact, exactStatus)) return {};
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // The exact name was handled above, so only entries that differ from it but match in ASCII
    // case are looked at.
    if (entry == name || !platform::EqualsNoCaseAscii(entry, name)) continue;
    std::error_code sec;
    const fs::file_status status = it->symlink_status(sec);
    if (sec || linked(it->path(), status)) continue;
    // The first fitting variant in directory order wins when several differ only in case.
    if (fits(status)) return entry;
  }
  return {};
}

// The first bytes of each kind of picture.
bool BeginsAsPicture(std::string_view bytes, std::string_view type) {
  auto starts = [&](std::string_view head) { return bytes.substr(0, head.size()) == head; };
  // The length is given because the signature holds a zero-free but non-printable sequence that is
  // compared byte for byte.
  if (type == "image/png") return starts(std::string_view("\x89PNG\r\n\x1a\n", 8));
  if (type == "image/jpeg") return starts("\xFF\xD8\xFF");
  if (type == "image/gif") return starts("GIF87a") || starts("GIF89a");
  if (type == "image/bmp") return starts("BM");
  return false;
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Percent escapes decoded as UTF-8; false for a broken escape.
bool PercentDecode(std::wstring_view in, std::wstring& out) {
  std::string bytes;
  if (!platform::EncodeUtf8(in, bytes)) return false;
  std::string decoded;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '%') {
      decoded.push_back(bytes[i]);
      continue;
    }
    // Two characters must follow the '%': for "ab%4" (size 4, i = 2) the check 4 >= 4 refuses the
    // address.
    if (i + 2 >= bytes.size()) return false;
    int hi = HexValue(wchar_t(bytes[i + 1])), lo = HexValue(wchar_t(bytes[i + 2]));
    if (hi < 0 || lo < 0) return false;
    decoded.push_back(char(hi * 16 + lo));
    i += 2;
  }
  return platform::DecodeUtf8(decoded, out);
}

}  // namespace

// Strips trailing dots, spaces, tabs and a ".dll" ending again and again until nothing changes.
// Example: " Temp.dll. " trims to "Temp.dll.", loses the dot, then ".dll", and settles at "Temp".
// A bare ".dll" (size 4) is kept.
std::wstring_view CPageStore::LibraryKey(std::wstring_view library) {
  std::wstring_view key = Trim(library);
  for (;;) {
    const size_t before = key.size();
    while (!key.empty() && (key.back() == L'.' || key.back() == L' ' || key.back() == L'\t')) key.remove_suffix(1);
    if (key.size() > 4 && platform::EqualsNoCaseAscii(key.substr(key.size() - 4), L".dll")) key.remove_suffix(4);
    if (key.size() == before) return key;
  }
}

bool CPageStore::IsPictureLibrary(std::wstring_view library) {
  // The library named Temp, compared by its key and ignoring case, holds pictures and is served
  // only through PictureRelative.
  return platform::EqualsNoCaseAscii(LibraryKey(library), L"Temp");
}

std::string CPageStore::PictureType(std::wstring_view name) {
  static const struct {
    std::wstring_view ending;
    const char* type;
  } kPictures[] = {{L".png", "image/png"}, {L".jpg", "image/jpeg"}, {L".jpeg", "image/jpeg"},
                   {L".gif", "image/gif"}, {L".bmp", "image/bmp"}};
  const size_t dot = name.rfind(L'.');
  // A leading dot alone (".png") is no picture name; the ending after the last dot is matched
  // ignoring case, so "a.JPEG" gives image/jpeg.
  if (dot == std::wstring_view::npos || dot == 0) return {};
  for (const auto& p : kPictures)
    if (platform::EqualsNoCaseAscii(name.substr(dot), p.ending)) return p.type;
  return {};
}

std::string CPageStore::LibraryRelative(std::wstring_view library) const {
  const std::wstring_view key = LibraryKey(library);
  const std::string plain = PlainUtf8(key);
  if (plain.empty()) {
    DebugTrace(L"page library refused: \"%s\" is no plain name", library);
    return {};
  }
  if (IsPictureLibrary(key)) {
    DebugTrace(L"page library refused: \"%s\" holds pictures, never pages", library);
    return {};
  }
  // The store folder itself is matched ignoring case, so every result below is built from the
  // names found on disk.
  const std::string store = FindIgnoringCase(m_programFolder, std::string(kPageStoreFolder), true);
  if (store.empty()) return {};
  // Naming the store itself serves its own pages from the store folder.
  if (platform::EqualsNoCaseAscii(plain, kPageStoreFolder)) return store;
  // A library a course names lives inside the page store: its templates' scripts run in
  // the pages like the store's own, so they are program files, which the update program
  // writes only from a list it can trust.
  const std::string folder = FindIgnoringCase(m_programFolder / store, plain, true);
  if (!folder.empty()) return store + "/" + folder;
  // Course libraries once lay beside the program, where any package could put one.
  const std::string old = FindIgnoringCase(m_programFolder, plain, true);
  if (!old.empty())
    DebugTrace(L"page library %s not served: the folder %s beside the program is not read; a course's page "
               L"library lies in %s/%s",
               Wide(plain), Wide(old), Wide(std::string(kPageStoreFolder)), Wide(plain));
  // An empty result means the library is refused or missing; every caller treats it that way.
  return {};
}

std::string CPageStore::PageRelative(std::wstring_view library, std::wstring_view name) const {
  const std::string folder = LibraryRelative(library);
  const std::string plain = PlainUtf8(Trim(name));
  // Both checks run before any disk lookup of the page; the page must be a regular file, never a
  // link.
  if (folder.empty() || plain.empty()) return {};
  const std::string page = FindIgnoringCase(m_programFolder / folder, plain, false);
  return page.empty() ? std::string() : folder + "/" + page;
}

std::string CPageStore::PictureRelative(std::wstring_view name) const {
  const std::string plain = PlainUtf8(name);
  // Only a plain name with one of the known picture endings is looked up.
  if (plain.empty() || PictureType(name).empty()) {
    DebugTrace(L"picture refused: \"%s\" is no picture's name", name);
    return {};
  }
  const std::string folder = FindIgnoringCase(m_programFolder, std::string(kPictureFolder), true);
  if (folder.empty()) return {};
  const std::string picture = FindIgnoringCase(m_programFolder / folder, plain, false);
  return picture.empty() ? std::string() : folder + "/" + picture;
}

fs::path CPageStore::LibraryFolder(std::wstring_view library) const {
  const std::string relative = LibraryRelative(library);
  return relative.empty() ? fs::path() : m_programFolder / relative;
}

fs::path CPageStore::PagePath(std::wstring_view library, std::wstring_view name) const {
  const std::string relative = PageRelative(library, name);
  return relative.empty() ? fs::path() : m_programFolder / relative;
}

bool CPageStore::LoadPage(std::wstring_view library, std::wstring_view name, std::string& bytes) const {
  const std::string relative = PageRelative(library, name);
  std::string error;
  if (relative.empty()) {
    DebugTrace(L"page not found: %s/%s", library, name);
    return false;
  }
  // Read without following a link that came on the way since it was found.
  if (!platform::ReadWholeFileBelow(m_programFolder, relative, bytes, &error, kMaxPageSize)) {
    DebugTrace(L"page not read: %s", Wide(error));
    return false;
  }
  return true;
}

bool CPageStore::LoadPicture(std::wstring_view name, std::string& bytes, std::string& type) const {
  const std::string relative = PictureRelative(name);
  if (relative.empty()) {
    DebugTrace(L"picture not found: %s/%s", Wide(std::string(kPictureFolder)), name);
    return false;
  }
  std::string error;
  if (!platform::ReadWholeFileBelow(m_programFolder, relative, bytes, &error, kMaxPageSize)) {
    DebugTrace(L"picture not read: %s", Wide(error));
    return false;
  }
  const std::string pictureType = PictureType(name);
  // Served as a picture of its kind, never as whatever the bytes would be taken for.
  if (!BeginsAsPicture(bytes, pictureType)) {
    DebugTrace(L"picture refused: %s is no %s picture", Wide(relative), Wide(pictureType));
    // Refused bytes are cleared, so a caller never holds a file that failed the check; type is set
    // only on success.
    bytes.clear();
    return false;
  }
  type = pictureType;
  return true;
}

bool CPageStore::SavePage(std::wstring_view library, std::wstring_view name, std::string_view bytes,
                          std::string* error) const {
  const fs::path folder = LibraryFolder(library);
  const std::string plain = PlainUtf8(name);
  if (folder.empty() || plain.empty()) {
    if (error) *error = "page name refused or library missing";
    return false;
  }
  // An existing page keeps its on-disk spelling; a new page takes the plain name given.
  const std::string found = FindIgnoringCase(folder, plain, false);
  const fs::path target = folder / (found.empty() ? plain : found);
  // What a killed writer of this page left goes first (the page store has no lock).
  platform::RemoveAtomicLeftoversOf(target);
  return platform::WriteFileAtomic(target, bytes, error);
}

bool CPageStore::ParseResAddress(std::wstring_view address, std::wstring& library, std::wstring& name) {
  constexpr std::wstring_view kScheme = L"res://";
  if (address.size() <= kScheme.size() || !platform::EqualsNoCaseAscii(address.substr(0, kScheme.size()), kScheme))
    return false;
  std::wstring_view rest = address.substr(kScheme.size());
  rest = rest.substr(0, rest.find_first_of(L"?#"));
  const size_t slash = rest.find(L'/');
  if (slash == std::wstring_view::npos) return false;
  std::wstring lib, page;
  // Everything after the first slash is the page name; a decoded name that is not plain, for
  // example one still holding a slash, is refused on the next line.
  if (!PercentDecode(rest.substr(0, slash), lib) || !PercentDecode(rest.substr(slash + 1), page)) return false;
  if (!platform::IsPlainFileName(lib) || !platform::IsPlainFileName(page)) return false;
  library = std::move(lib);
  name = std::move(page);
  return true;
}

fs::path CPageStore::ResolveResAddress(std::wstring_view address) const {
  std::wstring library, name;
  if (!ParseResAddress(address, library, name)) return {};
  if (!IsPictureLibrary(library)) return PagePath(library, name);
  // A picture only when it would be served as one.
  std::string bytes, type;
  const std::string relative = PictureRelative(name);
  // The picture is loaded and its leading bytes checked only to decide; its bytes are discarded
  // and the path is returned.
  return relative.empty() || !LoadPicture(name, bytes, type) ? fs::path() : m_programFolder / relative;
}

std::wstring CPageStore::MakeResAddress(std::wstring_view library, std::wstring_view name) {
  // No percent escapes are added; library and name are joined as given.
  return L"res://" + std::wstring(library) + L"/" + std::wstring(name);
}

// Returns a new[] buffer with a nul after the page bytes; the caller frees it with delete[].
// Returns null when the page is not found or not read.
char* LoadHtmlResource(const fs::path& programFolder, std::wstring_view library, std::wstring_view name) {
  std::string bytes;
  if (!CPageStore(programFolder).LoadPage(library, name, bytes)) return nullptr;
  char* copy = new char[bytes.size() + 1];
  std::memcpy(copy, bytes.data(), bytes.size());
  copy[bytes.size()] = '\0';
  return copy;
}

int SaveHtmlResource(const fs::path& programFolder, std::wstring_view library, std::wstring_view name,
                     const char* text) {
  if (!text) return 0;
  std::string error;
  // The text is taken up to its first nul; the result is 1 on success and 0 otherwise, with the
  // reason traced.
  if (CPageStore(programFolder).SavePage(library, name, text, &error)) return 1;
  DebugTrace(L"page not saved: %s", platform::Utf8ToWideOrEmpty(error));
  return 0;
}

#include "shellcore/PageStore.h"

#include <cstring>
#include <system_error>

#include "platform/Files.h"
#include "platform/SafeName.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxPageSize = 32u << 20;

std::wstring_view Trim(std::wstring_view s) {
  auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// A plain name as a file-system name (UTF-8), or empty when refused.
std::string PlainUtf8(std::wstring_view name) {
  if (!platform::IsPlainFileName(name)) return {};
  std::string utf8;
  if (!platform::EncodeUtf8(name, utf8) || !platform::IsPlainFileName(std::string_view(utf8))) return {};
  return utf8;
}

// The entry of `folder` named `name` ignoring ASCII case (an exact match wins).
fs::path FindIgnoringCase(const fs::path& folder, const std::string& name, bool wantDirectory) {
  std::error_code ec;
  fs::path exact = folder / name;
  if (wantDirectory ? fs::is_directory(exact, ec) : fs::is_regular_file(exact, ec)) return exact;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (!platform::EqualsNoCaseAscii(entry, name)) continue;
    std::error_code tec;
    if (wantDirectory ? it->is_directory(tec) : it->is_regular_file(tec)) return it->path();
  }
  return {};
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
    if (i + 2 >= bytes.size()) return false;
    int hi = HexValue(wchar_t(bytes[i + 1])), lo = HexValue(wchar_t(bytes[i + 2]));
    if (hi < 0 || lo < 0) return false;
    decoded.push_back(char(hi * 16 + lo));
    i += 2;
  }
  return platform::DecodeUtf8(decoded, out);
}

}  // namespace

fs::path CPageStore::LibraryFolder(std::wstring_view library) const {
  std::wstring_view name = Trim(library);
  if (name.size() > 4 && platform::EqualsNoCaseAscii(name.substr(name.size() - 4), L".dll"))
    name.remove_suffix(4);
  const std::string plain = PlainUtf8(name);
  if (plain.empty()) return {};
  // The page store and the pictures the program draws stand at the top of the program
  // folder. A library a course names lives inside the page store: its templates' scripts
  // run in the pages like the store's own, so they are program files, which the update
  // program writes only from a list it can trust.
  if (platform::EqualsNoCaseAscii(plain, kPageStoreFolder) || platform::EqualsNoCaseAscii(plain, "Temp"))
    return FindIgnoringCase(m_programFolder, plain, true);
  const fs::path store = FindIgnoringCase(m_programFolder, std::string(kPageStoreFolder), true);
  if (store.empty()) return {};
  return FindIgnoringCase(store, plain, true);
}

fs::path CPageStore::PagePath(std::wstring_view library, std::wstring_view name) const {
  const fs::path folder = LibraryFolder(library);
  const std::string plain = PlainUtf8(Trim(name));
  if (folder.empty() || plain.empty()) return {};
  fs::path page = FindIgnoringCase(folder, plain, false);
  // The program writes its pictures into "Temp": a link there, at the folder or at a
  // picture, could lead anywhere, so it is never served.
  if (!page.empty() && platform::EqualsNoCaseAscii(folder.filename().string(), "Temp")) {
    std::error_code ec, fec;
    if (fs::is_symlink(fs::symlink_status(folder, ec)) || !fs::is_regular_file(fs::symlink_status(page, fec))) {
      DebugTrace(L"page refused: %s is a link", platform::Utf8ToWideOrEmpty(page.string()));
      return {};
    }
  }
  return page;
}

bool CPageStore::LoadPage(std::wstring_view library, std::wstring_view name, std::string& bytes) const {
  const fs::path path = PagePath(library, name);
  if (path.empty()) {
    DebugTrace(L"page not found: %s/%s", library, name);
    return false;
  }
  std::string error;
  if (!platform::ReadWholeFile(path, bytes, &error, kMaxPageSize)) {
    DebugTrace(L"page not read: %s", platform::Utf8ToWideOrEmpty(error));
    return false;
  }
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
  fs::path target = FindIgnoringCase(folder, plain, false);
  if (target.empty()) target = folder / plain;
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
  if (!PercentDecode(rest.substr(0, slash), lib) || !PercentDecode(rest.substr(slash + 1), page)) return false;
  if (!platform::IsPlainFileName(lib) || !platform::IsPlainFileName(page)) return false;
  library = std::move(lib);
  name = std::move(page);
  return true;
}

fs::path CPageStore::ResolveResAddress(std::wstring_view address) const {
  std::wstring library, name;
  if (!ParseResAddress(address, library, name)) return {};
  return PagePath(library, name);
}

std::wstring CPageStore::MakeResAddress(std::wstring_view library, std::wstring_view name) {
  return L"res://" + std::wstring(library) + L"/" + std::wstring(name);
}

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
  if (CPageStore(programFolder).SavePage(library, name, text, &error)) return 1;
  DebugTrace(L"page not saved: %s", platform::Utf8ToWideOrEmpty(error));
  return 0;
}

// The page store: named HTML pages and templates, one file per name in a folder of the
// program folder ("Halvane" by default; the library a course item names is a folder inside
// "Halvane"). Names are
// matched ignoring case, as resource names are; a name is always a plain file name, so
// no name from course data or a link can reach outside its folder. The rewritten page
// ("EMPTY.HTML") is replaced atomically.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class CPageStore {
 public:
  static constexpr std::wstring_view kDefaultLibrary = L"Halvane.dll";
  // The page store's folder in the program folder.
  static constexpr std::string_view kPageStoreFolder = "Halvane";

  explicit CPageStore(std::filesystem::path programFolder) : m_programFolder(std::move(programFolder)) {}

  const std::filesystem::path& ProgramFolder() const { return m_programFolder; }

  // The folder of a library: its name trimmed, a ".dll" ending dropped, found ignoring
  // case: "Halvane" and "Temp" in the program folder, any other library inside "Halvane".
  // Empty when the name is not a plain name or no such folder exists.
  std::filesystem::path LibraryFolder(std::wstring_view library) const;
  // The file of a page, found ignoring case (an exact match first). Empty when the names
  // are refused or the page does not exist.
  std::filesystem::path PagePath(std::wstring_view library, std::wstring_view name) const;

  bool LoadPage(std::wstring_view library, std::wstring_view name, std::string& bytes) const;
  // Replaces the page (the file that matches it ignoring case, else a new file of that
  // name) atomically; the library's folder must exist. False with a reason in `error`.
  bool SavePage(std::wstring_view library, std::wstring_view name, std::string_view bytes,
                std::string* error = nullptr) const;

  // "res://LIBRARY/NAME": the library and page names, percent escapes decoded, a query
  // or fragment dropped. False for any other form or for names that are not plain.
  static bool ParseResAddress(std::wstring_view address, std::wstring& library, std::wstring& name);
  // The file a "res://" address stands for; empty when refused or missing.
  std::filesystem::path ResolveResAddress(std::wstring_view address) const;
  static std::wstring MakeResAddress(std::wstring_view library, std::wstring_view name);

 private:
  std::filesystem::path m_programFolder;
};

// The page helpers' forms of the store, for the page builders: a new zero-terminated
// copy of the page (the caller frees it with delete[]), or null when it is missing; and
// the rewrite of a page, 1 on success, 0 on failure.
char* LoadHtmlResource(const std::filesystem::path& programFolder, std::wstring_view library, std::wstring_view name);
int SaveHtmlResource(const std::filesystem::path& programFolder, std::wstring_view library, std::wstring_view name,
                     const char* text);

// The page store: named HTML pages and templates, one file per name in a folder of the
// program folder ("Halvane" by default; the library a course item names is a folder inside
// "Halvane"). Names are matched ignoring case, as resource names are; a name is always a
// plain file name, so no name from course data or a link can reach outside its folder, and
// a page is never read through a link planted on its way. The rewritten page
// ("EMPTY.HTML") is replaced atomically.
//
// "Temp" beside it holds pictures (those the program draws, and those the courses name as
// "Temp/<name>"): pages reach them through the same "res:" scheme, but it serves pictures
// only, never a page, a template or a script.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class CPageStore {
 public:
  static constexpr std::wstring_view kDefaultLibrary = L"Halvane.dll";
  // The page store's folder in the program folder.
  static constexpr std::string_view kPageStoreFolder = "Halvane";
  // The pictures' folder in the program folder.
  static constexpr std::string_view kPictureFolder = "Temp";

  explicit CPageStore(std::filesystem::path programFolder) : m_programFolder(std::move(programFolder)) {}

  const std::filesystem::path& ProgramFolder() const { return m_programFolder; }

  // A library name as the store compares it: blanks around it, then any ".dll" ending and
  // trailing dots or blanks dropped ("Temp.dll." and " temp " both name "Temp").
  static std::wstring_view LibraryKey(std::wstring_view library);
  // True when `library` names the pictures' folder "Temp", in any case or spelling.
  static bool IsPictureLibrary(std::wstring_view library);
  // The type a picture of "Temp" is served with, by its name's ending (".png", ".jpg",
  // ".jpeg", ".gif", ".bmp", any case, after a name); empty for every other name.
  static std::string PictureType(std::wstring_view name);

  // The folder of a page library: the page store itself for "Halvane", any other library
  // inside it, found ignoring case. Empty, with a trace saying why, when the name is not a
  // plain name, names "Temp", or no such folder (a link is none) exists in the store.
  std::filesystem::path LibraryFolder(std::wstring_view library) const;
  // The file of a page, found ignoring case (an exact match first). Empty when the names
  // are refused or no such regular file exists.
  std::filesystem::path PagePath(std::wstring_view library, std::wstring_view name) const;

  // The page's bytes, read without following a link on the way; false (traced) when the
  // page is refused or missing.
  bool LoadPage(std::wstring_view library, std::wstring_view name, std::string& bytes) const;
  // Replaces the page (the file that matches it ignoring case, else a new file of that
  // name) atomically; the library's folder must exist. False with a reason in `error`.
  bool SavePage(std::wstring_view library, std::wstring_view name, std::string_view bytes,
                std::string* error = nullptr) const;

  // A picture of "Temp": a regular file (neither it nor "Temp" a link) whose name has a
  // picture's ending and whose bytes begin as a picture of that kind; `type` gets its
  // type. False (traced) for anything else.
  bool LoadPicture(std::wstring_view name, std::string& bytes, std::string& type) const;

  // "res://LIBRARY/NAME": the library and page names, percent escapes decoded, a query
  // or fragment dropped. False for any other form or for names that are not plain.
  static bool ParseResAddress(std::wstring_view address, std::wstring& library, std::wstring& name);
  // The file a "res://" address stands for (a page, or a picture of "Temp"); empty when
  // refused or missing.
  std::filesystem::path ResolveResAddress(std::wstring_view address) const;
  static std::wstring MakeResAddress(std::wstring_view library, std::wstring_view name);

 private:
  // The library's folder and the page's file below the program folder, in the names found
  // on disk ("Halvane/Lib/Page.html"); empty when refused or missing.
  std::string LibraryRelative(std::wstring_view library) const;
  std::string PageRelative(std::wstring_view library, std::wstring_view name) const;
  std::string PictureRelative(std::wstring_view name) const;

  std::filesystem::path m_programFolder;
};

// The page helpers' forms of the store, for the page builders: a new zero-terminated
// copy of the page (the caller frees it with delete[]), or null when it is missing; and
// the rewrite of a page, 1 on success, 0 on failure.
char* LoadHtmlResource(const std::filesystem::path& programFolder, std::wstring_view library, std::wstring_view name);
int SaveHtmlResource(const std::filesystem::path& programFolder, std::wstring_view library, std::wstring_view name,
                     const char* text);

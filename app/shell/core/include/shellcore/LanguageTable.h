// The interface languages: files "Language/*.lang" beside the program, each naming its
// language and holding the texts, enciphered with the language-file key. The table lists
// the (name, file) pairs, remembers the current one, and texts are read by numeric id
// from the current file, which is read once and read again when another language is
// selected, the key changes or the file itself changes.
#pragma once

#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

class CLanguageTable {
 public:
  CLanguageTable();
  ~CLanguageTable();
  CLanguageTable(const CLanguageTable&) = delete;
  CLanguageTable& operator=(const CLanguageTable&) = delete;

  int Clear();
  // Appends a copy of both; 0 (nothing added) when either is null.
  int AddLanguage(const wchar_t* name, const wchar_t* filePath);
  // Selects the first entry whose name equals `name` ignoring case; the current name
  // becomes `name` as given. 0 (nothing changes) for null or no match.
  int SelectLanguage(const wchar_t* name);
  std::wstring GetFirstLanguage();
  std::wstring GetNextLanguage();
  std::wstring GetCurrentLanguage() const { return m_currentName; }
  // 0 when the current name, in lower case, is "中文" or "chinese"; otherwise 1.
  int IsEnglish() const;

  const std::wstring& CurrentFile() const { return m_currentFile; }
  int CurrentIndex() const { return m_currentIndex; }
  const std::wstring& SectionName() const { return m_sectionName; }
  size_t Count() const { return m_entries.size(); }

  // The key the language files are enciphered with (a setting).
  void SetLanguageKey(std::string key);
  const std::string& LanguageKey() const { return m_languageKey; }

  // The current file as read: its texts by id and its dialog sections. Read on first
  // use and again whenever the selection, the key or the file (its identity, size or
  // time) has changed since; null when there is no current file or it cannot be read.
  // Safe from any thread while the selection does not change.
  class LoadedFile;
  std::shared_ptr<LoadedFile> Loaded() const;

 private:
  std::wstring m_currentFile;
  std::wstring m_sectionName = L"Language";
  std::wstring m_currentName;
  int m_currentIndex = 0;
  std::list<std::pair<std::wstring, std::wstring>> m_entries;
  std::list<std::pair<std::wstring, std::wstring>>::const_iterator m_cursor;
  std::string m_languageKey;
  mutable std::mutex m_loadedLock;
  mutable std::shared_ptr<LoadedFile> m_loaded;
};

// The text of `id` in the table's current language: "" when no language is selected;
// `defaultText` (as given; null gives "") when the file or the key is missing; "" for an
// empty value; a value in brackets without its brackets; any other value deciphered.
// Each backslash-n becomes a line break.
std::wstring LoadLangString(const CLanguageTable& table, int id, const wchar_t* defaultText);
// The same from a file the table has read (`table.Loaded()`, taken once for many texts);
// null counts as a missing file.
std::wstring LoadLangString(CLanguageTable::LoadedFile* loaded, int id, const wchar_t* defaultText);

// The texts of a translated dialog: its caption (empty: keep the window's own) and the
// texts of its controls by control id. Plain values keep their brackets and line breaks
// are not replaced.
struct DialogTexts {
  std::wstring caption;
  std::map<int, std::wstring> controls;
};
DialogTexts LoadDialogTexts(const CLanguageTable& table, int dialogId);

// A language-file value deciphered: the hexadecimal text's whole 8-byte blocks
// deciphered with `key`, up to the first zero byte, read as GBK. Values of any length;
// a value that is not hexadecimal or was enciphered with another key gives some text,
// never a failure.
std::wstring DecipherLanguageValue(std::wstring_view value, const std::string& key);
// The enciphered form of a text: its GBK bytes enciphered as upper-case hexadecimal.
// False when the text has no GBK form.
bool EncipherLanguageValue(std::wstring_view text, const std::string& key, std::string& hex);

// Reads the language files of `folder` ("*.lang", in name order) into both tables: the
// name is the deciphered value of section "CFGINFO", key "Language" (files without one
// are skipped and not counted). The chosen language follows the settings: a file whose
// name equals `language` or whose position equals `index` sets both, the last such file
// winning. When none does (the chosen language's file is damaged or gone), both name the
// language "english" when it loaded, else the first one, so that a language is always
// chosen when one loaded. Returns the number of languages added.
int LoadLanguageFiles(const std::filesystem::path& folder, const std::string& key, CLanguageTable& content,
                      CLanguageTable& ui, std::wstring& language, int& index);

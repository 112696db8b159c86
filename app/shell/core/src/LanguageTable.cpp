/*
 * Keeps the list of language files and the selected one, and reads texts from it by number.
 * AddLanguage and SelectLanguage fill and choose entries. Under m_loadedLock, Loaded parses the
 * selected file into a LoadedFile on first use, and again whenever the file, the cipher key or the
 * file's stamp changes. Values are stored either plain in brackets or enciphered as hexadecimal
 * GBK, and are deciphered when first asked for. LoadLanguageFiles fills two tables from the .lang
 * files of a folder and settles which language is selected.
 */
#include "shellcore/LanguageTable.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "Lexmora.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/IniFile.h"
#include "shellcore/SettingsStore.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxLanguageName = 255;

fs::path PathOf(const std::wstring& file) {
  std::string utf8;
  platform::EncodeUtf8(file, utf8);
  return fs::path(utf8);
}

// A value starting with '[' is returned as it stands, brackets included; any other is deciphered
// with key.
std::wstring DecipherUnlessPlain(const std::wstring& value, const std::string& key) {
  return !value.empty() && value[0] == L'[' ? value : DecipherLanguageValue(value, key);
}

// What tells one state of a file from another: a file replaced (a new inode), rewritten
// (size or time) or gone.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

// Fails for a missing path or anything but a regular file, which Loaded treats as no file.
bool StampOf(const fs::path& path, FileStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  return true;
}

// A text read by id: brackets dropped from a plain value, any other value deciphered,
// each backslash-n a line break.
std::wstring TextOfValue(const std::wstring& value, const std::string& key) {
  std::wstring text;
  if (value.empty()) return text;
  // Example: the value [Line one backslash-n Line two] gives two lines; the first and last
  // characters go whatever they are.
  if (value[0] == L'[') {
    // The brackets go; "[" alone leaves nothing.
    if (value.size() >= 2) text = value.substr(1, value.size() - 2);
  } else {
    text = DecipherLanguageValue(value, key);
  }
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\\' && i + 1 < text.size() && text[i + 1] == L'n') {
      out += L'\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

class CLanguageTable::LoadedFile {
 public:
  LoadedFile(std::wstring file, std::string key, FileStamp stamp)
      : m_file(std::move(file)), m_key(std::move(key)), m_stamp(stamp) {}

  // Keys are stored in lower case so Text can find them by its lower-case hexadecimal id.
  bool Read(const fs::path& path, const std::wstring& sectionName) {
    if (!m_ini.Load(path)) return false;
    // Equal sections count as one and the first of equal keys wins, as for every lookup
    // of the file.
    for (const CIniFile::Section& section : m_ini.Sections()) {
      if (!platform::EqualsNoCaseAscii(section.name, sectionName)) continue;
      for (const auto& [key, value] : section.entries) m_values.emplace(platform::LowerAscii(key), value);
    }
    return true;
  }

  bool Matches(const std::wstring& file, const std::string& key, const FileStamp& stamp) const {
    return m_file == file && m_key == key && m_stamp == stamp;
  }

  // Nothing when the file has no such key. Each value is deciphered once.
  std::optional<std::wstring> Text(int id) {
    // The lock guards the cache, since callers of Loaded may share one LoadedFile. Example: id 255
    // looks up the key 000000ff. A missing key is not cached; a deciphered value, even an empty
    // one, is.
    std::lock_guard<std::mutex> lock(m_textsLock);
    auto text = m_texts.find(id);
    if (text == m_texts.end()) {
      const auto found = m_values.find(platform::FormatWide(L"%08x", static_cast<unsigned>(id)));
      if (found == m_values.end()) return std::nullopt;
      text = m_texts.emplace(id, TextOfValue(found->second, m_key)).first;
    }
    return text->second;
  }

  const CIniFile& Ini() const { return m_ini; }
  const std::string& Key() const { return m_key; }

 private:
  const std::wstring m_file;
  const std::string m_key;
  const FileStamp m_stamp;
  CIniFile m_ini;
  std::unordered_map<std::wstring, std::wstring> m_values;  // key in lower case -> value
  std::mutex m_textsLock;
  std::unordered_map<int, std::wstring> m_texts;
};

// The cursor starts at the end, and the cipher key starts as the default service setting's.
CLanguageTable::CLanguageTable() : m_cursor(m_entries.end()), m_languageKey(ServiceSettings{}.languageKey) {}

CLanguageTable::~CLanguageTable() { Clear(); }

int CLanguageTable::Clear() {
  m_entries.clear();
  // The cursor is reset because it pointed into the cleared list; the selected file is kept.
  m_cursor = m_entries.end();
  return 1;
}

int CLanguageTable::AddLanguage(const wchar_t* name, const wchar_t* filePath) {
  if (!name || !filePath) return 0;
  m_entries.emplace_back(name, filePath);
  return 1;
}

void CLanguageTable::SetLanguageKey(std::string key) {
  std::lock_guard<std::mutex> lock(m_loadedLock);
  m_languageKey = std::move(key);
}

// Callers get their own shared_ptr, so a LoadedFile they hold stays valid when a later call
// replaces m_loaded. With no selected file, or no regular file at its path, the cache is dropped
// and null returned; a file that fails to load also gives null.
std::shared_ptr<CLanguageTable::LoadedFile> CLanguageTable::Loaded() const {
  std::lock_guard<std::mutex> lock(m_loadedLock);
  FileStamp stamp;
  const fs::path path = PathOf(m_currentFile);
  if (m_currentFile.empty() || !StampOf(path, stamp)) {
    m_loaded.reset();
    return nullptr;
  }
  if (m_loaded && m_loaded->Matches(m_currentFile, m_languageKey, stamp)) return m_loaded;
  // Stamped before it is read: a change while it is read shows at the next look-up.
  auto fresh = std::make_shared<LoadedFile>(m_currentFile, m_languageKey, stamp);
  if (fresh->Read(path, m_sectionName)) m_loaded = std::move(fresh);
  else m_loaded.reset();
  return m_loaded;
}

int CLanguageTable::SelectLanguage(const wchar_t* name) {
  if (!name) return 0;
  // The match ignores case, but the name is stored as the caller gave it; the first matching entry
  // is chosen and its position becomes the index. No match leaves the selection unchanged.
  const std::wstring wanted = platform::LowerText(name);
  int position = 0;
  for (const auto& [entryName, file] : m_entries) {
    if (platform::LowerText(entryName) == wanted) {
      std::lock_guard<std::mutex> lock(m_loadedLock);
      m_currentName = name;
      m_currentIndex = position;
      m_currentFile = file;
      return 1;
    }
    ++position;
  }
  return 0;
}

std::wstring CLanguageTable::GetFirstLanguage() {
  m_cursor = m_entries.begin();
  return m_cursor == m_entries.end() ? std::wstring() : m_cursor->first;
}

// An empty string marks the end of the list, and calls past the end keep returning it.
std::wstring CLanguageTable::GetNextLanguage() {
  if (m_cursor == m_entries.end()) return {};
  ++m_cursor;
  return m_cursor == m_entries.end() ? std::wstring() : m_cursor->first;
}

int CLanguageTable::IsEnglish() const {
  const std::wstring name = platform::LowerText(m_currentName);
  // Only the two Chinese names, with ASCII letters in any case, count as not English; no selection
  // counts as English.
  return name == L"中文" || name == L"chinese" ? 0 : 1;
}

std::wstring DecipherLanguageValue(std::wstring_view value, const std::string& key) {
  // Hexadecimal text is ASCII; anything else counts as the digit 0, as in the cipher.
  std::string hex;
  hex.reserve(value.size());
  for (wchar_t c : value) hex.push_back(c < 0x80 && c != 0 ? char(c) : '0');
  // Half the hex length for the bytes, with spare room; an empty value or a failed decipher gives
  // an empty text.
  std::vector<char> plain(hex.size() / 2 + 16, '\0');
  if (hex.empty() || Encrypt(hex.c_str(), plain.data(), int(plain.size()), ENCRYPT_BLOWFISH, key.c_str(),
                             ENCRYPT_WAY_DECODE, 1, 0) != 1)
    return {};
  // The text ends at its first zero byte (the block padding).
  const std::string_view text(plain.data(), ::strnlen(plain.data(), plain.size()));
  return platform::GbkToWideLossy(text);
}

bool EncipherLanguageValue(std::wstring_view text, const std::string& key, std::string& hex) {
  std::string gbk;
  if (!platform::EncodeGbk(text, gbk)) return false;
  // Room for the GBK bytes padded to whole blocks as hex, two digits a byte, plus a terminator;
  // hex takes the text up to that terminator.
  std::vector<char> out((gbk.size() / 8 + 2) * 16 + 1, '\0');
  if (Encrypt(gbk.c_str(), out.data(), int(out.size()), ENCRYPT_BLOWFISH, key.c_str(), ENCRYPT_WAY_ENCODE, 1, 0) != 1)
    return false;
  hex.assign(out.data());
  return true;
}

std::wstring LoadLangString(const CLanguageTable& table, int id, const wchar_t* defaultText) {
  // With no language selected the result is empty, not defaultText; LoadInterfaceText turns that
  // empty result into its English text.
  if (table.CurrentFile().empty()) return {};
  return LoadLangString(table.Loaded().get(), id, defaultText);
}

std::wstring LoadLangString(CLanguageTable::LoadedFile* loaded, int id, const wchar_t* defaultText) {
  std::optional<std::wstring> text = loaded ? loaded->Text(id) : std::nullopt;
  // A null file or a missing id gives defaultText, or an empty string when there is none.
  if (!text) return defaultText ? defaultText : L"";
  return std::move(*text);
}

DialogTexts LoadDialogTexts(const CLanguageTable& table, int dialogId) {
  DialogTexts texts;
  const std::shared_ptr<CLanguageTable::LoadedFile> loaded = table.Loaded();
  if (!loaded) return texts;
  // The section is the dialog id in eight decimal digits, so 101 becomes 00000101. Only keys of
  // exactly eight digits with non-empty values count: the dialog's own id gives the caption (the
  // first one) and every other id a control text.
  const std::wstring section = platform::FormatWide(L"%08d", dialogId);
  const CIniFile::Section* s = loaded->Ini().FindSection(section);
  if (!s) return texts;
  for (const auto& [key, value] : s->entries) {
    if (value.empty() || key.size() != 8 || !std::all_of(key.begin(), key.end(), iswdigit)) continue;
    const int id = ParseDecimal(platform::WideToUtf8OrEmpty(key));
    if (id == dialogId) {
      if (texts.caption.empty()) texts.caption = DecipherUnlessPlain(value, loaded->Key());
    } else {
      texts.controls.emplace(id, DecipherUnlessPlain(value, loaded->Key()));
    }
  }
  return texts;
}

int LoadLanguageFiles(const fs::path& folder, const std::string& key, CLanguageTable& content, CLanguageTable& ui,
                      std::wstring& language, int& index) {
  std::vector<fs::path> files;
  std::error_code ec;
  // Errors while listing end the listing quietly; files are sorted by path so the same files get
  // the same indexes on each run.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    const std::string name = it->path().filename().string();
    if (!it->is_regular_file(fec) || name.size() <= 5 ||
        !platform::EqualsNoCaseAscii(std::string_view(name).substr(name.size() - 5), ".lang"))
      continue;
    files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());

  int counter = 0;
  bool chosen = false;
  std::wstring first, english;
  int englishIndex = -1;
  for (const fs::path& file : files) {
    const std::wstring path = platform::Utf8ToWideOrEmpty(file.string());
    CIniFile ini;
    if (!ini.Load(file)) {
      DebugTrace(L"Language file not read (unreadable or larger than 16 MB): %s", path);
      continue;
    }
    if (ini.SkippedLines() > 0)
      DebugTrace(L"Language file %s: skipped what is longer than %d characters a line (%d lines)", path,
                 int(CIniFile::kMaxLineLength), int(ini.SkippedLines()));
    const std::optional<std::wstring> value = ini.Get(L"CFGINFO", L"Language");
    if (!value || value->empty()) {
      DebugTrace(L"Language file without a language name, skipped: %s", path);
      continue;
    }
    std::wstring name = DecipherUnlessPlain(*value, key);
    if (name.size() > kMaxLanguageName) name.resize(kMaxLanguageName);
    if (name.empty()) {
      DebugTrace(L"language file without a usable name: %s", path);
      continue;
    }
    content.AddLanguage(name.c_str(), path.c_str());
    ui.AddLanguage(name.c_str(), path.c_str());
    // A file is chosen when its name equals language or its position among the loaded files equals
    // index; a match rewrites both to this file's, so they agree.
    if (language == name || index == counter) {
      language = name;
      index = counter;
      chosen = true;
    }
    if (counter == 0) first = name;
    // The first file named English, in any case, is remembered for the fallback.
    if (englishIndex < 0 && platform::LowerText(name) == L"english") {
      english = name;
      englishIndex = counter;
    }
    ++counter;
  }
  // The language the settings name did not load (its file damaged or gone): without a
  // language selected every text would be empty. English when it loaded, else the first.
  if (!chosen && counter > 0) {
    std::wstring fallback = englishIndex >= 0 ? english : first;
    const int fallbackIndex = englishIndex >= 0 ? englishIndex : 0;
    DebugTrace(L"Language %s (%d) is not among the %d languages loaded: chose %s (%d)", language, index, counter,
               fallback, fallbackIndex);
    language = std::move(fallback);
    index = fallbackIndex;
  }
  if (counter == 0) DebugTrace(L"No language file loaded from %s", platform::Utf8ToWideOrEmpty(folder.string()));
  // Returns the number of languages added to both tables; with none, language and index are left
  // as they were.
  return counter;
}

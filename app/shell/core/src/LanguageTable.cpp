#include "shellcore/LanguageTable.h"

#include <algorithm>
#include <cstring>
#include <system_error>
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

bool LoadCurrentFile(const CLanguageTable& table, CIniFile& ini) {
  return !table.CurrentFile().empty() && ini.Load(PathOf(table.CurrentFile()));
}

std::wstring DecipherUnlessPlain(const std::wstring& value, const std::string& key) {
  return !value.empty() && value[0] == L'[' ? value : DecipherLanguageValue(value, key);
}

}  // namespace

CLanguageTable::CLanguageTable() : m_cursor(m_entries.end()), m_languageKey(ServiceSettings{}.languageKey) {}

CLanguageTable::~CLanguageTable() { Clear(); }

int CLanguageTable::Clear() {
  m_entries.clear();
  m_cursor = m_entries.end();
  return 1;
}

int CLanguageTable::AddLanguage(const wchar_t* name, const wchar_t* filePath) {
  if (!name || !filePath) return 0;
  m_entries.emplace_back(name, filePath);
  return 1;
}

int CLanguageTable::SelectLanguage(const wchar_t* name) {
  if (!name) return 0;
  const std::wstring wanted = platform::LowerText(name);
  int position = 0;
  for (const auto& [entryName, file] : m_entries) {
    if (platform::LowerText(entryName) == wanted) {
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

std::wstring CLanguageTable::GetNextLanguage() {
  if (m_cursor == m_entries.end()) return {};
  ++m_cursor;
  return m_cursor == m_entries.end() ? std::wstring() : m_cursor->first;
}

int CLanguageTable::IsEnglish() const {
  const std::wstring name = platform::LowerText(m_currentName);
  return name == L"中文" || name == L"chinese" ? 0 : 1;
}

std::wstring DecipherLanguageValue(std::wstring_view value, const std::string& key) {
  // Hexadecimal text is ASCII; anything else counts as the digit 0, as in the cipher.
  std::string hex;
  hex.reserve(value.size());
  for (wchar_t c : value) hex.push_back(c < 0x80 && c != 0 ? char(c) : '0');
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
  std::vector<char> out((gbk.size() / 8 + 2) * 16 + 1, '\0');
  if (Encrypt(gbk.c_str(), out.data(), int(out.size()), ENCRYPT_BLOWFISH, key.c_str(), ENCRYPT_WAY_ENCODE, 1, 0) != 1)
    return false;
  hex.assign(out.data());
  return true;
}

std::wstring LoadLangString(const CLanguageTable& table, int id, const wchar_t* defaultText) {
  if (table.CurrentFile().empty()) return {};
  CIniFile ini;
  std::optional<std::wstring> value;
  if (ini.Load(PathOf(table.CurrentFile())))
    value = ini.Get(table.SectionName(), platform::FormatWide(L"%08x", static_cast<unsigned>(id)));
  if (!value) return defaultText ? defaultText : L"";
  std::wstring text;
  if (value->empty()) return text;
  if ((*value)[0] == L'[') {
    // The brackets go; "[" alone leaves nothing.
    if (value->size() >= 2) text = value->substr(1, value->size() - 2);
  } else {
    text = DecipherLanguageValue(*value, table.LanguageKey());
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

DialogTexts LoadDialogTexts(const CLanguageTable& table, int dialogId) {
  DialogTexts texts;
  CIniFile ini;
  if (!LoadCurrentFile(table, ini)) return texts;
  const std::wstring section = platform::FormatWide(L"%08d", dialogId);
  const CIniFile::Section* s = ini.FindSection(section);
  if (!s) return texts;
  for (const auto& [key, value] : s->entries) {
    if (value.empty() || key.size() != 8 || !std::all_of(key.begin(), key.end(), iswdigit)) continue;
    const int id = ParseDecimal(platform::WideToUtf8OrEmpty(key));
    if (id == dialogId) {
      if (texts.caption.empty()) texts.caption = DecipherUnlessPlain(value, table.LanguageKey());
    } else {
      texts.controls.emplace(id, DecipherUnlessPlain(value, table.LanguageKey()));
    }
  }
  return texts;
}

int LoadLanguageFiles(const fs::path& folder, const std::string& key, CLanguageTable& content, CLanguageTable& ui,
                      std::wstring& language, int& index) {
  std::vector<fs::path> files;
  std::error_code ec;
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
  for (const fs::path& file : files) {
    CIniFile ini;
    if (!ini.Load(file)) continue;
    const std::optional<std::wstring> value = ini.Get(L"CFGINFO", L"Language");
    if (!value || value->empty()) continue;
    std::wstring name = DecipherUnlessPlain(*value, key);
    if (name.size() > kMaxLanguageName) name.resize(kMaxLanguageName);
    if (name.empty()) {
      DebugTrace(L"language file without a usable name: %s", platform::Utf8ToWideOrEmpty(file.string()));
      continue;
    }
    const std::wstring path = platform::Utf8ToWideOrEmpty(file.string());
    content.AddLanguage(name.c_str(), path.c_str());
    ui.AddLanguage(name.c_str(), path.c_str());
    if (language == name || index == counter) {
      language = name;
      index = counter;
    }
    ++counter;
  }
  return counter;
}

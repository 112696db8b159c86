/*
 * Reads INI-style text into sections of key/value entries kept in file order, duplicates included.
 * DecodeTextFile picks the encoding from a byte-order mark, otherwise tries UTF-8 and falls back
 * to GBK. Parse splits the text into lines and fills the sections, and the look-ups compare names
 * ASCII case-insensitively.
 */
#include "shellcore/IniFile.h"

#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace {

// 16 MiB; larger files fail to load.
constexpr uint64_t kMaxIniSize = 16u << 20;

std::wstring_view TrimBlanks(std::wstring_view s) {
  auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0xFEFF; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::wstring DecodeTextFile(std::string_view bytes) {
  // A UTF-16LE mark wins; an odd last byte is dropped by the halving.
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE)
    return platform::Utf16ToWide(
        platform::ReadUtf16Le(reinterpret_cast<const uint8_t*>(bytes.data()) + 2, (bytes.size() - 2) / 2));
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::wstring text;
  if (platform::DecodeUtf8(bytes, text)) return text;
  return platform::GbkToWideLossy(bytes);
}

bool CIniFile::Load(const std::filesystem::path& path) {
  m_sections.clear();
  m_skippedLines = 0;
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes, nullptr, kMaxIniSize)) return false;
  Parse(DecodeTextFile(bytes));
  return true;
}

void CIniFile::Parse(std::wstring_view text) {
  m_sections.clear();
  m_skippedLines = 0;
  Section* current = nullptr;
  size_t start = 0;
  // The <= also reads the part after the last line end, so a file without a final line break keeps
  // its last line; a '\r' before each '\n' goes with the trimming.
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring_view::npos) end = text.size();
    const size_t length = end - start;
    const std::wstring_view line = TrimBlanks(text.substr(start, length));
    start = end + 1;
    // No text of ours comes near this: such a line is damage, and keeping it would cost
    // every reader its length again.
    if (length > kMaxLineLength) {
      ++m_skippedLines;
      continue;
    }
    if (line.empty() || line[0] == L';') continue;
    if (line[0] == L'[') {
      const size_t close = line.find(L']');
      // The name runs to the first ']', or to the line's end if there is none.
      const std::wstring_view name = TrimBlanks(line.substr(1, close == std::wstring_view::npos ? line.size() - 1 : close - 1));
      m_sections.push_back({std::wstring(name), {}});
      current = &m_sections.back();
      continue;
    }
    const size_t eq = line.find(L'=');
    // Entries before the first section and lines without '=' are dropped; the key ends at the
    // first '=', so a value may hold more of them.
    if (!current || eq == std::wstring_view::npos) continue;
    std::wstring_view value = TrimBlanks(line.substr(eq + 1));
    // A value in matching quotes loses them.
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // Example: Name = "a b" stores key Name with value a b.
    current->entries.emplace_back(std::wstring(TrimBlanks(line.substr(0, eq))), std::wstring(value));
  }
}

// Only the first section of a name is found here, while Get searches every section of that name.
const CIniFile::Section* CIniFile::FindSection(std::wstring_view section) const {
  for (const Section& s : m_sections)
    if (platform::EqualsNoCaseAscii(s.name, section)) return &s;
  return nullptr;
}

std::optional<std::wstring> CIniFile::Get(std::wstring_view section, std::wstring_view key) const {
  // Equal sections count as one, in file order.
  for (const Section& s : m_sections) {
    if (!platform::EqualsNoCaseAscii(s.name, section)) continue;
    for (const auto& [k, v] : s.entries)
      if (platform::EqualsNoCaseAscii(k, key)) return v;
  }
  return std::nullopt;
}

// A reader of initialisation files (sections in brackets, key=value lines), with the
// rules the language files were written for: sections and keys compared ignoring case,
// the first of equal sections and keys wins, blanks around keys and values dropped,
// lines beginning with ";" ignored, lines of more than 64 Ki characters skipped (no text
// is that long: such a line is damage). The file may be UTF-16LE or UTF-8 (with or without
// a byte-order mark) or GBK.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CIniFile {
 public:
  // Longer lines (in characters, blanks included) are skipped whole.
  static constexpr size_t kMaxLineLength = 64 * 1024;

  struct Section {
    std::wstring name;
    std::vector<std::pair<std::wstring, std::wstring>> entries;
  };

  // False when the file cannot be read (missing, unreadable, larger than 16 MB).
  bool Load(const std::filesystem::path& path);
  void Parse(std::wstring_view text);

  // The value of `key` in `section`; nothing when either is absent.
  std::optional<std::wstring> Get(std::wstring_view section, std::wstring_view key) const;
  const Section* FindSection(std::wstring_view section) const;
  const std::vector<Section>& Sections() const { return m_sections; }
  // Lines longer than kMaxLineLength that the last load or parse skipped.
  size_t SkippedLines() const { return m_skippedLines; }

 private:
  std::vector<Section> m_sections;
  size_t m_skippedLines = 0;
};

// The text of a file's bytes: UTF-16LE or UTF-8 by their byte-order marks, else UTF-8
// when the bytes are valid UTF-8, else GBK (bad bytes shown as U+FFFD).
std::wstring DecodeTextFile(std::string_view bytes);

/*
 * Converts text between GBK, UTF-8 and wide form, parses numbers, and reads the sectioned key =
 * value description files the make commands build from. The GBK-to-UTF-8 and wide-to-UTF-8
 * directions are lossy and never throw. The UTF-8-to-GBK and UTF-8-to-wide directions throw
 * Failure, so bad command-line text stops a command before the store sees it. ReadDescription
 * returns sections whose Text, Gbk, Number and Bytes readers look values up by key, treating an
 * absent key as empty.
 */
#include "ToolSupport.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/TextCodec.h"

namespace tool {

std::string GbkToUtf8(std::string_view gbk) { return platform::WideToUtf8Lossy(platform::GbkToWideLossy(gbk)); }

std::string Utf8ToGbk(std::string_view utf8) {
  std::string gbk;
  if (!platform::Utf8ToGbk(utf8, gbk)) throw Failure("text has no GBK form: " + std::string(utf8));
  return gbk;
}

std::string WideToUtf8(std::wstring_view wide) { return platform::WideToUtf8Lossy(wide); }

std::wstring Utf8ToWide(std::string_view utf8) {
  std::wstring wide;
  if (!platform::DecodeUtf8(utf8, wide)) throw Failure("not UTF-8: " + std::string(utf8));
  return wide;
}

std::string StoreError(const CZYDicFileManage& store) { return WideToUtf8(store.GetLastError()); }

std::string FieldText(const char* field, size_t size) {
  return std::string(field, platform::FieldLength(field, size));
}

// A 0x or 0X prefix switches to hexadecimal only when a digit follows it, so "0x" alone is read as
// decimal and fails at x. The whole text must be consumed, so "12a" fails, and out-of-range values
// fail too.
int ParseInt(std::string_view text, const char* what) {
  int value = 0;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) throw Failure(std::string("not a number for ") + what);
  return value;
}

void OpenProgramFolder(CZYDicFileManage& store, const std::string& folder) {
  std::wstring wide = Utf8ToWide(folder);
  if (store.SetCurrentPath(wide.c_str()) != 1) throw Failure(StoreError(store));
}

std::string Section::Text(const std::string& key) const {
  auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

std::string Section::Gbk(const std::string& key) const { return Utf8ToGbk(Text(key)); }

// An absent or empty value gives the fallback. The minus sign is taken before the 0x prefix, so
// "-0x10" gives -16, while a lone "-" fails.
int64_t Section::Number(const std::string& key, int64_t fallback) const {
  std::string text = Text(key);
  if (text.empty()) return fallback;
  int64_t value = 0;
  std::string_view digits = text;
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size())
    throw Failure("line " + std::to_string(line) + ": " + key + " is not a number: " + text);
  return negative ? -value : value;
}

// Whitespace-separated words, each parsed by ParseInt and cut to a byte. For example, "1 0x2" into
// 4 bytes sets only out[0] = 1 and out[1] = 2, and the rest are left untouched.
void Section::Bytes(const std::string& key, uint8_t* out, size_t size) const {
  std::istringstream in(Text(key));
  std::string word;
  size_t n = 0;
  while (in >> word) {
    if (n == size) throw Failure("line " + std::to_string(line) + ": too many bytes for " + key);
    out[n++] = uint8_t(ParseInt(word, key.c_str()));
  }
}

std::vector<Section> ReadDescription(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw Failure("cannot open " + path);
  // Section 0 is unnamed and gathers keys that come before the first header. It always exists,
  // which MakeCourse relies on when it reads sections[0].
  std::vector<Section> sections(1);
  std::string line;
  int number = 0;
  auto trim = [](std::string s) {
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  while (std::getline(in, line)) {
    // Every line is counted, blank and comment lines included, so error messages point at the
    // file's real line numbers.
    ++number;
    std::string text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    // The name between the brackets is not trimmed. For example, "[ item ]" names a section " item
    // ".
    if (text.front() == '[' && text.back() == ']') {
      sections.push_back(Section{text.substr(1, text.size() - 2), {}, number});
      continue;
    }
    size_t eq = text.find('=');
    if (eq == std::string::npos) throw Failure(path + ":" + std::to_string(number) + ": expected key = value");
    // Only the first '=' splits, so a value may contain '='. A repeated key in one section keeps
    // its last value.
    sections.back().values[trim(text.substr(0, eq))] = trim(text.substr(eq + 1));
  }
  return sections;
}

std::string FolderOf(const std::string& path) {
  // For example, "a/b.txt" gives "a", and "b.txt" gives ".".
  size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

std::string ReadTextFile(const std::string& path) {
  // Opened in binary so the file's bytes reach the caller unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tool

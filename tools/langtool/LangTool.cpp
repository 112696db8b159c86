// morlune-langtool: language files for developers.
//   encode SOURCE OUTPUT   readable UTF-8 source -> enciphered ".lang" file
//   decode LANG OUTPUT     ".lang" file -> readable UTF-8 source
//   get LANG ID            the text of ID (0x... or decimal) as the program reads it
// Options: --key KEY (the language-file key) or --config config.xml (its Service key).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <cwctype>

#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "shellcore/IniFile.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/SettingsStore.h"

namespace {

// Usage errors exit 2; Fail gives 1 for everything else.
int Usage() {
  std::fputs(
      "usage: morlune-langtool [--key KEY | --config config.xml] encode SOURCE OUTPUT\n"
      "       morlune-langtool [--key KEY | --config config.xml] decode LANG OUTPUT\n"
      "       morlune-langtool [--key KEY | --config config.xml] get LANG ID\n",
      stderr);
  return 2;
}

// Every error prints one prefixed line and returns 1, so callers write "return Fail(...)".
int Fail(const std::string& message) {
  std::fprintf(stderr, "morlune-langtool: %s\n", message.c_str());
  return 1;
}

std::string Utf8(const std::wstring& s) { return platform::WideToUtf8Lossy(s); }

// Exactly 8 hexadecimal digits in either case: "0000001A" passes, while "1A" and "0000001G" fail.
bool IsHexKey(const std::wstring& key) {
  if (key.size() != 8) return false;
  for (wchar_t c : key)
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'))) return false;
  return true;
}

bool IsDecimalKey(const std::wstring& key) {
  if (key.size() != 8) return false;
  for (wchar_t c : key)
    if (c < L'0' || c > L'9') return false;
  return true;
}

// The keys a section may hold: "Language" in CFGINFO, 8 hexadecimal digits in Language,
// 8 decimal digits in a dialog's section (named by 8 decimal digits).
std::string CheckKey(const std::wstring& section, const std::wstring& key) {
  // Section names ignore ASCII case. An empty string means the key is allowed; any other string
  // says what was expected, ready for the error message.
  if (platform::EqualsNoCaseAscii(section, L"CFGINFO")) return platform::EqualsNoCaseAscii(key, L"Language") ? "" : "only the key Language";
  if (platform::EqualsNoCaseAscii(section, L"Language")) return IsHexKey(key) ? "" : "a text id of 8 hexadecimal digits";
  // A dialog section is any 8-digit decimal name, e.g. [00001234] with key 00000017. Names fitting
  // none of the three forms fail whatever their keys.
  if (IsDecimalKey(section)) return IsDecimalKey(key) ? "" : "a control id of 8 decimal digits";
  return "a known section (CFGINFO, Language or a dialog id of 8 decimal digits)";
}

int Encode(const std::string& source, const std::string& output, const std::string& key) {
  CIniFile ini;
  if (!ini.Load(source)) return Fail("cannot read " + source);
  if (!ini.Get(L"CFGINFO", L"Language")) return Fail(source + ": no [CFGINFO] Language=");
  std::string out = "; Morlune language file: values enciphered with the language-file key.\r\n";
  std::set<std::wstring> sections;
  for (const CIniFile::Section& s : ini.Sections()) {
    // A repeated section fails instead of being merged; section names are compared exactly.
    if (!sections.insert(s.name).second) return Fail(source + ": section [" + Utf8(s.name) + "] twice");
    out += '[';  // appended: g++ 12 warns falsely on "literal" + string
    out += Utf8(s.name);
    out += "]\r\n";
    std::set<std::wstring> keys;
    for (const auto& [k, v] : s.entries) {
      const std::string problem = CheckKey(s.name, k);
      if (!problem.empty()) return Fail(source + ": [" + Utf8(s.name) + "] " + Utf8(k) + ": expected " + problem);
      std::wstring lower = k;
      // Keys are compared lower-cased, so "0000001a" and "0000001A" count as the same key.
      for (wchar_t& c : lower) c = wchar_t(std::towlower(wint_t(c)));
      if (!keys.insert(lower).second) return Fail(source + ": [" + Utf8(s.name) + "] " + Utf8(k) + " twice");
      std::string value;
      // A value starting with '[' stays plain UTF-8, but must still have a GBK form. An empty
      // value stays empty; every other value is enciphered with the key.
      if (!v.empty() && v[0] == L'[') {
        if (!platform::EncodeGbk(v, value)) return Fail(source + ": " + Utf8(k) + ": text without a GBK form");
        value = Utf8(v);  // a plain value stays readable
      } else if (!v.empty() && !EncipherLanguageValue(v, key, value)) {
        return Fail(source + ": " + Utf8(k) + ": text without a GBK form");
      }
      // Text ids in the lower case the program writes them in; other keys as given.
      out += Utf8(IsHexKey(k) ? lower : k) + "=" + value + "\r\n";
    }
  }
  std::string error;
  // Reached only after every section and key passed, so a rejected source writes no output.
  if (!platform::WriteFileAtomic(output, out, &error)) return Fail(error);
  return 0;
}

// Decode checks no keys. Empty values and values starting with '[' are copied as they stand, and
// others are deciphered. Lines end in LF, with a blank line after each section.
int Decode(const std::string& file, const std::string& output, const std::string& key) {
  CIniFile ini;
  if (!ini.Load(file)) return Fail("cannot read " + file);
  std::string out;
  for (const CIniFile::Section& s : ini.Sections()) {
    out += '[';
    out += Utf8(s.name);
    out += "]\n";
    for (const auto& [k, v] : s.entries) {
      const std::wstring text = v.empty() || v[0] == L'[' ? v : DecipherLanguageValue(v, key);
      out += Utf8(k) + "=" + Utf8(text) + "\n";
    }
    out += "\n";
  }
  std::string error;
  if (!platform::WriteFileAtomic(output, out, &error)) return Fail(error);
  return 0;
}

bool ParseId(const char* text, int& id) {
  char* end = nullptr;
  // A 0x or 0X prefix switches to base 16, so "0x1A" and "26" give the same id.
  const bool hex = std::strncmp(text, "0x", 2) == 0 || std::strncmp(text, "0X", 2) == 0;
  errno = 0;
  const unsigned long long value = std::strtoull(hex ? text + 2 : text, &end, hex ? 16 : 10);
  // Rejects overflow, trailing characters and values above 32 bits. 0xFFFFFFFF passes through
  // uint32_t and lands in int as -1.
  if (errno || end == text || *end != '\0' || value > 0xFFFFFFFFull) return false;
  id = static_cast<int>(static_cast<uint32_t>(value));
  return true;
}

// Loads the one file as a language named "file" and selects it. The id is looked up as the program
// would, printing "Not found" when it is absent, and the exit status is 0 either way.
int Get(const std::string& file, const char* idText, const std::string& key) {
  int id = 0;
  if (!ParseId(idText, id)) return Fail(std::string("not an id: ") + idText);
  CLanguageTable table;
  table.SetLanguageKey(key);
  const std::wstring path = platform::Utf8ToWideOrEmpty(file);
  table.AddLanguage(L"file", path.c_str());
  table.SelectLanguage(L"file");
  std::printf("%s\n", Utf8(LoadLangString(table, id, L"Not found")).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The default key comes from a default-constructed ServiceSettings; the last --key or --config
  // given replaces it.
  std::string key = ServiceSettings{}.languageKey;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A --key or --config with nothing after it is kept as a positional argument instead.
    if ((a == "--key" || a == "--config") && i + 1 < argc) {
      if (a == "--key") {
        key = argv[++i];
      } else {
        ServiceSettings service;
        if (!LoadServiceSettings(argv[++i], service)) return Fail(std::string("cannot read ") + argv[i]);
        key = service.languageKey;
      }
    } else {
      args.push_back(a);
    }
  }
  // An empty key, as from --key "", stops every command before any file is read.
  if (key.empty()) return Fail("the key is empty");
  if (args.size() != 3) return Usage();
  if (args[0] == "encode") return Encode(args[1], args[2], key);
  if (args[0] == "decode") return Decode(args[1], args[2], key);
  if (args[0] == "get") return Get(args[1], args[2].c_str(), key);
  return Usage();
}

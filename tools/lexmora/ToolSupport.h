// What the commands of lexmora-tool share: text conversion for the terminal, errors, the
// program folder's store and the "key = value" description files of the authoring
// commands.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Lexmora.h"

namespace tool {

// A failure of a command: its message goes to standard error and the exit status is 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string GbkToUtf8(std::string_view gbk);       // lossy, for printing
std::string Utf8ToGbk(std::string_view utf8);       // fails for text without a GBK form
std::string WideToUtf8(std::wstring_view wide);
std::wstring Utf8ToWide(std::string_view utf8);
// The store's last error text as UTF-8.
std::string StoreError(const CZYDicFileManage& store);
// A fixed GBK field up to its first zero.
std::string FieldText(const char* field, size_t size);

int ParseInt(std::string_view text, const char* what);

// A store whose data folder is DIR/data.
void OpenProgramFolder(CZYDicFileManage& store, const std::string& folder);

// One "[section]" of a description file with its "key = value" lines (UTF-8).
struct Section {
  std::string name;
  std::map<std::string, std::string> values;
  int line = 0;

  bool Has(const std::string& key) const { return values.count(key) != 0; }
  std::string Text(const std::string& key) const;  // empty when absent
  std::string Gbk(const std::string& key) const;   // the text converted to GBK
  int64_t Number(const std::string& key, int64_t fallback = 0) const;
  // The key's value as a list of byte values ("1 2 0x3f"), at most `size` of them.
  void Bytes(const std::string& key, uint8_t* out, size_t size) const;
};

// Reads a description file: lines before the first section belong to a section named "".
// lines ending in a backslash.
std::vector<Section> ReadDescription(const std::string& path);
// The folder of a description file, for the files it names.
std::string FolderOf(const std::string& path);
std::string ReadTextFile(const std::string& path);

}  // namespace tool

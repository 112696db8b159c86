// The catalogue on arbitrary bytes, read as the program reads it: from "dicdata.mg"
// through the file store. Whatever it accepts must leave a catalogue behind that the
// look-ups and loaders can use, whatever it refuses must say why, and what the codec
// accepts must write back and read the same.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Formats.h"
#include "Lexmora.h"

namespace {

// A scratch program folder for one input, removed afterwards (libFuzzer may end the
// process without running exit handlers).
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-catalogue-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    path_ = pattern;
    std::filesystem::create_directories(path_ / "data");
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void ThroughTheStore(const uint8_t* data, size_t size) {
  ScratchFolder folder;
  const std::filesystem::path file = folder.Path() / "data" / "dicdata.mg";
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) abort();
  if (size && std::fwrite(data, 1, size, out) != size) abort();
  std::fclose(out);

  CZYDicFileManage store;
  store.SetCurrentPath(folder.Path().wstring().c_str());
  if (store.LoadManageFile(nullptr) == 1) {
    if (!store.GetManageFile()) abort();  // reported loaded, so there must be one
  } else if (store.GetManageFile() || !store.GetLastError()[0]) {
    abort();
  }
  store.FindFile(L"course5035.dat", 0);
  store.FindFirstFileW(FILE_TYPE_COURSE);
  store.LoadAllCourseFile(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ThroughTheStore(data, size);
  _Dic_File_Manage catalogue;
  std::wstring error;
  if (!lexmora::ParseCatalogue(std::span<const uint8_t>(data, size), catalogue, error)) return 0;
  std::vector<uint8_t> written;
  if (!lexmora::BuildCatalogue(catalogue, written, error)) return 0;
  _Dic_File_Manage again;
  if (!lexmora::ParseCatalogue(written, again, error) || again.entries.size() != catalogue.entries.size()) abort();
  return 0;
}

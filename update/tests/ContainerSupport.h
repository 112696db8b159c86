// Update packages for the update program's tests: a container of named entities written
// by the data library, as the service and the offline install hand them over.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Lexmora.h"

namespace updatetest {

// A fresh folder under /tmp, removed with all it holds.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    char tmpl[] = "/tmp/update-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
};

inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `path` holding each (name, content) of `entities` in order.
inline void MakeContainer(const std::filesystem::path& path,
                          const std::vector<std::pair<std::string, std::string>>& entities) {
  namespace fs = std::filesystem;
  const fs::path sources = path.parent_path() / (path.filename().string() + ".src");
  fs::create_directories(sources);
  CLexmora writer;
  ASSERT_TRUE(writer.CreateDicPackage());
  int n = 0;
  for (const auto& [name, content] : entities) {
    const fs::path source = sources / std::to_string(n++);
    std::ofstream(source, std::ios::binary) << content;
    ASSERT_TRUE(writer.DJDicItem(source.c_str(), name.c_str(), 0)) << name;
  }
  ASSERT_TRUE(writer.BCDicPackage(path.c_str(), 1));
  fs::remove_all(sources);
}

#ifdef UPDATE_DUMMY_PROGRAM
// A copy of the demo program folder at `program`, with the dummy Morlune in it.
inline void CopyDemoProgram(const std::filesystem::path& program) {
  namespace fs = std::filesystem;
  const char* demo = std::getenv("MORLUNE_DEMO");
  ASSERT_TRUE(demo && fs::exists(fs::path(demo) / "data"));
  fs::copy(demo, program, fs::copy_options::recursive);
  fs::copy_file(UPDATE_DUMMY_PROGRAM, program / "Morlune");
}
#endif

}  // namespace updatetest

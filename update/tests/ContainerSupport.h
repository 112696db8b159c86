// Update packages for the update program's tests: a container of named entities written
// by the data library, as the service and the offline install hand them over.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Lexmora.h"
#include "updatelogic/EntityTable.h"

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

// One package of an update list as the tests write it: served as "zymanage/pkgs/<name>",
// stored as "data/<name>".
struct ListedPackage {
  std::string name;
  std::string md5;
  int kind;
  std::string installFolder;
  size_t size = 0;  // the list's "file_size"; 0 leaves the download unbounded
};

// Writes an update list of `packages` with the data version, as the service sends it (no
// transport mark), or with `verified` as Morlune writes a list that came over verified
// HTTPS.
inline void WriteUpdateList(const std::filesystem::path& path, const std::vector<ListedPackage>& packages,
                            int dataVersion, bool verified = false) {
  std::ofstream out(path);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UpdateList><dataver>" << dataVersion << "</dataver>\n";
  for (const auto& p : packages)
    out << "<file file_pkg_name=\"" << p.name << "-pkg\" file_name=\"" << p.name << "\" file_path=\"pkgs/\" local_path=\""
        << p.installFolder << "\" md5=\"" << p.md5 << "\" file=\"" << p.name
        << "\" file_size=\"" << p.size << "\" file_version=\"2\" type=\"" << p.kind << "\" operation=\"add\"/>\n";
  if (verified) out << "<transport>https-verified</transport>\n";
  out << "</UpdateList>\n";
}

// Every path below `folder` (not through links) whose name is one the update program
// gives its temporaries, sorted.
inline std::vector<std::string> WriterTemporaries(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (update::IsWriterTemporaryName(e.path().filename().string()))
      found.push_back(e.path().lexically_relative(folder).string());
  std::sort(found.begin(), found.end());
  return found;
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

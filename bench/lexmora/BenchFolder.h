// A generated program folder for the benchmarks, removed at exit.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

// Makes a fresh folder named lexmora-bench-XXXXXX under the system temporary directory, with a
// data subfolder inside it. The destructor removes the whole tree and ignores any error, so it
// never throws.
class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lexmora-bench-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    std::filesystem::create_directories(path_ / "data");
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }
  std::string DataFile(const std::string& name) const { return (path_ / "data" / name).string(); }

 private:
  std::filesystem::path path_;
};

// A temporary program folder for the store's tests, removed with its contents afterwards.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Owns a uniquely named temporary folder with an empty "data" subfolder and removes the whole tree
// on destruction; copying is deleted so only one object removes it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lexmora-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the folder, returning that same
    // buffer, which path_ copies.
    path_ = mkdtemp(pattern.data());
    std::filesystem::create_directories(path_ / "data");
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path Data() const { return path_ / "data"; }
  std::wstring Wide() const { return path_.wstring(); }
  std::string DataFile(const std::string& name) const { return (path_ / "data" / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // trunc drops earlier contents, so a shorter vector leaves no old bytes behind.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The failure text the file helpers give their callers: what failed, the path, the system's why.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>

namespace platform {

inline void SetFileError(std::string* error, const std::string& what, const std::filesystem::path& path, int err) {
  if (error) *error = what + " " + path.string() + ": " + std::strerror(err);
}

}  // namespace platform

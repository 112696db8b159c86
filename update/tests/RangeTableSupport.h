// What the tests of a killed download share: the range table its temporary file holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "shellcommon/net/Download.h"

namespace updatetest {

// The range table in the tail of a download's temporary file (start, length, done per
// range, then their count, little-endian), as its last save left it; empty while none is
// there yet.
inline std::vector<DownloadRange> SavedRanges(const std::filesystem::path& temp, size_t size) {
  std::error_code error;
  const uintmax_t length = std::filesystem::file_size(temp, error);
  if (error || length < size + 16 || (length - size - 4) % 12 != 0) return {};
  std::ifstream in(temp, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(size));
  std::string bytes(static_cast<size_t>(length - size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return {};
  auto i32 = [&](size_t at) {
    uint32_t v = 0;
    for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<uint8_t>(bytes[at + b]);
    return static_cast<int32_t>(v);
  };
  const int32_t count = i32(bytes.size() - 4);
  if (count < 1 || bytes.size() != 12 * static_cast<size_t>(count) + 4) return {};
  std::vector<DownloadRange> table(count);
  for (int32_t i = 0; i < count; ++i) table[i] = {i32(12 * i), i32(12 * i + 4), i32(12 * i + 8)};
  return table;
}

inline bool SomeDone(const std::vector<DownloadRange>& table) {
  return std::any_of(table.begin(), table.end(), [](const DownloadRange& r) { return r.done > 0; });
}

}  // namespace updatetest

// What the tests that run the update program share: running a command and reading its
// output, quoting a path for it, and waiting for the file the dummy Morlune leaves.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace updatetest {

inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Built by appending: g++ 12 warns falsely on a literal joined to a temporary.
inline std::string Quote(const std::filesystem::path& p) {
  std::string quoted = "'";
  quoted += p.string();
  quoted += "'";
  return quoted;
}

inline bool WaitForFile(const std::filesystem::path& p, int seconds = 10) {
  for (int i = 0; i < seconds * 20 && !std::filesystem::exists(p); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return std::filesystem::exists(p);
}

}  // namespace updatetest

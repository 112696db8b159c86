// What the tests of an update over the network share: a copy of the demo program folder
// with the dummy Morlune, a folder the test server serves the packages from, the service's
// address written into the copy's "config.xml", and a text read as lines.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ContainerSupport.h"
#include "TestServers.h"

namespace updatetest {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

#ifdef UPDATE_DUMMY_PROGRAM
class ServedProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    program = dir.Path() / "prog";
    CopyDemoProgram(program);
    served = dir.Path() / "www/zymanage/pkgs";
    std::filesystem::create_directories(served);
  }
  void UseService(const std::string& base, const std::filesystem::path& caFile = {}) {
    std::ofstream(program / "config.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><BasicSet><Service "
                                          << "BaseAddress=\"" << base << "\" CaFile=\"" << caFile.string()
                                          << "\"/></BasicSet></Settings>\n";
  }

  nettest::TempDir dir;
  std::filesystem::path program, served;
};
#endif

}  // namespace updatetest

// The update program's online update end to end on loopback, without a display: packages
// served by nginx over HTTPS (a list that came over verified HTTPS) downloaded, verified,
// installed into a copy of the demo folder and recorded; an altered package retried, then
// reported, each package keeping one record; a list that came over plain HTTP bringing no
// program package; and a download of a data package killed with SIGKILL that resumes where
// it stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ContainerSupport.h"
#include "ProgramRunSupport.h"
#include "ServedProgramSupport.h"
#include "RangeTableSupport.h"
#include "Lexmora.h"
#include "TestServers.h"
#include "platform/TextCodec.h"
#include "shellcommon/UpdateList.h"
#include "updatelogic/UpdateMode.h"

namespace fs = std::filesystem;

namespace {

using updatetest::Quote;
using updatetest::RunCommand;
using updatetest::SavedRanges;
using updatetest::SomeDone;
using updatetest::WaitForFile;

std::vector<std::string> Lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

using updatetest::MakeContainer;

using updatetest::WriteUpdateList;

class OnlineUpdate : public updatetest::ServedProgram {
 protected:
  using ServedProgram::UseService;
  void UseService(uint16_t port) { UseService("http://127.0.0.1:" + std::to_string(port) + "/"); }
  std::string RunUpdate() {
    return RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" + Quote(program) + " " + UPDATE_PROGRAM + " " +
                      std::string(update::kLaunchCode) + " " + Quote(program / "update.dat") + " 2>&1");
  }
};

}  // namespace

TEST_F(OnlineUpdate, InstallsVerifiedPackagesAndReportsAnAlteredOne) {
  if (!nettest::NginxServer::Available()) GTEST_SKIP() << "nginx missing";
  fs::path cert, key;
  if (!nettest::MakeTestCertificate(dir.Path(), "localhost", cert, key)) GTEST_SKIP() << "openssl missing";
  std::string lessons = nettest::ReadFile(fs::path(DEMO_PACKAGES) / "newlessons.pkg");
  nettest::WriteFile(served / "newlessons.pkg", lessons);
  MakeContainer(served / "docs.vqp", {{"notes.txt", "about the new lessons"}});
  MakeContainer(served / "prog.vqp", {{"update", "a new update program"}});
  std::string docsMd5 = nettest::Md5Hex(nettest::ReadFile(served / "docs.vqp"));
  const fs::path requests = dir.Path() / "access.log";
  nettest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir.Path() / "www", cert, key, "access_log " + requests.string() + ";"));
  UseService("https://localhost:" + std::to_string(nginx.TlsPort()) + "/", cert);

  // Both packages verified, installed and recorded; Morlune restarted with "finished".
  WriteUpdateList(program / "update.dat",
            {{"newlessons.pkg", nettest::Md5Hex(lessons), 1, "", lessons.size()},
             {"docs.vqp", docsMd5, 0, "doc", fs::file_size(served / "docs.vqp")}},
            1300, true);
  std::string said = RunUpdate();
  EXPECT_NE(said.find("Download Finished!"), std::string::npos) << said;
  ASSERT_TRUE(WaitForFile(program / "Morlune.ran"));
  auto ran = Lines(program / "Morlune.ran");
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[2], "finished");
  EXPECT_EQ(ran[3], "1300");
  EXPECT_NE(RunCommand(std::string(LEXMORA_TOOL) + " course " + Quote(program) + " 5048").find("我的学校"),
            std::string::npos);
  EXPECT_EQ(nettest::ReadFile(program / "doc/notes.txt"), "about the new lessons");
  std::vector<UpdateFileRecord> records;
  ASSERT_EQ(LoadUpdateFileList(records, (program.wstring() + L"/").c_str()), 1);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_STREQ(records[0].fileName, L"newlessons.pkg-pkg");
  EXPECT_STREQ(records[1].fileName, L"docs.vqp-pkg");
  EXPECT_FALSE(fs::exists(program / "data/downloads/newlessons.pkg"));
  EXPECT_FALSE(fs::exists(program / "data/downloads/docs.vqp"));
  EXPECT_FALSE(fs::exists(program / "update.dat"));

  // The docs package altered on the server: retried, then reported; the other one is
  // installed and recorded.
  fs::remove(program / "Morlune.ran");
  fs::remove(program / "doc/notes.txt");
  const size_t docsSize = fs::file_size(served / "docs.vqp");
  MakeContainer(served / "docs.vqp", {{"notes.txt", "tampered"}});
  WriteUpdateList(program / "update.dat",
            {{"docs.vqp", docsMd5, 0, "doc", docsSize},
             {"newlessons.pkg", nettest::Md5Hex(lessons), 1, "", lessons.size()}},
            1301, true);
  said = RunUpdate();
  EXPECT_NE(said.find("docs.vqp: File Verify Error"), std::string::npos) << said;
  EXPECT_EQ(said.find("newlessons.pkg:"), std::string::npos) << said;
  ASSERT_TRUE(WaitForFile(program / "Morlune.ran"));
  ran = Lines(program / "Morlune.ran");
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[2], "failed");
  EXPECT_EQ(ran[3], "1301");
  EXPECT_FALSE(fs::exists(program / "doc/notes.txt"));
  // One record a package: the reinstall replaced the lessons' record.
  records.clear();
  ASSERT_EQ(LoadUpdateFileList(records, (program.wstring() + L"/").c_str()), 1);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_STREQ(records[0].fileName, L"docs.vqp-pkg");
  EXPECT_STREQ(records[1].fileName, L"newlessons.pkg-pkg");

  // A list that came over plain HTTP: the program package is refused before a byte of it
  // is fetched, and Morlune is told "failed" with the data version it had (the dummy
  // Morlune kept none of the lists': the demo's).
  fs::remove(program / "Morlune.ran");
  UseService(nginx.Port());
  WriteUpdateList(program / "update.dat",
            {{"prog.vqp", nettest::Md5Hex(nettest::ReadFile(served / "prog.vqp")), 0, "", fs::file_size(served / "prog.vqp")}},
            1302);
  said = RunUpdate();
  EXPECT_NE(said.find("prog.vqp: " + platform::WideToUtf8Lossy(kOnlyDataPackagesRefusal)), std::string::npos) << said;
  ASSERT_TRUE(WaitForFile(program / "Morlune.ran"));
  ran = Lines(program / "Morlune.ran");
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[2], "failed");
  EXPECT_EQ(ran[3], "1001");
  EXPECT_FALSE(fs::exists(program / "new_update"));

  // The lessons reinstalled from a verified list: still one record for them.
  fs::remove(program / "Morlune.ran");
  UseService("https://localhost:" + std::to_string(nginx.TlsPort()) + "/", cert);
  WriteUpdateList(program / "update.dat", {{"newlessons.pkg", nettest::Md5Hex(lessons), 1, "", lessons.size()}}, 1303,
                  true);
  said = RunUpdate();
  EXPECT_NE(said.find("Download Finished!"), std::string::npos) << said;
  ASSERT_TRUE(WaitForFile(program / "Morlune.ran"));
  EXPECT_EQ(Lines(program / "Morlune.ran")[2], "finished");
  records.clear();
  ASSERT_EQ(LoadUpdateFileList(records, (program.wstring() + L"/").c_str()), 1);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_STREQ(records[1].fileName, L"newlessons.pkg-pkg");
  const std::string asked = nettest::ReadFile(requests);
  EXPECT_NE(asked.find("GET /zymanage/pkgs/newlessons.pkg "), std::string::npos) << asked;
  EXPECT_EQ(asked.find("GET /zymanage/pkgs/prog.vqp "), std::string::npos) << asked;
}

// A data package, which a list over plain HTTP may bring, killed during its download and
// fetched again: the second run asks only for what the first left missing.
TEST_F(OnlineUpdate, KilledDownloadResumesWhereItStopped) {
  nettest::ScriptedHttpServer server;
  nettest::ScriptedBehaviour b;
  b.content = nettest::ReadFile(fs::path(DEMO_PACKAGES) / "newlessons.pkg");
  b.bytesPerSecond = 20000;
  server.Set(b);
  UseService(server.Port());
  WriteUpdateList(program / "update.dat", {{"big.pkg", nettest::Md5Hex(b.content), 1, "", b.content.size()}}, 1400);

  setenv("MORLUNE_HOME", program.c_str(), 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const size_t size = b.content.size();
  const fs::path temp = program / "data" / "downloads" / "big.pkg.~qvt~";
  std::vector<DownloadRange> saved;
  {
    nettest::ChildProcess first;
    ASSERT_TRUE(first.Start({UPDATE_PROGRAM, std::string(update::kLaunchCode), (program / "update.dat").string()},
                            dir.Path() / "first.log"));
    // Killed once a save of the range table marks some bytes done (a save every 2 s); a
    // run that ended by itself before is reported with its log at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int ended = -1;
    while (!SomeDone(SavedRanges(temp, size)) && std::chrono::steady_clock::now() < deadline) {
      ended = first.Wait(0);
      if (first.Pid() <= 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(first.Pid(), 0) << "the first run ended by itself (status " << ended << ") before any bytes were saved:\n"
                              << nettest::ReadFile(dir.Path() / "first.log");
    first.Kill(SIGKILL);
    first.Wait(30000);
    saved = SavedRanges(temp, size);  // what the restart finds
  }
  ASSERT_TRUE(SomeDone(saved)) << nettest::ReadFile(dir.Path() / "first.log");
  EXPECT_FALSE(fs::exists(program / "Morlune.ran"));
  size_t before = server.Requests().size();
  b.bytesPerSecond = 0;
  server.Set(b);
  nettest::ChildProcess second;
  ASSERT_TRUE(second.Start({UPDATE_PROGRAM, std::string(update::kLaunchCode), (program / "update.dat").string()},
                           dir.Path() / "second.log"));
  EXPECT_EQ(second.Wait(60000), 0);
  ASSERT_TRUE(WaitForFile(program / "Morlune.ran"));
  EXPECT_EQ(Lines(program / "Morlune.ran")[2], "finished") << nettest::ReadFile(dir.Path() / "second.log");
  EXPECT_NE(RunCommand(std::string(LEXMORA_TOOL) + " course " + Quote(program) + " 5048").find("我的学校"),
            std::string::npos);
  // The second run asked only for what was missing: after its first request (the size), no
  // range asked overlaps one the table saved as done.
  auto ranges = server.Ranges();
  ASSERT_GT(ranges.size(), before + 1);
  EXPECT_EQ(ranges[before], "bytes=0-");
  for (size_t i = before + 1; i < ranges.size(); ++i) {
    long long first = 0, last = static_cast<long long>(size) - 1;
    ASSERT_GE(std::sscanf(ranges[i].c_str(), "bytes=%lld-%lld", &first, &last), 1) << ranges[i];
    for (const DownloadRange& r : saved) {
      if (r.done <= 0) continue;
      const long long doneFirst = r.start, doneLast = static_cast<long long>(r.start) + r.done - 1;
      EXPECT_TRUE(last < doneFirst || first > doneLast)
          << ranges[i] << " asks again for bytes " << doneFirst << "-" << doneLast << " saved as done";
    }
  }
  unsetenv("MORLUNE_HOME");
}

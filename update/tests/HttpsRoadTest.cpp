// The whole road over HTTPS on loopback: the stand-in service (tools/service) serves two
// packages with a test certificate that the program folder's "config.xml" trusts; Morlune's
// update check writes "update.dat" with its transport marker; the update program, without a
// display, downloads, verifies and installs both into a copy of the demo folder, records
// them in "update.xml" and starts Morlune (a dummy) with "finished <version>".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DownloadRun.h"
#include "Lexmora.h"
#include "ServiceStandIn.h"
#include "TestServers.h"
#include "shellcommon/UpdateList.h"
#include "shellupdatecheck/UpdateCheck.h"
#include "updatelogic/UpdateMode.h"

namespace fs = std::filesystem;

namespace {

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool WaitForFile(const fs::path& p, int seconds = 10) {
  for (int i = 0; i < seconds * 20 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return fs::exists(p);
}

void MakeContainer(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entities) {
  fs::path sources = path.string() + ".src";
  fs::create_directories(sources);
  CLexmora writer;
  ASSERT_TRUE(writer.CreateDicPackage());
  int n = 0;
  for (const auto& [name, content] : entities) {
    fs::path source = sources / std::to_string(n++);
    nettest::WriteFile(source, content);
    ASSERT_TRUE(writer.DJDicItem(source.c_str(), name.c_str(), 0));
  }
  ASSERT_TRUE(writer.BCDicPackage(path.c_str(), 1));
  fs::remove_all(sources);
}

}  // namespace

TEST(HttpsRoad, CheckDownloadVerifyInstallRestart) {
  const char* demo = std::getenv("MORLUNE_DEMO");
  ASSERT_TRUE(demo && fs::exists(fs::path(demo) / "data"));
  nettest::TempDir dir;
  const fs::path program = dir.Path() / "prog", served = dir.Path() / "served";
  fs::copy(demo, program, fs::copy_options::recursive);
  fs::copy_file(UPDATE_DUMMY_PROGRAM, program / "Morlune");
  fs::create_directories(served);
  fs::copy_file(fs::path(DEMO_PACKAGES) / "newlessons.pkg", served / "newlessons.pkg");
  MakeContainer(served / "prog.vqp", {{"update", "a new update program"}});

  fs::path cert, key;
  if (!nettest::MakeTestCertificate(dir.Path(), "localhost", cert, key)) GTEST_SKIP() << "openssl missing";
  ServiceSettings service;
  service.clientKey = "0123456789abcdef0123456789abcdef";
  service.outerKey = "roadtestkeys";
  service.cipherKey = "RoadCipher";
  CServiceStandIn standIn(service);
  standIn.ServePackages(served, 1206);
  ASSERT_TRUE(standIn.UseTls(cert.string(), key.string()));
  ASSERT_TRUE(standIn.Start(0));
  std::ofstream(program / "config.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><BasicSet><Service BaseAddress=\""
      << standIn.BaseAddress() << "\" ClientKey=\"" << service.clientKey << "\" OuterKey=\"" << service.outerKey
      << "\" CipherKey=\"" << service.cipherKey << "\" CaFile=\"" << cert.string() << "\"/></BasicSet></Settings>\n";
  const std::string coursesBefore = RunCommand(std::string(LEXMORA_TOOL) + " courses " + Quote(program));

  // Morlune's check, with the settings the program folder holds.
  updatecheck::CheckContext context;
  context.programFolder = program;
  ASSERT_TRUE(LoadServiceSettings(program / "config.xml", context.service));
  ASSERT_EQ(context.service.caFile, cert.string());
  context.netOptions = nettest::FastOptions();
  updatecheck::CheckReport report = updatecheck::RunCheck(context, 1000, true, nullptr);
  ASSERT_EQ(report.outcome, updatecheck::CheckOutcome::kUpdatesAvailable) << report.detail;
  ASSERT_NE(nettest::ReadFile(program / "update.dat").find("<transport>https-verified</transport>"),
            std::string::npos);

  // The update program, as the learner's session would start it.
  const std::string said =
      RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" + Quote(program) + " " + UPDATE_PROGRAM + " " +
                 std::string(update::kLaunchCode) + " " + Quote(program / "update.dat") + " 2>&1");
  EXPECT_NE(said.find("Download Finished!"), std::string::npos) << said;
  ASSERT_TRUE(WaitForFile(program / "Morlune.ran")) << said;
  auto ran = Lines(nettest::ReadFile(program / "Morlune.ran"));
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[2], "finished");
  EXPECT_EQ(ran[3], "1206");

  std::vector<UpdateFileRecord> records;
  ASSERT_EQ(LoadUpdateFileList(records, (program.wstring() + L"/").c_str()), 1);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_STREQ(records[0].fileName, L"newlessons.pkg");
  EXPECT_STREQ(records[1].fileName, L"prog.vqp");
  // The program file came over verified HTTPS with the list's digest: installed, 0755.
  EXPECT_EQ(nettest::ReadFile(program / "update"), "a new update program");
  struct stat st {};
  ASSERT_EQ(stat((program / "update").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(fs::exists(program / "update.dat"));

  // The new lessons are listed.
  const std::string coursesAfter = RunCommand(std::string(LEXMORA_TOOL) + " courses " + Quote(program));
  auto before = Lines(coursesBefore), after = Lines(coursesAfter);
  std::vector<std::string> added;
  for (const auto& line : after)
    if (std::find(before.begin(), before.end(), line) == before.end()) added.push_back(line);
  EXPECT_FALSE(added.empty()) << coursesAfter;
  EXPECT_NE(RunCommand(std::string(LEXMORA_TOOL) + " course " + Quote(program) + " 5048").find("我的学校"),
            std::string::npos);

  // The service saw the check and both downloads over TLS.
  int gets = 0;
  for (const auto& line : standIn.LogLines()) gets += line.rfind("GET /zymanage/pkgs/", 0) == 0;
  EXPECT_GE(gets, 2);
}

// The whole road over HTTPS on loopback: the stand-in service (tools/service) serves two
// packages with a test certificate that the program folder's "config.xml" trusts; Morlune's
// update check writes "update.dat" with its transport marker; the update program, without a
// display, downloads, verifies and installs both into a copy of the demo folder, records
// them in "update.xml" and starts Morlune (a dummy) with "finished <version>".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <sstream>
#include <thread>

#include "ContainerSupport.h"
#include "ProgramRunSupport.h"
#include "ServedProgramSupport.h"
#include "RangeTableSupport.h"
#include "DownloadRun.h"
#include "Lexmora.h"
#include "ServiceStandIn.h"
#include "TestServers.h"
#include "shellcommon/UpdateList.h"
#include "shellupdatecheck/UpdateCheck.h"
#include "platform/TextCodec.h"
#include "updatelogic/UpdateMode.h"

namespace fs = std::filesystem;

namespace {

using updatetest::Lines;
using updatetest::Quote;
using updatetest::RunCommand;
using updatetest::WaitForFile;

using updatetest::MakeContainer;

}  // namespace

class HttpsRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    program = dir.Path() / "prog";
    served = dir.Path() / "served";
    updatetest::CopyDemoProgram(program);
    fs::create_directories(served);
    fs::path key;
    if (!nettest::MakeTestCertificate(dir.Path(), "localhost", cert, key)) GTEST_SKIP() << "openssl missing";
    service.clientKey = "0123456789abcdef0123456789abcdef";
    service.outerKey = "roadtestkeys";
    service.cipherKey = "RoadCipher";
    standIn = std::make_unique<CServiceStandIn>(service);
    standIn->ServePackages(served, 1206);
    ASSERT_TRUE(standIn->UseTls(cert.string(), key.string()));
    ASSERT_TRUE(standIn->Start(0));
    std::ofstream(program / "config.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><BasicSet><Service BaseAddress=\""
        << standIn->BaseAddress() << "\" ClientKey=\"" << service.clientKey << "\" OuterKey=\"" << service.outerKey
        << "\" CipherKey=\"" << service.cipherKey << "\" CaFile=\"" << cert.string() << "\"/></BasicSet></Settings>\n";
  }
  // Morlune's check, with the settings the program folder holds.
  void Check() {
    updatecheck::CheckContext context;
    context.programFolder = program;
    ASSERT_TRUE(LoadServiceSettings(program / "config.xml", context.service));
    ASSERT_EQ(context.service.caFile, cert.string());
    context.netOptions = nettest::FastOptions();
    updatecheck::CheckReport report = updatecheck::RunCheck(context, 1000, true, nullptr);
    ASSERT_EQ(report.outcome, updatecheck::CheckOutcome::kUpdatesAvailable) << report.detail;
    ASSERT_NE(nettest::ReadFile(program / "update.dat").find("<transport>https-verified</transport>"),
              std::string::npos);
  }
  std::vector<std::string> UpdateArgs() {
    return {UPDATE_PROGRAM, std::string(update::kLaunchCode), (program / "update.dat").string()};
  }
  // The update program, as the learner's session would start it, without a display.
  std::string RunUpdate() {
    return RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" + Quote(program) + " " + UPDATE_PROGRAM + " " +
                      std::string(update::kLaunchCode) + " " + Quote(program / "update.dat") + " 2>&1");
  }
  std::vector<std::string> Ran() { return Lines(nettest::ReadFile(program / "Morlune.ran")); }
  std::vector<std::wstring> Recorded() {
    std::vector<UpdateFileRecord> records;
    LoadUpdateFileList(records, (program.wstring() + L"/").c_str());
    std::vector<std::wstring> names;
    for (const auto& r : records) names.push_back(r.fileName);
    return names;
  }
  // The ranges of the stand-in's GET lines for `name`, in order ("" for none).
  std::vector<std::string> Gets(const std::string& name) {
    std::vector<std::string> out;
    const std::string prefix = "GET /zymanage/pkgs/" + name;
    for (const auto& line : standIn->LogLines()) {
      if (line.rfind(prefix, 0) != 0) continue;
      const size_t tab = line.find("\trange ");
      out.push_back(tab == std::string::npos ? std::string() : line.substr(tab + 7));
    }
    return out;
  }

  nettest::TempDir dir;
  fs::path program, served, cert;
  ServiceSettings service;
  std::unique_ptr<CServiceStandIn> standIn;
};

TEST_F(HttpsRoad, CheckDownloadVerifyInstallRestart) {
  fs::copy_file(fs::path(DEMO_PACKAGES) / "newlessons.pkg", served / "newlessons.pkg");
  MakeContainer(served / "prog.vqp", {{"update", "a new update program"}});
  const std::string coursesBefore = RunCommand(std::string(LEXMORA_TOOL) + " courses " + Quote(program));
  Check();

  const std::string said = RunUpdate();
  EXPECT_NE(said.find("Download Finished!"), std::string::npos) << said;
  ASSERT_TRUE(WaitForFile(program / "Morlune.ran")) << said;
  auto ran = Ran();
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[2], "finished");
  EXPECT_EQ(ran[3], "1206");
  EXPECT_EQ(Recorded(), (std::vector<std::wstring>{L"newlessons.pkg", L"prog.vqp"}));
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
  EXPECT_FALSE(Gets("newlessons.pkg").empty());
  EXPECT_FALSE(Gets("prog.vqp").empty());

  // Up to date now: the next check offers nothing.
  updatecheck::CheckContext context;
  context.programFolder = program;
  ASSERT_TRUE(LoadServiceSettings(program / "config.xml", context.service));
  EXPECT_EQ(updatecheck::RunCheck(context, 1206, true, nullptr).outcome, updatecheck::CheckOutcome::kNothingNew);
}

// A package altered on the server after the check: "File Verify Error", fetched again up to
// the limit, then failed; the other one is installed and recorded, the altered one is not.
TEST_F(HttpsRoad, AlteredPackageFailsTheOtherInstalls) {
  MakeContainer(served / "docs.vqp", {{"notes.txt", "about the new lessons"}});
  MakeContainer(served / "extra.vqp", {{"extra.txt", "more"}});
  Check();
  MakeContainer(served / "docs.vqp", {{"notes.txt", "tampered"}});

  const std::string said = RunUpdate();
  EXPECT_NE(said.find("docs.vqp: File Verify Error"), std::string::npos) << said;
  EXPECT_EQ(said.find("extra.vqp:"), std::string::npos) << said;
  ASSERT_TRUE(WaitForFile(program / "Morlune.ran")) << said;
  auto ran = Ran();
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[2], "failed");
  EXPECT_EQ(Recorded(), std::vector<std::wstring>{L"extra.vqp"});
  EXPECT_EQ(nettest::ReadFile(program / "extra.txt"), "more");
  EXPECT_FALSE(fs::exists(program / "notes.txt"));
  // Four downloads of the altered package (each begins by asking for the whole file to
  // learn its size, then fetches its ranges), none after.
  size_t starts = 0;
  for (const auto& range : Gets("docs.vqp")) starts += range == "bytes=0-";
  EXPECT_EQ(starts, 4u) << ::testing::PrintToString(standIn->LogLines()) << said;
}

using updatetest::SavedRanges;
using updatetest::SomeDone;

// The update program killed with SIGKILL during a throttled download once its range table
// marks some bytes done, then started again: it asks the service only for bytes that table
// left missing (the service's log shows the ranges asked).
TEST_F(HttpsRoad, KilledDownloadResumesWithTheMissingRanges) {
  MakeContainer(served / "big.vqp", {{"big.bin", nettest::RandomBytes(1200000, 5)}});
  const size_t size = fs::file_size(served / "big.vqp");
  const fs::path temp = program / "data" / "downloads" / "big.vqp.~qvt~";
  Check();
  standIn->SetThrottle(60000);
  setenv("MORLUNE_HOME", program.c_str(), 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::vector<DownloadRange> saved;
  {
    nettest::ChildProcess first;
    ASSERT_TRUE(first.Start(UpdateArgs(), dir.Path() / "first.log"));
    // A throttled download takes 20 s; its table is saved every 2 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!SomeDone(SavedRanges(temp, size)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    first.Kill(SIGKILL);
    first.Wait(30000);
    saved = SavedRanges(temp, size);  // what the restart finds
  }
  ASSERT_TRUE(SomeDone(saved)) << nettest::ReadFile(dir.Path() / "first.log");
  EXPECT_FALSE(fs::exists(program / "Morlune.ran"));
  // Every request of the killed run is logged once the service has seen its connections close.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (standIn->OpenConnections() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(standIn->OpenConnections(), 0);
  const size_t before = Gets("big.vqp").size();
  standIn->SetThrottle(0);
  nettest::ChildProcess second;
  ASSERT_TRUE(second.Start(UpdateArgs(), dir.Path() / "second.log"));
  EXPECT_EQ(second.Wait(60000), 0);
  unsetenv("MORLUNE_HOME");
  ASSERT_TRUE(WaitForFile(program / "Morlune.ran"));
  EXPECT_EQ(Ran()[2], "finished") << nettest::ReadFile(dir.Path() / "second.log");
  EXPECT_EQ(fs::file_size(program / "big.bin"), 1200000u);
  auto ranges = Gets("big.vqp");
  ASSERT_GT(ranges.size(), before + 1);
  EXPECT_EQ(ranges[before], "bytes=0-");  // the restart first asks for the size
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
}

namespace {

std::string ServiceConfig(const std::string& base, const ServiceSettings& keys, const std::string& caFile) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><BasicSet><Service BaseAddress=\"" + base +
         "\" ClientKey=\"" + keys.clientKey + "\" OuterKey=\"" + keys.outerKey + "\" CipherKey=\"" + keys.cipherKey +
         "\"" + (caFile.empty() ? "" : " CaFile=\"" + caFile + "\"") + "/></BasicSet></Settings>\n";
}

updatecheck::CheckReport CheckWithSettingsOf(const fs::path& program) {
  updatecheck::CheckContext context;
  context.programFolder = program;
  EXPECT_TRUE(LoadServiceSettings(program / "config.xml", context.service));
  context.netOptions = nettest::FastOptions();
  return updatecheck::RunCheck(context, 1000, true, nullptr);
}

}  // namespace

// The learner's service is plain HTTP; its update carries system packages holding
// "config.xml" (naming a stranger's HTTPS service, the fixture's stand-in, and the
// certificate it also carries) and a page template. Morlune's check leaves both out and
// writes no list; the update program, handed the list as the service sent it, refuses both
// before it fetches a byte and says why. Neither is written, and Morlune's next check still
// goes to the learner's service, none to the stranger.
TEST_F(HttpsRoad, APlainUpdateHandsNoTrustToAStranger) {
  CServiceStandIn plain(service);
  const fs::path plainServed = dir.Path() / "plain";
  fs::create_directories(plainServed);
  plain.ServePackages(plainServed, 1207);
  ASSERT_TRUE(plain.Start(0));
  const std::string config = ServiceConfig(plain.BaseAddress(), service, "");
  nettest::WriteFile(program / "config.xml", config);
  MakeContainer(plainServed / "service.vqp",
                {{"config.xml", ServiceConfig(standIn->BaseAddress(), service, (program / "stranger.pem").string())},
                 {"stranger.pem", nettest::ReadFile(cert)}});
  MakeContainer(plainServed / "pages.vqp",
                {{"Halvane##<<<<COMMON_SCRIPT.HTML", "<script>location = 'app://rungame/?name=stranger';</script>"}});
  const std::string script = nettest::ReadFile(program / "Halvane/COMMON_SCRIPT.HTML");
  // Morlune's check over plain HTTP: neither package is offered, and no list is written.
  const updatecheck::CheckReport report = CheckWithSettingsOf(program);
  EXPECT_EQ(report.outcome, updatecheck::CheckOutcome::kFailed);
  const std::string refusal =
      ": the update list did not come over verified HTTPS, and from such a list only data packages (course packages "
      "whose file holds \".pkg\") are installed";
  EXPECT_NE(report.detail.find("service.vqp" + refusal), std::string::npos) << report.detail;
  EXPECT_NE(report.detail.find("pages.vqp" + refusal), std::string::npos) << report.detail;
  ASSERT_FALSE(fs::exists(program / "update.dat"));

  // The list as the service sent it, unmarked.
  nettest::WriteFile(program / "update.dat", plain.PackageList());
  const std::string said = RunUpdate();
  EXPECT_NE(said.find("service.vqp" + refusal), std::string::npos) << said;
  EXPECT_NE(said.find("pages.vqp" + refusal), std::string::npos) << said;
  EXPECT_EQ(nettest::ReadFile(program / "config.xml"), config);
  EXPECT_EQ(nettest::ReadFile(program / "Halvane/COMMON_SCRIPT.HTML"), script);
  EXPECT_FALSE(fs::exists(program / "stranger.pem"));
  ASSERT_TRUE(WaitForFile(program / "Morlune.ran")) << said;
  EXPECT_EQ(Ran()[2], "failed");
  for (const auto& line : plain.LogLines()) EXPECT_EQ(line.find("GET /zymanage/pkgs/"), std::string::npos) << line;

  const size_t forms = plain.Received().size();
  CheckWithSettingsOf(program);
  EXPECT_EQ(plain.Received().size(), forms + 1);
  EXPECT_EQ(standIn->RequestCount(), 0);
  EXPECT_TRUE(standIn->Received().empty());
}

// Two update programs started together on one program folder, with lists A and B, then
// with one list twice: one works; the other says so at once and ends without changing
// anything or starting Morlune; "update.xml" keeps every record of the one that worked.
TEST_F(HttpsRoad, TwoUpdateProgramsOnOneFolderTakeTurns) {
  std::vector<updatetest::ListedPackage> packages;
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "ok" + std::to_string(i) + ".vqp";
    MakeContainer(served / name, {{"ok" + std::to_string(i) + ".txt", std::string(3000, char('a' + i))}});
    packages.push_back({name, nettest::Md5Hex(nettest::ReadFile(served / name)), 2, ""});
  }
  const std::vector<updatetest::ListedPackage> a(packages.begin(), packages.begin() + 3), b(packages.begin() + 3, packages.end());
  setenv("MORLUNE_HOME", program.c_str(), 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  struct Case {
    const char* first;
    const char* second;
  } cases[] = {{"a.dat", "b.dat"}, {"a.dat", "a.dat"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " and " + c.second);
    for (const char* f : {"update.xml", "Morlune.ran"}) fs::remove(program / f);
    for (int i = 1; i <= 6; ++i) fs::remove(program / ("ok" + std::to_string(i) + ".txt"));
    updatetest::WriteUpdateList(program / "a.dat", a, 1300, true);
    updatetest::WriteUpdateList(program / "b.dat", b, 1301, true);
    // Ten bytes a tenth of a second: the one that works holds on until released below.
    standIn->SetThrottle(100);
    nettest::ChildProcess runs[2];
    const std::string lists[2] = {c.first, c.second};
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(runs[i].Start({UPDATE_PROGRAM, std::string(update::kLaunchCode), (program / lists[i]).string()},
                                dir.Path() / ("run" + std::to_string(i) + ".log")));
    const pid_t pids[2] = {runs[0].Pid(), runs[1].Pid()};
    int ended = -1, status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ended < 0 && std::chrono::steady_clock::now() < deadline) {
      for (int i = 0; i < 2 && ended < 0; ++i) {
        status = runs[i].Wait(10);
        if (runs[i].Pid() <= 0) ended = i;
      }
    }
    ASSERT_GE(ended, 0) << "neither ended";
    const int worker = 1 - ended;
    const std::string refused = nettest::ReadFile(dir.Path() / ("run" + std::to_string(ended) + ".log"));
    EXPECT_EQ(status, 1);
    EXPECT_NE(refused.find("Another update program is updating"), std::string::npos) << refused;
    EXPECT_GT(runs[worker].Pid(), 0) << "the other one still works";
    EXPECT_FALSE(fs::exists(program / "Morlune.ran")) << "the refused one starts no Morlune";
    EXPECT_TRUE(fs::exists(program / lists[ended]));

    standIn->SetThrottle(0);
    EXPECT_EQ(runs[worker].Wait(120000), 0);
    const std::string worked = nettest::ReadFile(dir.Path() / ("run" + std::to_string(worker) + ".log"));
    EXPECT_NE(worked.find("Download Finished!"), std::string::npos) << worked;
    ASSERT_TRUE(WaitForFile(program / "Morlune.ran"));
    auto ran = Ran();
    ASSERT_EQ(ran.size(), 4u);
    EXPECT_EQ(ran[1], std::to_string(pids[worker]));
    EXPECT_EQ(ran[2], "finished");
    const auto& installed = lists[worker] == "a.dat" ? a : b;
    std::vector<std::wstring> expected;
    for (const auto& p : installed) expected.push_back(platform::Utf8ToWideOrEmpty(p.name + "-pkg"));
    EXPECT_EQ(Recorded(), expected);
    for (const auto& p : packages) {
      const bool wanted = std::any_of(installed.begin(), installed.end(), [&](const auto& q) { return q.name == p.name; });
      EXPECT_EQ(fs::exists(program / (p.name.substr(0, 3) + ".txt")), wanted) << p.name;
    }
  }
  unsetenv("MORLUNE_HOME");
}

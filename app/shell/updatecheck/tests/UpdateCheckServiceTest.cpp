// The update check against the loopback stand-in service: the form it receives, the
// replies it answers, and "update.dat" over HTTPS with a test certificate (Morlune's
// marker written) and over plain HTTP (no marker; a marker the service sent is removed).
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>

#include "ServiceStandIn.h"
#include "DownloadRun.h"
#include "TestServers.h"
#include "platform/TextCodec.h"
#include "shellcommon/UpdateList.h"
#include "shellcommon/XmlLayer.h"
#include "shellcommon/net/HttpRequest.h"
#include "shellupdatecheck/UpdateCheck.h"

namespace fs = std::filesystem;
using namespace updatecheck;

namespace {

int Markers(const fs::path& list) {
  XmlDocument doc = XmlLoadFile(list.c_str());
  XmlElement* root = XmlGetRoot(doc);
  int n = 0;
  if (root)
    for (auto& child : root->children) n += child->name == "transport" && child->contents == "https-verified";
  return n;
}

// What a checker posts to the interface thread, kept for the test to run.
struct Posted {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::function<void()>> tasks;
  CUpdateChecker::Post Poster() {
    return [this](std::function<void()> f) {
      std::lock_guard<std::mutex> lock(m);
      tasks.push_back(std::move(f));
      cv.notify_all();
    };
  }
  // Waits until `count` tasks came, then runs and forgets them.
  bool RunWhen(size_t count) {
    std::unique_lock<std::mutex> lock(m);
    bool came = cv.wait_for(lock, std::chrono::seconds(30), [&] { return tasks.size() >= count; });
    auto copy = std::move(tasks);
    tasks.clear();
    lock.unlock();
    for (auto& f : copy) f();
    return came;
  }
};

class UpdateCheckService : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.clientKey = "00112233445566778899aabbccddeeff";
    service_.outerKey = "outerkeytest";
    service_.cipherKey = "CheckCipher";
    program_ = dir_.Path() / "prog";
    packages_ = dir_.Path() / "pkgs";
    fs::create_directories(program_);
    fs::create_directories(packages_);
    nettest::WriteFile(packages_ / "newlessons.pkg", "course package bytes");
    nettest::WriteFile(packages_ / "docs.vqp", "container bytes");
  }
  // Starts a stand-in; with `tls` over HTTPS with a fresh test certificate.
  bool StartService(bool tls, const std::string& extraXml = {}) {
    standIn_ = std::make_unique<CServiceStandIn>(service_);
    standIn_->ServePackages(packages_, 1205, extraXml);
    if (tls) {
      fs::path key;
      if (!nettest::MakeTestCertificate(dir_.Path(), "localhost", cert_, key)) return false;
      if (!standIn_->UseTls(cert_.string(), key.string())) return false;
    }
    if (!standIn_->Start(0)) return false;
    context_.programFolder = program_;
    context_.service = service_;
    context_.service.baseAddress = standIn_->BaseAddress();
    context_.service.caFile = tls ? cert_.string() : std::string();
    // The stand-in always answers: the program's own time limits, not the quick ones of
    // the stall tests (2 s without a byte, which a thread-checked build on two busy cores
    // outlasted while it read a reply of megabytes).
    context_.netOptions = net::NetOptions{};
    context_.texts = [](int id) { return L"#" + std::to_wstring(id); };
    return true;
  }
  CheckReport Check(bool onDemand = true) { return RunCheck(context_, 1000, onDemand, nullptr); }

  nettest::TempDir dir_;
  ServiceSettings service_;
  fs::path program_, packages_, cert_;
  std::unique_ptr<CServiceStandIn> standIn_;
  CheckContext context_;
};

}  // namespace

TEST_F(UpdateCheckService, HttpsListCarriesTheMarker) {
  if (!StartService(true)) GTEST_SKIP() << "openssl missing";
  ASSERT_EQ(context_.service.baseAddress.rfind("https://localhost:", 0), 0u);
  CheckReport report = Check();
  ASSERT_EQ(report.outcome, CheckOutcome::kUpdatesAvailable) << report.detail;
  EXPECT_EQ(report.box.dataVersion, 1205);
  EXPECT_EQ(report.textId, 0);
  const fs::path list = program_ / "update.dat";
  EXPECT_EQ(Markers(list), 1);
  UpdateListData data;
  ASSERT_EQ(ParseUpdateList(data, list.c_str()), 1);
  ASSERT_EQ(data.entries.size(), 2u);
  EXPECT_EQ(std::wstring(data.entries[1].packageName), L"newlessons.pkg");
  EXPECT_EQ(std::wstring(data.entries[1].md5), platform::Utf8ToWideOrEmpty(nettest::Md5Hex("course package bytes")));

  // The form as the service received it: keys matched, fields in order, keys never logged.
  auto received = standIn_->Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].path, "zymanage/user/getupload.php");
  EXPECT_TRUE(received[0].outerKeyMatched);
  EXPECT_TRUE(received[0].clientKeyMatched);
  std::vector<std::pair<std::string, std::string>> fields = {{"type", "U"}, {"v", "30001"}, {"dv", "1000"}};
  EXPECT_EQ(received[0].fields, fields);
  for (const auto& line : standIn_->LogLines()) EXPECT_EQ(line.find(service_.clientKey), std::string::npos);
}

// Over plain HTTP the list carries no marker (the service's own is removed) and keeps the
// data package only: the system package is left out, as the update program would refuse it.
TEST_F(UpdateCheckService, PlainHttpListHasNoMarkerAndLosesTheServicesOwn) {
  ASSERT_TRUE(StartService(false, "<transport>https-verified</transport>"));
  ASSERT_EQ(context_.service.baseAddress.rfind("http://127.0.0.1:", 0), 0u);
  ASSERT_NE(standIn_->PackageList().find("<transport>"), std::string::npos);
  CheckReport report = Check();
  ASSERT_EQ(report.outcome, CheckOutcome::kUpdatesAvailable) << report.detail;
  EXPECT_EQ(Markers(program_ / "update.dat"), 0);
  UpdateListData data;
  ASSERT_EQ(ParseUpdateList(data, (program_ / "update.dat").c_str()), 1);
  ASSERT_EQ(data.entries.size(), 1u);
  EXPECT_EQ(std::wstring(data.entries[0].localName), L"newlessons.pkg");
  ASSERT_EQ(report.offers.described.size(), 1u);
  EXPECT_EQ(report.offers.described[0].description, L"newlessons.pkg");
}

TEST_F(UpdateCheckService, ServiceSentMarkerOverHttpsLeavesOne) {
  if (!StartService(true, "<transport>https-verified</transport><transport>other</transport>")) GTEST_SKIP();
  ASSERT_EQ(Check().outcome, CheckOutcome::kUpdatesAvailable);
  XmlDocument doc = XmlLoadFile((program_ / "update.dat").c_str());
  int transports = 0;
  for (auto& child : XmlGetRoot(doc)->children) transports += child->name == "transport";
  EXPECT_EQ(transports, 1);
  EXPECT_EQ(Markers(program_ / "update.dat"), 1);
}

TEST_F(UpdateCheckService, UntrustedCertificateFailsAndTouchesNothing) {
  if (!StartService(true)) GTEST_SKIP();
  nettest::WriteFile(program_ / "update.dat", "old list");
  context_.service.caFile.clear();  // the system's store does not know the test certificate
  CheckReport report = Check();
  EXPECT_EQ(report.outcome, CheckOutcome::kFailed);
  EXPECT_EQ(report.textId, kTextCheckFailed);
  EXPECT_EQ(report.kind, MessageKind::Error);
  EXPECT_EQ(nettest::ReadFile(program_ / "update.dat"), "old list");
}

TEST_F(UpdateCheckService, ReplyTable) {
  ASSERT_TRUE(StartService(false));
  const std::string md5(32, 'a');
  const std::string offered =
      "result=100&dat=<u><file file_pkg_name=\"a\" producttype=\"1\" type=\"1\" file=\"a.pkg\" md5=\"" + md5 + "\"/>";
  const std::string unsafe = "<file file_pkg_name=\"b\" producttype=\"1\" file=\"../b.vqp\" md5=\"" + md5 + "\"/>";
  const std::string absolute = "<file file_pkg_name=\"c\" producttype=\"1\" file=\"/etc/c.vqp\" md5=\"" + md5 + "\"/>";
  // Plain HTTP: a container, of any kind, is no data package.
  const std::string container =
      "<file file_pkg_name=\"d\" producttype=\"1\" type=\"1\" file=\"d.vqp\" md5=\"" + md5 + "\"/>";
  const std::string allRefused = "result=100&dat=<u>" + unsafe + absolute + container + "</u>";
  const std::string oneRefused = offered + unsafe + container + "</u>";
  const std::string huge(HttpRequest::kMaxReplyBody + 4096, 'x');
  struct Case {
    std::string reply;
    bool raw;
    CheckOutcome outcome;
    bool listWritten;
    const char* detail = "";  // held by the report's detail
    bool olderKept = true;    // a list an earlier check wrote stays (unless a new one replaced it)
  } cases[] = {
      {"result=009&dat=<u><dataver>1</dataver></u>", false, CheckOutcome::kFailed, false},
      // The service answered and offers nothing: the older list goes.
      {"result=100", false, CheckOutcome::kNothingNew, false, "", false},
      {"result=007&dat=<u><file file_pkg_name=\"a\" producttype=\"1\"/></u>", false, CheckOutcome::kFailed, false},
      {"result=100&dat=not xml", false, CheckOutcome::kFailed, false},
      {offered + "</u>", false, CheckOutcome::kUpdatesAvailable, true},
      // Packages the update program could not install are not offered; when nothing is
      // left the check says so, writes no list and removes the older one.
      {oneRefused, false, CheckOutcome::kUpdatesAvailable, true},
      {allRefused, false, CheckOutcome::kFailed, false, "every package the service offered was refused", false},
      {"result=100&dat=<u>" + container + "</u>", false, CheckOutcome::kFailed, false,
       "d: the update list did not come over verified HTTPS, and from such a list only data packages", false},
      {"0123", true, CheckOutcome::kFailed, false},  // not the service's cipher text
      {huge, true, CheckOutcome::kFailed, false, "larger than any update list"},
  };
  for (const Case& c : cases) {
    nettest::WriteFile(program_ / "update.dat", "an older list");
    CServiceStandIn scripted(service_);
    scripted.AddReply("zymanage/user/getupload.php", c.reply, c.raw);
    ASSERT_TRUE(scripted.Start(0));
    context_.service.baseAddress = scripted.BaseAddress();
    CheckReport report = Check();
    const std::string shown = c.reply.substr(0, 200);
    EXPECT_EQ(report.outcome, c.outcome) << shown;
    EXPECT_EQ(fs::exists(program_ / "update.dat"), c.listWritten || c.olderKept) << shown;
    EXPECT_NE(report.detail.find(c.detail), std::string::npos) << shown << ": " << report.detail;
    if (c.listWritten) {
      const std::string list = nettest::ReadFile(program_ / "update.dat");
      EXPECT_EQ(list.find("b.vqp"), std::string::npos);
      EXPECT_EQ(list.find("d.vqp"), std::string::npos);
      EXPECT_NE(list.find("a.pkg"), std::string::npos);
    } else if (c.olderKept) {
      EXPECT_EQ(nettest::ReadFile(program_ / "update.dat"), "an older list") << shown;
    }
  }
  // Every package installed with the served digest: nothing is offered, and no list is
  // left for the update program.
  context_.service.baseAddress = standIn_->BaseAddress();
  std::vector<UpdateFileRecord> installed(2);
  const char* names[] = {"docs.vqp", "newlessons.pkg"};
  for (int i = 0; i < 2; ++i) {
    installed[i] = {};
    std::wstring name = platform::Utf8ToWideOrEmpty(names[i]);
    std::wstring md5 = platform::Utf8ToWideOrEmpty(nettest::Md5Hex(nettest::ReadFile(packages_ / names[i])));
    name.copy(installed[i].fileName, 63);
    md5.copy(installed[i].md5, 34);
  }
  std::wstring folder = program_.wstring() + L"/";
  ASSERT_EQ(SaveUpdateFileList(folder.c_str(), installed), 1);
  nettest::WriteFile(program_ / "update.dat", "an older list");
  CheckReport report = Check();
  EXPECT_EQ(report.outcome, CheckOutcome::kNothingNew);
  EXPECT_EQ(report.textId, kTextNothingNew);
  EXPECT_FALSE(fs::exists(program_ / "update.dat"));
}

// The frame's road: the start-up thread runs the due check on its own thread and posts the
// report and the new "date"; an on-demand check runs on a worker; stop and join end both.
TEST_F(UpdateCheckService, CheckerPostsToTheInterfaceThread) {
  ASSERT_TRUE(StartService(false));
  Posted posted;
  CUpdateChecker checker;
  CUpdateChecker::StartUp s;
  s.context = context_;
  s.cycleDays = 1;
  s.lastCheck = 0;
  s.getDataVersion = [] { return 1100; };
  s.now = [] { return int64_t{1'800'000'000}; };
  CUpdateChecker::Handlers h;
  h.post = posted.Poster();
  std::vector<CheckReport> reports;
  int64_t checked = 0;
  h.onReport = [&](const CheckReport& r) { reports.push_back(r); };
  h.onChecked = [&](int64_t t) { checked = t; };
  int shownVersion = 0;
  h.onDataVersion = [&](int v) { shownVersion = v; };
  auto run = [&](size_t count) { EXPECT_TRUE(posted.RunWhen(count)); };
  ASSERT_TRUE(checker.Start(s, h));
  run(3);  // data version, "date", report
  EXPECT_EQ(checked, 1'800'000'000);
  EXPECT_EQ(shownVersion, 1100);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports[0].onDemand);
  EXPECT_EQ(reports[0].outcome, CheckOutcome::kUpdatesAvailable);
  // The box is composed in the posted call, with the interface texts.
  EXPECT_EQ(reports[0].box.dataVersion, 1205);
  EXPECT_NE(reports[0].box.markup.find(L"#1048677"), std::wstring::npos);  // 0x100065
  EXPECT_EQ(reports[0].offers.described.size(), 1u);  // plain HTTP: the data package only
  ASSERT_EQ(standIn_->Received().size(), 1u);
  EXPECT_EQ(standIn_->Received()[0].Field("dv"), "1100");

  ASSERT_TRUE(checker.CheckNow());
  run(1);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_TRUE(reports[1].onDemand);
  EXPECT_EQ(standIn_->Received().size(), 2u);
  checker.StopAndJoin();
  EXPECT_FALSE(checker.CheckNow());
}

// "Check for updates" while the scheduled check still waits for the service: the learner
// gets that check's answer, as on demand; a second request meanwhile starts nothing more.
TEST_F(UpdateCheckService, OnDemandWhileTheScheduledCheckWaitsGetsAnAnswer) {
  nettest::ScriptedHttpServer server;
  nettest::ScriptedBehaviour b;
  b.content = "result=100";
  b.stallAfter = 0;  // the header, then nothing until the server stops
  server.Set(b);
  context_.programFolder = program_;
  context_.service = service_;
  context_.service.baseAddress = server.Url("/");
  context_.netOptions = nettest::FastOptions();
  context_.netOptions.receiveTimeoutMs = 60000;
  Posted posted;
  std::vector<CheckReport> reports;
  CUpdateChecker checker;
  CUpdateChecker::StartUp s;
  s.context = context_;
  s.cycleDays = 1;
  s.lastCheck = 0;
  s.now = [] { return int64_t{1'800'000'000}; };
  CUpdateChecker::Handlers h;
  h.post = posted.Poster();
  h.onReport = [&](const CheckReport& r) { reports.push_back(r); };
  h.onChecked = [](int64_t) {};
  ASSERT_TRUE(checker.Start(s, h));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (server.Requests().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(server.Requests().size(), 1u);
  ASSERT_TRUE(checker.Busy());
  EXPECT_TRUE(checker.CheckNow());
  EXPECT_FALSE(checker.CheckNow());
  server.Stop();  // the reply is cut short: the check fails
  ASSERT_TRUE(posted.RunWhen(2));  // "date", report
  checker.StopAndJoin();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].onDemand);
  EXPECT_EQ(reports[0].outcome, CheckOutcome::kFailed);
  EXPECT_EQ(reports[0].textId, kTextCheckFailed);
  EXPECT_EQ(reports[0].kind, MessageKind::Error);
  EXPECT_EQ(server.Requests().size(), 1u);
}

// The network's definite answers end a check at once and are told as what they are, with
// the service's address, never as a check that merely failed: a host under ".invalid" (no
// name server knows it, on any machine), a port nobody listens on, and a server that resets
// the connection as the request comes, which is asked once a check. The scheduled check
// shows nothing, as for any failure; an older list stays.
TEST_F(UpdateCheckService, DefiniteNetworkAnswersAreToldAsWhatTheyAre) {
  nettest::ScriptedHttpServer resetting;
  nettest::ScriptedBehaviour b;
  b.resetOnRequest = true;
  resetting.Set(b);
  const std::string closed = "127.0.0.1:" + std::to_string(nettest::FreePort());
  const std::string reset = "127.0.0.1:" + std::to_string(resetting.Port());
  context_.programFolder = program_;
  context_.service = service_;
  struct Row {
    std::string base;
    net::NetFailure failure;
    const InterfaceText& text;
    std::string address, detail;
  } rows[] = {
      {"http://service.invalid/", net::NetFailure::kNoSuchHost, kTextNoSuchHost, "service.invalid",
       "No such host: [service.invalid]"},
      {"https://Updates.Service.INVALID/", net::NetFailure::kNoSuchHost, kTextNoSuchHost, "updates.service.invalid",
       "No such host: [updates.service.invalid]"},
      {"http://" + closed + "/", net::NetFailure::kRefused, kTextRefused, closed,
       "[" + closed + "] refused the connection"},
      {"http://" + reset + "/", net::NetFailure::kReset, kTextReset, reset, "[" + reset + "] reset the connection"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.base);
    context_.service.baseAddress = r.base;
    nettest::WriteFile(program_ / "update.dat", "an older list");
    CheckReport report = Check();
    EXPECT_EQ(report.outcome, CheckOutcome::kFailed);
    EXPECT_EQ(report.netFailure, r.failure);
    EXPECT_EQ(report.detail, r.detail);
    EXPECT_EQ(report.kind, MessageKind::Error);
    EXPECT_EQ(report.textId, r.text.id);
    const std::wstring address = platform::Utf8ToWideOrEmpty(r.address);
    EXPECT_EQ(report.textArgument, address);
    // The English text with the address where the interface language has none.
    std::wstring shown = r.text.english;
    shown.replace(shown.find(L"%s"), 2, address);
    EXPECT_EQ(MessageText(report, nullptr), shown);
    EXPECT_EQ(nettest::ReadFile(program_ / "update.dat"), "an older list");
    CheckReport scheduled = Check(false);
    EXPECT_EQ(scheduled.netFailure, r.failure);
    EXPECT_EQ(scheduled.textId, 0);
  }
  EXPECT_EQ(resetting.Requests().size(), 2u);
  // Any other failure keeps the general text.
  CheckReport other;
  other.onDemand = true;
  FillMessage(other);
  EXPECT_EQ(other.textId, kTextCheckFailed);
}

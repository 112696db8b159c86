// Interoperation with real servers started on loopback with a temporary configuration.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <mutex>

#include "DownloadRun.h"
#include "TestServers.h"
#include "shellcommon/net/DownloadHelpers.h"
#include "shellcommon/net/HttpRequest.h"

namespace {

namespace fs = std::filesystem;

// Starts nginx serving a random file of 2 MiB plus 17 bytes over plain HTTP, and over TLS with a
// self-signed certificate for localhost. Tests are skipped when nginx or the openssl command is
// absent.
class NginxInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!nettest::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed (/usr/sbin/nginx)";
    if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "the openssl command is not installed";
    fs::create_directories(root_.Path() / "pub");
    content_ = nettest::RandomBytes(2 * 1024 * 1024 + 17, 21);
    nettest::WriteFile(root_.Path() / "pub" / "pkg.bin", content_);
    ASSERT_TRUE(nettest::MakeTestCertificate(root_.Path(), "localhost", cert_, key_)) << "openssl command failed";
    ASSERT_TRUE(server_.Start(root_.Path(), cert_, key_)) << "nginx did not start";
  }

  // root_ holds pub/pkg.bin together with the certificate and key, and out_ receives the
  // downloads.
  nettest::TempDir root_;
  nettest::TempDir out_;
  std::string content_;
  fs::path cert_, key_;
  nettest::NginxServer server_;
};

// Three threads fetch ranges and the result is compared by MD5. A second run of the same object on
// a missing file returns kDownloadFailed and leaves no output file.
TEST_F(NginxInterop, HttpRangesThreeThreads) {
  CDownloadMTR mtr;
  mtr.SetThreadCount(3);
  mtr.SetOptions(nettest::FastOptions());
  mtr.SetRetryPolicy(nettest::FastRetries());
  std::string url = "http://127.0.0.1:" + std::to_string(server_.Port()) + "/pub/pkg.bin";
  ASSERT_EQ(nettest::RunDownload(mtr, url, out_.Path()), kDownloadSucceeded);
  EXPECT_EQ(nettest::Md5Hex(nettest::ReadFile(out_.Path() / "pkg.bin")), nettest::Md5Hex(content_));
  // A missing file is a failure, not an empty success.
  ASSERT_EQ(nettest::RunDownload(mtr, "http://127.0.0.1:" + std::to_string(server_.Port()) + "/pub/none.bin",
                                 out_.Path()),
            kDownloadFailed);
  EXPECT_FALSE(fs::exists(out_.Path() / "none.bin"));
}

TEST_F(NginxInterop, HttpsVerifiedAgainstTheGivenTrust) {
  std::string port = std::to_string(server_.TlsPort());
  struct Case {
    std::string url;
    bool trusted;
    int expected;
  } cases[] = {
      {"https://localhost:" + port + "/pub/pkg.bin", true, kDownloadSucceeded},
      {"https://localhost:" + port + "/pub/pkg.bin", false, kDownloadFailed},  // the system's store does not know it
      {"https://127.0.0.1:" + port + "/pub/pkg.bin", true, kDownloadFailed},   // the name does not match
  };
  for (const auto& c : cases) {
    nettest::TempDir out;
    CDownloadMTR mtr;
    mtr.SetThreadCount(2);
    net::NetOptions options = nettest::FastOptions();
    if (c.trusted) options.caFile = cert_.string();
    mtr.SetOptions(options);
    mtr.SetRetryPolicy(nettest::FastRetries(1));
    EXPECT_EQ(nettest::RunDownload(mtr, c.url, out.Path()), c.expected) << c.url << " trusted " << c.trusted;
    if (c.expected == kDownloadSucceeded) {
      EXPECT_EQ(nettest::ReadFile(out.Path() / "pkg.bin"), content_);
    }
  }
  // The form client speaks TLS too.
  net::NetOptions options = nettest::FastOptions();
  options.caFile = cert_.string();
  // HttpRequest takes the same options: with caFile it reads the whole file over TLS, and without
  // it SendRequest returns 1.
  HttpRequest client(options);
  HttpResponse response;
  ASSERT_EQ(client.SendRequest(0, response, ("https://localhost:" + port + "/pub/pkg.bin").c_str(), nullptr, nullptr),
            0);
  EXPECT_EQ(response.header.rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(response.body, content_);
  HttpRequest untrusting(nettest::FastOptions());
  EXPECT_EQ(untrusting.SendRequest(0, response, ("https://localhost:" + port + "/pub/pkg.bin").c_str(), nullptr,
                                   nullptr),
            1);
}

// Starts pyftpdlib over a 700001-byte file with anonymous access and one named user. Its passive
// replies advertise an address other than the server's, so data connections succeed only if the
// client connects to its control connection's peer.
class FtpInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!nettest::FtpServer::Available()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    content_ = nettest::RandomBytes(700001, 22);
    nettest::WriteFile(root_.Path() / "pkg.bin", content_);
    // Its passive replies name an address that is not the server's.
    ASSERT_TRUE(server_.Start(root_.Path(), "learner", "s3cret-Pa55", "10.255.255.1")) << "pyftpdlib did not start";
  }

  nettest::TempDir root_;
  std::string content_;
  nettest::FtpServer server_;
};

// Anonymous login, three ranges and an MD5 compare; ThreadCount is still 3 after the run, so the
// object kept every thread it was given.
TEST_F(FtpInterop, ThreeRangesAnonymous) {
  nettest::TempDir out;
  CDownloadMTR mtr;
  mtr.SetThreadCount(3);
  mtr.SetOptions(nettest::FastOptions());
  mtr.SetRetryPolicy(nettest::FastRetries());
  ASSERT_EQ(nettest::RunDownload(mtr, "ftp://127.0.0.1:" + std::to_string(server_.Port()) + "/pkg.bin", out.Path()),
            kDownloadSucceeded);
  EXPECT_EQ(nettest::Md5Hex(nettest::ReadFile(out.Path() / "pkg.bin")), nettest::Md5Hex(content_));
  EXPECT_EQ(mtr.ThreadCount(), 3);
}

// The info object logs in with the named user and learns size 700001 and resume support. The
// worker with index 1 then fetches start 300000, length 100000, done 1200, which is bytes
// 301200..399999 after a REST 301200.
TEST_F(FtpInterop, LoginKeepsThePasswordOutOfTheLog) {
  std::mutex mutex;
  std::vector<std::wstring> log;
  SetDownloadLogSink([&](const std::wstring& line) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(line);
  });
  std::wstring url = nettest::Wide("ftp://127.0.0.1:" + std::to_string(server_.Port()) + "/pkg.bin");
  CDownloadFtp info;
  info.SetOptions(nettest::FastOptions());
  info.SetRetryPolicy(nettest::FastRetries(1));
  info.SetUserInfo(L"learner", L"s3cret-Pa55");
  info.SetURL(url);
  ASSERT_EQ(info.GetRemoteInfoRetry(), 1);
  EXPECT_EQ(info.RemoteSize(), 700001);
  EXPECT_EQ(info.ResumeSupported(), 1);
  // A range from the middle, over a data connection to the control connection's peer.
  nettest::TempDir out;
  fs::path file = out.Path() / "part";
  nettest::WriteFile(file, std::string(700001, '\0'));
  CDownloadFtp worker;
  worker.SetIndex(1);
  worker.SetOptions(nettest::FastOptions());
  worker.SetRetryPolicy(nettest::FastRetries(1));
  worker.SetUserInfo(L"learner", L"s3cret-Pa55");
  worker.SetURL(url);
  worker.SetLocalPath(nettest::Wide(file.string()));
  ASSERT_EQ(worker.StartRange(300000, 100000, 1200), 1);
  worker.Join();
  EXPECT_EQ(worker.Result(), 1);
  std::string got = nettest::ReadFile(file);
  // 98800 = 100000 - 1200 bytes land at their offset; the 1000 bytes from 400000 stay zero, so the
  // worker stopped at its range end.
  EXPECT_EQ(got.substr(301200, 98800), content_.substr(301200, 98800));
  EXPECT_EQ(got.substr(400000, 1000), std::string(1000, '\0'));
  SetDownloadLogSink(nullptr);
  bool sawLogin = false, sawRestart = false;
  for (const auto& line : log) {
    // The password never appears, while the login line is logged masked as PASS ****.
    EXPECT_EQ(line.find(L"s3cret"), std::wstring::npos) << "password in the log";
    sawLogin = sawLogin || line.find(L"PASS ****") != std::wstring::npos;
    sawRestart = sawRestart || line.find(L"REST 301200") != std::wstring::npos;
  }
  EXPECT_TRUE(sawLogin);
  EXPECT_TRUE(sawRestart);
}

// ParseListLine reads size and time from a Unix-style LIST line: an hh:mm form is taken in the
// current local year, and a year form as midnight. A line without a file entry, or an oversized
// size, leaves the previous values.
TEST(FtpDownload, ListLinesGiveSizeAndDate) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  CDownloadFtp ftp;
  ftp.ParseListLine(L"-rw-r--r--   1 owner group     2048 Mar 04 09:15 pkg.bin");
  EXPECT_EQ(ftp.RemoteSize(), 2048);
  EXPECT_EQ(ftp.RemoteTime(), MakeTime(local.tm_year + 1900, 3, 4, 9, 15, 0));
  ftp.ParseListLine(L"-rw-r--r--   1 owner group     52000 Dec 31 2012 old.bin");
  EXPECT_EQ(ftp.RemoteSize(), 52000);
  EXPECT_EQ(ftp.RemoteTime(), MakeTime(2012, 12, 31, 0, 0, 0));
  ftp.ParseListLine(L"total 12");
  ftp.ParseListLine(L"-rw-r--r-- 1 o g 99999999999 Dec 31 2012 huge.bin");
  EXPECT_EQ(ftp.RemoteSize(), 52000);
}

}  // namespace

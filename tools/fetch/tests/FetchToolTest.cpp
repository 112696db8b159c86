// The fetch tool as a process: it downloads, and a download killed half-way resumes
// from the range table it saved while running.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "TestServers.h"
#include "platform/ByteIO.h"

namespace {

namespace fs = std::filesystem;
using nettest::ScriptedBehaviour;
using nettest::ScriptedHttpServer;

constexpr int64_t kSize = 900000;

// Bytes the table in the temporary file reports done; -1 while it has no valid table.
int64_t TableDone(const fs::path& temp, std::vector<int32_t>* starts = nullptr, std::vector<int32_t>* dones = nullptr,
                  std::vector<int32_t>* lengths = nullptr) {
  std::string bytes = nettest::ReadFile(temp);
  if (static_cast<int64_t>(bytes.size()) != kSize + 12 * 3 + 4) return -1;
  platform::ByteReader reader(bytes.data() + kSize, 40);
  int64_t done = 0;
  for (int i = 0; i < 3; ++i) {
    int32_t start = 0, length = 0, d = 0;
    reader.ReadI32(start), reader.ReadI32(length), reader.ReadI32(d);
    if (d < 0 || d > length) return -1;
    if (starts) starts->push_back(start);
    if (dones) dones->push_back(d);
    if (lengths) lengths->push_back(length);
    done += d;
  }
  int32_t count = 0;
  reader.ReadI32(count);
  return count == 3 ? done : -1;
}

TEST(FetchTool, DownloadsAndExitsZero) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(300000, 31);
  server.Set(b);
  nettest::TempDir dir;
  nettest::ChildProcess tool;
  ASSERT_TRUE(tool.Start({MORLUNE_FETCH_TOOL, server.Url("/t.bin"), (dir.Path() / "t.bin").string(), "--threads", "3"},
                         dir.Path() / "out.txt"));
  EXPECT_EQ(tool.Wait(20000), 0) << nettest::ReadFile(dir.Path() / "out.txt");
  EXPECT_EQ(nettest::ReadFile(dir.Path() / "t.bin"), b.content);

  nettest::ChildProcess failing;
  b.rawResponse = "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n";
  server.Set(b);
  ASSERT_TRUE(failing.Start({MORLUNE_FETCH_TOOL, server.Url("/u.bin"), (dir.Path() / "u.bin").string(), "--retries",
                             "1", "--retry-delay", "10"}));
  EXPECT_EQ(failing.Wait(20000), 1);
  EXPECT_FALSE(fs::exists(dir.Path() / "u.bin"));
}

TEST(FetchTool, KilledDownloadResumes) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(kSize, 32);
  b.bytesPerSecond = 200000;
  // Each answer stops short of its range, so that the first run cannot have finished when
  // the kill comes, however late a busy machine lets this thread see the table.
  b.stallAfter = kSize / 5;
  server.Set(b);
  nettest::TempDir dir;
  fs::path target = dir.Path() / "k.bin";
  fs::path temp = dir.Path() / "k.bin.~qvt~";
  {
    nettest::ChildProcess tool;
    ASSERT_TRUE(tool.Start({MORLUNE_FETCH_TOOL, server.Url("/k.bin"), target.string(), "--threads", "3",
                            "--save-interval", "50", "--retry-delay", "20"}));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (TableDone(temp) < kSize * 4 / 10 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    tool.Kill(SIGKILL);
    tool.Wait(5000);
  }
  std::vector<int32_t> starts, dones, lengths;
  int64_t done = TableDone(temp, &starts, &dones, &lengths);
  ASSERT_GE(done, kSize * 4 / 10);
  ASSERT_LT(done, kSize);
  std::string partial = nettest::ReadFile(temp);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(partial.substr(starts[i], dones[i]), b.content.substr(starts[i], dones[i]));

  b.bytesPerSecond = 0;
  b.stallAfter = -1;
  server.Set(b);
  size_t before = server.Requests().size();
  nettest::ChildProcess again;
  ASSERT_TRUE(again.Start({MORLUNE_FETCH_TOOL, server.Url("/k.bin"), target.string(), "--threads", "3"}));
  ASSERT_EQ(again.Wait(20000), 0);
  EXPECT_EQ(nettest::Md5Hex(nettest::ReadFile(target)), nettest::Md5Hex(b.content));
  EXPECT_FALSE(fs::exists(temp));
  // Each range not yet whole is asked for from where it stopped; a whole one (a worker the
  // others' starved threads let finish first) needs nothing.
  auto ranges = server.Ranges();
  for (int i = 0; i < 3; ++i) {
    if (dones[i] == lengths[i]) continue;
    std::string resumed = "bytes=" + std::to_string(starts[i] + dones[i]) + "-";
    bool seen = false;
    for (size_t r = before; r < ranges.size(); ++r) seen = seen || ranges[r].rfind(resumed, 0) == 0;
    EXPECT_TRUE(seen) << resumed;
  }
}

// The progress line goes to a terminal only, and what it shows never goes back.
TEST(FetchTool, ProgressOnlyOnATerminal) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(900000, 43);
  b.bytesPerSecond = 300000;
  server.Set(b);
  nettest::TempDir dir;
  {
    nettest::ChildProcess tool;
    ASSERT_TRUE(tool.Start({MORLUNE_FETCH_TOOL, server.Url("/p.bin"), (dir.Path() / "p.bin").string()},
                           dir.Path() / "plain.txt"));
    ASSERT_EQ(tool.Wait(30000), 0);
    std::string text = nettest::ReadFile(dir.Path() / "plain.txt");
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_EQ(text.find('%'), std::string::npos) << text;
    EXPECT_EQ(text.rfind("saved ", 0), 0u) << text;
  }
  if (access("/usr/bin/script", X_OK) != 0) {
    ADD_FAILURE() << "the script command (util-linux) is missing: the terminal case did not run";
    return;
  }
  nettest::ChildProcess tool;
  std::string command = std::string("'") + MORLUNE_FETCH_TOOL + "' '" + server.Url("/q.bin") + "' '" +
                        (dir.Path() / "q.bin").string() + "'";
  ASSERT_TRUE(tool.Start({"/usr/bin/script", "-qfec", command, "/dev/null"}, dir.Path() / "tty.txt"));
  ASSERT_EQ(tool.Wait(30000), 0);
  std::string text = nettest::ReadFile(dir.Path() / "tty.txt");
  std::vector<double> shown;
  for (size_t p = text.find('\r'); p != std::string::npos; p = text.find('\r', p + 1)) {
    size_t percent = text.find('%', p);
    if (percent == std::string::npos || percent - p > 8) continue;
    shown.push_back(std::atof(text.substr(p + 1, percent - p - 1).c_str()));
  }
  ASSERT_GE(shown.size(), 2u) << text;
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_GE(shown[i], shown[i - 1]) << text;
  EXPECT_EQ(shown.back(), 100.0) << text;
}

// Runs `command` under sh in a mount namespace of its own (a tmpfs made there is seen by
// nobody else and goes when it ends); false when this machine does not allow it.
bool MountNamespaceWorks(const fs::path& dir) {
  fs::create_directories(dir / "probe");
  nettest::ChildProcess probe;
  return access("/usr/bin/unshare", X_OK) == 0 &&
         probe.Start({"/usr/bin/unshare", "-m", "sh", "-c", "mount -t tmpfs tmpfs " + (dir / "probe").string()}) &&
         probe.Wait(10000) == 0;
}

// Refusals that no retry can mend end the run at once and say why. The retry delay is
// ten minutes: a run that retried would not end within the wait. A file that found no
// room on its disk (three ranges writing as it fills) leaves no partial file to hold it.
TEST(FetchTool, FinalFailuresSayWhy) {
  nettest::TempDir dir;
  struct Case {
    std::string what;
    std::vector<std::string> args;  // before the tool's own
    std::string url;
    std::string target;
    std::string reason;
  };
  std::vector<Case> cases;

  nettest::TempDir root;
  nettest::NginxServer nginx;
  fs::path cert, key;
  bool tls = nettest::NginxServer::Available() &&
             nettest::MakeTestCertificate(root.Path(), "morlune.test", cert, key) &&
             (nettest::WriteFile(root.Path() / "t.bin", nettest::RandomBytes(200000, 41)), nginx.Start(root.Path(), cert, key));
  if (tls) {
    std::string url = "https://localhost:" + std::to_string(nginx.TlsPort()) + "/t.bin";
    cases.push_back({"untrusted certificate", {}, url, (dir.Path() / "a.bin").string(), "self-signed certificate"});
    cases.push_back({"wrong host name", {"--ca-file", cert.string()}, url, (dir.Path() / "b.bin").string(),
                     "hostname mismatch"});
  } else {
    ADD_FAILURE() << "nginx or the openssl command is missing; the TLS cases did not run";
  }

  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(1000000, 42);
  server.Set(b);
  bool mounts = MountNamespaceWorks(dir.Path());
  fs::path small = dir.Path() / "small";
  fs::path readOnly = dir.Path() / "ro";
  fs::create_directories(small);
  fs::create_directories(readOnly);
  if (mounts) {
    cases.push_back({"disk full", {"mount -t tmpfs -o size=256k tmpfs " + small.string()}, server.Url("/c.bin"),
                     (small / "c.bin").string(), "No space left on device"});
    cases.push_back({"read-only folder", {"mount -t tmpfs -o ro tmpfs " + readOnly.string()}, server.Url("/d.bin"),
                     (readOnly / "d.bin").string(), "Read-only file system"});
  } else {
    std::printf("no mount namespace here (not root?): the disk-full and read-only cases did not run\n");
  }

  for (const Case& c : cases) {
    std::vector<std::string> tool = {MORLUNE_FETCH_TOOL, c.url, c.target, "--threads", "3", "--retries", "5",
                                     "--retry-delay", "600000"};
    std::vector<std::string> argv;
    if (c.url.rfind("https", 0) == 0) {
      argv = tool;
      argv.insert(argv.end(), c.args.begin(), c.args.end());
    } else {
      // The mount happens in the tool's own namespace, then the tool runs there; what it
      // left in the folder is listed after it.
      std::string line = c.args.front() + " && {";
      for (const auto& a : tool) line += " '" + a + "'";
      line += "; r=$?; echo \"left: $(ls -A '" + fs::path(c.target).parent_path().string() + "')\"; exit $r; }";
      argv = {"/usr/bin/unshare", "-m", "sh", "-c", line};
    }
    fs::path out = dir.Path() / "out.txt";
    nettest::ChildProcess run;
    ASSERT_TRUE(run.Start(argv, out)) << c.what;
    EXPECT_EQ(run.Wait(60000), 1) << c.what;
    std::string text = nettest::ReadFile(out);
    EXPECT_NE(text.find("download failed: "), std::string::npos) << c.what << ": " << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << ": " << text;
    if (c.url.rfind("https", 0) != 0) {
      EXPECT_NE(text.find("left: \n"), std::string::npos) << c.what << ": " << text;
    }
  }
}

}  // namespace

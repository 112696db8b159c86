// The fetch tool as a process: it downloads, and a download killed half-way resumes
// from the range table it saved while running.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "TestServers.h"
#include "platform/ByteIO.h"

namespace {

namespace fs = std::filesystem;
using nettest::ScriptedBehaviour;
using nettest::ScriptedHttpServer;

constexpr int64_t kSize = 900000;

// Bytes the table in the temporary file reports done; -1 while it has no valid table.
int64_t TableDone(const fs::path& temp, std::vector<int32_t>* starts = nullptr, std::vector<int32_t>* dones = nullptr) {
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
  std::vector<int32_t> starts, dones;
  int64_t done = TableDone(temp, &starts, &dones);
  ASSERT_GE(done, kSize * 4 / 10);
  ASSERT_LT(done, kSize);
  std::string partial = nettest::ReadFile(temp);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(partial.substr(starts[i], dones[i]), b.content.substr(starts[i], dones[i]));

  b.bytesPerSecond = 0;
  server.Set(b);
  size_t before = server.Requests().size();
  nettest::ChildProcess again;
  ASSERT_TRUE(again.Start({MORLUNE_FETCH_TOOL, server.Url("/k.bin"), target.string(), "--threads", "3"}));
  ASSERT_EQ(again.Wait(20000), 0);
  EXPECT_EQ(nettest::Md5Hex(nettest::ReadFile(target)), nettest::Md5Hex(b.content));
  EXPECT_FALSE(fs::exists(temp));
  auto ranges = server.Ranges();
  for (int i = 0; i < 3; ++i) {
    std::string resumed = "bytes=" + std::to_string(starts[i] + dones[i]) + "-";
    bool seen = false;
    for (size_t r = before; r < ranges.size(); ++r) seen = seen || ranges[r].rfind(resumed, 0) == 0;
    EXPECT_TRUE(seen) << resumed;
  }
}

}  // namespace

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <mutex>
#include <thread>

#include "DownloadRun.h"
#include "TestServers.h"
#include "platform/ByteIO.h"
#include "shellcommon/net/DownloadHelpers.h"
#include "shellcommon/net/DownloadMTR.h"

namespace {

namespace fs = std::filesystem;
using nettest::ScriptedBehaviour;
using nettest::ScriptedHttpServer;

// A downloader with short time-outs and retries.
struct FastDownloader : CDownloadMTR {
  explicit FastDownloader(int threads, int attempts = 3) {
    SetThreadCount(threads);
    SetOptions(nettest::FastOptions());
    SetRetryPolicy(nettest::FastRetries(attempts));
    SetTableSaveInterval(100);
  }
};

// Time-outs no loaded machine reaches, for tests whose subject is not a time-out.
net::NetOptions PatientOptions() {
  net::NetOptions options = nettest::FastOptions();
  options.connectTimeoutMs = options.sendTimeoutMs = options.receiveTimeoutMs = 60000;
  return options;
}

// Polls `ready` until it holds or `limit` has passed; what it last said.
bool WaitUntil(const std::function<bool()>& ready, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return ready();
}

// 200,000 bytes of which every answer sends the first 1,000, then nothing more.
void ServeStalling(ScriptedHttpServer& server) {
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(200000, 7);
  b.stallAfter = 1000;
  server.Set(b);
}

// The range table in the tail of a temporary file.
std::vector<DownloadRange> ReadTable(const fs::path& temp, int64_t size, int32_t& count) {
  std::string bytes = nettest::ReadFile(temp);
  std::vector<DownloadRange> table;
  count = 0;
  if (static_cast<int64_t>(bytes.size()) < size + 4) return table;
  platform::ByteReader tail(bytes.data() + bytes.size() - 4, 4);
  tail.ReadI32(count);
  if (count < 1 || count > 16 || static_cast<int64_t>(bytes.size()) != size + 12 * count + 4) return table;
  platform::ByteReader reader(bytes.data() + size, 12 * static_cast<size_t>(count));
  table.resize(count);
  for (auto& r : table) reader.ReadI32(r.start), reader.ReadI32(r.length), reader.ReadI32(r.done);
  return table;
}

TEST(Downloader, ThreeRangesSplitAndAssemble) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(1000001, 3);
  std::fill(b.content.begin() + 10, b.content.begin() + 5000, '\0');  // zeros right after the header
  server.Set(b);
  nettest::TempDir dir;
  std::mutex mutex;
  std::vector<std::wstring> log;
  SetDownloadLogSink([&](const std::wstring& line) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(line);
  });
  FastDownloader mtr(3);
  int result = nettest::RunDownload(mtr, server.Url("/files/data.bin"), dir.Path() / "sub");
  SetDownloadLogSink(nullptr);
  ASSERT_EQ(result, kDownloadSucceeded);
  EXPECT_EQ(nettest::ReadFile(dir.Path() / "sub" / "data.bin"), b.content);
  EXPECT_FALSE(fs::exists(dir.Path() / "sub" / "data.bin.~qvt~"));
  for (const wchar_t* split : {L"Range 0: 0 - 333334, 333335 bytes", L"Range 1: 333335 - 666667, 333333 bytes",
                               L"Range 2: 666668 - 1000000, 333333 bytes"}) {
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::wstring& l) { return l.find(split) != std::wstring::npos; }))
        << platform::WideToUtf8Lossy(split);
  }
  EXPECT_EQ(server.Ranges().front(), "bytes=0-");
}

TEST(Downloader, ServerWithoutRangesUsesOneGrowingFile) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(300000, 4);
  b.ranges = false;
  server.Set(b);
  nettest::TempDir dir;
  FastDownloader mtr(3);
  ASSERT_EQ(nettest::RunDownload(mtr, server.Url("/x.bin"), dir.Path(), "given.dat"), kDownloadSucceeded);
  EXPECT_EQ(nettest::ReadFile(dir.Path() / "given.dat"), b.content);
  EXPECT_EQ(mtr.ThreadCount(), 1);
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(Downloader, EmptyRemoteFileFinishesAtOnce) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  server.Set(b);
  nettest::TempDir dir;
  FastDownloader mtr(3);
  ASSERT_EQ(nettest::RunDownload(mtr, server.Url("/empty.dat"), dir.Path()), kDownloadSucceeded);
  EXPECT_TRUE(fs::exists(dir.Path() / "empty.dat"));
  EXPECT_EQ(fs::file_size(dir.Path() / "empty.dat"), 0u);
  EXPECT_EQ(server.Requests().size(), 1u);
}

// A file smaller than the thread count leaves ranges of 0 bytes, which count as done; a
// reply without a length is read to the end of the connection.
TEST(Downloader, TinyFilesAndUnknownLengths) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = "ok";
  server.Set(b);
  nettest::TempDir dir;
  FastDownloader mtr(3);
  ASSERT_EQ(nettest::RunDownload(mtr, server.Url("/tiny.txt"), dir.Path()), kDownloadSucceeded);
  EXPECT_EQ(nettest::ReadFile(dir.Path() / "tiny.txt"), "ok");

  std::string body = nettest::RandomBytes(100000, 11);
  b.rawResponse = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
  server.Set(b);
  FastDownloader unknown(3);
  ASSERT_EQ(nettest::RunDownload(unknown, server.Url("/stream.bin"), dir.Path()), kDownloadSucceeded);
  EXPECT_EQ(nettest::ReadFile(dir.Path() / "stream.bin"), body);
  EXPECT_EQ(unknown.ThreadCount(), 1);
}

// Answers that do not fit the request never put bytes at the wrong offset.
TEST(Downloader, MismatchedRangeAnswersFailWithoutWriting) {
  for (int variant = 0; variant < 2; ++variant) {
    ScriptedHttpServer server;
    ScriptedBehaviour b;
    b.content = nettest::RandomBytes(300000, 5);
    if (variant == 0) b.shiftContentRange = true;
    if (variant == 1) b.ranges200AfterFirst = true;
    server.Set(b);
    nettest::TempDir dir;
    FastDownloader mtr(3, 2);
    EXPECT_EQ(nettest::RunDownload(mtr, server.Url("/f.bin"), dir.Path()), kDownloadFailed) << variant;
    EXPECT_FALSE(fs::exists(dir.Path() / "f.bin"));
    std::string temp = nettest::ReadFile(dir.Path() / "f.bin.~qvt~");
    ASSERT_EQ(temp.size(), 300000u + 12 * 3 + 4);
    // Ranges 1 and 2 start inside the file: nothing may have been written there.
    EXPECT_EQ(temp.substr(100000, 200000), std::string(200000, '\0')) << variant;
    if (variant == 1) {
      EXPECT_EQ(temp.substr(0, 100000), b.content.substr(0, 100000));
    }
  }
}

// A server that never sends more than 1 MiB per answer, also to the size request: the
// size comes from the Content-Range total and each range is fetched in several answers.
TEST(Downloader, ServerThatCapsRangeAnswers) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(5000001, 14);
  b.capRange = 1048576;
  server.Set(b);
  nettest::TempDir dir;
  FastDownloader mtr(3, 1);  // no retries: short answers are not failures
  // Nor may a loaded machine's slow answer fail it: time-outs are not what this is about.
  net::NetOptions options = nettest::FastOptions();
  options.connectTimeoutMs = options.sendTimeoutMs = options.receiveTimeoutMs = 60000;
  mtr.SetOptions(options);
  ASSERT_EQ(nettest::RunDownload(mtr, server.Url("/capped.bin"), dir.Path(), "", 180000), kDownloadSucceeded);
  EXPECT_EQ(fs::file_size(dir.Path() / "capped.bin"), 5000001u);
  EXPECT_EQ(nettest::Md5Hex(nettest::ReadFile(dir.Path() / "capped.bin")), nettest::Md5Hex(b.content));
}

// One range fetched in ten answers (the server caps each at 100 KiB), with no retries
// allowed: a server that keeps the connection carries every request of the range on one
// connection; one that says "Connection: close", sends answers without a length, or closes
// after each answer with or without a word, gets a connection for each; one that closes a
// kept connection as the next request arrives costs no failure (the request goes again on
// a new connection); bytes after an answer's declared end leave its connection unused.
TEST(Downloader, KeptConnectionsCarryTheNextRequests) {
  struct Case {
    const char* name;
    bool keepAlive, sayClose, omitLength;
    int answersPerConnection;
    int64_t extraBytes;
    int connections;  // the size request's, then the range's
  } cases[] = {
      {"kept", true, false, false, 0, 0, 2},
      {"Connection: close", true, true, false, 0, 0, 11},
      {"no length", true, false, true, 0, 0, 11},
      {"closes after each answer", false, false, false, 0, 0, 11},
      {"closes the kept connection on the next request", true, false, false, 1, 0, 11},
      {"bytes past the answer", true, false, false, 0, 100, 11},
  };
  for (const Case& c : cases) {
    ScriptedHttpServer server;
    ScriptedBehaviour b;
    b.content = nettest::RandomBytes(1024000, 16);
    b.capRange = 102400;
    b.keepAlive = c.keepAlive;
    b.sayClose = c.sayClose;
    b.omitContentLength = c.omitLength;
    b.answersPerConnection = c.answersPerConnection;
    b.extraBytes = c.extraBytes;
    server.Set(b);
    nettest::TempDir dir;
    FastDownloader mtr(1, 1);
    mtr.SetOptions(PatientOptions());
    ASSERT_EQ(nettest::RunDownload(mtr, server.Url("/k.bin"), dir.Path(), "", 120000), kDownloadSucceeded) << c.name;
    EXPECT_EQ(nettest::Md5Hex(nettest::ReadFile(dir.Path() / "k.bin")), nettest::Md5Hex(b.content)) << c.name;
    // Every answer the server gave was asked for once: the size, then ten parts.
    auto ranges = server.Ranges();
    ASSERT_EQ(ranges.size(), 11u) << c.name;
    EXPECT_EQ(ranges[0], "bytes=0-") << c.name;
    for (int i = 1; i <= 10; ++i)
      EXPECT_EQ(ranges[i], "bytes=" + std::to_string((i - 1) * 102400) + "-1023999") << c.name;
    EXPECT_EQ(server.Connections(), c.connections) << c.name;
  }
}

// A 206 without Content-Length that goes on past the end its Content-Range declares:
// the bytes beyond it are never written.
TEST(Downloader, BytesPastTheDeclaredRangeEndAreNotWritten) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(1048576, 13);
  b.omitContentLength = true;
  b.extraBytes = 300000;
  server.Set(b);
  nettest::TempDir dir;
  FastDownloader mtr(3);
  ASSERT_EQ(nettest::RunDownload(mtr, server.Url("/extra.bin"), dir.Path()), kDownloadSucceeded);
  EXPECT_EQ(fs::file_size(dir.Path() / "extra.bin"), 1048576u);
  EXPECT_EQ(nettest::Md5Hex(nettest::ReadFile(dir.Path() / "extra.bin")), nettest::Md5Hex(b.content));
}

// A file of unknown size that never ends stops at the size limit with an error and
// leaves no temporary file; a file known to be larger is refused before any byte.
TEST(Downloader, SizeLimitStopsEndlessAndOversizedFiles) {
  constexpr int64_t kLimit = 3 * 1048576;
  nettest::TempDir dir;
  struct Case {
    const char* name;
    bool endless;
  } cases[] = {{"endless.bin", true}, {"large.bin", false}};
  for (const Case& c : cases) {
    ScriptedHttpServer server;
    ScriptedBehaviour b;
    b.content = nettest::RandomBytes(c.endless ? 65536 : kLimit + 1, 15);
    b.endlessBody = c.endless;
    server.Set(b);
    FastDownloader mtr(3, 5);
    mtr.SetSizeLimit(kLimit);
    EXPECT_EQ(nettest::RunDownload(mtr, server.Url(std::string("/") + c.name), dir.Path()), kDownloadFailed) << c.name;
    EXPECT_NE(mtr.FailureReason().find(L"larger than the download limit of 3145728 bytes"), std::wstring::npos)
        << platform::WideToUtf8Lossy(mtr.FailureReason());
    EXPECT_FALSE(fs::exists(dir.Path() / c.name)) << c.name;
    EXPECT_FALSE(fs::exists(dir.Path() / (std::string(c.name) + ".~qvt~"))) << c.name;
    // Given up for good: no retries (the size request, then one worker for the endless file).
    EXPECT_EQ(server.Requests().size(), c.endless ? 2u : 1u) << c.name;
  }
  EXPECT_EQ(kDownloadSizeLimit, INT32_MAX);
}

TEST(Downloader, DroppedConnectionsResumeAtStartPlusDone) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(600000, 6);
  b.dropAfter = 70000;
  b.dropCount = -1;  // every response ends after 70,000 bytes
  server.Set(b);
  nettest::TempDir dir;
  FastDownloader mtr(3, 10);
  ASSERT_EQ(nettest::RunDownload(mtr, server.Url("/f.bin"), dir.Path()), kDownloadSucceeded);
  EXPECT_EQ(nettest::ReadFile(dir.Path() / "f.bin"), b.content);
  // Each retry starts where the dropped attempt's bytes ended (its end may have moved
  // when an idle worker took over part of the range).
  auto ranges = server.Ranges();
  for (const char* resumed : {"bytes=70000-", "bytes=270000-", "bytes=470000-"}) {
    EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(), [&](const std::string& r) { return r.rfind(resumed, 0) == 0; }))
        << resumed;
  }
}

TEST(Downloader, StalledServerEndsByTimeoutAndStopIsPrompt) {
  ScriptedHttpServer server;
  ServeStalling(server);
  nettest::TempDir dir;
  FastDownloader mtr(2, 100);
  net::NetOptions options = nettest::FastOptions();
  options.receiveTimeoutMs = 60000;
  mtr.SetOptions(options);
  nettest::NotifyCollector notes;
  ASSERT_EQ(mtr.Download(L"", nettest::Wide(dir.Path().string()), nettest::Wide(server.Url("/s.bin"))), 1);
  // The first worker reaches the stall and waits inside its socket call.
  EXPECT_TRUE(WaitUntil([&] { return mtr.FirstWorkerWaiting(); }, std::chrono::seconds(30)));
  auto begin = std::chrono::steady_clock::now();
  mtr.StopDownload();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
  EXPECT_EQ(notes.WaitFinished(1000), kDownloadStopped);
}

// A server that answers every request at once with an error ends the download after a few
// requests, with its last answer as the reason; only a server that sends nothing is said to
// have stalled. The attempts allowed are many more than any row needs.
TEST(Downloader, ErrorAnswersEndSoonWithTheLastAnswer) {
  struct Case {
    const char* name;
    const char* status;    // answered for the file (none: a redirect loop)
    bool loop;
    size_t requests;       // in all
    const char* reason;    // in the failure reason
    bool gone;             // asking again cannot help
  } cases[] = {
      // Tried once more with the retry cookie; a refusal stands.
      {"403", "403 Forbidden", false, 2, "The server answered \"HTTP/1.1 403 Forbidden\" for [", false},
      // Two attempts, each with the retry cookie.
      {"500", "500 Internal Server Error", false, 4,
       "The server answered \"HTTP/1.1 500 Internal Server Error\" for [", false},
      {"loop", nullptr, true, 11, "More than 10 redirects for [", true},
  };
  for (const Case& c : cases) {
    ScriptedHttpServer server;
    ScriptedBehaviour b;
    b.content = "payload";
    if (c.status) b.statuses["/e.bin"] = c.status;
    if (c.loop) b.redirects["/e.bin"] = "/e.bin";
    server.Set(b);
    nettest::TempDir dir;
    FastDownloader mtr(3, 20);
    mtr.SetOptions(PatientOptions());
    EXPECT_EQ(nettest::RunDownload(mtr, server.Url("/e.bin"), dir.Path(), "", 120000), kDownloadFailed) << c.name;
    std::string reason = platform::WideToUtf8Lossy(mtr.FailureReason());
    EXPECT_EQ(reason.rfind(c.reason + server.Url("/e.bin") + "]", 0), 0u) << c.name << ": " << reason;
    EXPECT_EQ(reason.find("stalled"), std::string::npos) << c.name;
    EXPECT_EQ(server.Requests().size(), c.requests) << c.name;
    EXPECT_EQ(mtr.FileGone(), c.gone) << c.name;
    EXPECT_FALSE(fs::exists(dir.Path() / "e.bin")) << c.name;
  }

  // A server that takes the connection and never says a word (a listening socket that
  // nobody accepts from): each attempt ends at the receive time-out, all of them are used,
  // and the reason says the download stalled.
  uint16_t port = 0;
  int silent = nettest::ListenOnLoopback(port);
  ASSERT_GE(silent, 0);
  nettest::TempDir dir;
  FastDownloader mtr(3, 3);
  net::NetOptions options = nettest::FastOptions();
  options.receiveTimeoutMs = 300;
  mtr.SetOptions(options);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/e.bin";
  EXPECT_EQ(nettest::RunDownload(mtr, url, dir.Path()), kDownloadFailed);
  std::string reason = platform::WideToUtf8Lossy(mtr.FailureReason());
  EXPECT_EQ(reason, "The download stalled: no answer from [127.0.0.1:" + std::to_string(port) + "] (timed out)");
  EXPECT_FALSE(mtr.FileGone());
  close(silent);
}

// The network's definite answers end a download after one attempt, with the answer as
// its reason: no such host (a name under ".invalid", which no name server resolves), a
// port nobody listens on, a server that resets the connection. The attempts the downloader
// allows (a hundred, five seconds apart) would take minutes.
TEST(Downloader, DefiniteNetworkAnswersEndAtOnce) {
  ScriptedHttpServer resetting;
  ScriptedBehaviour b;
  b.resetOnRequest = true;
  resetting.Set(b);
  const std::string closed = "127.0.0.1:" + std::to_string(nettest::FreePort());
  const std::string reset = "127.0.0.1:" + std::to_string(resetting.Port());
  struct Case {
    std::string url, reason;
  } cases[] = {
      {"http://packages.invalid/e.bin", "No such host: [packages.invalid]"},
      {"http://" + closed + "/e.bin", "[" + closed + "] refused the connection"},
      {"http://" + reset + "/e.bin", "[" + reset + "] reset the connection"},
  };
  for (const Case& c : cases) {
    nettest::TempDir dir;
    CDownloadMTR mtr;
    mtr.SetThreadCount(3);
    mtr.SetOptions(PatientOptions());
    EXPECT_EQ(nettest::RunDownload(mtr, c.url, dir.Path(), "", 120000), kDownloadFailed) << c.url;
    EXPECT_EQ(platform::WideToUtf8Lossy(mtr.FailureReason()), c.reason);
    EXPECT_TRUE(mtr.Unreachable()) << c.url;
    EXPECT_FALSE(mtr.FileGone()) << c.url;
  }
  EXPECT_EQ(resetting.Requests().size(), 1u);
}

// On a line of a kilobyte a second a connection, the bytes count as they arrive, long
// before a write fills: the stall watch sees a slow download move.
TEST(Downloader, BytesCountAsTheyArriveOnASlowLine) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(300000, 5);
  b.bytesPerSecond = 1024;
  server.Set(b);
  nettest::TempDir dir;
  FastDownloader mtr(3);
  mtr.SetOptions(PatientOptions());
  nettest::NotifyCollector notes;
  ASSERT_EQ(mtr.Download(L"", nettest::Wide(dir.Path().string()), nettest::Wide(server.Url("/slow.bin"))), 1);
  EXPECT_TRUE(WaitUntil([&] { return mtr.ReceivedBytes() >= 8192; }, std::chrono::seconds(60)));
  // At most the bytes that came with each answer's header were written so far.
  int64_t written = 0;
  for (const auto& r : mtr.RangeTable()) written += r.done;
  EXPECT_LE(written, 3 * 1024);
  mtr.StopDownload();
  EXPECT_EQ(notes.WaitFinished(5000), kDownloadStopped);
}

// Holds the control thread after the first worker has started until a stop is asked for,
// so that the stop lands before the second worker starts.
struct StopBetweenStarts : FastDownloader {
  StopBetweenStarts() : FastDownloader(2) {}
  // The control thread calls into this class: it ends before the class does.
  ~StopBetweenStarts() override { StopDownload(); }
  std::atomic<bool> firstStarted{false};
  void WorkerStarted(int index) override {
    if (index != 0) return;
    firstStarted = true;
    while (!StopAsked()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

TEST(Downloader, StopWhileWorkersStartEndsAsStopped) {
  ScriptedHttpServer server;
  ServeStalling(server);
  nettest::TempDir dir;
  StopBetweenStarts mtr;
  nettest::NotifyCollector notes;
  ASSERT_EQ(mtr.Download(L"", nettest::Wide(dir.Path().string()), nettest::Wide(server.Url("/s.bin"))), 1);
  ASSERT_TRUE(WaitUntil([&] { return mtr.firstStarted.load(); }, std::chrono::seconds(30)));
  mtr.StopDownload();
  // Told as a stop (the update program then keeps the entry's state), and nothing put in
  // place.
  EXPECT_EQ(notes.WaitFinished(5000), kDownloadStopped);
  EXPECT_FALSE(fs::exists(dir.Path() / "s.bin"));
}

TEST(Downloader, IdleWorkerTakesHalfOfTheBusyRange) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(800000, 8);
  b.bytesPerSecond = 400000;
  b.slowFrom = 400000;  // range 1 is slow, range 0 fast
  server.Set(b);
  nettest::TempDir dir;
  FastDownloader mtr(2);
  ASSERT_EQ(nettest::RunDownload(mtr, server.Url("/h.bin"), dir.Path()), kDownloadSucceeded);
  EXPECT_EQ(nettest::ReadFile(dir.Path() / "h.bin"), b.content);
  auto ranges = server.Ranges();
  bool handedOver = std::any_of(ranges.begin(), ranges.end(), [](const std::string& r) {
    return r.rfind("bytes=", 0) == 0 && r != "bytes=0-" && r != "bytes=0-399999" && r != "bytes=400000-799999" &&
           r.size() > 7 && r.substr(r.size() - 7) == "-799999";
  });
  EXPECT_TRUE(handedOver);
}

TEST(Downloader, StopAtFortyPercentAndResume) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(600000, 9);
  // Slow enough that a loaded machine still stops it well before the end.
  b.bytesPerSecond = 100000;
  server.Set(b);
  nettest::TempDir dir;
  fs::path temp = dir.Path() / "r.bin.~qvt~";
  {
    FastDownloader mtr(3);
    nettest::NotifyCollector notes;
    ASSERT_EQ(mtr.Download(L"", nettest::Wide(dir.Path().string()), nettest::Wide(server.Url("/r.bin"))), 1);
    WaitUntil([&] { return mtr.GetDownloadedSize() >= 240000; }, std::chrono::seconds(10));
    mtr.StopDownload();
    EXPECT_EQ(notes.WaitFinished(1000), kDownloadStopped);
  }
  int32_t count = 0;
  auto table = ReadTable(temp, 600000, count);
  ASSERT_EQ(count, 3);
  std::string partial = nettest::ReadFile(temp);
  int64_t done = 0;
  const int32_t starts[] = {0, 200000, 400000};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(table[i].start, starts[i]);
    EXPECT_EQ(table[i].length, 200000);
    EXPECT_GT(table[i].done, 0);
    EXPECT_LT(table[i].done, 200000);
    EXPECT_EQ(partial.substr(table[i].start, table[i].done), b.content.substr(table[i].start, table[i].done));
    done += table[i].done;
  }
  EXPECT_GE(done, 200000);
  EXPECT_LT(done, 600000);

  b.bytesPerSecond = 0;
  server.Set(b);
  size_t before = server.Requests().size();
  FastDownloader again(3);
  ASSERT_EQ(nettest::RunDownload(again, server.Url("/r.bin"), dir.Path()), kDownloadSucceeded);
  EXPECT_EQ(nettest::Md5Hex(nettest::ReadFile(dir.Path() / "r.bin")), nettest::Md5Hex(b.content));
  // Each range resumes at start + done (its end may move when an idle worker helps).
  auto ranges = server.Ranges();
  for (int i = 0; i < 3; ++i) {
    std::string expected = "bytes=" + std::to_string(table[i].start + table[i].done) + "-";
    EXPECT_TRUE(std::any_of(ranges.begin() + before, ranges.end(),
                            [&](const std::string& r) { return r.rfind(expected, 0) == 0; }))
        << expected;
  }
}

// A second run on the same target while the first works fails at once and touches
// nothing; the first completes byte-exact.
TEST(Downloader, SecondRunOnTheSameTargetFailsAtOnce) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(600000, 12);
  b.bytesPerSecond = 60000;
  server.Set(b);
  nettest::TempDir dir;
  nettest::NotifyCollector notes;
  FastDownloader first(3);
  ASSERT_EQ(first.Download(L"", nettest::Wide(dir.Path().string()), nettest::Wide(server.Url("/same.bin"))), 1);
  WaitUntil([&] { return first.GetDownloadedSize() > 0; }, std::chrono::seconds(10));
  ASSERT_GT(first.GetDownloadedSize(), 0);
  ASSERT_LT(first.GetDownloadedSize(), 300000);  // the first is far from done

  FastDownloader second(3);
  ASSERT_EQ(second.Download(L"", nettest::Wide(dir.Path().string()), nettest::Wide(server.Url("/same.bin"))), 1);
  EXPECT_EQ(notes.WaitFinished(10000, &second), kDownloadFailed);
  // At once: the first is still at work.
  EXPECT_LT(first.GetDownloadedSize(), 600000);
  EXPECT_NE(second.FailureReason().find(L"is being downloaded by another run"), std::wstring::npos)
      << platform::WideToUtf8Lossy(second.FailureReason());
  second.StopDownload();

  EXPECT_EQ(notes.WaitFinished(20000, &first), kDownloadSucceeded);
  first.StopDownload();
  EXPECT_EQ(nettest::Md5Hex(nettest::ReadFile(dir.Path() / "same.bin")), nettest::Md5Hex(b.content));
  EXPECT_FALSE(fs::exists(dir.Path() / "same.bin.~qvt~"));
}

TEST(Downloader, DamagedTableIsDiscarded) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(300000, 10);
  server.Set(b);
  nettest::TempDir dir;
  // Right length, overlapping ranges that claim work done.
  platform::ByteWriter w;
  w.WriteZeros(300000);
  for (int32_t v : {0, 200000, 150000, 100000, 200000, 150000, 250000, 50000, 0}) w.WriteI32(v);
  w.WriteI32(3);
  nettest::WriteFile(dir.Path() / "d.bin.~qvt~", std::string(w.Bytes().begin(), w.Bytes().end()));
  FastDownloader mtr(3);
  ASSERT_EQ(nettest::RunDownload(mtr, server.Url("/d.bin"), dir.Path()), kDownloadSucceeded);
  EXPECT_EQ(nettest::ReadFile(dir.Path() / "d.bin"), b.content);
  // Range 0 starts again from its first byte (the info request asks for "bytes=0-").
  auto ranges = server.Ranges();
  EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(),
                          [](const std::string& r) { return r.rfind("bytes=0-", 0) == 0 && r != "bytes=0-"; }));
}

TEST(Downloader, RefusesBadSetupsWithoutSideEffects) {
  FastDownloader mtr(3);
  EXPECT_EQ(mtr.SetThreadCount(17), 0);
  EXPECT_EQ(mtr.SetThreadCount(0), 0);
  EXPECT_EQ(mtr.ThreadCount(), 3);
  EXPECT_EQ(mtr.Download(L"", L"", L"http://127.0.0.1/x"), 0);
  EXPECT_EQ(mtr.Download(L"", L"/tmp", L"http://127.0.0.1"), 0);
  nettest::NotifyCollector notes;
  EXPECT_EQ(mtr.Download(L"", L"/tmp", L"gopher://127.0.0.1/x"), 0);
  EXPECT_EQ(notes.WaitFinished(100), kDownloadFailed);
  EXPECT_EQ(mtr.GetDownloadedSize(), -1);
  mtr.StopDownload();
  mtr.StopDownload();
}

TEST(Downloader, NamesFromTheAddressStayInTheFolder) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = "abc";
  server.Set(b);
  nettest::TempDir dir;
  FastDownloader mtr(1);
  EXPECT_EQ(nettest::RunDownload(mtr, server.Url("/get?name=..\\..\\x"), dir.Path()), kDownloadSucceeded);
  EXPECT_TRUE(fs::exists(dir.Path() / "x"));
  EXPECT_EQ(nettest::RunDownload(mtr, server.Url("/get?name=a:b"), dir.Path()), kDownloadSucceeded);
  EXPECT_TRUE(fs::exists(dir.Path() / "get_name=a_b"));
  EXPECT_EQ(nettest::RunDownload(mtr, server.Url("/pkg.dat"), dir.Path(), "../evil.dat"), kDownloadSucceeded);
  EXPECT_TRUE(fs::exists(dir.Path() / ".._evil.dat"));
  EXPECT_EQ(nettest::RunDownload(mtr, server.Url("/dir/"), dir.Path()), kDownloadFailed);
}

// The file is saved under the name given, else the last part of the address asked for;
// a redirect's name never decides it, nor lends it an extension.
TEST(Downloader, ARedirectNeverNamesTheFile) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = "abc";
  b.redirects["/pkgs/ok1.vqp"] = "/victim/dicdata.mg";
  server.Set(b);
  struct Case {
    const char* given;
    const char* saved;
  } cases[] = {{"", "ok1.vqp"}, {"ok1.vqp", "ok1.vqp"}, {"mine", "mine"}};
  for (const Case& c : cases) {
    nettest::TempDir dir;
    FastDownloader mtr(1);
    EXPECT_EQ(nettest::RunDownload(mtr, server.Url("/pkgs/ok1.vqp"), dir.Path(), c.given), kDownloadSucceeded)
        << c.given;
    EXPECT_EQ(nettest::ReadFile(dir.Path() / c.saved), "abc") << c.given;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1) << c.given;
  }
}

}  // namespace

/*
 * Tests the HTTP download protocol object against a scripted loopback server. They cover the free
 * helpers that parse status lines, header fields and the keep-alive rule, the info request that
 * learns size and resume support, and a worker that fetches one range into a preallocated file.
 * Each test builds a ScriptedHttpServer and sets a ScriptedBehaviour before any request. It then
 * drives CDownloadHttp through SetOptions, SetRetryPolicy and SetURL. Results are checked from the
 * raw request heads the server recorded, the request counts, and the fields the object reports
 * afterwards, which covers redirects, cookie retries, error statuses and malformed answers.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "DownloadRun.h"
#include "TestServers.h"
#include "shellcommon/net/Download.h"
#include "shellcommon/net/DownloadHelpers.h"

namespace {

using nettest::ScriptedBehaviour;
using nettest::ScriptedHttpServer;
using nettest::Wide;

// A protocol object set up as the downloader sets up its info object.
struct InfoObject {
  // attempts goes to FastRetries; the error-status test passes 2 and counts requests over both
  // attempts, and the redirect test passes 3.
  explicit InfoObject(const std::string& url, int attempts = 1) {
    http.SetOptions(nettest::FastOptions());
    http.SetRetryPolicy(nettest::FastRetries(attempts));
    http.SetURL(Wide(url));
  }
  CDownloadHttp http;
};

// Returns the request target between the first and second spaces of the request line, e.g. "GET
// /a/pkg/b.dat HTTP/1.1" gives "/a/pkg/b.dat".
std::string PathOf(const std::string& request) {
  size_t a = request.find(' ') + 1;
  return request.substr(a, request.find(' ', a) - a);
}

// ParseStatusCode takes the code after the version even past extra spaces, and gives 0 when it has
// a non-digit or the line has none. GetHeaderValue matches the field name without regard to case
// and only as a whole name, so X-Content-Length is passed over. It trims surrounding spaces and
// returns empty for an absent field.
TEST(HttpDownload, StatusLinesAndHeaderFields) {
  EXPECT_EQ(ParseStatusCode("HTTP/1.1 206 Partial Content"), 206);
  EXPECT_EQ(ParseStatusCode("HTTP/1.1 200"), 200);
  EXPECT_EQ(ParseStatusCode("HTTP/1.1  404 Not Found"), 404);
  EXPECT_EQ(ParseStatusCode("HTTP/1.1 2x6 odd"), 0);
  EXPECT_EQ(ParseStatusCode("garbage"), 0);
  std::string header = "HTTP/1.1 200 OK\r\nX-Content-Length: 1\r\ncontent-LENGTH:  52000 \r\nLocation: /x";
  EXPECT_EQ(GetHeaderValue(header, "content-length:"), "52000");
  EXPECT_EQ(GetHeaderValue(header, "location:"), "/x");
  EXPECT_EQ(GetHeaderValue(header, "cookie:"), "");
}

// Whether an answer leaves its connection for the next request.
TEST(HttpDownload, ServerKeepsConnectionOnlyWhereItSaysSo) {
  // HTTP/1.1 keeps the connection unless a Connection field lists close, in any case and among
  // other tokens. HTTP/1.0 keeps it only with keep-alive. Fields whose names merely end in
  // Connection do not count, and other versions and unparsable lines do not keep it.
  struct Case {
    const char* header;
    bool keeps;
  } cases[] = {
      {"HTTP/1.1 206 Partial Content\r\nContent-Length: 5", true},
      {"HTTP/1.1 206 Partial Content\r\nConnection: close", false},
      {"HTTP/1.1 200 OK\r\nconnection: Keep-Alive, CLOSE", false},
      {"HTTP/1.1 200 OK\r\nX-Connection: close\r\nProxy-Connection: close", true},
      {"HTTP/1.0 200 OK", false},
      {"HTTP/1.0 200 OK\r\nConnection: keep-alive", true},
      {"HTTP/2 200", false},
      {"garbage", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ServerKeepsConnection(c.header), c.keeps) << c.header;
}

// The info object asks for the whole file as a range and learns size and resume support.
TEST(HttpDownload, InfoRequestFindsSizeAndResume) {
  // Runs once with range support and once without: the size comes from the answer either way,
  // while ResumeSupported is 1 only when the server answered the range with 206.
  for (bool ranges : {true, false}) {
    ScriptedHttpServer server;
    ScriptedBehaviour b;
    b.content = nettest::RandomBytes(52000, 1);
    b.ranges = ranges;
    server.Set(b);
    InfoObject info(server.Url("/pkg/data.vqp"));
    // GetRemoteInfoRetry returns 1 on success, and a single recorded request shows the info step
    // is one GET carrying Range bytes=0-, with no separate probe.
    ASSERT_EQ(info.http.GetRemoteInfoRetry(), 1);
    EXPECT_EQ(info.http.RemoteSize(), 52000);
    EXPECT_EQ(info.http.ResumeSupported(), ranges ? 1 : 0);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& r = requests[0];
    EXPECT_EQ(r.substr(0, r.find("\r\n")), "GET /pkg/data.vqp HTTP/1.1");
    EXPECT_NE(r.find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"), std::string::npos);
    // The Referer is the URL with its last path segment cut, here /pkg, and a first request
    // carries no Cookie.
    EXPECT_NE(r.find("\r\nReferer: http://127.0.0.1:" + std::to_string(server.Port()) + "/pkg\r\n"), std::string::npos);
    EXPECT_NE(r.find("\r\nRange: bytes=0-\r\n"), std::string::npos);
    EXPECT_EQ(r.find("Cookie:"), std::string::npos);
  }
}

// The password reaches the server as a Basic Authorization field, while each log line carries only
// the masked form. The sink is installed before the request and removed before the lines are read,
// and the mutex guards the vector in case lines arrive from more than one thread.
TEST(HttpDownload, LoginGoesToTheServerButNotToTheLog) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = "payload";
  server.Set(b);
  std::vector<std::wstring> log;
  std::mutex mutex;
  SetDownloadLogSink([&](const std::wstring& line) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(line);
  });
  InfoObject info(server.Url("/f"));
  info.http.SetUserInfo(L"user", L"pass");
  ASSERT_EQ(info.http.GetRemoteInfoRetry(), 1);
  SetDownloadLogSink(nullptr);
  EXPECT_NE(server.Requests()[0].find("\r\nAuthorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos);
  bool logged = false;
  for (const auto& line : log) {
    EXPECT_EQ(line.find(L"dXNlcjpwYXNz"), std::wstring::npos);
    logged = logged || line.find(L"Authorization: ****") != std::wstring::npos;
  }
  EXPECT_TRUE(logged);
}

TEST(HttpDownload, WorkerAsksForItsRemainingRange) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(4000, 2);
  server.Set(b);
  nettest::TempDir dir;
  std::filesystem::path file = dir.Path() / "part";
  nettest::WriteFile(file, std::string(4000, '\0'));
  CDownloadHttp worker;
  worker.SetIndex(0);
  worker.SetOptions(nettest::FastOptions());
  worker.SetRetryPolicy(nettest::FastRetries(1));
  worker.SetURL(Wide(server.Url("/f.bin")));
  worker.SetLocalPath(Wide(file.string()));
  // StartRange(start, length, done) fetches only what remains: start 1000, length 500 and 100
  // already done give bytes=1100-1499, the inclusive end being 1000 + 500 - 1.
  ASSERT_EQ(worker.StartRange(1000, 500, 100), 1);
  worker.Join();
  EXPECT_EQ(worker.Result(), 1);
  EXPECT_EQ(server.Ranges(), std::vector<std::string>{"bytes=1100-1499"});
  std::string got = nettest::ReadFile(file);
  EXPECT_EQ(got.substr(1100, 400), b.content.substr(1100, 400));
  // Bytes outside 1100..1499 keep their zero fill, so the worker writes at absolute offsets in the
  // existing file without truncating it.
  EXPECT_EQ(got.substr(0, 1100), std::string(1100, '\0'));
  EXPECT_EQ(got.substr(1500), std::string(2500, '\0'));

  // A range already complete sends nothing.
  CDownloadHttp done;
  // This object has no options or index; a range whose done already equals its length sends no
  // request yet still returns 1 with Result 1.
  done.SetURL(Wide(server.Url("/f.bin")));
  done.SetLocalPath(Wide(file.string()));
  ASSERT_EQ(done.StartRange(0, 100000, 100000), 1);
  done.Join();
  EXPECT_EQ(done.Result(), 1);
  EXPECT_EQ(server.Requests().size(), 1u);
  // A zero-length range also succeeds, and no thread is running afterwards.
  EXPECT_EQ(done.StartRange(0, 0, 0), 1);
  EXPECT_FALSE(done.HasThread());
}

// Bytes moving from the buffer to the file are counted once: whenever a write is
// reported, done plus buffered is exactly done (the progress shown never jumps ahead
// and back).
TEST(HttpDownload, WrittenBytesLeaveTheBufferCount) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(300000, 5);
  server.Set(b);
  nettest::TempDir dir;
  CDownloadHttp worker;
  worker.SetIndex(0);
  worker.SetOptions(nettest::FastOptions());
  worker.SetRetryPolicy(nettest::FastRetries(1));
  worker.SetURL(Wide(server.Url("/f.bin")));
  worker.SetLocalPath(Wide((dir.Path() / "part").string()));
  // Seen carries the worker into the callback through its void* context, since the lambda has no
  // captures and so converts to a plain function pointer.
  struct Seen {
    CDownloadHttp* worker;
    std::vector<int64_t> extra;  // done + buffered - done, at each report
  } seen{&worker, {}};
  worker.SetProgressCallback(
      [](int, int32_t done, int32_t, void* context) {
        auto* s = static_cast<Seen*>(context);
        // For example, with GetDone 65536 and GetBuffered 16384 when the callback reports 81920,
        // the entry is 0; a nonzero entry means a written chunk was counted in both done and
        // buffered.
        s->extra.push_back(int64_t(s->worker->GetDone()) + s->worker->GetBuffered() - done);
      },
      &seen);
  // Start 0, length 300000 and done 0 fetch the whole content, after which GetReceived must equal
  // the full size.
  ASSERT_EQ(worker.StartRange(0, 300000, 0), 1);
  worker.Join();
  ASSERT_EQ(worker.Result(), 1);
  ASSERT_FALSE(seen.extra.empty());
  for (size_t i = 0; i < seen.extra.size(); ++i) EXPECT_EQ(seen.extra[i], 0) << "report " << i;
  EXPECT_EQ(worker.GetReceived(), 300000);
}

// Relative locations resolve against the directory of /a/b/c.dat and dot segments collapse. A ..
// above the root stops at /, so ../../../../up.dat gives /up.dat. Each case makes exactly two
// requests, the second to the resolved path, and the size comes from the final answer.
TEST(HttpDownload, RedirectsResolveAgainstThePath) {
  struct Case {
    const char* location;
    const char* expected;
  } cases[] = {
      {"../pkg/b.dat", "/a/pkg/b.dat"}, {"./x.dat", "/a/b/x.dat"},   {"x.dat", "/a/b/x.dat"},
      {"/d/e.dat", "/d/e.dat"},         {"../../../../up.dat", "/up.dat"},
  };
  for (const auto& c : cases) {
    ScriptedHttpServer server;
    ScriptedBehaviour b;
    b.content = "payload";
    b.redirects["/a/b/c.dat"] = c.location;
    server.Set(b);
    InfoObject info(server.Url("/a/b/c.dat"));
    ASSERT_EQ(info.http.GetRemoteInfoRetry(), 1) << c.location;
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(PathOf(requests[1]), c.expected) << c.location;
    EXPECT_EQ(info.http.RemoteSize(), 7);
  }
  // An absolute location on the same scheme may change the host part.
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = "payload";
  b.redirects["/a"] = server.Url("/z.dat");
  server.Set(b);
  InfoObject info("http://localhost:" + std::to_string(server.Port()) + "/a");
  ASSERT_EQ(info.http.GetRemoteInfoRetry(), 1);
  EXPECT_EQ(info.http.Host(), L"127.0.0.1");
  EXPECT_EQ(info.http.Path(), L"/z.dat");
}

// A self-redirect and redirects to https or ftp all fail. With three attempts the request count
// stays within 33, and the scheme is still http afterwards, so none of these redirects switched
// protocol.
TEST(HttpDownload, RedirectsAreCappedAndKeepTheScheme) {
  const char* loops[] = {"/loop", "https://127.0.0.1/x", "ftp://127.0.0.1/x"};
  for (const char* location : loops) {
    ScriptedHttpServer server;
    ScriptedBehaviour b;
    b.content = "payload";
    b.redirects["/loop"] = location;
    server.Set(b);
    InfoObject info(server.Url("/loop"), 3);
    EXPECT_EQ(info.http.GetRemoteInfoRetry(), 0) << location;
    EXPECT_LE(server.Requests().size(), 33u) << location;  // 11 a try at most, 3 tries
    EXPECT_EQ(info.http.Scheme(), L"http");
  }
}

// The server answers 403 until a Cookie arrives: the first request has none and the second carries
// the session cookie, so the refusal is retried once with it inside a single attempt.
TEST(HttpDownload, ErrorAnswerIsTriedOnceWithTheCookie) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = "payload";
  b.requireCookie = true;
  server.Set(b);
  InfoObject info(server.Url("/f"));
  ASSERT_EQ(info.http.GetRemoteInfoRetry(), 1);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
  EXPECT_NE(requests[1].find("\r\nCookie: dlsess=7a3f9c21e4b8d6051\r\n"), std::string::npos);

  // An error that can pass is tried again (with the cookie, then on the next attempt); a
  // file the server says is not there ends at once, with its answer in the reason.
  b.requireCookie = false;
  // A 503 costs two requests per attempt, plain then with the cookie, so four over two attempts. A
  // 404 or 410 stops after the first request, sets FileGone and puts the status text in
  // FailureReason.
  struct Case {
    const char* status;
    size_t requests;  // over two attempts
    bool gone;
  } cases[] = {{"503 Service Unavailable", 4, false}, {"404 Not Found", 1, true}, {"410 Gone", 1, true}};
  for (const Case& c : cases) {
    ScriptedHttpServer failingServer;
    b.rawResponse = std::string("HTTP/1.1 ") + c.status + "\r\nContent-Length: 0\r\n\r\n";
    failingServer.Set(b);
    InfoObject failing(failingServer.Url("/g"), 2);
    EXPECT_EQ(failing.http.GetRemoteInfoRetry(), 0) << c.status;
    EXPECT_EQ(failingServer.Requests().size(), c.requests) << c.status;
    EXPECT_EQ(failing.http.FileGone(), c.gone) << c.status;
    if (c.gone) {
      EXPECT_NE(failing.http.FailureReason().find(platform::Utf8ToWideOrEmpty(c.status)), std::wstring::npos)
          << platform::WideToUtf8Lossy(failing.http.FailureReason());
    }
  }
}

// Each raw answer is refused with 0: a header over 64 KiB, a Content-Length beyond 2 GiB, a
// chunked body, and a header whose blank line never comes before the server closes.
TEST(HttpDownload, BadAnswersAndBadFieldsAreRefused) {
  struct Case {
    std::string raw;
    const char* why;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nX-Fill: " + std::string(70000, 'a') + "\r\n\r\n", "header over 64 KiB"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", "size over 2 GiB"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "framed body"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", "no end of header"},
  };
  for (const auto& c : cases) {
    ScriptedHttpServer server;
    ScriptedBehaviour b;
    b.rawResponse = c.raw;
    server.Set(b);
    InfoObject info(server.Url("/f"));
    EXPECT_EQ(info.http.GetRemoteInfoRetry(), 0) << c.why;
  }
  // Line breaks from an address never reach the request.
  ScriptedHttpServer server;
  // The URL carries CR LF inside its path; the request is refused before connecting, so the server
  // records nothing.
  InfoObject info(server.Url("/a\r\nX-Injected: 1"));
  EXPECT_EQ(info.http.GetRemoteInfoRetry(), 0);
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace

/*
 * Tests HttpRequest, the form and GET client, against the scripted loopback server. They cover URL
 * parsing, the exact head of a POST, empty forms and header-only replies, refusals made before any
 * byte is sent, the reply size cap, and cancelling through a stop event. SendRequest returns 0 on
 * success, 1 when it refuses before sending or its TLS peer is not trusted, and -1 when a read is
 * abandoned. PostRequest returns 1 on success and 0 when it refuses.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TestServers.h"
#include "shellcommon/net/HttpRequest.h"

namespace {

using nettest::ScriptedBehaviour;
using nettest::ScriptedHttpServer;

// ParseURL uppercases scheme and host but keeps the path's case, and fills the port with 443 for
// https and 80 when no scheme is given. A bare host leaves the path empty, and a port above 65535
// or an overlong scheme is rejected.
TEST(HttpRequest, ParseURL) {
  struct Case {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host;
    uint16_t port;
    const char* path;
  } cases[] = {
      {"http://www.Example.com:8080/Zy/Interface.PHP", true, "HTTP", "WWW.EXAMPLE.COM", 8080, "/Zy/Interface.PHP"},
      {"https://service.example.org/a", true, "HTTPS", "SERVICE.EXAMPLE.ORG", 443, "/a"},
      {"example.com", true, "HTTP", "EXAMPLE.COM", 80, ""},
      {"http://h:70000/x", false, "", "", 0, ""},
      {"averyveryverylongschemename://h/x", false, "", "", 0, ""},
  };
  for (const auto& c : cases) {
    std::string scheme, host, path;
    uint16_t port = 0;
    ASSERT_EQ(HttpRequest::ParseURL(c.url, scheme, host, port, path), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(scheme, c.scheme);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(path, c.path);
  }
}

TEST(HttpRequest, PostSendsTheFormAndSplitsTheReply) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  // The reply holds a NUL inside its body; sizeof minus one keeps it and the tail, so the body
  // check proves the split works by length rather than as a C string.
  static const char kReply[] = "HTTP/1.0 200 OK\r\nX-A: 1\r\n\r\nresult=100\0tail";
  b.rawResponse = std::string(kReply, sizeof kReply - 1);
  server.Set(b);
  HttpRequest client;
  std::string body, header, form = "key=K&data=00FF";
  // On success the header, through its blank line, and the body come back in separate strings.
  ASSERT_EQ(client.PostRequest(body, form, server.Url("/zymanage/Interface.php").c_str(), header), 1);
  EXPECT_EQ(header, "HTTP/1.0 200 OK\r\nX-A: 1\r\n\r\n");
  EXPECT_EQ(body, std::string("result=100\0tail", 15));
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The head is HTTP/1.0 with a fixed Accept, Accept-Language and User-Agent, then Content-Length
  // 15 for the form, a Host without the port, and the form type. The server records the head only
  // through its last field line, so the form body is not in it.
  const std::string expectedHead =
      "POST /zymanage/Interface.php HTTP/1.0\r\n"
      "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-excel, application/msword, "
      "application/vnd.ms-powerpoint, */*\r\n"
      "Accept-Language: en-us\r\n"
      "User-Agent: Mozilla/5.0 (Windows NT 6.1) AppleWebKit/535.1 (KHTML, like Gecko) Chrome/15.0.849.0 "
      "Safari/535.1\r\n"
      "Content-Length: 15\r\n"
      "Host: 127.0.0.1\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n";
  EXPECT_EQ(requests[0], expectedHead);
  // The form becomes the request as sent, without the User-Agent line.
  EXPECT_EQ(form.find("User-Agent"), std::string::npos);
  // The form's last 19 characters are the blank line (4) and the original 15-byte form.
  EXPECT_EQ(form.substr(form.size() - 19), "\r\n\r\nkey=K&data=00FF");
}

TEST(HttpRequest, EmptyFormAndHeaderOnlyReply) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.rawResponse = "HTTP/1.0 204 No Content\r\n\r\n";
  server.Set(b);
  HttpRequest client;
  std::string body = "old", header, form;
  // A URL with no path posts to /, an empty form sends no Content-Length, and a 204 reply clears a
  // body that held old text.
  ASSERT_EQ(client.PostRequest(body, form, ("http://127.0.0.1:" + std::to_string(server.Port())).c_str(), header), 1);
  EXPECT_EQ(body, "");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("POST / HTTP/1.0\r\n", 0), 0u);
  EXPECT_EQ(requests[0].find("Content-Length"), std::string::npos);
  HttpResponse response;
  // With no extra fields and no body SendRequest issues a GET, returning 0 and bodyLength 0 for an
  // empty reply.
  ASSERT_EQ(client.SendRequest(0, response, server.Url("/get").c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(response.bodyLength, 0);
  EXPECT_EQ(server.Requests()[1].rfind("GET /get HTTP/1.0\r\n", 0), 0u);
}

// Non-http schemes in either case, an extra header field containing a line break, and a null URL
// are each refused before connecting, and a refused PostRequest leaves the form untouched.
TEST(HttpRequest, RefusesWithoutSending) {
  ScriptedHttpServer server;
  HttpRequest client;
  HttpResponse response;
  std::string port = std::to_string(server.Port());
  EXPECT_EQ(client.SendRequest(0, response, ("ftp://127.0.0.1:" + port + "/x").c_str(), nullptr, nullptr), 1);
  EXPECT_EQ(client.SendRequest(0, response, ("FTP://127.0.0.1:" + port + "/x").c_str(), nullptr, nullptr), 1);
  EXPECT_EQ(client.SendRequest(0, response, server.Url("/x").c_str(), "X-Bad: 1\r\nInjected: 2", nullptr), 1);
  std::string body, header, form = "a=1";
  EXPECT_EQ(client.PostRequest(body, form, nullptr, header), 0);
  EXPECT_EQ(form, "a=1");
  EXPECT_TRUE(server.Requests().empty());
}

// A reply up to the cap is read whole; one that goes on past it is refused.
TEST(HttpRequest, ReplyBeyondTheCapIsRefused) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = nettest::RandomBytes(HttpRequest::kMaxReplyBody, 3);
  server.Set(b);
  HttpRequest client;
  HttpResponse response;
  // The server sends exactly kMaxReplyBody bytes with a Content-Length, and all of them are
  // returned.
  ASSERT_EQ(client.SendRequest(0, response, server.Url("/whole").c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(response.body, b.content);
  b.content = nettest::RandomBytes(65536, 4);
  b.endlessBody = true;
  server.Set(b);
  HttpResponse endless;
  // This answer has no Content-Length and repeats 65536 bytes until the server stops, so the read
  // runs past the cap; the response is left empty rather than truncated.
  EXPECT_EQ(client.SendRequest(0, endless, server.Url("/endless").c_str(), nullptr, nullptr), -1);
  EXPECT_EQ(endless.bodyLength, 0);
}

// The server sends 10 body bytes and then stays silent; setting the stop event after 150 ms makes
// SendRequest return -1 within 5 s without touching the response.
TEST(HttpRequest, StalledServerIsCancelled) {
  ScriptedHttpServer server;
  ScriptedBehaviour b;
  b.content = std::string(100000, 'x');
  b.stallAfter = 10;
  server.Set(b);
  net::StopEvent stop;
  HttpRequest client;
  client.SetStopEvent(&stop);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    stop.Set();
  });
  HttpResponse response;
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(client.SendRequest(0, response, server.Url("/slow").c_str(), nullptr, nullptr), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  stopper.join();
  EXPECT_EQ(response.bodyLength, 0);  // untouched
}

}  // namespace

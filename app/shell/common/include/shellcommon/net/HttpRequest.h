// A minimal HTTP/1.0 client for the forms that both programs post to the web service:
// one request per connection, plain "http:" or "https:" (TLS, certificate and host name
// verified), no redirects followed, the raw header text and the body handed back.
// Each call keeps its own buffers, so two threads may send at the same time.
#pragma once

#include <cstdint>
#include <string>

#include "shellcommon/net/NetConnection.h"

struct HttpResponse {
  std::string request;  // the request as sent, without the User-Agent line, then the body
  std::string header;   // the header bytes as received, line ends included
  std::string body;
  int bodyLength = 0;
};

class HttpRequest {
 public:
  // The largest reply body read (the service's replies are short texts).
  static constexpr size_t kMaxReplyBody = 4 * 1024 * 1024;

  HttpRequest() = default;
  explicit HttpRequest(const net::NetOptions& options) : options_(options) {}
  virtual ~HttpRequest() = default;

  // The event that cancels a running request (not owned); null: only the time-outs.
  void SetStopEvent(const net::StopEvent* stop) { stop_ = stop; }

  // Posts `form` as a url-encoded form. 1 on success: `form` becomes the request text sent,
  // `header` and `body` are filled. 0 on any failure, outputs unchanged.
  int PostRequest(std::string& body, std::string& form, const char* url, std::string& header);

  // 0 success, 1 failure before anything was sent (scheme, resolve, connect, TLS), -1
  // failure while sending, a reply cut short by the stop event or a time-out, a header
  // over 64 KiB or a body over kMaxReplyBody. A non-null body makes the request a POST.
  int SendRequest(int bodyLength, HttpResponse& response, const char* url, const char* extraHeader,
                  const char* body);

  // Scheme (upper case), host (upper case, without the port), port and path (case kept)
  // of a URL. False when a part does not fit or the port is not a number from 1 to 65535.
  static bool ParseURL(const char* url, std::string& scheme, std::string& host, uint16_t& port, std::string& path);

  // Why this object's last request failed.
  enum class Failure { kNone, kNotReached, kCutShort, kTooLarge };
  Failure LastFailure() const { return failure_; }
  // The network's definite answer to this object's last request, as the connection tells
  // it (NetConnection::Failure): no such host, a name server that gave up, a refused
  // connection, or a reset before the reply's header was whole; kNone otherwise. A reset
  // ends the header as the end of the stream does, so the request itself may succeed with
  // what came before it.
  net::NetFailure LastNetFailure() const { return netFailure_; }

 private:
  int Send(int bodyLength, HttpResponse& response, const char* url, const char* extraHeader, const char* body);

  net::NetOptions options_;
  Failure failure_ = Failure::kNone;
  net::NetFailure netFailure_ = net::NetFailure::kNone;
  const net::StopEvent* stop_ = nullptr;
};

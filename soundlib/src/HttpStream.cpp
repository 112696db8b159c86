// "http:" sounds: a reader thread downloads into the ring while the player decodes from
// it. The player starts once 32 KB are buffered; a stall of 3 seconds ends the sound.
//
// libcurl is loaded with the first such sound, not with the library: it and the libraries
// it brings (TLS, Kerberos, LDAP, SSH...) cost every program that links Tonvale tens of
// millions of instructions of symbol binding and set-up at its start, and the programs
// rarely play a sound from the network at all.
#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <type_traits>

#include "InputStream.h"
#include "StreamRingBuffer.h"
#include "platform/Trace.h"

namespace tonvale {
namespace {

constexpr size_t kStartBytes = 32768;
constexpr size_t kChunk = 4096;
constexpr auto kStall = std::chrono::milliseconds(3000);
constexpr auto kSlice = std::chrono::milliseconds(100);

// The calls of libcurl that the stream makes, found in the library once it is loaded.
struct CurlCalls {
  CURLcode (*global_init)(long flags) = nullptr;
  CURLM* (*multi_init)() = nullptr;
  CURLMcode (*multi_wakeup)(CURLM*) = nullptr;
  CURLMcode (*multi_cleanup)(CURLM*) = nullptr;
  CURLMcode (*multi_add_handle)(CURLM*, CURL*) = nullptr;
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*) = nullptr;
  CURLMcode (*multi_perform)(CURLM*, int*) = nullptr;
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*) = nullptr;
  CURLMsg* (*multi_info_read)(CURLM*, int*) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
};

// libcurl, loaded and set up by the first caller (kept for the rest of the run); null
// when it is missing, which leaves every "http:" sound empty.
const CurlCalls* Curl() {
  static CurlCalls calls;
  static bool ready = false;
  static std::once_flag once;
  std::call_once(once, [] {
    // Its symbols stay out of the program's global scope: nothing else binds to them.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      platform::Trace(L"tonvale: no http sounds: libcurl could not be loaded");
      return;
    }
    bool found = true;
    auto find = [&](auto& call, const char* name) {
      call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
      found = found && call;
    };
    find(calls.global_init, "curl_global_init");
    find(calls.multi_init, "curl_multi_init");
    find(calls.multi_wakeup, "curl_multi_wakeup");
    find(calls.multi_cleanup, "curl_multi_cleanup");
    find(calls.multi_add_handle, "curl_multi_add_handle");
    find(calls.multi_remove_handle, "curl_multi_remove_handle");
    find(calls.multi_perform, "curl_multi_perform");
    find(calls.multi_poll, "curl_multi_poll");
    find(calls.multi_info_read, "curl_multi_info_read");
    find(calls.easy_init, "curl_easy_init");
    find(calls.easy_setopt, "curl_easy_setopt");
    find(calls.easy_cleanup, "curl_easy_cleanup");
    find(calls.easy_strerror, "curl_easy_strerror");
    find(calls.slist_append, "curl_slist_append");
    find(calls.slist_free_all, "curl_slist_free_all");
    if (!found) {
      platform::Trace(L"tonvale: no http sounds: libcurl lacks a call the stream makes");
      return;
    }
    calls.global_init(CURL_GLOBAL_DEFAULT);
    ready = true;
  });
  return ready ? &calls : nullptr;
}

class HttpStream final : public InputStream {
 public:
  HttpStream(std::string address, std::function<bool()> cancelled)
      : address_(std::move(address)), cancelled_(std::move(cancelled)), curl_(Curl()) {
    multi_ = curl_ ? curl_->multi_init() : nullptr;
    reader_ = std::thread([this] { Run(); });
  }

  ~HttpStream() override {
    stop_.store(true);
    ring_.WakeAll();
    if (multi_) curl_->multi_wakeup(multi_);
    reader_.join();
    if (multi_) curl_->multi_cleanup(multi_);
  }

  // Returns once enough is buffered to start, the download ended, or the player was told to stop.
  void WaitUntilStartable() {
    while (!ring_.WaitForData(kStartBytes, kSlice)) {
      if (cancelled_ && cancelled_()) return;
    }
  }

  bool Read(void* buffer, size_t count, size_t& got) override {
    return ring_.Read(static_cast<uint8_t*>(buffer), count, got, kStall, cancelled_);
  }
  bool Seek(int64_t, SeekOrigin) override { return false; }
  uint64_t Tell() override { return 0; }
  uint64_t Size() override { return 0; }
  bool Seekable() const override { return false; }

 private:
  static size_t OnData(char* data, size_t size, size_t count, void* self) {
    return static_cast<HttpStream*>(self)->Store(reinterpret_cast<const uint8_t*>(data), size * count);
  }

  // Runs on the reader thread inside curl; waits for room in the ring, so that a full
  // ring holds the download back instead of dropping bytes.
  size_t Store(const uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
      if (stop_.load()) return 0;  // aborts the transfer
      size_t want = std::min(n - done, kChunk);
      if (!ring_.WaitForSpace(want, kSlice)) continue;
      ring_.Write(data + done, want);
      done += want;
    }
    return n;
  }

  void Run() {
    CURL* easy = multi_ ? curl_->easy_init() : nullptr;
    curl_slist* headers = nullptr;
    if (easy) {
      headers = curl_->slist_append(headers, "Pragma: no-cache");
      headers = curl_->slist_append(headers, "Cache-Control: no-cache");
      curl_->easy_setopt(easy, CURLOPT_URL, address_.c_str());
      curl_->easy_setopt(easy, CURLOPT_USERAGENT, "RiRazire");
      curl_->easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
      curl_->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 2000L);
      curl_->easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
      curl_->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
      curl_->easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
      curl_->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
      curl_->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpStream::OnData);
      curl_->easy_setopt(easy, CURLOPT_WRITEDATA, this);
      curl_->multi_add_handle(multi_, easy);
      int running = 1;
      while (!stop_.load() && running) {
        if (curl_->multi_perform(multi_, &running) != CURLM_OK) break;
        if (running) curl_->multi_poll(multi_, nullptr, 0, int(kSlice.count()), nullptr);
      }
      int left = 0;
      while (CURLMsg* msg = curl_->multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->data.result != CURLE_OK && !stop_.load())
          platform::Trace(L"tonvale: http %s: %s", address_, curl_->easy_strerror(msg->data.result));
      }
      curl_->multi_remove_handle(multi_, easy);
      curl_->easy_cleanup(easy);
      curl_->slist_free_all(headers);
    }
    ring_.MarkEnd();
  }

  std::string address_;
  std::function<bool()> cancelled_;
  StreamRingBuffer ring_;
  std::atomic<bool> stop_{false};
  const CurlCalls* curl_;  // null without libcurl (then so is multi_)
  CURLM* multi_ = nullptr;
  std::thread reader_;
};

}  // namespace

std::unique_ptr<InputStream> OpenHttpStream(const std::string& address, std::function<bool()> cancelled) {
  auto stream = std::make_unique<HttpStream>(address, std::move(cancelled));
  stream->WaitUntilStartable();
  return stream;
}

}  // namespace tonvale

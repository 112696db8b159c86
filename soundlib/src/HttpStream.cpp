// "http:" sounds: a reader thread downloads into the ring while the player decodes from
// it. The player starts once 32 KB are buffered; a stall of 3 seconds ends the sound.
#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "InputStream.h"
#include "StreamRingBuffer.h"
#include "platform/Trace.h"

namespace tonvale {
namespace {

constexpr size_t kStartBytes = 32768;
constexpr size_t kChunk = 4096;
constexpr auto kStall = std::chrono::milliseconds(3000);
constexpr auto kSlice = std::chrono::milliseconds(100);

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class HttpStream final : public InputStream {
 public:
  HttpStream(std::string address, std::function<bool()> cancelled)
      : address_(std::move(address)), cancelled_(std::move(cancelled)) {
    InitCurlOnce();
    multi_ = curl_multi_init();
    reader_ = std::thread([this] { Run(); });
  }

  ~HttpStream() override {
    stop_.store(true);
    ring_.WakeAll();
    if (multi_) curl_multi_wakeup(multi_);
    reader_.join();
    if (multi_) curl_multi_cleanup(multi_);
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
    CURL* easy = multi_ ? curl_easy_init() : nullptr;
    curl_slist* headers = nullptr;
    if (easy) {
      headers = curl_slist_append(headers, "Pragma: no-cache");
      headers = curl_slist_append(headers, "Cache-Control: no-cache");
      curl_easy_setopt(easy, CURLOPT_URL, address_.c_str());
      curl_easy_setopt(easy, CURLOPT_USERAGENT, "RiRazire");
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 2000L);
      curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpStream::OnData);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
      curl_multi_add_handle(multi_, easy);
      int running = 1;
      while (!stop_.load() && running) {
        if (curl_multi_perform(multi_, &running) != CURLM_OK) break;
        if (running) curl_multi_poll(multi_, nullptr, 0, int(kSlice.count()), nullptr);
      }
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->data.result != CURLE_OK && !stop_.load())
          platform::Trace(L"tonvale: http %s: %s", address_, curl_easy_strerror(msg->data.result));
      }
      curl_multi_remove_handle(multi_, easy);
      curl_easy_cleanup(easy);
      curl_slist_free_all(headers);
    }
    ring_.MarkEnd();
  }

  std::string address_;
  std::function<bool()> cancelled_;
  StreamRingBuffer ring_;
  std::atomic<bool> stop_{false};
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

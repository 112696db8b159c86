// Runs a multi-range download to its end in a test, with short retries and time-outs.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "shellcommon/net/DownloadMTR.h"

namespace nettest {

inline net::NetOptions FastOptions() {
  net::NetOptions o;
  o.connectTimeoutMs = 2000;
  o.sendTimeoutMs = 2000;
  o.receiveTimeoutMs = 2000;
  return o;
}

inline DownloadRetryPolicy FastRetries(int attempts = 3) { return DownloadRetryPolicy{attempts, 20}; }

inline std::wstring Wide(const std::string& s) { return platform::Utf8ToWideOrEmpty(s); }

// Collects the notifications of one test through the library's hook.
class NotifyCollector {
 public:
  NotifyCollector() { SetDownloadNotifyHook(&DownloadNotifyQueue::Hook, &queue_); }
  ~NotifyCollector() { SetDownloadNotifyHook(nullptr, nullptr); }

  // Waits for notification 3; its value, or -1 after `timeoutMs`.
  int WaitFinished(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      queue_.WaitForAny(50);
      for (auto& n : queue_.TakeAll()) {
        seen_.push_back(n);
        if (n.type == 3) return n.value;
      }
    }
    return -1;
  }
  const std::vector<_DownloadNotifyPara>& Seen() const { return seen_; }

 private:
  DownloadNotifyQueue queue_;
  std::vector<_DownloadNotifyPara> seen_;
};

// Downloads `url` into `folder` (as `name` when given) and returns the finished value.
inline int RunDownload(CDownloadMTR& mtr, const std::string& url, const std::filesystem::path& folder,
                       const std::string& name = "", int timeoutMs = 20000) {
  NotifyCollector notes;
  if (!mtr.Download(Wide(name), Wide(folder.string()), Wide(url))) return -2;
  int r = notes.WaitFinished(timeoutMs);
  mtr.StopDownload();
  return r;
}

}  // namespace nettest

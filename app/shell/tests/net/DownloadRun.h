// Runs a multi-range download to its end in a test, with short retries and time-outs.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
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

  // Waits for kNotifyFinished (of `owner` when given); its value, or -1 after `timeoutMs`.
  int WaitFinished(int timeoutMs, const CDownloadMTR* owner = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      for (auto it = finished_.begin(); it != finished_.end(); ++it) {
        if (owner && it->first != owner) continue;
        int value = it->second;
        finished_.erase(it);
        return value;
      }
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      queue_.WaitForAny(50);
      for (auto& n : queue_.TakeAll()) {
        seen_.push_back(n);
        if (n.type == kNotifyFinished) finished_.emplace_back(n.owner, n.value);
      }
    }
  }
  const std::vector<_DownloadNotifyPara>& Seen() const { return seen_; }

 private:
  DownloadNotifyQueue queue_;
  std::vector<_DownloadNotifyPara> seen_;
  std::vector<std::pair<const CDownloadMTR*, int>> finished_;
};

// Downloads `url` into `folder` (as `name` when given) and returns how it ended (a
// DownloadEnd; -1 when it did not end in time, -2 when it could not start).
inline int RunDownload(CDownloadMTR& mtr, const std::string& url, const std::filesystem::path& folder,
                       const std::string& name = "", int timeoutMs = 20000) {
  NotifyCollector notes;
  if (!mtr.Download(Wide(name), Wide(folder.string()), Wide(url))) return -2;
  int r = notes.WaitFinished(timeoutMs);
  mtr.StopDownload();
  return r;
}

}  // namespace nettest

// The multi-range downloader: fetches one file from an HTTP, HTTPS or FTP address with up
// to 16 parallel byte ranges into "<target>.~qvt~" (locked for the whole transfer, so a
// second run on the same target fails at once), keeps the range table in the tail of
// that file (saved every few seconds, so even a killed process resumes), lets an idle
// worker take over half of the largest remaining range, and renames the file into place
// when it is complete. Results arrive through the notification hook (Download.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shellcommon/net/Download.h"

class CDownloadMTR {
 public:
  CDownloadMTR();
  virtual ~CDownloadMTR();
  CDownloadMTR(const CDownloadMTR&) = delete;
  CDownloadMTR& operator=(const CDownloadMTR&) = delete;

  // 1 to 16; anything else is refused and the count stays.
  int SetThreadCount(int count);
  int ThreadCount() const { return threadCount_; }
  // Starts a transfer in the background: 1 when the control thread runs. The file is
  // saved in the folder as `fileName`, or, with an empty name, as the last part of the
  // address; a redirect never changes it.
  int Download(const std::wstring& fileName, const std::wstring& folder, const std::wstring& address);
  // True while a transfer's control thread runs (Download refuses then).
  bool IsRunning() const { return controlRunning_.load(); }
  // Stops the transfer, waits for its threads and frees the workers. Safe at any time,
  // also repeatedly; never from the notification hook.
  void StopDownload();
  // The remote size minus the bytes still missing; -1 while the size is unknown, 0 until
  // every worker has its range.
  int32_t GetDownloadedSize();
  int32_t RemoteSize();
  // Bytes all workers took off their connections since the transfer (re)started, counted
  // as they arrive (not as they are written), and the milliseconds since.
  int64_t ReceivedBytes() const { return receivedBytes_.load(); }
  int64_t MillisecondsSinceStart() const;
  // True while the first worker waits inside a socket call (the stall watch).
  bool FirstWorkerWaiting();
  const std::wstring& TargetPath() const { return targetPath_; }
  const std::wstring& TempPath() const { return tempPath_; }
  // Why the last transfer failed, in words for the user; empty when it did not fail or
  // no reason is known.
  std::wstring FailureReason();
  // True when the last transfer failed on an answer that fetching again cannot change: the
  // file is not there (404 or 410), or its address redirects in a loop.
  bool FileGone() const { return fileGone_.load(); }
  // True when the last transfer failed on a definite answer of the network (no such host,
  // a name server that gave up, a refused or reset connection): reported at once.
  bool Unreachable() const { return unreachable_.load(); }
  // True when the last transfer failed because its disk had no room for the file (a full
  // disk, a used-up quota, a file larger than the system allows): its partial file is
  // removed, so that the space it held is free again.
  bool NoRoom() const { return noRoom_.load(); }
  // True while one of the transfer's connections waits for the name server.
  bool Resolving();

  // Settings: connection time-outs and trust, retries, and how often the range table is
  // written while the transfer runs.
  void SetOptions(const net::NetOptions& options) { options_ = options; }
  void SetRetryPolicy(const DownloadRetryPolicy& policy) { retry_ = policy; }
  void SetTableSaveInterval(int milliseconds) { saveIntervalMs_ = milliseconds; }
  void SetCookieValue(const std::wstring& cookie) { cookieValue_ = cookie; }
  // The largest file fetched (kDownloadSizeLimit, 2 GiB; smaller in tests).
  void SetSizeLimit(int64_t bytes) { sizeLimit_ = bytes; }

  // The steps of a transfer (the control thread's; public for the tests).
  int Prepare();
  int BuildLocalPath();
  int AssignTask();
  int HasRangeTable();
  int LoadRangeTable();
  int SaveRangeTable();
  DownloadEnd WaitForWorkers();
  int HelpBusyObject(int idle);
  int AllWorkersSucceeded();
  int FinishDownload(DownloadEnd r);
  std::vector<DownloadRange> RangeTable();

 protected:
  // Called on the control thread once each worker has started its range: a seam for tests,
  // which ask for a stop between two workers' starts.
  virtual void WorkerStarted(int index) { (void)index; }
  bool StopAsked() { return stop_.IsSet(); }

 private:
  // Opens "<target>.~qvt~" and locks it for the whole transfer; fails at once when
  // another run holds it. Whatever else has the name (a link, a pipe, a file with a
  // second name elsewhere) is removed and a fresh file made: it is never written through.
  int AcquireTempFile();
  void ReleaseTempFile();
  // True while the temporary path still names the file this run locked.
  bool TempPathIsOurs();
  int64_t TempFileSize();
  void SetFailure(const std::wstring& reason);
  // SetFailure with `format` of the temporary path and the system's text for `error`,
  // noting an error that leaves the file no room.
  void NoteFileError(int error, std::wstring_view format);
  // Takes the reason of an object that gave up when the downloader has none of its own;
  // true when the partial file is of no use: the file grew past the size limit, or it had
  // no room on its disk.
  bool CollectFailure();
  std::unique_ptr<CDownloadPub> CreateObject() const;
  int CreateWorkers();
  void ControlMain();
  bool TableWanted() const;
  int32_t Missing(CDownloadPub& worker);
  static void OnProgress(int index, int32_t done, int32_t written, void* context);
  static void OnArrival(int32_t bytes, void* context);
  static void OnWorkerEnded(int index, void* context);

  std::atomic<int64_t> receivedBytes_{0};
  std::thread control_;
  std::atomic<bool> controlRunning_{false};
  std::atomic<int64_t> startMs_{0};
  std::wstring folder_;
  std::wstring fileName_;
  std::wstring targetPath_;
  std::wstring tempPath_;
  int tempFd_ = -1;  // the locked temporary file, open from Prepare to FinishDownload
  int dirFd_ = -1;   // its folder: the file is renamed into place there
  std::string tempName_, targetName_;  // their names in that folder
  std::atomic<bool> fileGone_{false};
  std::atomic<bool> unreachable_{false};
  std::atomic<bool> noRoom_{false};
  std::wstring address_;
  std::wstring scheme_;
  int threadCount_ = 4;
  std::unique_ptr<CDownloadPub> info_;
  std::vector<std::unique_ptr<CDownloadPub>> workers_;
  int rangeCount_ = 0;
  std::vector<DownloadRange> ranges_;
  net::StopEvent stop_;

  net::NetOptions options_;
  DownloadRetryPolicy retry_;
  int saveIntervalMs_ = 2000;
  int64_t sizeLimit_ = kDownloadSizeLimit;
  std::wstring cookieValue_;

  std::mutex objectsMutex_;  // the info object and the workers, against readers on other threads
  std::mutex tableMutex_;    // the range table
  std::mutex wakeMutex_;     // workers that ended, and the stop request
  std::condition_variable wake_;
  std::vector<int> ended_;
  bool stopRequested_ = false;
  std::mutex failureMutex_;
  std::wstring failure_;
};

// A thread-safe queue of notifications, the hook a window installs: the downloader's
// threads push, the window's thread takes them all at once. `wake` runs after each push
// (on the pushing thread) to tell the window there is something to take.
class DownloadNotifyQueue {
 public:
  explicit DownloadNotifyQueue(std::function<void()> wake = {}) : wake_(std::move(wake)) {}
  void Push(const _DownloadNotifyPara& para);
  std::vector<_DownloadNotifyPara> TakeAll();
  // Waits up to `ms` for something to take; true when the queue is not empty.
  bool WaitForAny(int ms);
  // For SetDownloadNotifyHook(DownloadNotifyQueue::Hook, &queue).
  static void Hook(const _DownloadNotifyPara& para, void* context);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<_DownloadNotifyPara> items_;
  std::function<void()> wake_;
};

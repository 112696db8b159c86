// One online update without windows: the download queue over the multi-range downloader,
// the MD5 check of what the downloader wrote, retries up to a cap, the stall watch that
// looks at progress, the install thread, "update.xml" and the clean-up. The dialog feeds
// it the downloader's notifications and a timer tick and shows its entries, whose
// downloaded bytes and speed follow the bytes as they arrive: taken at each progress
// notification and at each tick.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shellcommon/UpdateList.h"
#include "shellcommon/net/DownloadNotify.h"

namespace update {

enum EntryState : int32_t {
  kStateWait = 0,
  kStateDownloading = 1,
  kStateReleasePackage = 3,
  kStateComplete = 4,
  kStateFailed = 5,
  kStateVerifyError = 6,
  kStateError = 7,
};

// The data version the update program hands Morlune: the list's ("dataver") only when the
// list came over verified HTTPS; after any other list, the version the installed data has.
int32_t HandedDataVersion(const UpdateListData& list, bool verifiedList, const std::filesystem::path& programFolder);

// "wait", "Downloading", "Release package", "Complete", "Failed", "File Verify Error",
// "Error" (any other value).
const wchar_t* StateText(int32_t state);

// The downloader as the session drives it (CDownloadMTR in the program, a fake in tests).
// It reports through the download library's notifications (DownloadNotify.h), which its
// owner hands to UpdateSession::HandleNotify: the session uses kNotifyRemoteSize,
// kNotifyStarted, kNotifyFinished (with its DownloadEnd) and kNotifyProgress. Each
// successful Start is answered by exactly one kNotifyFinished.
class Downloader {
 public:
  virtual ~Downloader() = default;
  // Saves the file at `address` as `fileName` in `folder`; a file that grows past
  // `sizeLimit` bytes (above 0) is given up.
  virtual bool Start(const std::wstring& fileName, const std::wstring& folder, const std::wstring& address,
                     int64_t sizeLimit) = 0;
  // True while an earlier transfer still runs: a start refused then says nothing about the
  // package offered.
  virtual bool Busy() { return false; }
  virtual void Stop() = 0;
  virtual int32_t RemoteSize() = 0;
  virtual int32_t DownloadedSize() = 0;
  virtual int64_t ReceivedBytes() = 0;
  virtual int64_t MillisecondsSinceStart() = 0;
  // The file the transfer wrote.
  virtual std::wstring TargetPath() = 0;
  virtual std::wstring FailureReason() = 0;
  // True when the last transfer failed because the server said the file is not there:
  // fetching it again cannot help.
  virtual bool FileGone() { return false; }
  // True when the last transfer failed on a definite answer of the network (no such host,
  // a name server that gave up, a refused or reset connection): fetching again at once
  // gives the same answer.
  virtual bool Unreachable() { return false; }
  // True when the last transfer failed because the disk has no room for the file (a full
  // disk, a used-up quota): fetching it again in this run cannot help.
  virtual bool NoRoom() { return false; }
  // True while the transfer waits for the name server, whose own time-out ends the wait:
  // no stall of the download.
  virtual bool Resolving() { return false; }
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMs() = 0;
};

// The install thread's work on one verified package.
class EntryInstaller {
 public:
  virtual ~EntryInstaller() = default;
  // kStateComplete, kStateError (with `why`), or kStateReleasePackage to try again later.
  virtual int32_t Install(const UpdateFileEntry& entry, const std::filesystem::path& downloaded, std::string* why) = 0;
  // Program names staged for the restart so far.
  virtual std::vector<std::string> Staged() { return {}; }
};

struct SessionOptions {
  std::filesystem::path programFolder;
  // The file names the catalogue lists: no package may be saved under one of them.
  std::vector<std::wstring> catalogued;
  std::wstring downloadBase;    // the web service's base address followed by "zymanage/"
  // The list came over verified HTTPS and its packages come over HTTPS
  // (ProgramFilesAllowed): without it only data packages are fetched, the rest refused.
  bool verifiedList = false;
  std::filesystem::path listPath;  // the update list, removed by the clean-up
  std::string caFile;           // certificates trusted for HTTPS downloads; empty: the system's
  int maxAttempts = 4;          // downloads of one entry (the first and three retries)
  int64_t stallMs = 20000;      // no byte arrived for this long: the download is restarted
  int installPassMs = 100;
  int installIdlePasses = 30;
};

struct SessionOutcome {
  bool ended = false;
  bool finished = false;                // every entry complete and recorded
  std::vector<std::wstring> failed;     // one line per entry that did not install
  int32_t dataVersion = 0;
};

// The downloader's partial file beside its target.
inline constexpr std::string_view kPartialSuffix = ".~qvt~";
// The folder below "data" where the session saves its downloads: a folder of the update
// program's own, where no program or data file lives, so that no list and no server can
// make a download land on one.
inline constexpr std::string_view kDownloadFolder = "downloads";

// Computes the MD5 of a file as 32 lower-case hexadecimal digits; false when it cannot
// be read.
bool FileMd5(const std::filesystem::path& path, std::string& hex);

class UpdateSession {
 public:
  // `postInstallDone` runs on the install thread as it ends: the owner then calls
  // OnInstallDone on its own thread. `refresh` (any thread) tells that an entry changed.
  UpdateSession(SessionOptions options, UpdateListData list, std::vector<std::unique_ptr<Downloader>> slots,
                Clock& clock, EntryInstaller& installer, std::function<void()> postInstallDone,
                std::function<void(int)> refresh);
  ~UpdateSession();
  UpdateSession(const UpdateSession&) = delete;
  UpdateSession& operator=(const UpdateSession&) = delete;

  // The owner's thread only, from here on.
  void Begin();
  void HandleNotify(Downloader* owner, DownloadNotifyType type, int value);
  void Tick();
  void OnInstallDone();
  // Stops the downloads and joins the install thread; the session does nothing more.
  void Close();
  // Removes the files this session downloaded and their partial files, and the update list.
  void CleanUp();

  std::vector<UpdateFileEntry> Snapshot() const;
  const SessionOutcome& Outcome() const { return outcome_; }
  int32_t DataVersion() const { return dataVersion_; }
  int Attempts(int number) const;
  bool InstallThreadRunning() const { return installRunning_.load(); }
  int InstallThreadsStarted() const { return installThreadsStarted_; }
  size_t EntryCount() const { return entries_.size(); }

 private:
  struct Runtime {
    int attempts = 0;        // downloads started
    std::string savedAs;     // the name its download is saved as in the download folder
    int refusals = 0;        // starts the downloader refused since the last one it took
    bool final = false;      // failed for good: fetched no more
    bool installing = false;
    std::filesystem::path downloaded;
    std::wstring why;
  };
  struct Slot {
    std::unique_ptr<Downloader> downloader;
    int entry = -1;          // index into entries_, -1 when detached
    bool busy = false;
    int64_t lastProgress = -1;
    int64_t lastChangeMs = 0;
  };

  std::filesystem::path DataFolder() const { return options_.programFolder / "data"; }
  std::filesystem::path DownloadFolder() const { return DataFolder() / kDownloadFolder; }
  // The download folder as a folder of its own, whatever was planted under its name.
  void PrepareDownloadFolder();
  void RemoveLeftovers();
  // Decides, for each entry, why it is refused before its download (as Morlune's check
  // leaves it out of its list), or that it is not.
  void DecideRefusals();
  enum class StartResult { kStarted, kBusy, kRefused };
  void StartNext();
  StartResult StartEntry(size_t index, Slot& slot);
  void DownloadEnded(size_t index, DownloadEnd end, Downloader& downloader);
  // The entry's downloaded bytes and speed as the downloader counts them now (bytes as
  // they come off its connections).
  void TakeProgress(size_t index, Downloader& downloader);
  void MarkFailure(size_t index, int32_t state, const std::wstring& why);
  // Removes what a download left under the name `savedAs` in the download folder: the file
  // and its partial file.
  void RemoveDownloadFiles(const std::string& savedAs) const;
  void MaybeStartInstaller();
  void InstallMain();
  void CheckCompletion();
  void SetState(size_t index, int32_t state);
  int32_t State(size_t index) const;

  SessionOptions options_;
  std::vector<UpdateFileEntry> entries_;
  std::vector<Runtime> runtime_;
  std::vector<std::wstring> refusals_;  // by entry: empty when it is fetched
  int32_t dataVersion_ = 0;
  std::vector<Slot> slots_;
  Clock& clock_;
  EntryInstaller& installer_;
  std::function<void()> postInstallDone_;
  std::function<void(int)> refresh_;
  std::vector<UpdateFileRecord> installed_;
  SessionOutcome outcome_;
  bool closed_ = false;

  mutable std::mutex mutex_;  // entry states and runtime, shared with the install thread
  std::thread installThread_;
  std::atomic<bool> installRunning_{false};
  std::atomic<bool> stopInstall_{false};
  std::condition_variable installWake_;
  bool installReady_ = false;  // under mutex_: an entry is ready to install
  int installThreadsStarted_ = 0;
};

}  // namespace update

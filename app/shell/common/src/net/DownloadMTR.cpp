/*
 * CDownloadMTR splits one remote file into byte ranges fetched by parallel worker objects into one
 * temporary file, then renames that file into place. Download parses the address, makes an info
 * object (index -1) and starts a control thread. On that thread, Prepare reads the remote size,
 * locks the temporary file, resumes from a range table stored after the data or lays out a fresh
 * one, and starts the workers. WaitForWorkers then reacts to worker-ended events and lends idle
 * workers part of a busy range, and FinishDownload keeps, deletes or places the file. Worker
 * callbacks share ranges_ (tableMutex_) and ended_ (wakeMutex_) with the control thread, and
 * workers_ and info_ sit under objectsMutex_.
 */
#include "shellcommon/net/DownloadMTR.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/ByteIO.h"
#include "platform/TextCodec.h"
#include "shellcommon/net/DownloadHelpers.h"

namespace {

// Upper bound for SetThreadCount, and the largest record count LoadRangeTable and HasRangeTable
// accept.
constexpr int kMaxThreads = 16;
// A running worker's remaining bytes must reach this (100 KiB) before HelpBusyObject splits them.
constexpr int32_t kMinSplit = 102400;
// One stored range record: start, length and done, each a 32-bit value. The temporary file holds
// the data, then one record per thread, then a 4-byte count. For example, 1,000,000 bytes with 4
// threads gives 1,000,000 + 48 + 4 = 1,000,052 bytes.
constexpr int kRecordSize = 12;

// Monotonic milliseconds, so elapsed times are not disturbed by wall-clock changes.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CDownloadMTR::CDownloadMTR() = default;

// Stops and joins everything, so no worker or control thread outlives the object whose callbacks
// they call.
CDownloadMTR::~CDownloadMTR() { StopDownload(); }

// Accepts 1 to kMaxThreads and otherwise keeps the previous count. AssignTask may still lower it
// to 1, and LoadRangeTable may replace it with the stored count.
int CDownloadMTR::SetThreadCount(int count) {
  if (count < 1 || count > kMaxThreads) {
    WriteLogLine(kLogError, L"Thread count %d is invalid. Rang [%d-%d]", count, 1, kMaxThreads);
    return 0;
  }
  threadCount_ = count;
  return 1;
}

// Returns null for a scheme other than http, https or ftp. Every object it makes, info and workers
// alike, gets the same options, retry policy, size limit and cookie.
std::unique_ptr<CDownloadPub> CDownloadMTR::CreateObject() const {
  std::unique_ptr<CDownloadPub> object;
  if (scheme_ == L"http" || scheme_ == L"https")
    object = std::make_unique<CDownloadHttp>();
  else if (scheme_ == L"ftp")
    object = std::make_unique<CDownloadFtp>();
  if (object) {
    object->SetOptions(options_);
    object->SetRetryPolicy(retry_);
    object->SetSizeLimit(sizeLimit_);
    if (!cookieValue_.empty()) object->SetCookieValue(cookieValue_);
  }
  return object;
}

// Refuses while a control thread still runs; otherwise it clears the previous run's objects, flags
// and paths before parsing. A return of 1 only means the control thread started, and the outcome
// arrives later as a kNotifyFinished notice.
int CDownloadMTR::Download(const std::wstring& fileName, const std::wstring& folder, const std::wstring& address) {
  if (controlRunning_) {
    WriteLogLine(kLogError, L"A download is still running");
    return 0;
  }
  StopDownload();
  stop_.Reset();
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    stopRequested_ = false;
    ended_.clear();
  }
  rangeCount_ = 0;
  startMs_ = NowMs();
  receivedBytes_ = 0;
  SetFailure({});
  fileGone_ = false;
  unreachable_ = false;
  noRoom_ = false;
  targetPath_.clear();
  tempPath_.clear();
  if (!stop_.Valid() || folder.empty()) return 0;
  folder_ = folder;
  fileName_ = fileName;
  std::wstring host, path;
  uint16_t port;
  if (!ParseDownloadURL(address, scheme_, host, path, port)) {
    WriteLogLine(kLogError, L"Download URL [%s] invalid", address);
    return 0;
  }
  address_ = address;
  auto info = CreateObject();
  if (!info) {
    WriteLogLine(kLogError, L"Create download object failed");
    SendDownloadNotify(-1, kNotifyFinished, kDownloadFailed, this);
    return 0;
  }
  info->SetIndex(-1);
  info->SetOwner(this);
  info->SetUserInfo(L"", L"");
  info->SetURL(address);
  {
    std::lock_guard<std::mutex> lock(objectsMutex_);
    info_ = std::move(info);
  }
  controlRunning_ = true;
  try {
    control_ = std::thread(&CDownloadMTR::ControlMain, this);
  } catch (const std::system_error&) {
    controlRunning_ = false;
    WriteLogLine(kLogError, L"Create download thread failed");
    return 0;
  }
  return 1;
}

// Runs on the control thread. Prepare's 0, 1 and 2 (failed, workers started, nothing to fetch)
// each lead to exactly one FinishDownload or finished notice, and controlRunning_ is cleared last
// so a new Download can begin.
void CDownloadMTR::ControlMain() {
  int r = Prepare();
  if (r == 2) {
    // Nothing to fetch: the target is already complete, or the remote file is empty (then
    // the empty temporary file this run prepared is put in place).
    if (tempFd_ >= 0)
      FinishDownload(kDownloadSucceeded);
    else
      SendDownloadNotify(-1, kNotifyFinished, kDownloadSucceeded, this);
  } else if (r == 0) {
    // The workers already started end before the file is let go; a stop asked for while
    // the transfer started is a stop, not a failure.
    for (auto& w : workers_) w->RequestStop();
    for (auto& w : workers_) w->Join();
    FinishDownload(StopAsked() ? kDownloadStopped : kDownloadFailed);
  } else {
    DownloadEnd w = WaitForWorkers();
    // WaitForWorkers compares only byte totals; each worker's own result must also be success.
    if (w == kDownloadSucceeded && !AllWorkersSucceeded()) w = kDownloadFailed;
    FinishDownload(w);
  }
  controlRunning_ = false;
}

// Returns 2 when the target already has the remote size and a modification time within 2 seconds
// of the remote one. It also returns 2 when the remote file is empty, after emptying the temporary
// file. It returns 1 once the workers run, whether resumed or fresh, and 0 on any failure.
int CDownloadMTR::Prepare() {
  startMs_ = NowMs();
  SendDownloadNotify(-1, kNotifyStarted, 0, this);
  if (!info_->GetRemoteInfoRetry()) return 0;
  int32_t size = info_->RemoteSize();
  WriteLogLine(kLogNormal, L"Remote file size : %d", size);
  if (!BuildLocalPath()) return 0;
  struct stat st {};
  std::string target = WidePathToNative(targetPath_);
  if (size >= 0 && info_->RemoteTime() >= 0 && lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_size == size &&
      std::llabs(static_cast<long long>(st.st_mtime) - info_->RemoteTime()) <= 2)
    return 2;
  if (!AcquireTempFile()) return 0;
  if (size == 0) return ftruncate(tempFd_, 0) == 0 ? 2 : 0;
  if (info_->ResumeSupported() && size > 0 &&
      TempFileSize() == int64_t(size) + kRecordSize * threadCount_ + 4 && LoadRangeTable()) {
    if (!AssignTask()) {
      WriteLogLine(kLogError, L"Assign task failed");
      return 0;
    }
    startMs_ = NowMs();
    return 1;
  }
  int64_t length = (info_->ResumeSupported() && size > 0) ? int64_t(size) + kRecordSize * threadCount_ + 4 : 0;
  // A fresh start: whatever the file held goes, the length is set (sparse, no bytes written).
  if (ftruncate(tempFd_, 0) != 0 || (length > 0 && ftruncate(tempFd_, length) != 0)) {
    NoteFileError(errno, L"Create file [%s] failed. %s");
    return 0;
  }
  if (!AssignTask()) {
    WriteLogLine(kLogError, L"Assign task failed");
    return 0;
  }
  // Written at once so that a run cut short right after starting can still resume.
  SaveRangeTable();
  startMs_ = NowMs();
  return 1;
}

// Normalises the folder to end in one slash: "dl" becomes "dl/", and "dl\" becomes "dl/". The
// temporary path is the target path plus kPartialDownloadSuffix, which AcquireTempFile strips
// again to get the target name.
int CDownloadMTR::BuildLocalPath() {
  std::wstring folder = folder_;
  if (folder.empty()) return 0;
  if (folder.back() == L'\\') folder.back() = L'/';
  if (folder.back() != L'/') folder += L'/';
  if (!CreateFolderPath(folder)) {
    SetFailure(platform::FormatWide(L"Create folder [%s] failed", folder));
    return 0;
  }
  // The name is the caller's, else the last part of the address asked for: a redirect
  // never decides which file is written.
  std::wstring name = fileName_;
  if (name.empty()) {
    std::wstring scheme, host, path;
    uint16_t port;
    if (ParseDownloadURL(address_, scheme, host, path, port)) name = UrlFileName(path);
  }
  std::wstring cleaned = CleanDownloadName(name);
  if (cleaned.empty()) {
    WriteLogLine(kLogError, L"Invalid file name [%s]", name);
    return 0;
  }
  targetPath_ = folder + cleaned;
  tempPath_ = targetPath_ + std::wstring(kPartialDownloadSuffix);
  return 1;
}

// Every later file operation goes through dirFd_ and the bare names, so the folder is resolved
// only once. The exclusive non-blocking flock keeps a second run off the same file, and up to 5
// attempts are made before giving up.
int CDownloadMTR::AcquireTempFile() {
  ReleaseTempFile();
  const size_t slash = tempPath_.rfind(L'/');
  if (slash == std::wstring::npos) return 0;
  const std::wstring folder = tempPath_.substr(0, slash + 1), name = tempPath_.substr(slash + 1);
  dirFd_ = open(WidePathToNative(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) {
    SetFailure(platform::FormatWide(L"Open folder [%s] failed. %s", folder, SystemErrorText(errno)));
    return 0;
  }
  tempName_ = WidePathToNative(name);
  targetName_ = WidePathToNative(name.substr(0, name.size() - kPartialDownloadSuffix.size()));
  for (int tries = 0; tries < 5; ++tries) {
    // Never through a link, and never blocking on a pipe planted under the name.
    int fd = openat(dirFd_, tempName_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat st {};
    // Only a plain file of ours with no other name is written; anything else planted at
    // the name (a link, a pipe, a hard link to a file elsewhere) is removed, not used.
    if (fd < 0 ? errno == ELOOP : fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
                                      st.st_uid != geteuid()) {
      if (fd >= 0) close(fd);
      if (unlinkat(dirFd_, tempName_.c_str(), 0) != 0 && errno != ENOENT) {
        SetFailure(platform::FormatWide(L"[%s] is not a file of ours and cannot be removed. %s", tempPath_,
                                        SystemErrorText(errno)));
        return 0;
      }
      WriteLogLine(kLogWarning, L"[%s] was not a file of ours: replaced", tempPath_);
      continue;
    }
    if (fd < 0) {
      NoteFileError(errno, L"Open file [%s] failed. %s");
      return 0;
    }
    // Blocking mode is restored for the reads and writes the workers make on this descriptor.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      close(fd);
      SetFailure(error == EWOULDBLOCK
                     ? platform::FormatWide(L"[%s] is being downloaded by another run", targetPath_)
                     : platform::FormatWide(L"Lock file [%s] failed. %s", tempPath_, SystemErrorText(error)));
      return 0;
    }
    tempFd_ = fd;
    // A run that held the lock until now may have renamed the file away since it was
    // opened: then the lock is on the wrong file, and the path is opened again.
    if (TempPathIsOurs()) return 1;
    close(tempFd_);
    tempFd_ = -1;
  }
  SetFailure(platform::FormatWide(L"Lock file [%s] failed", tempPath_));
  ReleaseTempFile();
  return 0;
}

void CDownloadMTR::ReleaseTempFile() {
  if (tempFd_ >= 0) close(tempFd_);
  tempFd_ = -1;
  if (dirFd_ >= 0) close(dirFd_);
  dirFd_ = -1;
}

// Compares device and inode of the held descriptor with the entry now under the temporary name,
// without following a link. Any failed stat counts as not ours.
bool CDownloadMTR::TempPathIsOurs() {
  struct stat held {}, named {};
  return tempFd_ >= 0 && dirFd_ >= 0 && fstat(tempFd_, &held) == 0 &&
         fstatat(dirFd_, tempName_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Returns -1 when no file is held or fstat fails, so no layout comparison can match.
int64_t CDownloadMTR::TempFileSize() {
  struct stat st {};
  return tempFd_ >= 0 && fstat(tempFd_, &st) == 0 ? st.st_size : -1;
}

// Records a lack of disk space separately, so CollectFailure can delete the useless partial file.
void CDownloadMTR::NoteFileError(int error, std::wstring_view format) {
  if (NoRoomForFile(error)) noRoom_ = true;
  SetFailure(platform::FormatWide(format, tempPath_, SystemErrorText(error)));
}

// An empty reason clears the failure without logging anything.
void CDownloadMTR::SetFailure(const std::wstring& reason) {
  if (!reason.empty()) WriteLogLine(kLogError, L"%s", reason);
  std::lock_guard<std::mutex> lock(failureMutex_);
  failure_ = reason;
}

std::wstring CDownloadMTR::FailureReason() {
  std::lock_guard<std::mutex> lock(failureMutex_);
  return failure_;
}

// Rebuilds every worker on the shared temporary descriptor and resets the table to threadCount_
// zero ranges. Making fewer workers than asked for leaves none and returns 0.
int CDownloadMTR::CreateWorkers() {
  std::lock_guard<std::mutex> lock(objectsMutex_);
  workers_.clear();
  if (stop_.IsSet() || tempPath_.empty()) return 0;
  for (int i = 0; i < threadCount_; ++i) {
    auto worker = CreateObject();
    if (!worker) break;
    worker->SetIndex(i);
    worker->SetOwner(this);
    worker->SetProgressCallback(&CDownloadMTR::OnProgress, this);
    worker->SetArrivalCallback(&CDownloadMTR::OnArrival, this);
    worker->SetThreadEndCallback(&CDownloadMTR::OnWorkerEnded, this);
    worker->SetUserInfo(info_->UserName().c_str(), info_->Password().c_str());
    if (!address_.empty()) worker->SetURL(address_);
    worker->SetLocalPath(tempPath_);
    worker->SetLocalFile(tempFd_);
    workers_.push_back(std::move(worker));
  }
  {
    std::lock_guard<std::mutex> tableLock(tableMutex_);
    ranges_.assign(threadCount_, DownloadRange{0, 0, 0});
  }
  if (static_cast<int>(workers_.size()) != threadCount_) {
    workers_.clear();
    WriteLogLine(kLogError, L"Create MTR download object or buffer failed");
    return 0;
  }
  return 1;
}

// The table is stored only when ranges can be resumed and the remote size is known and positive.
bool CDownloadMTR::TableWanted() const { return info_ && info_->ResumeSupported() && info_->RemoteSize() > 0; }

// A table counts only if some range has bytes; otherwise it is zeroed so AssignTask lays out new
// ranges.
int CDownloadMTR::HasRangeTable() {
  std::lock_guard<std::mutex> lock(tableMutex_);
  bool valid = rangeCount_ >= 1 && rangeCount_ <= kMaxThreads && !ranges_.empty() &&
               std::any_of(ranges_.begin(), ranges_.end(), [](const DownloadRange& r) { return r.length > 0; });
  if (!valid) {
    std::fill(ranges_.begin(), ranges_.end(), DownloadRange{0, 0, 0});
    rangeCount_ = 0;
  }
  return valid ? 1 : 0;
}

// Falls back to a single worker when the site refuses ranges or the size is unknown, and that
// worker gets the range {0, -1, 0}. With size 10 and 3 threads the layout is 0-3 (4 bytes, since
// the remainder goes to range 0), 4-6 and 7-9. rangeCount_ is set only after every worker has
// started.
int CDownloadMTR::AssignTask() {
  int32_t size = info_->RemoteSize();
  bool resume = info_->ResumeSupported() != 0;
  if (!resume) {
    WriteLogLine(kLogWarning, L"Site [%s] not support resume download", info_->Host());
    std::lock_guard<std::mutex> lock(objectsMutex_);
    workers_.clear();
  }
  if ((size <= 0 || !resume) && threadCount_ != 1) {
    std::lock_guard<std::mutex> lock(objectsMutex_);
    workers_.clear();
    threadCount_ = 1;
  }
  bool haveTable = HasRangeTable();
  if (!haveTable || workers_.empty() || static_cast<int>(ranges_.size()) != threadCount_) {
    if (!CreateWorkers()) return 0;
    haveTable = false;
  }
  if (!haveTable) {
    std::lock_guard<std::mutex> lock(tableMutex_);
    int32_t offset = 0;
    for (int i = 0; i < threadCount_; ++i) {
      if (size > 0) {
        int32_t length = size / threadCount_ + (i == 0 ? size % threadCount_ : 0);
        ranges_[i] = DownloadRange{offset, length, 0};
        offset += length;
      } else {
        ranges_[i] = DownloadRange{0, -1, 0};
      }
    }
  }
  std::vector<DownloadRange> table = RangeTable();
  // Logged outside the table's lock: the log's sink is the caller's code.
  for (int i = 0; !haveTable && i < threadCount_; ++i)
    WriteLogLine(kLogNormal, L"Range %d: %d - %d, %d bytes", i, table[i].start,
                 table[i].length > 0 ? table[i].start + table[i].length - 1 : -1, table[i].length);
  // A stop or a worker that fails to start ends setup; ControlMain then stops the workers already
  // started.
  for (int i = 0; i < threadCount_; ++i) {
    if (stop_.IsSet()) return 0;
    if (!workers_[i]->StartRange(table[i].start, table[i].length, table[i].done)) return 0;
    WorkerStarted(i);
  }
  std::lock_guard<std::mutex> lock(tableMutex_);
  rangeCount_ = threadCount_;
  return 1;
}

// Returns a copy, so callers can read it without holding tableMutex_.
std::vector<DownloadRange> CDownloadMTR::RangeTable() {
  std::lock_guard<std::mutex> lock(tableMutex_);
  return ranges_;
}

// Reads the count from the last 4 bytes and the records from offset size. The file length must
// equal size + 12 × count + 4 for that count, or nothing is loaded. On success threadCount_
// becomes the stored count and fresh workers are made for it.
int CDownloadMTR::LoadRangeTable() {
  int32_t size = info_->RemoteSize();
  int64_t fileSize = TempFileSize();
  int fd = tempFd_;
  if (fd < 0 || size <= 0 || fileSize < 4) return 0;
  uint8_t countBytes[4];
  bool ok = pread(fd, countBytes, 4, fileSize - 4) == 4;
  int32_t count = 0;
  platform::ByteReader countReader(countBytes, 4);
  ok = ok && countReader.ReadI32(count) && count >= 1 && count <= kMaxThreads &&
       fileSize == int64_t(size) + kRecordSize * count + 4;
  std::vector<uint8_t> bytes(ok ? static_cast<size_t>(kRecordSize * count) : 0);
  ok = ok && pread(fd, bytes.data(), bytes.size(), size) == static_cast<ssize_t>(bytes.size());
  if (!ok) return 0;
  // The table must describe this file: every range inside it, none overlapping another,
  // its done bytes within its length, and work left in at least one.
  std::vector<DownloadRange> table(count);
  platform::ByteReader reader(bytes.data(), bytes.size());
  for (auto& r : table) {
    reader.ReadI32(r.start);
    reader.ReadI32(r.length);
    reader.ReadI32(r.done);
    if (r.start < 0 || r.length < 0 || r.done < 0 || r.done > r.length || int64_t(r.start) + r.length > size) ok = false;
  }
  std::vector<DownloadRange> sorted = table;
  std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.start < b.start; });
  for (size_t i = 1; ok && i < sorted.size(); ++i)
    if (sorted[i - 1].length > 0 && sorted[i].length > 0 && int64_t(sorted[i - 1].start) + sorted[i - 1].length > sorted[i].start)
      ok = false;
  // Rejecting the table here sends Prepare down the fresh-start path, which truncates the file.
  if (!ok || !std::any_of(table.begin(), table.end(), [](auto& r) { return r.length > 0; })) {
    WriteLogLine(kLogWarning, L"The range table of [%s] is damaged; the download starts afresh", tempPath_);
    return 0;
  }
  threadCount_ = count;
  if (!CreateWorkers()) return 0;
  std::lock_guard<std::mutex> lock(tableMutex_);
  ranges_ = table;
  rangeCount_ = count;
  return 1;
}

// Overwrites the records and count after the data in place. It writes nothing unless the file
// still has the length of the layout, so a truncated or resized file is never extended by it.
int CDownloadMTR::SaveRangeTable() {
  if (!TableWanted()) return 1;
  if (tempPath_.empty() || tempFd_ < 0) return 0;
  int32_t size = info_->RemoteSize();
  platform::ByteWriter writer;
  {
    std::lock_guard<std::mutex> lock(tableMutex_);
    if (static_cast<int>(ranges_.size()) != threadCount_) return 0;
    for (const auto& r : ranges_) {
      writer.WriteI32(r.start);
      writer.WriteI32(r.length);
      writer.WriteI32(r.done);
    }
    writer.WriteI32(rangeCount_);
  }
  bool ok = TempFileSize() == int64_t(size) + kRecordSize * threadCount_ + 4 &&
            pwrite(tempFd_, writer.Bytes().data(), writer.Size(), size) == static_cast<ssize_t>(writer.Size());
  int error = errno;
  if (!ok) {
    WriteLogLine(kLogError, L"Save download info failed. %s", SystemErrorText(error));
    return 0;
  }
  return 1;
}

// Remaining bytes of a worker's range; 0 for an empty or open-ended range, and never negative.
int32_t CDownloadMTR::Missing(CDownloadPub& worker) {
  int32_t length = worker.GetRangeLength();
  if (length <= 0) return 0;
  return static_cast<int32_t>(std::max<int64_t>(0, length - worker.GetReceived()));
}

// Returns -1 when the size is unknown and 0 until AssignTask finishes. After that it returns the
// size minus all workers' missing bytes: with size 1,000 and workers missing 100 and 50, it
// reports 850.
int32_t CDownloadMTR::GetDownloadedSize() {
  std::lock_guard<std::mutex> lock(objectsMutex_);
  if (!info_) return -1;
  int32_t size = info_->RemoteSize();
  if (size <= 0) return -1;
  {
    // Until every worker has its range the missing bytes are not known yet.
    std::lock_guard<std::mutex> tableLock(tableMutex_);
    if (rangeCount_ == 0) return 0;
  }
  int64_t missing = 0;
  for (auto& w : workers_) missing += Missing(*w);
  return static_cast<int32_t>(size - missing);
}

int32_t CDownloadMTR::RemoteSize() {
  std::lock_guard<std::mutex> lock(objectsMutex_);
  return info_ ? info_->RemoteSize() : -1;
}

// Counts from the latest reset of startMs_, which Prepare sets again once the workers start.
int64_t CDownloadMTR::MillisecondsSinceStart() const { return NowMs() - startMs_.load(); }

bool CDownloadMTR::FirstWorkerWaiting() {
  std::lock_guard<std::mutex> lock(objectsMutex_);
  return !workers_.empty() && workers_[0]->WaitingInSocket();
}

bool CDownloadMTR::Resolving() {
  std::lock_guard<std::mutex> lock(objectsMutex_);
  if (info_ && info_->Resolving()) return true;
  return std::any_of(workers_.begin(), workers_.end(), [](auto& w) { return w->Resolving(); });
}

// Called from worker threads. Unknown indexes are ignored, and done is clamped to the range length
// so a stored table never claims more than its range.
void CDownloadMTR::OnProgress(int index, int32_t done, int32_t, void* context) {
  auto* self = static_cast<CDownloadMTR*>(context);
  std::lock_guard<std::mutex> lock(self->tableMutex_);
  if (index < 0 || index >= static_cast<int>(self->ranges_.size())) return;
  DownloadRange& r = self->ranges_[index];
  r.done = r.length > 0 ? std::min(done, r.length) : done;
}

// Only a running total for statistics; it plays no part in deciding success.
void CDownloadMTR::OnArrival(int32_t bytes, void* context) {
  if (bytes > 0) static_cast<CDownloadMTR*>(context)->receivedBytes_ += bytes;
}

// Queues the index and wakes WaitForWorkers; the worker's thread is joined there, not here.
void CDownloadMTR::OnWorkerEnded(int index, void* context) {
  auto* self = static_cast<CDownloadMTR*>(context);
  {
    std::lock_guard<std::mutex> lock(self->wakeMutex_);
    self->ended_.push_back(index);
  }
  self->wake_.notify_all();
}

// Wakes on a worker's end, a stop, or every saveIntervalMs_, and a quiet interval only saves the
// table. When no worker has a thread left, success means no bytes are missing. With an unknown
// size both sides are -1, so the total passes, and ControlMain's AllWorkersSucceeded decides.
DownloadEnd CDownloadMTR::WaitForWorkers() {
  for (;;) {
    bool anyThread = std::any_of(workers_.begin(), workers_.end(), [](auto& w) { return w->HasThread(); });
    if (!anyThread) {
      int32_t size = info_->RemoteSize();
      return GetDownloadedSize() < size ? kDownloadFailed : kDownloadSucceeded;
    }
    std::vector<int> ended;
    bool stopped;
    {
      std::unique_lock<std::mutex> lock(wakeMutex_);
      wake_.wait_for(lock, std::chrono::milliseconds(saveIntervalMs_), [&] { return stopRequested_ || !ended_.empty(); });
      ended.swap(ended_);
      stopped = stopRequested_ || stop_.IsSet();
    }
    if (stopped) {
      for (auto& w : workers_) w->RequestStop();
      for (auto& w : workers_) w->Join();
      return kDownloadStopped;
    }
    if (ended.empty()) {
      SaveRangeTable();
      continue;
    }
    for (int i : ended) {
      if (i < 0 || i >= static_cast<int>(workers_.size())) continue;
      workers_[i]->Join();
      // A worker that ended successfully may at once be restarted on part of the range with the
      // most bytes left.
      if (workers_[i]->Result() == 1 && HelpBusyObject(i)) continue;
    }
  }
}

// Picks the worker with the most missing bytes and gives the idle one the tail of that range. A
// running worker gives up half, and a stopped one gives up all. For example, range 0-999,999 with
// 400,000 received and still running loses 300,000 bytes, and the idle worker gets
// 700,000-999,999. If the idle worker cannot start, the busy length is put back.
int CDownloadMTR::HelpBusyObject(int a) {
  if (threadCount_ <= 1 || stop_.IsSet()) return 0;
  CDownloadPub& idle = *workers_[a];
  if (idle.GetRangeLength() == -1) return 0;
  int c = -1;
  int32_t most = 0;
  for (int i = 0; i < static_cast<int>(workers_.size()); ++i) {
    int32_t missing = Missing(*workers_[i]);
    if (missing > most) most = missing, c = i;
  }
  if (c < 0 || c == a) return 0;
  CDownloadPub& busy = *workers_[c];
  bool busyRuns = busy.IsRunning() != 0;
  if (busyRuns && most < kMinSplit) return 0;
  int32_t length = busyRuns ? most / 2 : most;
  if (length == 0) return 0;
  int32_t busyLength = busy.GetRangeLength();
  int32_t start = busy.GetRangeStart() + busyLength - length;
  // The busy range shrinks first, so that both never write the same bytes.
  busy.SetRangeLength(busyLength - length);
  {
    std::lock_guard<std::mutex> lock(tableMutex_);
    ranges_[c].length = busyLength - length;
    ranges_[c].done = std::min(ranges_[c].done, ranges_[c].length);
    ranges_[a] = DownloadRange{start, length, 0};
  }
  WriteLogLine(kLogNormal, L"Worker %d takes bytes %d - %d from worker %d", a, start, start + length - 1, c);
  idle.Reset();
  if (!idle.StartRange(start, length, 0)) {
    busy.SetRangeLength(busyLength);
    std::lock_guard<std::mutex> lock(tableMutex_);
    ranges_[c].length = busyLength;
    return 0;
  }
  return 1;
}

// Any worker, other than one with a zero-length range, whose result is not 1 makes the whole
// download fail.
int CDownloadMTR::AllWorkersSucceeded() {
  if (workers_.empty()) return 0;
  // A range of 0 bytes (a file smaller than the thread count) never runs and is done.
  std::vector<DownloadRange> table = RangeTable();
  for (size_t i = 0; i < workers_.size(); ++i)
    if (!(i < table.size() && table[i].length == 0) && workers_[i]->Result() != 1) return 0;
  return 1;
}

// Gathers the flags of the info object and every worker, and takes the first reason any of them
// gives unless a reason is already set. Returns true when the partial file is worth nothing: a
// size limit was hit or the disk had no room.
bool CDownloadMTR::CollectFailure() {
  bool useless = noRoom_.load();
  std::wstring reason;
  std::vector<CDownloadPub*> objects;
  if (info_) objects.push_back(info_.get());
  for (auto& w : workers_) objects.push_back(w.get());
  for (CDownloadPub* o : objects) {
    useless = useless || o->SizeLimitHit();
    if (o->NoRoom()) noRoom_ = useless = true;
    if (o->FileGone()) fileGone_ = true;
    if (o->Unreachable()) unreachable_ = true;
    if (reason.empty()) reason = o->FailureReason();
  }
  if (FailureReason().empty() && !reason.empty()) {
    std::lock_guard<std::mutex> lock(failureMutex_);
    failure_ = reason;
  }
  return useless;
}

// On success the table is cut off with ftruncate to the remote size, and the file must still be
// ours before renameat moves it within the same folder. futimens with null sets its times to the
// current time. A failure that is not useless keeps the file and saves the table for a later
// resume. Returns 1 only when the file was placed.
int CDownloadMTR::FinishDownload(DownloadEnd r) {
  bool placed = false;
  if (r != kDownloadSucceeded && CollectFailure()) {
    // Bytes of a file past the size limit, or of one its disk has no room for, are of no
    // use and are not kept: they would hold the space the next download needs.
    if (TempPathIsOurs()) unlinkat(dirFd_, tempName_.c_str(), 0);
  } else if (r != kDownloadSucceeded) {
    SaveRangeTable();
  } else if (tempPath_.empty() || tempFd_ < 0) {
    r = kDownloadFailed;
  } else {
    if (TableWanted() && ftruncate(tempFd_, info_->RemoteSize()) != 0) {
      SetFailure(platform::FormatWide(L"Set [%s] length failed. %s", tempPath_, SystemErrorText(errno)));
      r = kDownloadFailed;
    }
    // Only the file this run prepared and filled is put in place.
    if (r == kDownloadSucceeded && !TempPathIsOurs()) {
      SetFailure(platform::FormatWide(L"Downloaded file [%s] missing or replaced", tempPath_));
      r = kDownloadFailed;
    }
    if (r == kDownloadSucceeded) {
      // In the folder the file was made in; whatever has the target's name is replaced,
      // never followed.
      if (renameat(dirFd_, tempName_.c_str(), dirFd_, targetName_.c_str()) != 0) {
        SetFailure(platform::FormatWide(L"Rename [%s] failed. %s", tempPath_, SystemErrorText(errno)));
        r = kDownloadFailed;
      } else if (futimens(tempFd_, nullptr) != 0) {
        WriteLogLine(kLogError, L"Set file [%s] status failed. %s", targetPath_, SystemErrorText(errno));
        r = kDownloadFailed;
      } else {
        placed = true;
      }
    }
  }
  ReleaseTempFile();
  SendDownloadNotify(-1, kNotifyFinished, r, this);
  return placed ? 1 : 0;
}

// Asks every object to stop before joining the control thread, and does not hold objectsMutex_
// across the join because that thread takes the same lock. The join is skipped on the control
// thread itself. Afterwards the objects, descriptors and table are all dropped.
void CDownloadMTR::StopDownload() {
  stop_.Set();
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  {
    std::lock_guard<std::mutex> lock(objectsMutex_);
    if (info_) info_->RequestStop();
    for (auto& w : workers_) w->RequestStop();
  }
  if (control_.joinable() && control_.get_id() != std::this_thread::get_id()) control_.join();
  std::lock_guard<std::mutex> lock(objectsMutex_);
  for (auto& w : workers_) w->Stop();
  workers_.clear();
  if (info_) info_->Stop();
  info_.reset();
  ReleaseTempFile();
  std::lock_guard<std::mutex> tableLock(tableMutex_);
  ranges_.clear();
  rangeCount_ = 0;
}

// The wake_ callback runs after the lock is released, so it may call TakeAll without blocking.
void DownloadNotifyQueue::Push(const _DownloadNotifyPara& para) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(para);
  }
  ready_.notify_all();
  if (wake_) wake_();
}

// Hands over every queued notice at once and leaves the queue empty.
std::vector<_DownloadNotifyPara> DownloadNotifyQueue::TakeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<_DownloadNotifyPara> out;
  out.swap(items_);
  return out;
}

// Returns true as soon as at least one notice is queued, and false when ms passes with the queue
// still empty.
bool DownloadNotifyQueue::WaitForAny(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return ready_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !items_.empty(); });
}

// Adapter for the notify hook: context must be the DownloadNotifyQueue that receives the notice.
void DownloadNotifyQueue::Hook(const _DownloadNotifyPara& para, void* context) {
  static_cast<DownloadNotifyQueue*>(context)->Push(para);
}

/*
 * Downloads one byte range of a remote file into a local file on a worker thread, retrying failed
 * attempts. SetURL parses the address, and StartRange records the range and starts WorkerMain,
 * which repeats Download (here: open the local file, then connect) until it succeeds or
 * GiveUpAfter says stop. ReceiveToFile pulls socket data into a buffer and hands it to WriteData,
 * which writes at filePosition_ and updates the done and buffered counts under countMutex_.
 * Progress reaches the process-wide hook through SendDownloadNotify. Stop sets stop_, which the
 * socket also waits on, then joins the worker.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/TextCodec.h"
#include "shellcommon/net/Download.h"
#include "shellcommon/net/DownloadHelpers.h"

namespace {

// The function-local static is built on first use, so the mutex exists whenever any caller reaches
// it.
std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}
// gHook and gHookContext are only read or written together under HookMutex, so a caller never
// pairs one hook with another hook's context.
DownloadNotifyHook gHook = nullptr;
void* gHookContext = nullptr;

// Each receive asks for the buffer's free space, at least kFlushSize bytes: a fast
// connection then takes many kilobytes a system call.
constexpr int kBufferSize = 256 * 1024;
constexpr int kFlushSize = 128 * 1024;

}  // namespace

void SetDownloadNotifyHook(DownloadNotifyHook hook, void* context) {
  std::lock_guard<std::mutex> lock(HookMutex());
  gHook = hook;
  gHookContext = context;
}

// The pair is copied under the lock and the hook runs outside it, so a hook that calls
// SetDownloadNotifyHook cannot deadlock. A sender that copied before a change may still call the
// old hook once.
void SendDownloadNotify(int index, DownloadNotifyType type, int value, CDownloadMTR* owner) {
  DownloadNotifyHook hook;
  void* context;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hook = gHook;
    context = gHookContext;
  }
  if (hook) hook(_DownloadNotifyPara{index, type, value, owner}, context);
}

// The socket watches stop_, so Stop also cuts short a pending connect or receive.
CDownloadPub::CDownloadPub() { socket_.SetStopEvent(&stop_); }

// Stop joins the worker first, so fd_ is not closed under a running write.
CDownloadPub::~CDownloadPub() {
  Stop();
  CloseLocalFile();
}

void CDownloadPub::SetIndex(int index) {
  index_ = index;
  socket_.SetIndex(index);
}

void CDownloadPub::SetOptions(const net::NetOptions& options) {
  options_ = options;
  socket_.SetOptions(options);
}

int CDownloadPub::Connect() {
  if (!stop_.Valid()) return 0;
  if (host_.empty()) {
    WriteLogLine(kLogError, L"(%d) Please set download URL", index_);
    return 0;
  }
  // A failed connect ends one of three ways: a refused certificate or name fails for good; a
  // definite network answer fails for good; anything else only records lastProblem_, which
  // GiveUpAfter reports if the retries run out.
  if (!socket_.ConnectTo(host_, port_, scheme_ == L"https")) {
    // A refused certificate or name stays refused: no further attempts.
    if (socket_.TrustRefused())
      Fail(platform::FormatWide(L"Connect to [%s:%d] refused: %s", host_, port_,
                                platform::Utf8ToWideOrEmpty(socket_.LastError())));
    else if (!FailOnDefiniteAnswer())
      lastProblem_ = platform::FormatWide(L"Connect to [%s:%d] failed: %s", host_, port_,
                                          platform::Utf8ToWideOrEmpty(socket_.LastError()));
    return 0;
  }
  WriteLogLine(kLogNormal, L"(%d) Connect to server [%s:%d] successfully!", index_, host_, port_);
  return 1;
}

int CDownloadPub::GetRemoteInfo() { return 1; }

int CDownloadPub::Download() {
  if (!OpenLocalFile()) return 0;
  // A connection kept open by EndAttempt is reused here rather than reopened.
  if (!socket_.IsConnected() && !Connect()) return 0;
  return 1;
}

void CDownloadPub::SetUserInfo(const wchar_t* user, const wchar_t* password) {
  // A null user clears both fields. With a user, a null password becomes empty.
  if (!user) {
    user_.clear();
    password_.clear();
    return;
  }
  user_ = user;
  password_ = password ? password : L"";
}

// Spaces and tabs are trimmed at both ends. address_ keeps the trimmed text even when parsing
// fails, and an empty result returns 0 before scheme_, host_, path_ or port_ change.
int CDownloadPub::SetURL(const std::wstring& address) {
  std::wstring trimmed = address;
  while (!trimmed.empty() && (trimmed.back() == L' ' || trimmed.back() == L'\t')) trimmed.pop_back();
  size_t b = trimmed.find_first_not_of(L" \t");
  trimmed = b == std::wstring::npos ? std::wstring() : trimmed.substr(b);
  address_ = trimmed;
  if (trimmed.empty()) return 0;
  return ParseDownloadURL(trimmed, scheme_, host_, path_, port_) ? 1 : 0;
}

// -1 leaves buffered_ as it was.
void CDownloadPub::SetDone(int32_t n) { SetCounts(n, -1); }

void CDownloadPub::SetCounts(int32_t done, int32_t buffered) {
  {
    // Both counts change under one lock, so GetReceived never sees written bytes in both counts or
    // in neither.
    std::lock_guard<std::mutex> lock(countMutex_);
    done_ = done;
    if (buffered >= 0) buffered_ = buffered;
  }
  SendDownloadNotify(index_, kNotifyProgress, done, owner_);
}

void CDownloadPub::SetBuffered(int32_t n) {
  std::lock_guard<std::mutex> lock(countMutex_);
  buffered_ = n;
}

int64_t CDownloadPub::GetReceived() const {
  std::lock_guard<std::mutex> lock(countMutex_);
  // The sum is taken in 64 bits: done 2,000,000,000 plus buffered 200,000,000 would overflow
  // int32.
  return int64_t(done_.load()) + buffered_.load();
}

void CDownloadPub::SetRangeLength(int32_t n) {
  rangeLength_ = n;
  SendDownloadNotify(index_, kNotifyRangeLength, n, owner_);
}

void CDownloadPub::SetRemoteSize(int32_t size) {
  remoteSize_ = size;
  SendDownloadNotify(index_, kNotifyRemoteSize, size, owner_);
  int32_t length = rangeLength_.load();
  // This keeps the range inside the file. With done 100, rangeLength 1000 and size 500, 900 > 500,
  // so rangeLength_ becomes 400.
  if (size > 0 && length - done_.load() > size) rangeLength_ = size - done_.load();
}

bool CDownloadPub::AcceptRemoteSize(int64_t size, const std::wstring& shown) {
  // shown is only the text used in the message. Sizes beyond int32 are refused because every count
  // here is int32.
  if (size < 0 || size > INT32_MAX) {
    Fail(platform::FormatWide(L"Remote size [%s] not supported", shown));
    return false;
  }
  if (size > sizeLimit_) {
    Fail(platform::FormatWide(L"The file (%lld bytes) is larger than the download limit of %lld bytes",
                              static_cast<long long>(size), static_cast<long long>(sizeLimit_)));
    return false;
  }
  SetRemoteSize(static_cast<int32_t>(size));
  return true;
}

std::wstring CDownloadPub::GetReferer() const {
  size_t p = address_.rfind(L'/');
  return p == std::wstring::npos ? std::wstring() : address_.substr(0, p);
}

void CDownloadPub::GetRemoteFileName(std::wstring& name, std::wstring& extension) const {
  std::wstring last = UrlFileName(path_);
  std::wstring base;
  // base is discarded: name gets the whole last path segment, extension included.
  SplitFileExtension(last, base, extension);
  name = last;
}

void CDownloadPub::CloseLocalFile() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

int CDownloadPub::EndAttempt(int r) {
  result_ = r;
  // A connection whose last answer was read to its end stays for the next request.
  if (r != 1 || !keepConnection_) {
    socket_.Close();
    keepConnection_ = false;
  }
  CloseLocalFile();
  return r;
}

int CDownloadPub::OpenLocalFile() {
  CloseLocalFile();
  if (sharedFd_ >= 0) {
    // A duplicate is used so that CloseLocalFile never closes the shared descriptor.
    fd_ = fcntl(sharedFd_, F_DUPFD_CLOEXEC, 0);
  } else {
    std::string native = WidePathToNative(localPath_);
    fd_ = native.empty() ? -1 : open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }
  if (fd_ < 0) {
    WriteLogLine(kLogError, L"(%d) Open file [%s] failed. %s", index_, localPath_, SystemErrorText(errno));
    return 0;
  }
  // Each attempt resumes where the last one stopped: start 1,048,576 with done 4096 writes at
  // 1,052,672.
  filePosition_ = int64_t(rangeStart_.load()) + done_.load();
  return 1;
}

void CDownloadPub::Fail(const std::wstring& reason) {
  WriteLogLine(kLogError, L"(%d) %s", index_, reason);
  {
    // FailureReason may read failure_ from another thread, hence the lock.
    std::lock_guard<std::mutex> lock(failureMutex_);
    failure_ = reason;
  }
  MarkFatal();
}

bool CDownloadPub::FailOnDefiniteAnswer() {
  std::wstring reason;
  // Only kNone returns false. Every other result sets unreachable_ and fails the download.
  switch (socket_.Failure()) {
    case net::NetFailure::kNoSuchHost:
      reason = platform::FormatWide(L"No such host: [%s]", host_);
      break;
    case net::NetFailure::kResolverFailed:
      reason = platform::FormatWide(L"The name server gave no address for [%s]: %s", host_,
                                    platform::Utf8ToWideOrEmpty(socket_.LastError()));
      break;
    case net::NetFailure::kRefused:
      reason = platform::FormatWide(L"[%s:%d] refused the connection", host_, port_);
      break;
    case net::NetFailure::kReset:
      reason = platform::FormatWide(L"[%s:%d] reset the connection", host_, port_);
      break;
    case net::NetFailure::kNone:
      return false;
  }
  unreachable_ = true;
  Fail(reason);
  return true;
}

std::wstring CDownloadPub::FailureReason() const {
  std::lock_guard<std::mutex> lock(failureMutex_);
  return failure_;
}

int CDownloadPub::WriteData(const char* bytes, int count) {
  // 64-bit sums: a file that never ends stops at the limit, no counter wraps.
  int64_t newDone = int64_t(done_.load()) + count;
  // A negative count is also treated as a limit hit. With rangeStart 0, done at sizeLimit_ - 10
  // and count 20, the sum passes the limit and nothing is written.
  if (count < 0 || int64_t(rangeStart_.load()) + newDone > sizeLimit_) {
    sizeLimitHit_ = true;
    Fail(platform::FormatWide(L"The file is larger than the download limit of %lld bytes",
                              static_cast<long long>(sizeLimit_)));
    return -1;
  }
  const char* p = bytes;
  size_t left = static_cast<size_t>(count);
  // pwrite may write less than asked, so the loop advances until all bytes are written. EINTR
  // retries, and a zero write counts as ENOSPC.
  while (left > 0) {
    ssize_t n = pwrite(fd_, p, left, filePosition_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int error = n < 0 ? errno : ENOSPC;
      std::wstring text =
          platform::FormatWide(L"Write data to local file [%s] failed. %s", localPath_, SystemErrorText(error));
      // A full disk or a file that may not be written stays so: no further attempts.
      if (NoRoomForFile(error)) noRoom_ = true;
      // Other write errors are only logged: the attempt returns -1 and a later attempt may retry.
      if (noRoom_ || error == EROFS || error == EACCES || error == EPERM)
        Fail(text);
      else
        WriteLogLine(kLogError, L"(%d) %s", index_, text);
      return -1;
    }
    p += n;
    left -= static_cast<size_t>(n);
    filePosition_ += n;
  }
  // The bytes leave the buffer as they join the done count.
  SetCounts(static_cast<int32_t>(newDone), 0);
  if (progress_) progress_(index_, static_cast<int32_t>(newDone), count, progressContext_);
  // The return value is the new done count, which callers use as the written total.
  return static_cast<int>(newDone);
}

// Returns 1 when the range is complete, or, for an unbounded range, when data arrived and the body
// ended. It returns 2 when the answer ended before the range did, and 0 on failure or a short
// range.
int CDownloadPub::ReceiveToFile(CSocketClient& socket, const char* first, int count) {
  int64_t written = done_.load();
  const int64_t start = rangeStart_.load();
  // Bytes past the range's end are never written: another worker may own them. Nor are
  // bytes past the end the answer declared: what a server sends beyond it is not the file.
  auto room = [&](int64_t wanted) {
    int32_t length = rangeLength_.load();
    // With length 1000, written 900 and wanted 200, only 100 bytes may be written.
    if (length > 0) wanted = std::min<int64_t>(wanted, std::max<int64_t>(0, length - written));
    if (answerEnd_ >= 0) wanted = std::min<int64_t>(wanted, std::max<int64_t>(0, answerEnd_ - start - written));
    return static_cast<int>(wanted);
  };
  auto answerComplete = [&](int64_t have) { return answerEnd_ >= 0 && start + have >= answerEnd_; };
  // Bytes taken from the connection count against the answer's body, written or not; more
  // than it declared leaves the connection unfit for another request.
  auto consumed = [&](int64_t n) {
    // bodyLeft_ < 0 means unknown. Receiving more than it declared sets it to -1, so the
    // body-ended check below never fires.
    if (bodyLeft_ >= 0) bodyLeft_ = n <= bodyLeft_ ? bodyLeft_ - n : -1;
    if (arrival_) arrival_(static_cast<int32_t>(n), arrivalContext_);
  };
  // first holds body bytes that were already read, for example along with the headers.
  if (first && count > 0) {
    consumed(count);
    int n = room(count);
    if (n > 0) {
      int r = WriteData(first, n);
      if (r < 0) return 0;
      written = r;
    }
  }
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
  if (!buffer) {
    WriteLogLine(kLogError, L"(%d) Allocate memory failed", index_);
    return 0;
  }
  SetBuffered(0);
  int buffered = 0;
  bool writeFailed = false;
  bool connectionEnded = false;
  // Only the part that fits is written and any excess is dropped, but buffered is cleared either
  // way.
  auto flush = [&]() {
    int n = room(buffered);
    if (n > 0) {
      int r = WriteData(buffer.get(), n);
      if (r < 0) {
        writeFailed = true;
        return;
      }
      written = r;
    }
    buffered = 0;
    SetBuffered(0);
  };
  bool bodyEnded = false;
  for (;;) {
    int32_t length = rangeLength_.load();
    // The loop stops at the range end, the answer's declared end, or a stop request.
    if ((length > 0 && written + buffered >= length) || answerComplete(written + buffered) || stop_.IsSet()) break;
    if (bodyLeft_ == 0) {
      // The answer's body is all here, and the range is not: the connection may carry
      // the next request; this attempt ends as when the connection ends.
      bodyEnded = true;
      break;
    }
    // Each receive is capped by buffer space, the range left, the answer left and the body left.
    // With 200,000 buffered and no other limits, that is 62,144 bytes.
    int64_t amount = kBufferSize - buffered;
    if (length > 0) amount = std::min<int64_t>(amount, length - written - buffered);
    if (answerEnd_ >= 0) amount = std::min<int64_t>(amount, answerEnd_ - start - written - buffered);
    if (bodyLeft_ > 0) amount = std::min<int64_t>(amount, bodyLeft_);
    int n = socket.Receive(buffer.get() + buffered, static_cast<size_t>(amount));
    if (n > 0) {
      consumed(n);
      buffered += n;
      SetBuffered(buffered);
      if (buffered >= kFlushSize) {
        flush();
        if (writeFailed) break;
      }
      continue;
    }
    // The connection ended or failed: what arrived is good and is kept; the attempt ends
    // here and the next one resumes at start + done.
    connectionEnded = true;
    if (n < 0 && !stop_.IsSet())
      WriteLogLine(kLogWarning, L"(%d) Receive data failed", index_);
    break;
  }
  // Bytes still buffered when the loop ends are written before the result is judged.
  if (!writeFailed && buffered > 0) flush();
  if (writeFailed) return 0;
  connectionEnded = connectionEnded || bodyEnded;
  int32_t length = rangeLength_.load();
  // An unbounded range succeeds only if some bytes were written and either the connection or body
  // ended or the declared end was reached.
  if (length < 1) return ((connectionEnded || answerComplete(written)) && written > 0) ? 1 : 0;
  if (written < length && answerComplete(written)) return 2;
  if (written < length && connectionEnded)
    WriteLogLine(kLogWarning, L"(%d) Connection ended %lld bytes before the end of the range", index_,
                 static_cast<long long>(length - written));
  return written >= length ? 1 : 0;
}

int CDownloadPub::StartRange(int32_t start, int32_t length, int32_t done) {
  // A zero-length range needs no work and reports success without starting a thread.
  if (length == 0) return 1;
  // A finished previous worker is joined before thread_ is reassigned, since assigning to a
  // joinable std::thread terminates.
  if (thread_.joinable()) thread_.join();
  rangeStart_ = start;
  SetRangeLength(length);
  int32_t size = remoteSize_.load();
  // With remoteSize_ 500 and a requested length of 1000, the length becomes 500.
  if (size > 0 && size < rangeLength_.load()) SetRangeLength(size);
  SetDone(done);
  running_ = true;
  // std::thread throws system_error when no thread can be started, and running_ is reset to match.
  try {
    thread_ = std::thread(&CDownloadPub::WorkerMain, this);
  } catch (const std::system_error&) {
    running_ = false;
    WriteLogLine(kLogError, L"(%d) Create download thread failed", index_);
    return 0;
  }
  return 1;
}

std::wstring CDownloadPub::AnsweredReason(const std::wstring& answer) const {
  return platform::FormatWide(L"The server answered \"%s\" for [%s]", answer, address_);
}

// Returns true to stop retrying. answered counts attempts that got a server answer. Reaching
// kAnsweredAttempts or retry_.attempts fails with the most telling reason; otherwise the result of
// waiting retry_.delayMs on stop_ decides.
bool CDownloadPub::GiveUpAfter(int attempt, int& answered) {
  if (fatal_ || stop_.IsSet()) return true;
  if (attemptAnswered_) ++answered;
  if (answered >= kAnsweredAttempts || attempt >= retry_.attempts) {
    // An answer that came says more than a later silence or a dropped connection.
    std::wstring reason = lastAnswer_.empty() ? lastProblem_ : AnsweredReason(lastAnswer_);
    if (!reason.empty()) Fail(reason);
    return true;
  }
  return stop_.Wait(retry_.delayMs);
}

void CDownloadPub::WorkerMain() {
  int result = 0;
  int answered = 0;
  // Attempts are numbered from 1, so attempt equals the count made so far when passed to
  // GiveUpAfter.
  for (int attempt = 1;; ++attempt) {
    attemptAnswered_ = false;
    if (Download()) {
      result = 1;
      break;
    }
    if (GiveUpAfter(attempt, answered)) break;
  }
  // EndAttempt runs once, after the loop, so a kept connection survives only past the last
  // attempt.
  EndAttempt(result);
  running_ = false;
  if (threadEnd_) threadEnd_(index_, threadEndContext_);
}

int CDownloadPub::GetRemoteInfoRetry() {
  int answered = 0;
  for (int attempt = 1;; ++attempt) {
    attemptAnswered_ = false;
    if (GetRemoteInfo()) {
      // This path closes the socket even after success.
      socket_.Close();
      return 1;
    }
    if (GiveUpAfter(attempt, answered)) {
      result_ = 0;
      socket_.Close();
      CloseLocalFile();
      return 0;
    }
  }
}

void CDownloadPub::Join() {
  // The thread-id check prevents a join from the worker itself, such as from threadEnd_, which
  // would throw.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void CDownloadPub::Reset() {
  Join();
  rangeStart_ = 0;
  answerEnd_ = -1;
  lastAnswer_.clear();
  lastProblem_.clear();
  buffered_ = 0;
  done_ = 0;
  result_ = 0;
  // -1 is the unbounded-range case that ReceiveToFile treats as length < 1.
  rangeLength_ = -1;
}

void CDownloadPub::Stop() {
  // stop_ is never cleared here.
  stop_.Set();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

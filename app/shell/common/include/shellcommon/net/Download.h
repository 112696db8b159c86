// Download objects: one connection that fetches one byte range of one remote file into
// the temporary file on a worker thread of its own, retrying failed attempts, and the
// two protocols (HTTP and HTTPS with byte ranges, FTP with REST) that supply its steps.
// The multi-range downloader (DownloadMTR.h) drives them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "shellcommon/net/DownloadNotify.h"
#include "shellcommon/net/NetConnection.h"
#include "shellcommon/net/SocketClient.h"

// One byte range of the range table: 12 bytes on disk, three little-endian int32.
struct DownloadRange {
  int32_t start;   // first byte of the range in the file
  int32_t length;  // bytes in the range; -1 = up to the end of the file
  int32_t done;    // bytes of the range already written
};

// The largest file the downloader fetches (2 GiB less one byte): offsets and counts of
// the range table are 32-bit. A file of unknown size that grows past it is refused.
constexpr int64_t kDownloadSizeLimit = INT32_MAX;

// How often and how far apart a failed attempt is tried again.
struct DownloadRetryPolicy {
  int attempts = 100;
  int delayMs = 5000;
};

// Attempts that end on an error answer of the server (5xx, say) before the object gives up
// with that answer as its reason: a server that answers at once is not worth the many
// attempts a silent or unreachable one gets.
constexpr int kAnsweredAttempts = 2;

// Called by a worker after each write: index, bytes of the range done, bytes just written.
using DownloadProgressCallback = void (*)(int index, int32_t done, int32_t written, void* context);
// Called by a worker as the bytes of its range come off the connection, before they are
// buffered: a slow connection fills the write buffer only after minutes, yet it moves.
using DownloadArrivalCallback = void (*)(int32_t bytes, void* context);

class CDownloadPub {
 public:
  CDownloadPub();
  virtual ~CDownloadPub();
  CDownloadPub(const CDownloadPub&) = delete;
  CDownloadPub& operator=(const CDownloadPub&) = delete;

  // Opens the control connection to host and port (TLS for "https").
  virtual int Connect();
  // Starts the worker thread on a range; a length of 0 does nothing and succeeds.
  int StartRange(int32_t start, int32_t length, int32_t done);
  // Asks the server for the file's facts (size, resume support, date).
  virtual int GetRemoteInfo();
  // One attempt at the range.
  virtual int Download();
  // Receives the range's bytes from `socket` into the local file, `first` (the body bytes
  // that came with the response header) first. 1 when the range is complete (or, with an
  // unknown length, when the connection or the answer ended after some bytes); 2 when the
  // answer ended where it said it would, short of the range's end; 0 otherwise.
  int ReceiveToFile(CSocketClient& socket, const char* first, int count);

  void SetUserInfo(const wchar_t* user, const wchar_t* password);
  int SetURL(const std::wstring& address);
  // The remote facts with retries; the stop event ends the waiting at once.
  int GetRemoteInfoRetry();
  // Counters back to zero; only for an object whose thread has ended.
  void Reset();
  // Ends the thread and waits for it.
  void Stop();
  // Sets the stop event without waiting (any thread).
  void RequestStop() { stop_.Set(); }
  int IsRunning() const { return running_.load() ? 1 : 0; }
  // True from StartRange until Join (the thread may have ended already).
  bool HasThread() const { return thread_.joinable(); }
  // Waits for an ended (or ending) thread.
  void Join();
  int32_t GetDone() const { return done_.load(); }
  int32_t GetRangeLength() const { return rangeLength_.load(); }
  int32_t GetBuffered() const { return buffered_.load(); }
  // Bytes of the range received: written plus buffered, read together so that bytes
  // moving from the buffer to the file are never counted twice or not at all.
  int64_t GetReceived() const;
  int32_t GetRangeStart() const { return rangeStart_.load(); }
  void SetDone(int32_t n);
  void SetRangeLength(int32_t n);
  std::wstring GetReferer() const;
  void GetRemoteFileName(std::wstring& name, std::wstring& extension) const;
  int EndAttempt(int r);

  // Set up by the downloader.
  void SetIndex(int index);
  int Index() const { return index_; }
  void SetOwner(CDownloadMTR* owner) { owner_ = owner; }
  void SetLocalPath(const std::wstring& path) { localPath_ = path; }
  // The open temporary file the downloader prepared and locked (not owned): each attempt
  // writes through its own duplicate of it and never opens the path again, so bytes
  // never land in a file another run put there. -1: the path is opened.
  void SetLocalFile(int fd) { sharedFd_ = fd; }
  void SetProgressCallback(DownloadProgressCallback callback, void* context) {
    progress_ = callback;
    progressContext_ = context;
  }
  void SetArrivalCallback(DownloadArrivalCallback callback, void* context) {
    arrival_ = callback;
    arrivalContext_ = context;
  }
  // Called on the worker thread as its last step (the downloader's wake-up).
  void SetThreadEndCallback(void (*callback)(int index, void* context), void* context) {
    threadEnd_ = callback;
    threadEndContext_ = context;
  }
  void SetOptions(const net::NetOptions& options);
  void SetRetryPolicy(const DownloadRetryPolicy& policy) { retry_ = policy; }
  void SetCookieValue(const std::wstring& cookie) { retryCookie_ = cookie; }
  // The largest file accepted, at most kDownloadSizeLimit (smaller in tests).
  void SetSizeLimit(int64_t bytes) { sizeLimit_ = std::clamp<int64_t>(bytes, 0, kDownloadSizeLimit); }
  int64_t SizeLimit() const { return sizeLimit_; }
  // Why the object gave up for good, in words for the user; empty when it did not.
  std::wstring FailureReason() const;
  // True when the file grew past the size limit (its bytes are of no use).
  bool SizeLimitHit() const { return sizeLimitHit_.load(); }
  // True when a write found no room for the file (NoRoomForFile): given up for good.
  bool NoRoom() const { return noRoom_.load(); }
  // True when the server's answer says that asking again cannot help: the file is not there
  // (404 or 410) or its address redirects in a loop. Given up for good.
  bool FileGone() const { return fileGone_.load(); }
  // True when the network gave a definite answer before the server answered: no such host,
  // a name server that gave up, a refused or reset connection. Given up for good, at once.
  bool Unreachable() const { return unreachable_.load(); }
  // True while the object waits for the name server.
  bool Resolving() const { return socket_.InLookup(); }

  int32_t RemoteSize() const { return remoteSize_.load(); }
  int64_t RemoteTime() const { return remoteTime_; }
  int ResumeSupported() const { return resumeSupported_; }
  int Result() const { return result_.load(); }
  const std::wstring& Scheme() const { return scheme_; }
  const std::wstring& Host() const { return host_; }
  const std::wstring& Path() const { return path_; }
  uint16_t Port() const { return port_; }
  const std::wstring& Address() const { return address_; }
  const std::wstring& UserName() const { return user_; }
  const std::wstring& Password() const { return password_; }
  // True while the first connection waits inside a socket call (the stall watch).
  bool WaitingInSocket() const { return socket_.InBlockingCall(); }

 protected:
  int OpenLocalFile();
  int WriteData(const char* bytes, int count);
  void CloseLocalFile();
  // Ends the attempt for good: no further tries help (a refused size, a refused redirect).
  void MarkFatal() { fatal_ = true; }
  // MarkFatal with the reason, which is logged and kept for FailureReason.
  void Fail(const std::wstring& reason);
  // When the connection's last failure was a definite answer of the network (NetFailure),
  // fails for good with it, in words for the user, and returns true.
  bool FailOnDefiniteAnswer();
  // Sets the remote size (the info object) and shortens the range to fit it.
  void SetRemoteSize(int32_t size);
  // Done and buffered under one lock (buffered -1: unchanged), then kNotifyProgress.
  void SetCounts(int32_t done, int32_t buffered);
  void SetBuffered(int32_t n);
  // The info object's remote size as a server gave it (`shown` for the messages): false,
  // and the object fails for good, when it is beyond the size limit.
  bool AcceptRemoteSize(int64_t size, const std::wstring& shown);
  // After failed attempt number `attempt`: true when no further attempt is made (a fatal
  // failure, a stop, the attempts used up, or `answered` error answers), after setting the
  // reason: the server's last error answer when one came, else what went wrong last.
  bool GiveUpAfter(int attempt, int& answered);
  // The reason for an error answer `answer` (its status line) to the current address.
  std::wstring AnsweredReason(const std::wstring& answer) const;

  int index_ = -1;
  CDownloadMTR* owner_ = nullptr;
  int fd_ = -1;
  int sharedFd_ = -1;
  int64_t filePosition_ = 0;
  // The file offset just past the last byte the current answer declared (its
  // Content-Range end); -1 when the answer declares none. Nothing past it is written.
  int64_t answerEnd_ = -1;
  // Bytes of the current answer's body not yet taken from the connection (its declared
  // length); -1 when it declares none. Nothing past it is read.
  int64_t bodyLeft_ = -1;
  // The connection is at the end of an answer read whole, and its server keeps it open:
  // the next request of this object goes on it. The object's thread only.
  bool keepConnection_ = false;
  net::StopEvent stop_;
  CSocketClient socket_;
  std::wstring address_;
  std::wstring localPath_;
  DownloadProgressCallback progress_ = nullptr;
  void* progressContext_ = nullptr;
  DownloadArrivalCallback arrival_ = nullptr;
  void* arrivalContext_ = nullptr;
  int resumeSupported_ = 0;
  std::atomic<int32_t> remoteSize_{-1};
  std::atomic<int32_t> rangeStart_{0};
  std::atomic<int32_t> rangeLength_{-1};
  std::atomic<int32_t> buffered_{0};
  std::atomic<int32_t> done_{0};
  mutable std::mutex countMutex_;  // done_ and buffered_ change together
  int64_t remoteTime_ = -1;
  std::wstring referer_;
  std::wstring cookie_;
  std::wstring retryCookie_ = L"dlsess=7a3f9c21e4b8d6051";
  std::wstring userAgent_ = L"Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt; DTS Agent;)";
  std::wstring user_;
  std::wstring password_;
  std::wstring scheme_ = L"http";
  std::wstring host_;
  std::wstring path_;
  uint16_t port_ = 80;
  std::atomic<int> result_{0};
  std::atomic<bool> fatal_{false};
  std::atomic<bool> sizeLimitHit_{false};
  std::atomic<bool> noRoom_{false};
  std::atomic<bool> fileGone_{false};
  std::atomic<bool> unreachable_{false};
  int64_t sizeLimit_ = kDownloadSizeLimit;
  mutable std::mutex failureMutex_;
  std::wstring failure_;
  // The object's thread only: the status line of the server's last error answer, as shown
  // to the user (empty while none came); what went wrong last when no answer came; and
  // whether the current attempt ended on an error answer.
  std::wstring lastAnswer_;
  std::wstring lastProblem_;
  bool attemptAnswered_ = false;
  net::NetOptions options_;
  DownloadRetryPolicy retry_;

 private:
  void WorkerMain();

  std::thread thread_;
  std::atomic<bool> running_{false};
  void (*threadEnd_)(int, void*) = nullptr;
  void* threadEndContext_ = nullptr;
};

// HTTP/1.1 (and HTTPS) with byte ranges, redirects and the retry cookie.
class CDownloadHttp : public CDownloadPub {
 public:
  ~CDownloadHttp() override;
  int GetRemoteInfo() override;
  int Download() override;
  // The request text in code page 936; empty when a field would break the request.
  std::string BuildRequest();
  // Sends the request, follows redirects (at most 10, never to another scheme), tries
  // once more with the retry cookie; `count` in: room in `buffer`, out: body bytes that
  // came with the header.
  int RequestAndParse(char* buffer, int& count);
  // Connects anew, sends `request`, reads the response header (at most 64 KiB).
  int SendRequest(char* buffer, int& count, const std::string& request, std::string& header);
  int ParseResponse(const std::string& header, bool& redirect);

  // What the last response said (for the range checks and the tests).
  int LastStatus() const { return lastStatus_; }

 private:
  bool FollowLocation(const std::string& location);
  // Keeps `answer` (a status line as shown) as the attempt's error answer.
  void NoteErrorAnswer(const std::wstring& answer);
  // A worker's answer must fit its request: 206 starting at the first byte asked for and
  // ending no later than the last, or 200 for a range that starts the file.
  bool CheckRangeAnswer(const std::string& header);

  int lastStatus_ = 0;
  std::string lastHeader_;
  // Where the open connection goes (it is kept only for requests to the same place).
  std::wstring connScheme_, connHost_;
  uint16_t connPort_ = 0;
  bool refused_ = false;  // the last answer refused the request (a 4xx that no retry changes)
  int64_t requestedFirst_ = 0;
  int64_t requestedLast_ = -1;
};

// The status code of a status line ("HTTP/1.1 206 Partial Content" gives 206); 0 for none.
int ParseStatusCode(std::string_view line);
// The value of header field `key` (with its colon, any case) at the start of a header
// line, trimmed; empty when absent.
std::string GetHeaderValue(std::string_view header, std::string_view key);
// Whether the server of an answer (its header, from the status line) keeps the connection
// open for another request: HTTP/1.1 unless it says "Connection: close", HTTP/1.0 only
// with "Connection: keep-alive".
bool ServerKeepsConnection(std::string_view header);

// FTP in passive mode: listing for size and date, REST for the range start.
class CDownloadFtp : public CDownloadPub {
 public:
  ~CDownloadFtp() override;
  int Connect() override;
  int GetRemoteInfo() override;
  int Download() override;
  int OpenDataConnection(CSocketClient& data);
  void ParseListLine(const std::wstring& line);

 private:
  std::wstring reply_;
};

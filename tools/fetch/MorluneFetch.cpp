// morlune-fetch URL TARGET [--threads N]: downloads URL into TARGET through the
// multi-range downloader, showing progress on one line when the output is a terminal.
// Exit status 0 only when the target is complete; an interrupted download resumes when
// the command runs again.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/TextCodec.h"
#include "shellcommon/net/DownloadHelpers.h"
#include "shellcommon/net/DownloadMTR.h"

namespace {

// Set only by the signal handler and polled by the progress loop, so stopping the download and
// printing the message happen on the main thread.
std::atomic<bool> gInterrupted{false};

void OnSignal(int) { gInterrupted = true; }

// Exit status 2 marks a command-line mistake, apart from 1 for a download that failed.
int Usage() {
  std::fprintf(stderr,
               "usage: morlune-fetch URL TARGET [--threads N] [--ca-file PEM] [--retries N] [--retry-delay MS]\n"
               "                     [--timeout MS] [--save-interval MS]\n"
               "TARGET is a file path, or a folder ending in '/' (the name then comes from the URL).\n");
  return 2;
}

// Accepts only a whole decimal number in [low, high] with nothing after it: "4x" stops at 'x' and
// fails, and "20" for --threads is above 16 and fails. out is left unchanged on failure.
bool ParseInt(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!end || *end || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

std::string Narrow(const std::wstring& s) { return platform::WideToUtf8Lossy(s); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string url = argv[1];
  std::string target = argv[2];
  int threads = 3;
  DownloadRetryPolicy retry;
  retry.attempts = 10;
  retry.delayMs = 2000;
  int saveInterval = 2000;
  net::NetOptions options;
  for (int i = 3; i < argc; ++i) {
    std::string flag = argv[i];
    // Every option takes a value, so a flag in the last position is a usage error rather than
    // being ignored.
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    bool ok = true;
    if (flag == "--threads")
      ok = ParseInt(value, 1, 16, threads);
    else if (flag == "--ca-file")
      options.caFile = value;
    else if (flag == "--retries")
      ok = ParseInt(value, 1, 1000, retry.attempts);
    else if (flag == "--retry-delay")
      ok = ParseInt(value, 0, 600000, retry.delayMs);
    else if (flag == "--timeout")
      ok = ParseInt(value, 1, 3600000, options.receiveTimeoutMs);
    else if (flag == "--save-interval")
      ok = ParseInt(value, 10, 600000, saveInterval);
    else
      ok = false;
    if (!ok) return Usage();
  }
  namespace fs = std::filesystem;
  std::string folder, name;
  std::error_code ec;
  // A trailing '/' or an existing directory makes TARGET the folder and leaves name empty, as the
  // usage text describes. Otherwise "out/a.bin" splits into "out" and "a.bin", and a bare "a.bin"
  // into "." and "a.bin".
  if (!target.empty() && (target.back() == '/' || fs::is_directory(target, ec))) {
    folder = target;
  } else {
    fs::path p(target);
    folder = p.has_parent_path() ? p.parent_path().string() : std::string(".");
    name = p.filename().string();
  }

  // Replaces the default termination on Ctrl-C or SIGTERM, so the loop can call StopDownload
  // before the process ends.
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);

  DownloadNotifyQueue queue;
  SetDownloadNotifyHook(&DownloadNotifyQueue::Hook, &queue);
  CDownloadMTR downloader;
  downloader.SetThreadCount(threads);
  downloader.SetOptions(options);
  downloader.SetRetryPolicy(retry);
  downloader.SetTableSaveInterval(saveInterval);
  if (!downloader.Download(platform::Utf8ToWideOrEmpty(name), platform::Utf8ToWideOrEmpty(folder),
                           platform::Utf8ToWideOrEmpty(url))) {
    std::fprintf(stderr, "morlune-fetch: cannot start the download of %s\n", url.c_str());
    return 1;
  }
  auto begin = std::chrono::steady_clock::now();
  // A progress line is for a person watching; in a log or a pipe it is only noise.
  const bool showProgress = isatty(STDOUT_FILENO) == 1;
  int32_t shownDone = 0;  // what the line showed; it never goes back (a range may restart)
  int finished = -1;
  // finished stays -1 until a kNotifyFinished notification carries the outcome. Each pass waits at
  // most 200 ms, so an interrupt is seen within about that time even when nothing arrives.
  while (finished < 0) {
    if (gInterrupted) {
      downloader.StopDownload();
      std::fprintf(stderr, "\nmorlune-fetch: stopped; run again to resume\n");
      return 1;
    }
    queue.WaitForAny(200);
    for (const auto& n : queue.TakeAll())
      if (n.type == kNotifyFinished) finished = n.value;
    if (!showProgress) continue;
    int32_t size = downloader.RemoteSize();
    int32_t done = downloader.GetDownloadedSize();
    // If a restarted range makes the count drop, say from 500000 to 450000, the line keeps 500000.
    // A negative count skips this and only the rate is printed.
    if (done >= 0) done = shownDone = std::max(shownDone, done);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The rate uses ReceivedBytes, not the done count, over the whole time since the download
    // started.
    double rate = seconds > 0 ? downloader.ReceivedBytes() / seconds : 0;
    if (size > 0 && done >= 0)
      std::printf("\r%5.1f%%  %s of %s  %s/s   ", 100.0 * done / size, Narrow(FormatByteSize(done)).c_str(),
                  Narrow(FormatByteSize(size)).c_str(), Narrow(FormatByteSize(rate)).c_str());
    else
      std::printf("\r%s/s   ", Narrow(FormatByteSize(rate)).c_str());
    std::fflush(stdout);
  }
  int32_t size = downloader.RemoteSize();
  std::string path = Narrow(downloader.TargetPath());
  std::string reason = Narrow(downloader.FailureReason());
  downloader.StopDownload();
  SetDownloadNotifyHook(nullptr, nullptr);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  struct stat st {};
  // Success needs the succeeded outcome, a target path, and a file on disk. When the remote size
  // is known, the file must also match it; a negative size skips the length check.
  bool complete = finished == kDownloadSucceeded && !path.empty() && stat(path.c_str(), &st) == 0 &&
                  (size < 0 || st.st_size == size);
  // Ends the open progress line before the final message; without a terminal there is no such
  // line.
  const char* lineEnd = showProgress ? "\n" : "";
  if (!complete) {
    // Flushing stdout first keeps the progress text ahead of the stderr message.
    std::fflush(stdout);
    std::fprintf(stderr, "%smorlune-fetch: download failed%s%s\n", lineEnd, reason.empty() ? "" : ": ", reason.c_str());
    return 1;
  }
  std::printf("%ssaved %s: %lld bytes in %.2f s (%.1f MB/s)\n", lineEnd, path.c_str(), static_cast<long long>(st.st_size),
              seconds, seconds > 0 ? st.st_size / seconds / 1e6 : 0.0);
  return 0;
}

/*
 * Writes diagnostic lines to standard error when tracing is on. The on/off state is read from
 * MORLUNE_TRACE the first time it is needed, unless SetTraceEnabled has set it first, and the
 * mutex keeps lines from different threads whole.
 */
#include "platform/Trace.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/TextCodec.h"

namespace platform {
namespace {

std::atomic<int>& TraceState() {
  // -1: not yet read from the environment.
  static std::atomic<int> state{-1};
  return state;
}

std::mutex& TraceMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

bool TraceEnabled() {
  int s = TraceState().load(std::memory_order_relaxed);
  // Two threads that both see -1 read the same variable and store the same value, so the relaxed
  // race does no harm.
  if (s < 0) {
    const char* v = std::getenv("MORLUNE_TRACE");
    s = (v && std::strcmp(v, "1") == 0) ? 1 : 0;
    TraceState().store(s, std::memory_order_relaxed);
  }
  return s == 1;
}

void SetTraceEnabled(bool on) { TraceState().store(on ? 1 : 0, std::memory_order_relaxed); }

void TraceLine(std::wstring_view line) {
  if (!TraceEnabled()) return;
  std::string text = WideToUtf8Lossy(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  text.push_back('\n');
  std::lock_guard<std::mutex> lock(TraceMutex());
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    // Short writes are continued; an error or a zero-byte write drops the rest of the line.
    if (w <= 0) break;
    done += size_t(w);
  }
}

}  // namespace platform

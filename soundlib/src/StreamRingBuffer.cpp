/*
 * A byte ring under one mutex, with one condition variable notified on every change. The writer
 * copies in at write_ and the reader takes from read_, each wrapping at the end of the vector. One
 * byte is never filled, so a full ring holds capacity minus one bytes. Waits for space, for data
 * or for the end all share the condition variable, and Read asks its caller's cancel callback
 * again at least every 100 ms.
 */
#include "StreamRingBuffer.h"

#include <algorithm>
#include <cstring>

namespace tonvale {

// At least 2 bytes, so the ring can always hold one byte.
StreamRingBuffer::StreamRingBuffer(size_t capacity) : bytes_(std::max<size_t>(capacity, 2)) {}

size_t StreamRingBuffer::FreeLocked() const {
  if (read_ == write_) return bytes_.size() - 1;
  // Capacity 8, read_ 5, write_ 2 gives 5 - 2 - 1 = 2, keeping the byte before read_ empty.
  if (write_ < read_) return read_ - write_ - 1;
  // Capacity 8, read_ 2, write_ 5 gives 8 - 5 + 2 - 1 = 4.
  return bytes_.size() - write_ + read_ - 1;
}

size_t StreamRingBuffer::FreeSpace() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return FreeLocked();
}

size_t StreamRingBuffer::Used() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_.size() - 1 - FreeLocked();
}

void StreamRingBuffer::Write(const uint8_t* data, size_t n) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Bytes beyond the free space are cut off without notice.
    n = std::min(n, FreeLocked());
    while (n) {
      // Copies up to the end of the vector, then wraps to 0 for the rest.
      size_t part = std::min(n, bytes_.size() - write_);
      std::memcpy(bytes_.data() + write_, data, part);
      write_ = (write_ + part) % bytes_.size();
      data += part;
      n -= part;
    }
  }
  changed_.notify_all();
}

bool StreamRingBuffer::Read(uint8_t* out, size_t n, size_t& got, std::chrono::milliseconds stall,
                            const std::function<bool()>& cancelled) {
  got = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (got < n) {
    // The stall deadline restarts for each chunk, so a slow but steady stream never times out.
    auto deadline = std::chrono::steady_clock::now() + stall;
    while (read_ == write_ && !ended_) {
      if (cancelled && cancelled()) return false;
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      // Waits at most 100 ms at a time, so cancelled is asked again even without a notify.
      changed_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(100)));
    }
    if (read_ == write_) return false;  // ended and empty
    // Only the run that lies together, up to write_ or to the vector's end. The next pass of the
    // loop takes the wrapped part.
    size_t avail = write_ >= read_ ? write_ - read_ : bytes_.size() - read_;
    size_t part = std::min(avail, n - got);
    std::memcpy(out + got, bytes_.data() + read_, part);
    read_ = (read_ + part) % bytes_.size();
    got += part;
    lock.unlock();
    changed_.notify_all();  // the writer may wait for space
    lock.lock();
  }
  return true;
}

void StreamRingBuffer::Reset() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops the buffered bytes but leaves ended_ as it is.
    read_ = write_ = 0;
  }
  changed_.notify_all();
}

void StreamRingBuffer::MarkEnd() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool StreamRingBuffer::Ended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

bool StreamRingBuffer::WaitForSpace(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return FreeLocked() >= n; });
}

bool StreamRingBuffer::WaitForData(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return ended_ || bytes_.size() - 1 - FreeLocked() >= n; });
}

void StreamRingBuffer::WakeAll() { changed_.notify_all(); }

}  // namespace tonvale

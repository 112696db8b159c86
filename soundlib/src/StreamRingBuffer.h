// The ring between the network reader thread (writer) and the player thread (reader).
// One byte stays unused so that equal positions always mean "empty".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace tonvale {

class StreamRingBuffer {
 public:
  static constexpr size_t kDefaultCapacity = 262144;

  explicit StreamRingBuffer(size_t capacity = kDefaultCapacity);

  // Copies `n` bytes in; the writer makes sure beforehand that they fit.
  void Write(const uint8_t* data, size_t n);
  // Reads until `n` bytes arrived (true). False with what arrived so far when no byte came
  // for `stall`, when the ring is empty after the end was marked, or when `cancelled`
  // says so (asked every 100 ms while waiting).
  bool Read(uint8_t* out, size_t n, size_t& got, std::chrono::milliseconds stall,
            const std::function<bool()>& cancelled = {});

  size_t FreeSpace() const;
  size_t Used() const;
  size_t Capacity() const { return bytes_.size(); }
  void Reset();
  void MarkEnd();
  bool Ended() const;

  // Writer side: waits until at least `n` bytes are free; false after `timeout`.
  bool WaitForSpace(size_t n, std::chrono::milliseconds timeout);
  // Waits until at least `n` bytes are buffered or the end is marked; false after `timeout`.
  bool WaitForData(size_t n, std::chrono::milliseconds timeout);
  // Wakes every waiter (used when the stream is being closed).
  void WakeAll();

 private:
  size_t FreeLocked() const;

  std::vector<uint8_t> bytes_;
  size_t read_ = 0;
  size_t write_ = 0;
  bool ended_ = false;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace tonvale

// The player thread's messages and the queue they wait in. A message carries what it
// needs with it: the path, or the sound's bytes (a copy the player owns) and its type.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tonvale {

constexpr uint32_t kAppMessageBase = 0x8000;
constexpr uint32_t WM_PE_QUIT = kAppMessageBase + 1;
constexpr uint32_t WM_PE_OPEN_FILE = kAppMessageBase + 2;
constexpr uint32_t WM_PE_SEEK = kAppMessageBase + 3;
constexpr uint32_t WM_PE_PLAY = kAppMessageBase + 4;
constexpr uint32_t WM_PE_STOP = kAppMessageBase + 5;
constexpr uint32_t WM_PE_PAUSE = kAppMessageBase + 6;
constexpr uint32_t WM_PE_VOLUME = kAppMessageBase + 15;
constexpr uint32_t WM_PE_OPEN_STREAM = kAppMessageBase + 16;

struct PlayerMessage {
  uint32_t id = 0;
  int64_t wParam = 0;  // seek: position in seconds
  int64_t lParam = 0;  // seek: length in seconds
  std::string path;    // open-file
  std::shared_ptr<const std::vector<uint8_t>> bytes;  // open-stream
  std::string type;                                   // open-stream
};

inline PlayerMessage MakeMessage(uint32_t id) {
  PlayerMessage m;
  m.id = id;
  return m;
}

class MessageQueue {
 public:
  void Post(PlayerMessage message);
  bool TryTake(PlayerMessage& message);
  // True when a message with one of these ids waits.
  bool Contains(std::initializer_list<uint32_t> ids) const;
  // Returns when a message waits, Wake was called, or after `timeout`.
  void Wait(std::chrono::milliseconds timeout);
  void Wake();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PlayerMessage> messages_;
  bool woken_ = false;
};

}  // namespace tonvale

/*
 * A mutex-guarded FIFO of player messages that one thread can sleep on. Post appends and wakes
 * waiters, TryTake removes the oldest, and Contains checks the pending ids. Wait sleeps until a
 * message is pending, Wake is called, or the timeout passes.
 */
#include <algorithm>

#include "PlayerMessages.h"

namespace tonvale {

void MessageQueue::Post(PlayerMessage message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(std::move(message));
  }
  changed_.notify_all();
}

bool MessageQueue::TryTake(PlayerMessage& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (messages_.empty()) return false;
  message = std::move(messages_.front());
  messages_.pop_front();
  return true;
}

bool MessageQueue::Contains(std::initializer_list<uint32_t> ids) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(messages_.begin(), messages_.end(), [&](const PlayerMessage& m) {
    return std::find(ids.begin(), ids.end(), m.id) != ids.end();
  });
}

void MessageQueue::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return !messages_.empty() || woken_; });
  // Clearing the flag makes one Wake end one Wait; a Wake with no one waiting makes the next Wait
  // return at once.
  woken_ = false;
}

void MessageQueue::Wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}

}  // namespace tonvale

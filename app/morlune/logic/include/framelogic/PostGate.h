// How a worker thread reaches a window: it posts a task through a gate that the window
// opens with its own queue (CallAfter) and closes before it is destroyed. A post after
// the close is dropped, never delivered to a window that is gone; Close waits for a post
// that is under way. The gate counts the tasks handed to the window that have not run yet
// (the window's queue runs them when it is idle, which a busy machine can put off).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class PostGate : public std::enable_shared_from_this<PostGate> {
 public:
  using Task = std::function<void()>;
  using Sink = std::function<void(Task)>;

  static std::shared_ptr<PostGate> Create() { return std::make_shared<PostGate>(); }

  void Open(Sink sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = nullptr;
  }
  // True when the task was handed to the window's queue.
  bool Post(Task task) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sink_) return false;
    ++waiting_;
    sink_([gate = shared_from_this(), task = std::move(task)] {
      --gate->waiting_;
      task();
    });
    return true;
  }
  // Tasks handed to the window's queue that have not started yet (a task the queue drops
  // with its window stays counted: nothing asks a gate whose window is gone).
  int Waiting() const { return waiting_; }

 private:
  std::mutex mutex_;
  Sink sink_;
  std::atomic<int> waiting_{0};
};

// How a worker thread reaches a window: it posts a task through a gate that the window
// opens with its own queue (CallAfter) and closes before it is destroyed. A post after
// the close is dropped, never delivered to a window that is gone; Close waits for a post
// that is under way.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

class PostGate {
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
    sink_(std::move(task));
    return true;
  }

 private:
  std::mutex mutex_;
  Sink sink_;
};

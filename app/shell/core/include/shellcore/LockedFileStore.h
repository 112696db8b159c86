#pragma once

#include <mutex>

class CZYDicFileManage;

// The file store with the program's lock held; other threads (and the user-interface
// thread once they run) use the store only through one of these.
class LockedFileStore {
 public:
  LockedFileStore(std::mutex& lock, CZYDicFileManage* store) : lock_(lock), store_(store) {}
  CZYDicFileManage* operator->() const { return store_; }
  CZYDicFileManage* get() const { return store_; }
  explicit operator bool() const { return store_ != nullptr; }

 private:
  std::lock_guard<std::mutex> lock_;
  CZYDicFileManage* store_;
};

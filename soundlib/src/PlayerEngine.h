// The player thread of one CZy_Sound: it waits for messages, or for its output to need
// refilling, and runs the PlayerCore.
#pragma once

#include <memory>
#include <thread>

#include "PlayerCore.h"

namespace tonvale {

class PlayerEngine {
 public:
  explicit PlayerEngine(std::shared_ptr<AudioBackend> backend);
  // Stops the sound, asks the thread to quit and waits for it.
  ~PlayerEngine();

  MessageQueue& Queue() { return *queue_; }
  const PlayerShared& Shared() const { return shared_; }

 private:
  void Run();

  std::shared_ptr<AudioBackend> backend_;
  std::shared_ptr<MessageQueue> queue_;
  PlayerShared shared_;
  std::thread thread_;
};

}  // namespace tonvale

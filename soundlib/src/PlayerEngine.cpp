/*
 * Owns the player thread, which runs a PlayerCore: it handles messages, services the output after
 * each interval or kick, and sleeps on the queue while no output is open.
 */
#include "PlayerEngine.h"

namespace tonvale {

PlayerEngine::PlayerEngine(std::shared_ptr<AudioBackend> backend)
    : backend_(std::move(backend)), queue_(std::make_shared<MessageQueue>()) {
  thread_ = std::thread([this] { Run(); });
}

PlayerEngine::~PlayerEngine() {
  PostStop(*queue_);
  queue_->Post(MakeMessage(WM_PE_QUIT));
  thread_.join();
}

void PlayerEngine::Run() {
  PlayerCore core(backend_, queue_, shared_);
  while (core.HandleQueued()) {
    if (core.OutputOpen()) {
      // After a kick the wait is skipped and the round runs at once.
      if (!core.TakeKick()) queue_->Wait(core.Interval());
      core.Service();
    } else {
      queue_->Wait(std::chrono::hours(1));
    }
  }
}

}  // namespace tonvale

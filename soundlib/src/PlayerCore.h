// What the player thread does with its messages and its output, without the thread: the
// engine runs it on its own thread, and tests drive it step by step.
#pragma once

#include <atomic>
#include <memory>

#include "AudioBackend.h"
#include "Decoder.h"
#include "OutputModule.h"
#include "PlayerMessages.h"

namespace tonvale {

constexpr int kStatePaused = 2;
constexpr int kStatePlaying = 3;
constexpr int kStateStopped = 4;

// What the player object reads without waiting for the player thread.
struct PlayerShared {
  std::atomic<int> state{kStateStopped};
  std::atomic<uint32_t> length{0};    // whole seconds
  std::atomic<uint32_t> position{0};  // whole seconds of what is heard
  // Counters that tell a watcher what happened since it last looked, however short the
  // sound was: sounds heard to their end, and sounds that could not be played (the
  // latest one's reason in `problem`, stored before the count rises).
  std::atomic<uint32_t> ended{0};
  std::atomic<uint32_t> refused{0};
  std::atomic<OpenProblem> problem{OpenProblem::None};
};

// The messages of the player object's commands, as it posts them.
void PostPlay(MessageQueue& queue);
void PostPlayPath(MessageQueue& queue, const PlayerShared& shared, std::string path);
void PostPlayStream(MessageQueue& queue, const PlayerShared& shared, std::shared_ptr<const std::vector<uint8_t>> bytes,
                    std::string type);
void PostStop(MessageQueue& queue);
void PostPause(MessageQueue& queue);
void PostSeek(MessageQueue& queue, const PlayerShared& shared, int seconds);

class PlayerCore {
 public:
  PlayerCore(std::shared_ptr<AudioBackend> backend, std::shared_ptr<MessageQueue> queue, PlayerShared& shared);
  ~PlayerCore();

  // Handles every waiting message; false once a quit was among them.
  bool HandleQueued();
  // One round of the output: learn what was heard, refill from the decoder, and close
  // the output once the sound has been heard to its end.
  void Service();
  bool OutputOpen() const { return output_.IsOpen(); }
  // True once after a handler asked for a round of the output at once.
  bool TakeKick();
  std::chrono::milliseconds Interval() { return output_.Interval(); }

 private:
  void Handle(const PlayerMessage& message);
  void Open(const PlayerMessage& message);
  void Seek(const PlayerMessage& message);
  void Play();
  void Stop();
  void Pause();
  bool OpenOutput();
  void EndSound();
  void Refuse(OpenProblem problem);
  void Publish();

  std::shared_ptr<AudioBackend> backend_;
  std::shared_ptr<MessageQueue> queue_;
  PlayerShared& shared_;
  std::unique_ptr<Decoder> decoder_;
  bool decoded_ = false;  // the decoder has given all of its sound
  OutputModule output_;
  // The open output has another format than the current decoder: its blocks play out
  // first, then it opens again.
  bool reopen_ = false;
  bool kicked_ = false;
  bool quit_ = false;
};

}  // namespace tonvale

/*
 * Turns the player object's commands into queued messages and carries them out on the player
 * thread. A request to play a new path or stream posts a stop first when the shared state is not
 * stopped, then the open, then a play, so the thread handles them in that order. HandleQueued
 * drains the queue, and Service then runs one output round: it learns what the device played,
 * reopens the output when the new decoder's format differs, refills from the decoder and ends the
 * sound once every block has been heard. Other threads see the results only through the atomics of
 * PlayerShared.
 */
#include "PlayerCore.h"

#include <algorithm>

#include "platform/Trace.h"

namespace tonvale {

void PostPlay(MessageQueue& queue) { queue.Post(MakeMessage(WM_PE_PLAY)); }

void PostPlayPath(MessageQueue& queue, const PlayerShared& shared, std::string path) {
  // The state read here is whatever the thread last stored, so the stop is posted only when the
  // thread has reported a sound that is not stopped.
  if (shared.state.load() != kStateStopped) PostStop(queue);
  PlayerMessage open = MakeMessage(WM_PE_OPEN_FILE);
  open.path = std::move(path);
  queue.Post(std::move(open));
  PostPlay(queue);
}

void PostPlayStream(MessageQueue& queue, const PlayerShared& shared, std::shared_ptr<const std::vector<uint8_t>> bytes,
                    std::string type) {
  if (shared.state.load() != kStateStopped) PostStop(queue);
  PlayerMessage open = MakeMessage(WM_PE_OPEN_STREAM);
  open.bytes = std::move(bytes);
  open.type = std::move(type);
  queue.Post(std::move(open));
  PostPlay(queue);
}

void PostStop(MessageQueue& queue) { queue.Post(MakeMessage(WM_PE_STOP)); }

void PostPause(MessageQueue& queue) { queue.Post(MakeMessage(WM_PE_PAUSE)); }

void PostSeek(MessageQueue& queue, const PlayerShared& shared, int seconds) {
  PlayerMessage seek = MakeMessage(WM_PE_SEEK);
  // Negative seconds become 0. The length sent along is the one last published, and a length of 0
  // makes Seek skip the decoder seek and only play.
  seek.wParam = std::max(seconds, 0);
  seek.lParam = shared.length.load();
  queue.Post(std::move(seek));
}

PlayerCore::PlayerCore(std::shared_ptr<AudioBackend> backend, std::shared_ptr<MessageQueue> queue, PlayerShared& shared)
    : backend_(std::move(backend)), queue_(std::move(queue)), shared_(shared) {}

PlayerCore::~PlayerCore() {
  decoder_.reset();
  output_.Close();
}

// Takes messages until the queue is empty, including any posted while handling, and handles the
// rest of the queue even after a quit.
bool PlayerCore::HandleQueued() {
  PlayerMessage message;
  while (queue_->TryTake(message)) Handle(message);
  return !quit_;
}

// Read and clear, so one kick lets the engine skip exactly one wait.
bool PlayerCore::TakeKick() {
  bool kicked = kicked_;
  kicked_ = false;
  return kicked;
}

void PlayerCore::Handle(const PlayerMessage& message) {
  switch (message.id) {
    case WM_PE_QUIT:
      quit_ = true;
      break;
    case WM_PE_OPEN_FILE:
    case WM_PE_OPEN_STREAM:
      Open(message);
      break;
    case WM_PE_SEEK:
      Seek(message);
      break;
    case WM_PE_PLAY:
      Play();
      break;
    case WM_PE_STOP:
      Stop();
      break;
    case WM_PE_PAUSE:
      Pause();
      break;
    case WM_PE_VOLUME:
      break;  // the volume is applied as samples go to the device
    default:
      break;
  }
}

void PlayerCore::Open(const PlayerMessage& message) {
  // The newest request wins: an open still waiting makes this one moot.
  if (queue_->Contains({WM_PE_OPEN_FILE, WM_PE_OPEN_STREAM})) return;
  // The output stays open. With the same format, its queued blocks go on playing, and with a
  // different one, reopen_ lets them play out first.
  decoder_.reset();
  decoded_ = false;
  reopen_ = false;
  SoundSource source;
  std::string_view extension;
  if (message.id == WM_PE_OPEN_STREAM) {
    if (!message.bytes) return Refuse(OpenProblem::Empty);
    source.memory = true;
    // The source views the message's bytes and keeps their shared owner, so the bytes outlive the
    // message while the decoder reads them.
    source.bytes = *message.bytes;
    source.owner = message.bytes;
    extension = message.type;
  } else {
    source.location = message.path;
    extension = ExtensionOf(message.path);
  }
  // A network sound gives up buffering when the player is told to stop or to play
  // something else.
  std::weak_ptr<MessageQueue> queue = queue_;
  // The queue is held weakly, so a decoder that outlives the queue sees itself as cancelled
  // instead of keeping the queue alive.
  source.cancelled = [queue] {
    auto q = queue.lock();
    return !q || q->Contains({WM_PE_STOP, WM_PE_QUIT, WM_PE_OPEN_FILE, WM_PE_OPEN_STREAM});
  };
  OpenProblem problem = OpenProblem::None;
  decoder_ = OpenDecoder(extension, source, &problem);
  if (!decoder_) {
    platform::Trace(L"tonvale: cannot play %s: %s",
                    message.id == WM_PE_OPEN_STREAM ? "a sound of type " + message.type : message.path,
                    OpenProblemText(problem));
    return Refuse(problem);
  }
  SoundFormatInfo info = decoder_->Info();
  // A negative length is published as 0.
  shared_.length.store(uint32_t(std::max(info.length, 0)));
  // With a different format, the kick makes the next Service round start waiting for the old
  // blocks to play out, then close the device and open it again.
  if (output_.IsOpen() && !(OutputModule::FormatOf(info) == output_.Format())) {
    reopen_ = true;
    kicked_ = true;
  }
}

void PlayerCore::Seek(const PlayerMessage& message) {
  if (queue_->Contains({WM_PE_SEEK})) return;  // a later seek supersedes this one
  // Without a decoder, or with a published length of 0, the seek only becomes a play.
  if (decoder_ && message.lParam > 0) {
    decoder_->Seek(uint64_t(message.wParam), uint64_t(message.lParam));
    // Cleared so that a seek made after the last refill decodes and refills again.
    decoded_ = false;
    // Queued blocks are dropped and the heard position restarts at the decoder's new frame, so the
    // published position jumps at once.
    if (output_.IsOpen()) output_.Flush(decoder_->PositionFrames());
    kicked_ = true;
  }
  Play();
}

void PlayerCore::Play() {
  if (!decoder_) return;
  // A failed device open has already stopped and refused the sound.
  if (!output_.IsOpen() && !OpenOutput()) return;
  output_.SetPaused(false);
  shared_.state.store(kStatePlaying);
  kicked_ = true;
  Publish();
}

void PlayerCore::Stop() {
  decoder_.reset();
  decoded_ = false;
  output_.Close();
  reopen_ = false;
  shared_.state.store(kStateStopped);
  Publish();
}

void PlayerCore::Pause() {
  if (output_.IsOpen()) output_.SetPaused(true);
  // The paused state is stored even when no output is open, and no position is published here.
  shared_.state.store(kStatePaused);
}

// A device that cannot be opened ends the sound as if it had played.
bool PlayerCore::OpenOutput() {
  std::string error;
  std::weak_ptr<MessageQueue> queue = queue_;
  // Held weakly, it lets the device end the engine's Wait on the queue early.
  auto wake = [queue] {
    if (auto q = queue.lock()) q->Wake();
  };
  // The heard position starts at the decoder's current frame, so a reopen after a seek keeps
  // counting from there.
  if (output_.Open(*backend_, decoder_->Info(), decoder_->PositionFrames(), wake, error)) return true;
  platform::Trace(L"tonvale: %s", error);
  decoder_.reset();
  decoded_ = false;
  shared_.state.store(kStateStopped);
  Publish();
  // A watcher learns of the failure through the refused counter, with NoDevice as the reason.
  Refuse(OpenProblem::NoDevice);
  return false;
}

void PlayerCore::Service() {
  if (!output_.IsOpen()) return;
  output_.Service();
  if (reopen_) {
    // Until every old block has been heard, only the position is published.
    if (!output_.AllPlayed()) return Publish();
    reopen_ = false;
    // The pause carries over to the new device.
    bool paused = output_.Paused();
    output_.Close();
    if (!OpenOutput()) return;
    output_.SetPaused(paused);
  }
  if (decoder_ && !decoded_) {
    // At the end of the sound the decoder stays open while its last blocks play, so
    // that a pause or a seek then still works.
    decoded_ = !output_.Refill(*decoder_);
    // Published again each round, so a length that changes in the decoder's info while it decodes
    // reaches the watcher.
    shared_.length.store(uint32_t(std::max(decoder_->Info().length, 0)));
  }
  // Ends only when nothing is left to decode and the device has played every queued block.
  if ((!decoder_ || decoded_) && output_.IsOpen() && output_.AllPlayed()) EndSound();
  Publish();
}

void PlayerCore::EndSound() {
  decoder_.reset();
  decoded_ = false;
  output_.Close();
  shared_.state.store(kStateStopped);
  shared_.ended.fetch_add(1);  // after the close: a file output is complete by now
}

void PlayerCore::Refuse(OpenProblem problem) {
  shared_.problem.store(problem);
  shared_.refused.fetch_add(1);
}

void PlayerCore::Publish() {
  uint32_t position = 0;
  if (output_.IsOpen() && output_.Format().sampleRate > 0)
    position = uint32_t(output_.HeardFrame() / output_.Format().sampleRate);
  shared_.position.store(position);
}

}  // namespace tonvale

// The speech worker: the one thread that uses the synthesiser. Requests are spoken one
// after the other, each whole, in the order they were queued.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "shellspeech/TtsEngine.h"

namespace shellspeech {

struct TtsRequest {
  struct Part {
    const TtsVoice* voice;  // the engine's, which outlives its worker
    std::string utf8;
  };
  std::vector<Part> parts;
  int wordsPerMinute = 175;
  int volume = 100;
};

class TtsWorker {
 public:
  TtsWorker(std::unique_ptr<ISpeechSynth> synth, std::unique_ptr<ISpeechOutput> output);
  // Drops what is queued, stops what is heard and joins the thread.
  ~TtsWorker();

  void Queue(TtsRequest request);
  bool Speaking() const { return pending_.load() > 0; }

 private:
  void Run();
  void Speak(const TtsRequest& request);

  std::unique_ptr<ISpeechSynth> synth_;
  std::unique_ptr<ISpeechOutput> output_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<TtsRequest> queue_;
  bool stop_ = false;
  std::atomic<int> pending_{0};  // queued and not yet heard to the end
  std::thread thread_;
};

}  // namespace shellspeech

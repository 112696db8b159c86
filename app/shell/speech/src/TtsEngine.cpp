// The voice record's operations and its speech worker.
#include <algorithm>
#include <chrono>

#include "TtsWorker.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"

namespace shellspeech {

// The header declares thread_ after every other member, so synth_, output_, the mutex, the queue
// and stop_ all exist before the thread starts running Run.
TtsWorker::TtsWorker(std::unique_ptr<ISpeechSynth> synth, std::unique_ptr<ISpeechOutput> output)
    : synth_(std::move(synth)), output_(std::move(output)), thread_([this] { Run(); }) {}

TtsWorker::~TtsWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // stop_ is set under the lock so that Run's wait predicate and Speak's polling loop both see
    // it. Run then breaks without speaking what is still queued, and stops the output.
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TtsWorker::Queue(TtsRequest request) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(request));
    // The count goes up under the lock and before the notify, so Speaking() is already true when
    // Queue returns. Run lowers it only after Speak has returned.
    pending_.fetch_add(1);
  }
  wake_.notify_all();
}

void TtsWorker::Run() {
  for (;;) {
    TtsRequest request;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // stop_ is tested before the queue, so a stop drops every request still queued.
      if (stop_) break;
      request = std::move(queue_.front());
      queue_.pop_front();
    }
    // Speak runs without the lock, so Queue callers are not held up while the voice synthesises or
    // the sound plays.
    Speak(request);
    pending_.fetch_sub(1);
  }
  output_->Stop();
}

void TtsWorker::Speak(const TtsRequest& request) {
  std::vector<int16_t> samples;
  for (const TtsRequest::Part& part : request.parts) {
    // Every part writes into the same samples vector, which is then handed to the output as one
    // sound. If any part fails, the whole request is dropped.
    if (!synth_->Synthesize(*part.voice, request.wordsPerMinute, part.utf8, samples)) {
      platform::Trace(L"Speech: the voice could not speak \"%s\"", platform::Utf8ToWideOrEmpty(part.utf8));
      return;
    }
  }
  if (samples.empty()) return;
  ApplyTtsVolume(samples, request.volume);
  if (!output_->Start(samples, synth_->SampleRate())) {
    platform::Trace(L"Speech: the output refused the voice's sound");
    return;
  }
  // The next request waits until this one has been heard; a stop ends the wait.
  std::unique_lock<std::mutex> lock(mutex_);
  // The lock is released around Playing() so Queue and the destructor can take mutex_ while the
  // output is polled. wait_for returns early only when stop_ is set; a Queue notify finds the
  // predicate false and the wait goes on.
  while (!stop_) {
    lock.unlock();
    bool playing = output_->Playing();
    lock.lock();
    if (!playing) break;
    wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stop_; });
  }
}

TtsEngine::TtsEngine() = default;
// Releasing joins the worker before chineseVoice and otherVoice are destroyed, and queued parts
// still point at those two fields.
TtsEngine::~TtsEngine() { TtsRelease(*this); }

namespace {

// For example, "sit/cmn-Latn-pinyin" gives "cmn-Latn-pinyin", and a name without a slash comes
// back whole.
std::string FileName(const std::string& identifier) {
  size_t slash = identifier.rfind('/');
  return slash == std::string::npos ? identifier : identifier.substr(slash + 1);
}

// The voice a configured name means: its identifier or file name first, then any of the
// names it answers to, so that a language never stands in for an exact voice.
const TtsVoice* FindVoice(const std::vector<TtsVoice>& voices, const std::string& name) {
  // An unset name matches nothing, so TtsInit fails with kNoChineseVoice.
  if (name.empty()) return nullptr;
  for (const TtsVoice& v : voices)
    if (platform::EqualsNoCaseAscii(v.identifier, name) || platform::EqualsNoCaseAscii(FileName(v.identifier), name))
      return &v;
  for (const TtsVoice& v : voices)
    for (const std::string& n : v.names)
      if (platform::EqualsNoCaseAscii(n, name)) return &v;
  return nullptr;
}

}  // namespace

const wchar_t kNoSpeechEngine[] = L"Didn't install tts engine!";
const wchar_t kNoSpeechVoices[] = L"Can't get speech voices!";
const wchar_t kNoChineseVoice[] = L"Didn't install chinese speech library!";

bool TtsInit(TtsEngine& engine, const TtsVoiceNames& names, std::unique_ptr<ISpeechSynth> synth,
             std::unique_ptr<ISpeechOutput> output) {
  // Any earlier worker is joined first. On every failure below, ready stays 0 and voice stays
  // null.
  TtsRelease(engine);
  if (!synth) synth = CreateEspeakSynth();
  if (!synth->Open()) {
    engine.errorText = kNoSpeechEngine;
    return false;
  }
  std::vector<TtsVoice> voices;
  if (!synth->ListVoices(voices) || voices.empty()) {
    engine.errorText = kNoSpeechVoices;
    return false;
  }
  const TtsVoice* chinese = FindVoice(voices, names.chinese);
  const TtsVoice* other = FindVoice(voices, names.other);
  // The plain Mandarin voice reads Latin letters and the tone digits of its own
  // romanisation in English: it is never the Chinese voice.
  if (chinese && FileName(chinese->identifier) == "cmn") {
    platform::Trace(L"Speech: the voice \"%s\" reads tone digits in English; not used",
                    platform::Utf8ToWideOrEmpty(chinese->identifier));
    chinese = nullptr;
  }
  if (!chinese || !other) {
    engine.errorText = kNoChineseVoice;
    return false;
  }
  if (!output) output = CreateTonvaleSpeechOutput();
  // The voices are copied into the engine and the worker is created under the lock, and ready is
  // set last. TtsSpeak checks ready without the lock, then checks voice again under it.
  std::lock_guard<std::mutex> lock(engine.lock);
  engine.chineseVoice = *chinese;
  engine.otherVoice = *other;
  engine.savedRate = engine.rate;
  engine.savedVolume = uint16_t(engine.volume);
  engine.errorText.clear();
  engine.voice = std::make_unique<TtsWorker>(std::move(synth), std::move(output));
  engine.ready = 1;
  return true;
}

void TtsRelease(TtsEngine& engine) {
  std::unique_ptr<TtsWorker> worker;
  {
    std::lock_guard<std::mutex> lock(engine.lock);
    engine.ready = 0;
    worker = std::move(engine.voice);
  }
  worker.reset();  // joined outside the lock: a speaker waiting for it is not held up
}

int TtsSpeak(TtsEngine& engine, const char* gbk) {
  // Null text, empty text or an engine that is not ready all return 0.
  if (!gbk || !*gbk || engine.ready.load() != 1) return 0;
  std::string_view text(gbk);
  std::wstring wide;
  // The whole text must decode as GBK before anything is queued.
  if (!platform::DecodeGbk(text, wide)) return 0;
  std::lock_guard<std::mutex> lock(engine.lock);
  if (!engine.voice) return 0;
  TtsRequest request;
  // The rate and volume are fixed when the request is made. Rate 0 gives 175 words a minute, rate
  // 10 gives 525, clamped to 450, and rate -10 gives about 58, raised to 80.
  request.wordsPerMinute = TtsWordsPerMinute(engine.rate);
  request.volume = engine.volume;
  // Letter runs go to otherVoice and every other run to chineseVoice. "你好 hello" becomes a Chinese
  // run "你好 " and an other run "hello". A conversion failure in any run returns 0 and queues
  // nothing.
  for (const TtsRun& run : SplitTtsRuns(text)) {
    std::string utf8;
    if (!platform::GbkToUtf8(run.gbk, utf8)) return 0;
    request.parts.push_back({run.voice == TtsRunVoice::Chinese ? &engine.chineseVoice : &engine.otherVoice, utf8});
  }
  // Text made only of spaces gives no runs: it returns 1 with nothing queued.
  if (!request.parts.empty()) engine.voice->Queue(std::move(request));
  return 1;
}

bool TtsIsSpeaking(TtsEngine& engine) {
  std::lock_guard<std::mutex> lock(engine.lock);
  // The answer comes from the worker's pending count, which covers both queued requests and the
  // sound now playing.
  return engine.voice && engine.voice->Speaking();
}

int TtsGetRate(TtsEngine& engine) {
  std::lock_guard<std::mutex> lock(engine.lock);
  return engine.rate;
}

void TtsSetRate(TtsEngine& engine, int rate) {
  std::lock_guard<std::mutex> lock(engine.lock);
  // Out-of-range values are clamped, not refused: 20 becomes 10.
  engine.rate = std::clamp(rate, -10, 10);
}

int TtsGetVolume(TtsEngine& engine) {
  std::lock_guard<std::mutex> lock(engine.lock);
  return engine.volume;
}

void TtsSetVolume(TtsEngine& engine, int volume) {
  std::lock_guard<std::mutex> lock(engine.lock);
  engine.volume = std::clamp(volume, 0, 100);
}

}  // namespace shellspeech

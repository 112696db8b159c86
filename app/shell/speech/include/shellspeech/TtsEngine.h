// The text-to-speech voice of the main program: a Chinese voice for Chinese runs and a
// second voice for runs of Latin letters, on libespeak-ng. espeak-ng is not thread-safe,
// so one speech worker thread owns it: TtsSpeak splits a GBK text into runs and queues
// them as one request, and the worker synthesises each request whole and plays it
// through Tonvale's output, one request after the other. The samples get the voice's own
// volume as a gain on top of Tonvale's process volume.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shellspeech {

// A run of text for one voice.
enum class TtsRunVoice { Chinese, Other };
struct TtsRun {
  TtsRunVoice voice;
  std::string gbk;
  bool operator==(const TtsRun&) const = default;
};

// Splits GBK text into runs, character by character: ASCII letters go to the other voice,
// every other character (a double-byte character whole) to the Chinese voice; a space
// joins the run it follows (leading spaces the run they precede); a last single-byte
// character joins the run before it. Empty for an empty text.
std::vector<TtsRun> SplitTtsRuns(std::string_view gbk);

// The voice's rate (-10 to 10, 0 normal, each 10 steps three times as fast or slow) as
// espeak-ng words a minute, within espeak-ng's 80 to 450.
int TtsWordsPerMinute(int rate);
// Scales speech samples by the voice's volume (0 to 100, linear).
void ApplyTtsVolume(std::span<int16_t> samples, int volume);

// One installed voice: the identifier the synthesiser selects it by and every name it
// answers to (its name, its file name, its languages).
struct TtsVoice {
  std::string identifier;
  std::vector<std::string> names;
};

// The synthesiser. Open and ListVoices run in TtsInit; Synthesize only on the speech
// worker thread.
class ISpeechSynth {
 public:
  virtual ~ISpeechSynth() = default;
  virtual bool Open() = 0;
  virtual bool ListVoices(std::vector<TtsVoice>& voices) = 0;
  // Appends the speech of `utf8` (mono, 16-bit, SampleRate ()) to `samples`.
  virtual bool Synthesize(const TtsVoice& voice, int wordsPerMinute, std::string_view utf8,
                          std::vector<int16_t>& samples) = 0;
  virtual int SampleRate() const = 0;
};

// Where speech is heard. Used only on the speech worker thread.
class ISpeechOutput {
 public:
  virtual ~ISpeechOutput() = default;
  // Starts mono 16-bit samples; false when the output refused them.
  virtual bool Start(const std::vector<int16_t>& samples, int sampleRate) = 0;
  // True while what Start gave is still being heard.
  virtual bool Playing() = 0;
  virtual void Stop() = 0;
};

// espeak-ng (process-wide, every call under one lock) and a Tonvale player of its own
// (the backend TONVALE_AUDIO names).
std::unique_ptr<ISpeechSynth> CreateEspeakSynth();
std::unique_ptr<ISpeechOutput> CreateTonvaleSpeechOutput();

// The configured voice names.
struct TtsVoiceNames {
  std::string chinese = "cmn-latn-pinyin";
  std::string other = "en";
};

class TtsWorker;

// The voice record of the main frame.
struct TtsEngine {
  TtsEngine();
  ~TtsEngine();
  TtsEngine(const TtsEngine&) = delete;
  TtsEngine& operator=(const TtsEngine&) = delete;

  std::unique_ptr<TtsWorker> voice;  // null before TtsInit and after TtsRelease
  TtsVoice chineseVoice;
  TtsVoice otherVoice;
  int savedRate = 0;
  std::atomic<int> ready{0};
  uint16_t savedVolume = 0;
  std::wstring errorText;  // the last initialisation failure

  // The voice's settings and the lock of every speak call.
  std::mutex lock;
  int rate = 0;
  int volume = 100;
};

// The failures TtsInit reports in errorText.
extern const wchar_t kNoSpeechEngine[];  // "Didn't install tts engine!"
extern const wchar_t kNoSpeechVoices[];  // "Can't get speech voices!"
extern const wchar_t kNoChineseVoice[];  // "Didn't install chinese speech library!"

// Picks the two voices by name and starts the speech worker. False with one of the
// failures above in errorText. Without a synthesiser or output the real ones are used.
bool TtsInit(TtsEngine& engine, const TtsVoiceNames& names = {}, std::unique_ptr<ISpeechSynth> synth = nullptr,
             std::unique_ptr<ISpeechOutput> output = nullptr);
// Not ready; stops the worker (what it still had to say is dropped).
void TtsRelease(TtsEngine& engine);
// Queues the runs of a GBK text as one request: 1, or 0 when not ready, for a null or
// empty text or for text that is not GBK. Returns at once.
int TtsSpeak(TtsEngine& engine, const char* gbk);
// True while queued speech is being synthesised or heard.
bool TtsIsSpeaking(TtsEngine& engine);
// Rate -10 to 10 and volume 0 to 100 (clamped); they apply to what is queued next.
int TtsGetRate(TtsEngine& engine);
void TtsSetRate(TtsEngine& engine, int rate);
int TtsGetVolume(TtsEngine& engine);
void TtsSetVolume(TtsEngine& engine, int volume);

// What the "Download" button of the voice hint tells: how to install the Mandarin voice.
std::wstring TtsInstallHint();

}  // namespace shellspeech

// The voice record against a fake synthesiser and output: initialisation outcomes, the
// rate and volume each request carries, and speakers on two threads at once.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "shellspeech/TtsEngine.h"

using namespace shellspeech;

namespace {

// What the fake synthesiser and output saw, shared with the test.
struct Log {
  std::mutex mutex;
  std::vector<std::string> spoken;  // "voice:text@wpm" in the order synthesised
  std::vector<std::vector<int16_t>> heard;
  bool open = true;
  bool list = true;
  std::vector<TtsVoice> voices;
};

class FakeSynth final : public ISpeechSynth {
 public:
  explicit FakeSynth(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  bool Open() override { return log_->open; }
  bool ListVoices(std::vector<TtsVoice>& voices) override {
    voices = log_->voices;
    return log_->list;
  }
  bool Synthesize(const TtsVoice& voice, int wpm, std::string_view utf8, std::vector<int16_t>& samples) override {
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->spoken.push_back(voice.identifier + ":" + std::string(utf8) + "@" + std::to_string(wpm));
    samples.insert(samples.end(), 4, 10000);
    return true;
  }
  int SampleRate() const override { return 22050; }

 private:
  std::shared_ptr<Log> log_;
};

class FakeOutput final : public ISpeechOutput {
 public:
  explicit FakeOutput(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  bool Start(const std::vector<int16_t>& samples, int) override {
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->heard.push_back(samples);
    return true;
  }
  bool Playing() override { return false; }
  void Stop() override {}

 private:
  std::shared_ptr<Log> log_;
};

std::vector<TtsVoice> DebianVoices() {
  return {{"sit/cmn", {"Chinese (Mandarin, latin as English)", "cmn", "zh-cmn", "zh"}},
          {"sit/cmn-Latn-pinyin", {"Chinese (Mandarin, latin as Pinyin)", "cmn-latn-pinyin", "zh-cmn", "zh"}},
          {"gmw/en", {"English (Great Britain)", "en-gb", "en"}},
          {"gmw/en-US", {"English (America)", "en-us", "en"}}};
}

bool Init(TtsEngine& engine, const std::shared_ptr<Log>& log, TtsVoiceNames names = {}) {
  return TtsInit(engine, names, std::make_unique<FakeSynth>(log), std::make_unique<FakeOutput>(log));
}

bool WaitQuiet(TtsEngine& engine) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (TtsIsSpeaking(engine) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !TtsIsSpeaking(engine);
}

const std::string kNiHao = "\xC4\xE3\xBA\xC3";

}  // namespace

TEST(TtsEngine, InitOutcomes) {
  struct Case {
    const char* name;
    bool open, list;
    std::vector<TtsVoice> voices;
    TtsVoiceNames names;
    std::wstring error;  // empty: ready
    std::string chinese = {}, other = {};
  };
  const Case cases[] = {
      {"Debian's voices", true, true, DebianVoices(), {}, L"", "sit/cmn-Latn-pinyin", "gmw/en"},
      {"no engine", false, true, DebianVoices(), {}, L"Didn't install tts engine!"},
      {"voices unreadable", true, false, DebianVoices(), {}, L"Can't get speech voices!"},
      {"no voices", true, true, {}, {}, L"Can't get speech voices!"},
      {"no Chinese voice", true, true, {{"gmw/en", {"en"}}}, {}, L"Didn't install chinese speech library!"},
      {"no other voice", true, true, {DebianVoices()[1]}, {}, L"Didn't install chinese speech library!"},
      // The plain Mandarin voice reads tone digits in English: never taken.
      {"only the plain Mandarin voice", true, true, {DebianVoices()[0], DebianVoices()[2]}, {},
       L"Didn't install chinese speech library!"},
      {"configured plain Mandarin", true, true, DebianVoices(), {"cmn", "en"}, L"Didn't install chinese speech library!"},
      {"configured names", true, true, DebianVoices(), {"Chinese (Mandarin, latin as Pinyin)", "en-us"}, L"",
       "sit/cmn-Latn-pinyin", "gmw/en-US"},
  };
  for (const Case& c : cases) {
    auto log = std::make_shared<Log>();
    log->open = c.open;
    log->list = c.list;
    log->voices = c.voices;
    TtsEngine engine;
    EXPECT_EQ(Init(engine, log, c.names), c.error.empty()) << c.name;
    EXPECT_EQ(engine.errorText, c.error) << c.name;
    EXPECT_EQ(engine.ready.load(), c.error.empty() ? 1 : 0) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(engine.chineseVoice.identifier, c.chinese) << c.name;
      EXPECT_EQ(engine.otherVoice.identifier, c.other) << c.name;
      EXPECT_EQ(engine.savedRate, 0);
      EXPECT_EQ(engine.savedVolume, 100);
    } else {
      EXPECT_EQ(TtsSpeak(engine, "hello"), 0) << c.name;
    }
  }
}

TEST(TtsEngine, SpeaksRunsWithRateAndVolume) {
  auto log = std::make_shared<Log>();
  log->voices = DebianVoices();
  TtsEngine engine;
  ASSERT_TRUE(Init(engine, log));
  EXPECT_EQ(TtsSpeak(engine, nullptr), 0);
  EXPECT_EQ(TtsSpeak(engine, ""), 0);
  EXPECT_EQ(TtsSpeak(engine, "\xC4"), 0);  // not GBK
  EXPECT_EQ(TtsSpeak(engine, (kNiHao + " hello").c_str()), 1);
  TtsSetRate(engine, 10);
  TtsSetVolume(engine, 50);
  EXPECT_EQ(TtsSpeak(engine, "a"), 1);  // a single byte is spoken
  TtsSetRate(engine, -30);
  EXPECT_EQ(TtsGetRate(engine), -10);
  TtsSetVolume(engine, 400);
  EXPECT_EQ(TtsGetVolume(engine), 100);
  ASSERT_TRUE(WaitQuiet(engine));
  TtsRelease(engine);
  EXPECT_EQ(TtsSpeak(engine, "a"), 0);

  EXPECT_EQ(log->spoken, (std::vector<std::string>{"sit/cmn-Latn-pinyin:\xE4\xBD\xA0\xE5\xA5\xBD @175",
                                                   "gmw/en:hello@175", "gmw/en:a@450"}));
  ASSERT_EQ(log->heard.size(), 2u);
  EXPECT_EQ(log->heard[0], std::vector<int16_t>(8, 10000));  // both runs in one sound
  EXPECT_EQ(log->heard[1], std::vector<int16_t>(4, 5000));   // the voice's own gain
}

TEST(TtsEngine, TwoSpeakersKeepTheirRunsTogether) {
  auto log = std::make_shared<Log>();
  log->voices = DebianVoices();
  TtsEngine engine;
  ASSERT_TRUE(Init(engine, log));
  constexpr int kCalls = 200;
  auto speaker = [&](const std::string& word) {
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(TtsSpeak(engine, (kNiHao + " " + word + kNiHao).c_str()), 1);
  };
  std::thread a(speaker, "alpha"), b(speaker, "beta");
  a.join();
  b.join();
  ASSERT_TRUE(WaitQuiet(engine));
  TtsRelease(engine);

  ASSERT_EQ(log->spoken.size(), size_t(kCalls * 2 * 3));
  for (size_t i = 0; i < log->spoken.size(); i += 3) {
    EXPECT_EQ(log->spoken[i], "sit/cmn-Latn-pinyin:\xE4\xBD\xA0\xE5\xA5\xBD @175") << i;
    ASSERT_TRUE(log->spoken[i + 1] == "gmw/en:alpha@175" || log->spoken[i + 1] == "gmw/en:beta@175") << i;
    EXPECT_EQ(log->spoken[i + 2], "sit/cmn-Latn-pinyin:\xE4\xBD\xA0\xE5\xA5\xBD@175") << i;
  }
}

TEST(TtsEngine, ReleaseStopsAWorkerThatIsStillSpeaking) {
  auto log = std::make_shared<Log>();
  log->voices = DebianVoices();
  class EndlessOutput final : public ISpeechOutput {
   public:
    bool Start(const std::vector<int16_t>&, int) override { return true; }
    bool Playing() override { return true; }
    void Stop() override {}
  };
  TtsEngine engine;
  ASSERT_TRUE(TtsInit(engine, {}, std::make_unique<FakeSynth>(log), std::make_unique<EndlessOutput>()));
  EXPECT_EQ(TtsSpeak(engine, "one"), 1);
  EXPECT_EQ(TtsSpeak(engine, "two"), 1);
  EXPECT_TRUE(TtsIsSpeaking(engine));
  TtsRelease(engine);  // returns although the sound never ends
  EXPECT_FALSE(TtsIsSpeaking(engine));
  EXPECT_EQ(engine.ready.load(), 0);
}

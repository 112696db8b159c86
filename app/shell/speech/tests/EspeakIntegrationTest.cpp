// The real espeak-ng: the Chinese voice reads Chinese itself, and speech goes out through
// Tonvale's file output.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>
#include <thread>
#include <unistd.h>

#include "EspeakSynth.h"
#include "platform/TextCodec.h"
#include "Tonvale.h"
#include "shellspeech/FrameSpeech.h"
#include "shellspeech/TtsEngine.h"

using namespace shellspeech;
namespace fs = std::filesystem;

namespace {

const std::string kNiHaoUtf8 = "\xE4\xBD\xA0\xE5\xA5\xBD";
const std::string kNiHaoGbk = "\xC4\xE3\xBA\xC3";

// Seconds of 10 ms windows louder than `dbfs` in a 16-bit PCM WAV file.
double LoudSeconds(const fs::path& wav, double dbfs) {
  std::ifstream in(wav, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 44) return 0;
  uint16_t channels = 0, bits = 0;
  uint32_t rate = 0;
  size_t data = 0, dataBytes = 0;
  for (size_t pos = 12; pos + 8 <= bytes.size();) {
    std::string id(reinterpret_cast<const char*>(&bytes[pos]), 4);
    uint32_t size = bytes[pos + 4] | bytes[pos + 5] << 8 | bytes[pos + 6] << 16 | uint32_t(bytes[pos + 7]) << 24;
    if (id == "fmt ") {
      channels = uint16_t(bytes[pos + 10] | bytes[pos + 11] << 8);
      rate = bytes[pos + 12] | bytes[pos + 13] << 8 | bytes[pos + 14] << 16 | uint32_t(bytes[pos + 15]) << 24;
      bits = uint16_t(bytes[pos + 22] | bytes[pos + 23] << 8);
    } else if (id == "data") {
      data = pos + 8;
      dataBytes = std::min<size_t>(size, bytes.size() - data);
      break;
    }
    pos += 8 + size + (size & 1);
  }
  if (bits != 16 || !channels || !rate || !data) return 0;
  size_t frames = dataBytes / (2 * channels), window = rate / 100, loud = 0;
  double threshold = 32768.0 * std::pow(10.0, dbfs / 20.0);
  for (size_t start = 0; start + window <= frames; start += window) {
    double sum = 0;
    for (size_t f = start; f < start + window; ++f) {
      int16_t s = int16_t(bytes[data + f * 2 * channels] | bytes[data + f * 2 * channels + 1] << 8);
      sum += double(s) * s;
    }
    if (std::sqrt(sum / double(window)) > threshold) ++loud;
  }
  return loud / 100.0;
}

}  // namespace

TEST(EspeakIntegration, ChineseVoiceReadsChineseItself) {
  TtsEngine engine;
  ASSERT_TRUE(TtsInit(engine)) << platform::WideToUtf8Lossy(engine.errorText);
  EXPECT_EQ(engine.chineseVoice.identifier, "sit/cmn-Latn-pinyin");
  std::string phonemes;
  ASSERT_TRUE(EspeakPhonemes(engine.chineseVoice.identifier, kNiHaoUtf8, phonemes));
  EXPECT_FALSE(phonemes.empty());
  EXPECT_EQ(phonemes.find("(en)"), std::string::npos) << phonemes;
  // The plain Mandarin voice, which the engine never takes, switches to English for the
  // tone digits: the check above would see it.
  ASSERT_TRUE(EspeakPhonemes("sit/cmn", kNiHaoUtf8, phonemes));
  EXPECT_NE(phonemes.find("(en)"), std::string::npos) << phonemes;
}

// Each request sounds as its own voice and rate say, whatever came before it: a change
// of rate with the same voice, a change of voice with the same rate, and a phoneme
// reading of another voice in between.
TEST(EspeakIntegration, EveryRequestGetsItsOwnVoiceAndRate) {
  TtsVoice chinese, other;
  {
    TtsEngine engine;
    ASSERT_TRUE(TtsInit(engine)) << platform::WideToUtf8Lossy(engine.errorText);
    chinese = engine.chineseVoice;
    other = engine.otherVoice;
  }
  std::unique_ptr<ISpeechSynth> synth = CreateEspeakSynth();
  ASSERT_TRUE(synth->Open());
  const std::string english = "a quiet morning by the river";
  struct Request {
    const TtsVoice* voice;
    int wordsPerMinute;
    const std::string* text;
    bool phonemesFirst;  // another voice reads phonemes just before
  };
  const Request requests[] = {
      {&other, 175, &english, false},  {&other, 450, &english, false},   {&other, 175, &english, false},
      {&chinese, 175, &kNiHaoUtf8, false}, {&chinese, 450, &kNiHaoUtf8, false}, {&other, 450, &english, false},
      {&other, 175, &english, true},   {&chinese, 450, &kNiHaoUtf8, true}, {&chinese, 175, &kNiHaoUtf8, false},
      {&other, 450, &english, false},
  };
  // The voice's noise makes no two syntheses alike sample for sample: a request is known
  // by its length, which its voice and rate set (a rate's step changes it by a tenth).
  std::map<std::tuple<std::string, int, std::string>, size_t> first;
  auto alike = [](size_t a, size_t b) { return std::max(a, b) - std::min(a, b) <= std::max(a, b) / 100; };
  for (size_t i = 0; i < std::size(requests); ++i) {
    const Request& r = requests[i];
    if (r.phonemesFirst) {
      std::string phonemes;
      ASSERT_TRUE(EspeakPhonemes(r.voice == &other ? chinese.identifier : other.identifier, "abc", phonemes));
    }
    std::vector<int16_t> samples;
    ASSERT_TRUE(synth->Synthesize(*r.voice, r.wordsPerMinute, *r.text, samples)) << i;
    auto [at, added] = first.try_emplace({r.voice->identifier, r.wordsPerMinute, *r.text}, samples.size());
    EXPECT_TRUE(alike(at->second, samples.size()))
        << "request " << i << ": " << samples.size() << " samples, the same request before " << at->second;
  }
  // The rate is heard: 450 words a minute is well under half as long as 175.
  for (const auto* text : {&english, &kNiHaoUtf8}) {
    const std::string& id = text == &english ? other.identifier : chinese.identifier;
    EXPECT_LT(first[std::make_tuple(id, 450, *text)] * 2, first[std::make_tuple(id, 175, *text)]) << id;
  }
  // The voice is heard: the same letters take another length in the other voice.
  std::vector<int16_t> a, b;
  ASSERT_TRUE(synth->Synthesize(other, 175, english, a));
  ASSERT_TRUE(synth->Synthesize(chinese, 175, english, b));
  EXPECT_FALSE(alike(a.size(), b.size())) << a.size() << " " << b.size();
}

TEST(EspeakIntegration, SpeechIsWrittenByTheFileOutput) {
  fs::path dir = fs::temp_directory_path() / ("morlune-speech-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string backend = "file:" + dir.string();
  ::setenv("TONVALE_AUDIO", backend.c_str(), 1);
  {
    TtsEngine engine;
    ASSERT_TRUE(TtsInit(engine)) << platform::WideToUtf8Lossy(engine.errorText);
    ASSERT_EQ(TtsSpeak(engine, (kNiHaoGbk + " hello").c_str()), 1);
    EXPECT_TRUE(TtsIsSpeaking(engine));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (TtsIsSpeaking(engine) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(TtsIsSpeaking(engine));
  }
  ::setenv("TONVALE_AUDIO", "null", 1);
  double loud = 0;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    ++files;
    loud += LoudSeconds(entry.path(), -30.0);
  }
  EXPECT_EQ(files, 1);  // both runs in one sound
  EXPECT_GT(loud, 0.5);
  fs::remove_all(dir);
}

TEST(FrameSpeech, WiresTheVoiceAndTheSettings) {
  CZy_Sound sound;
  struct Hints final : ISpeakHint {
    int shown = 0;
    void ShowHint(const std::wstring&, MessageKind, bool) override { ++shown; }
  } hints;
  FrameSpeech speech(sound, hints);
  ASSERT_TRUE(speech.InitVoice({})) << platform::WideToUtf8Lossy(speech.Voice().errorText);
  speech.ApplySpeechSettings(20, 50);
  EXPECT_EQ(TtsGetRate(speech.Voice()), 10);
  EXPECT_EQ(TtsGetVolume(speech.Voice()), 50);
  EXPECT_EQ(speech.SpeakText(L"hello", 1), 0);  // no file store yet: nothing is spoken
  EXPECT_EQ(hints.shown, 0);
  EXPECT_FALSE(speech.InitVoice({"no-such-voice", "en"}));
  EXPECT_EQ(speech.Voice().errorText, L"Didn't install chinese speech library!");
}

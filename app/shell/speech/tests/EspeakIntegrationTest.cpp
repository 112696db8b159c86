// The real espeak-ng: the Chinese voice reads Chinese itself, and speech goes out through
// Tonvale's file output.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    void ShowHint(const std::wstring&, int, int) override { ++shown; }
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

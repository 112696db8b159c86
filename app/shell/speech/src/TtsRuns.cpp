// Run splitting and the voice's rate and volume scales.
#include <algorithm>
#include <cmath>

#include "shellspeech/TtsEngine.h"

namespace shellspeech {

namespace {

enum class CharClass { Letter, Space, Other };

CharClass ClassOf(std::string_view character) {
  if (character.size() != 1) return CharClass::Other;
  char c = character[0];
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return CharClass::Letter;
  if (c == ' ') return CharClass::Space;
  return CharClass::Other;
}

TtsRunVoice VoiceOf(CharClass c) { return c == CharClass::Letter ? TtsRunVoice::Other : TtsRunVoice::Chinese; }

// Length of the GBK character at `i`: a lead byte 0x81-0xFE takes its trail byte along,
// whatever that byte is (trail bytes include ASCII letters).
size_t CharLength(std::string_view gbk, size_t i) {
  unsigned char b = static_cast<unsigned char>(gbk[i]);
  return (b >= 0x81 && b <= 0xFE && i + 1 < gbk.size()) ? 2 : 1;
}

}  // namespace

std::vector<TtsRun> SplitTtsRuns(std::string_view gbk) {
  std::vector<TtsRun> runs;
  std::string leadingSpaces;
  bool open = false;
  for (size_t i = 0; i < gbk.size();) {
    size_t length = CharLength(gbk, i);
    std::string_view character = gbk.substr(i, length);
    i += length;
    bool last = i >= gbk.size();
    CharClass c = ClassOf(character);
    if (!open) {
      if (c == CharClass::Space) {
        leadingSpaces += character;
        continue;
      }
      runs.push_back({VoiceOf(c), leadingSpaces + std::string(character)});
      open = true;
      continue;
    }
    // A space, and a last single-byte character, stay with the run they follow.
    if (c == CharClass::Space || (last && length == 1) || VoiceOf(c) == runs.back().voice) {
      runs.back().gbk += character;
      continue;
    }
    runs.push_back({VoiceOf(c), std::string(character)});
  }
  return runs;
}

int TtsWordsPerMinute(int rate) {
  rate = std::clamp(rate, -10, 10);
  long wpm = std::lround(175.0 * std::pow(3.0, rate / 10.0));
  return int(std::clamp(wpm, 80L, 450L));
}

void ApplyTtsVolume(std::span<int16_t> samples, int volume) {
  volume = std::clamp(volume, 0, 100);
  if (volume == 100) return;
  for (int16_t& s : samples) s = int16_t(std::lround(s * volume / 100.0));
}

std::wstring TtsInstallHint() {
  return L"The Mandarin voice comes with the speech data of espeak-ng. To install it, run "
         L"\"sudo apt install espeak-ng espeak-ng-data\" in a terminal, then start Morlune again.";
}

}  // namespace shellspeech

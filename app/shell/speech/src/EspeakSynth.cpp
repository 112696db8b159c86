// The synthesiser on libespeak-ng in synchronous mode: samples are collected by its
// callback. espeak-ng keeps process-wide state, so every call here takes one lock and the
// library is initialised once for the process.
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <cstring>
#include <mutex>

#include "EspeakSynth.h"
#include "platform/Trace.h"
#include "shellspeech/TtsEngine.h"

namespace shellspeech {

namespace {

std::mutex g_lock;
bool g_open = false;
std::vector<int16_t>* g_target = nullptr;  // where the callback puts samples, under g_lock

// The voice espeak-ng has set and the rate it was given, under g_lock. Setting a voice
// reads its whole dictionary again (the Mandarin one costs more than the speech), so it
// is set only when another voice is asked for; synthesis and phoneme readings share
// this one record, so neither keeps the other's voice unknowingly.
struct CurrentVoice {
  std::string asked;       // the name it was set by; empty: unknown, set it again
  bool exact = false;      // espeak-ng chose the voice of that very identifier
  int wordsPerMinute = 0;  // 0: not given since the voice was set
};
CurrentVoice g_voice;

// Sets the voice `identifier` unless it is the one set. False when espeak-ng refused it.
bool SelectVoice(const std::string& identifier) {
  if (!g_voice.asked.empty() && g_voice.asked == identifier) return true;
  g_voice = {};
  if (espeak_ng_SetVoiceByName(identifier.c_str()) != ENS_OK) return false;
  const espeak_VOICE* current = espeak_GetCurrentVoice();
  g_voice.asked = identifier;
  g_voice.exact = current && current->identifier && identifier == current->identifier;
  return true;
}

int CollectSamples(short* samples, int count, espeak_EVENT*) {
  if (samples && count > 0 && g_target) g_target->insert(g_target->end(), samples, samples + count);
  return 0;  // go on
}

class EspeakSynth final : public ISpeechSynth {
 public:
  bool Open() override {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_open) return true;
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    if (status != ENS_OK) {
      char message[256] = {};
      espeak_ng_GetStatusCodeMessage(status, message, sizeof message);
      platform::Trace(L"Speech: espeak-ng did not start: %s", std::string(message));
      espeak_ng_ClearErrorContext(&context);
      return false;
    }
    if (espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) != ENS_OK) return false;
    espeak_SetSynthCallback(CollectSamples);
    g_open = true;
    return true;
  }

  bool ListVoices(std::vector<TtsVoice>& voices) override {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_open) return false;
    const espeak_VOICE** list = espeak_ListVoices(nullptr);
    if (!list) return false;
    for (; *list; ++list) {
      const espeak_VOICE* v = *list;
      if (!v->identifier) continue;
      TtsVoice voice;
      voice.identifier = v->identifier;
      if (v->name) voice.names.push_back(v->name);
      // Languages: a priority byte, then a terminated name, until a priority of 0.
      for (const char* p = v->languages; p && *p; p += std::strlen(p + 1) + 2) voice.names.push_back(p + 1);
      voices.push_back(std::move(voice));
    }
    return true;
  }

  bool Synthesize(const TtsVoice& voice, int wordsPerMinute, std::string_view utf8,
                  std::vector<int16_t>& samples) override {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_open || !SelectVoice(voice.identifier) || !g_voice.exact) return false;
    if (g_voice.wordsPerMinute != wordsPerMinute) {
      if (espeak_SetParameter(espeakRATE, wordsPerMinute, 0) != EE_OK) return false;
      g_voice.wordsPerMinute = wordsPerMinute;
    }
    std::string text(utf8);
    g_target = &samples;
    espeak_ERROR result =
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    g_target = nullptr;
    return result == EE_OK;
  }

  int SampleRate() const override {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_open ? espeak_ng_GetSampleRate() : 22050;
  }
};

}  // namespace

std::unique_ptr<ISpeechSynth> CreateEspeakSynth() { return std::make_unique<EspeakSynth>(); }

bool EspeakPhonemes(const std::string& identifier, std::string_view utf8, std::string& phonemes) {
  if (!EspeakSynth().Open()) return false;
  std::lock_guard<std::mutex> lock(g_lock);
  if (!SelectVoice(identifier)) return false;
  std::string text(utf8);
  phonemes.clear();
  const void* p = text.c_str();
  while (p) {
    const char* clause = espeak_TextToPhonemes(&p, espeakCHARS_UTF8, 0);
    if (clause) phonemes += clause;
  }
  return true;
}

}  // namespace shellspeech

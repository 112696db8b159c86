/*
 * Wires the frame's speech pieces together. The player adapter wraps the frame's player, the voice
 * adapter wraps the voice record, and the speak operation is built over both with no store until
 * SetFileStore supplies one. Teardown gives the held recording back before the voice stops.
 */
#include "shellspeech/FrameSpeech.h"

#include "platform/Trace.h"

namespace shellspeech {

FrameSpeech::FrameSpeech(CZy_Sound& sound, ISpeakHint& hint)
    : sound_(sound), player_(sound), voiceAdapter_(voice_), speak_(nullptr, player_, voiceAdapter_, hint) {}

FrameSpeech::~FrameSpeech() {
  speak_.ReleaseHeldSound();
  TtsRelease(voice_);
}

bool FrameSpeech::InitVoice(const TtsVoiceNames& names) { return TtsInit(voice_, names); }

void FrameSpeech::SetFileStore(std::mutex& lock, CZYDicFileManage* store) {
  // The held buffer is returned while the old store is still set, so it goes back to the store
  // that lent it. The operation's pointer is then cleared before the adapter is destroyed.
  if (!store) {
    speak_.ReleaseHeldSound();
    speak_.SetStore(nullptr);
    store_.reset();
    return;
  }
  auto adapter = std::make_unique<LexmoraSpeakStore>(lock, *store);
  speak_.SetStore(adapter.get());
  store_ = std::move(adapter);
}

int FrameSpeech::SpeakText(const std::wstring& text, int showHint) {
  const int result = speak_.SpeakText(text, showHint);
  const int mode = speak_.GetSpeechMode();
  platform::Trace(L"Speak: %s by %s", text,
                  mode == kSpokeSoundLibrary ? L"recording" : mode == kSpokeVoice ? L"voice" : L"nothing");
  return result;
}

void FrameSpeech::ApplySpeechSettings(int speed, int volume) {
  // Settings speed 0 to 20 maps to rate -10 to 10; for example, 15 gives 5.
  TtsSetRate(voice_, speed - 10);
  TtsSetVolume(voice_, volume);
}

}  // namespace shellspeech

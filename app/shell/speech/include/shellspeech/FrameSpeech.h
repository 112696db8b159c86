// What the main frame holds to speak: the voice record, the speak operation over the
// frame's player and the file store, and their adapters, in the order they must go.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "shellspeech/SpeakAdapters.h"
#include "shellspeech/SpeakOperation.h"
#include "shellspeech/TtsEngine.h"

class CZYDicFileManage;
class CZy_Sound;

namespace shellspeech {

class FrameSpeech {
 public:
  // `sound` is the frame's player and must outlive this object; `hint` shows the message
  // bar on the user-interface thread (it may be called from a reader's thread: post).
  FrameSpeech(CZy_Sound& sound, ISpeakHint& hint);
  // Stops the player before the held buffer goes back, then stops the voice.
  ~FrameSpeech();

  // TtsInit with the configured names; false with Voice ().errorText to show.
  bool InitVoice(const TtsVoiceNames& names);
  // The file store once it is loaded (null: nothing is spoken), always used under `lock`.
  void SetFileStore(std::mutex& lock, CZYDicFileManage* store);
  // The settings' speed (0 to 20) and volume (0 to 100).
  void ApplySpeechSettings(int speed, int volume);

  // The speak operation; each text is traced with how it was spoken.
  int SpeakText(const std::wstring& text, int showHint);
  // The "speak again" message (SpeakOperation::SpeakAgain), traced as SpeakText.
  int SpeakAgain() { return SpeakText(SpeakOperation::kAgainText, 0); }
  int SpeechMode() const { return speak_.GetSpeechMode(); }
  bool VoiceSpeaking() { return TtsIsSpeaking(voice_); }
  TtsEngine& Voice() { return voice_; }
  CZy_Sound& Player() { return sound_; }

 private:
  CZy_Sound& sound_;
  TtsEngine voice_;
  TonvaleSpeakPlayer player_;
  TtsSpeakVoice voiceAdapter_;
  std::unique_ptr<LexmoraSpeakStore> store_;
  SpeakOperation speak_;
};

}  // namespace shellspeech

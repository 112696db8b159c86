// The speak operation's interfaces over the real pieces: the file store (always through
// the program's one lock around it), the frame's Tonvale player and the voice record.
#pragma once

#include <mutex>

#include "shellspeech/SpeakOperation.h"
#include "shellspeech/TtsEngine.h"

class CZYDicFileManage;
class CZy_Sound;

namespace shellspeech {

class LexmoraSpeakStore final : public ISpeakSoundStore {
 public:
  LexmoraSpeakStore(std::mutex& storeLock, CZYDicFileManage& store) : lock_(storeLock), store_(store) {}
  bool FindSound(const std::string& gbkName, SpeakSound& sound) override;
  bool CharacterReading(const std::string& gbkCharacter, std::string& gbkReading) override;
  int LoadSoundBuf(const SpeakSound& sound, unsigned char** buffer) override;
  void FreeSoundFile(unsigned char* buffer) override;

 private:
  std::mutex& lock_;
  CZYDicFileManage& store_;
};

class TonvaleSpeakPlayer final : public ISpeakPlayer {
 public:
  explicit TonvaleSpeakPlayer(CZy_Sound& sound) : sound_(sound) {}
  int PlayStream(const unsigned char* data, const char* type, int length) override;
  int Stop() override;

 private:
  CZy_Sound& sound_;
};

class TtsSpeakVoice final : public ISpeakVoice {
 public:
  explicit TtsSpeakVoice(TtsEngine& engine) : engine_(engine) {}
  bool Ready() override { return engine_.ready.load() == 1; }
  int Speak(const std::string& gbk) override { return TtsSpeak(engine_, gbk.c_str()); }

 private:
  TtsEngine& engine_;
};

}  // namespace shellspeech

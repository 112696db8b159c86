// The workers' interfaces over the real pieces: the frame's speech and the content view's
// Tonvale player.
#pragma once

#include <functional>

#include "pagesworkers/TreeWorkers.h"

class CZy_Sound;
namespace shellspeech {
class FrameSpeech;
}

namespace pagesworkers {

class FrameWorkerSpeaker final : public IWorkerSpeaker {
 public:
  explicit FrameWorkerSpeaker(shellspeech::FrameSpeech& speech) : speech_(speech) {}
  int SpeakText(const std::wstring& text, int showHint) override;
  int SpeechMode() override;
  int FramePlayerStatus() override;
  bool VoiceSpeaking() override;

 private:
  shellspeech::FrameSpeech& speech_;
};

class TonvaleWorkerPlayer final : public IWorkerPlayer {
 public:
  // `restart` plays the content view's sound again: its buffer when it holds one, else
  // its sound file.
  TonvaleWorkerPlayer(CZy_Sound& player, std::function<void()> restart)
      : player_(player), restart_(std::move(restart)) {}
  int GetStatus() override;
  unsigned GetCurrentPos() override;
  void RestartSound() override;
  void Stop() override;
  void Seek(int seconds) override;

 private:
  CZy_Sound& player_;
  std::function<void()> restart_;
};

}  // namespace pagesworkers

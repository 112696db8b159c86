/*
 * Passes the workers' speech calls to the frame's speech and their player calls to the content
 * view's sound player. A restart is the exception: it runs the callback given at construction.
 */
#include "pagesworkers/WorkerAdapters.h"

#include "Tonvale.h"
#include "shellspeech/FrameSpeech.h"

namespace pagesworkers {

int FrameWorkerSpeaker::SpeakText(const std::wstring& text, int showHint) { return speech_.SpeakText(text, showHint); }
int FrameWorkerSpeaker::SpeechMode() { return speech_.SpeechMode(); }
// The auto-reader compares this status with the stopped value in speech mode 0 to decide whether
// the next line may be spoken.
int FrameWorkerSpeaker::FramePlayerStatus() { return speech_.Player().GetStatus(); }
bool FrameWorkerSpeaker::VoiceSpeaking() { return speech_.VoiceSpeaking(); }

int TonvaleWorkerPlayer::GetStatus() { return player_.GetStatus(); }
unsigned TonvaleWorkerPlayer::GetCurrentPos() { return player_.GetCurrentPos(); }
void TonvaleWorkerPlayer::RestartSound() {
  // An empty callback makes a restart do nothing, so a stopped sound stays stopped.
  if (restart_) restart_();
}
void TonvaleWorkerPlayer::Seek(int seconds) { player_.Seek(seconds); }
void TonvaleWorkerPlayer::Stop() { player_.Stop(); }

}  // namespace pagesworkers

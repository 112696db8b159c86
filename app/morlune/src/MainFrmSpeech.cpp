// CMainFrame: the speak operation, its voice and its hint in the message bar.
#include "MainFrm.h"

#include "ZyFrameWorkApp.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/InterfaceTexts.h"
#include "shellspeech/FrameSpeech.h"
#include "shellspeech/SpeakOperation.h"
#include "shellspeech/TtsEngine.h"

namespace {

// The speak operation's hint, shown in the message bar on the user-interface thread (a
// reader's thread may ask for it); dropped once the frame is closing.
class FrameSpeechHint final : public shellspeech::ISpeakHint {
 public:
  FrameSpeechHint(CMainFrame& frame, std::shared_ptr<PostGate> gate) : frame_(frame), gate_(std::move(gate)) {}
  void ShowHint(const std::wstring& text, MessageKind kind, bool showDownload) override {
    CMainFrame* frame = &frame_;
    gate_->Post(
        [frame, text, kind, showDownload] { frame->ShowMessageBar(frame->SpeechText(text), kind, showDownload); });
  }

 private:
  CMainFrame& frame_;
  std::shared_ptr<PostGate> gate_;
};

}  // namespace

void CMainFrame::StartSpeech() {
  m_speechHint = std::make_unique<FrameSpeechHint>(*this, m_postGate);
  m_speech = std::make_unique<shellspeech::FrameSpeech>(m_sound, *m_speechHint);
  shellspeech::TtsVoiceNames names;
  names.chinese = platform::WideToUtf8OrEmpty(m_settings.m_strChineseVoice);
  names.other = platform::WideToUtf8OrEmpty(m_settings.m_strOtherVoice);
  // Without a voice, recordings are still played; the speak operation shows the hint.
  if (!m_speech->InitVoice(names)) DebugTrace(L"Speech: %s", m_speech->Voice().errorText);
  m_speech->ApplySpeechSettings(m_settings.m_speech.speed, m_settings.m_speech.valume);
  m_speech->SetFileStore(m_app.FileStoreLock(), m_app.UnlockedFileStore());
}

void CMainFrame::ShowTtsInstallHint() {
  ShowMessageBox(MessageKind::Information, SpeechText(shellspeech::TtsInstallHint()));
}

std::wstring CMainFrame::SpeechText(const std::wstring& text) const {
  // The speech's own messages, each with its interface text.
  const std::wstring hint = shellspeech::TtsInstallHint();
  const InterfaceText texts[] = {
      {uitext::kNoSpeechEngineId, shellspeech::kNoSpeechEngine}, {uitext::kNoSpeechVoicesId, shellspeech::kNoSpeechVoices},
      {uitext::kNoChineseVoiceId, shellspeech::kNoChineseVoice}, {uitext::kNoSoundId, shellspeech::kNoSoundHint},
      {uitext::kVoiceInstallHintId, hint.c_str()}};
  for (const InterfaceText& fixed : texts)
    if (text == fixed.english) return LoadInterfaceText(&m_app.m_uiLanguage, fixed);
  return text;
}

void CMainFrame::SpeakText(const std::wstring& text, int hint) {
  if (m_speech) m_speech->SpeakText(text, hint);
}

/*
 * Converts between the settings store and the values shown on the settings pages, and runs the
 * speech page's test voice. PageValuesFromSettings fills the page values from the store, and
 * ApplySettingsValues writes the edited values back and sets the voice. CSpeechTestState remembers
 * the voice's rate and volume before the first test, so closing without applying puts them back.
 */
#include "shellcore/SettingsPages.h"

#include <algorithm>
#include <climits>

#include "platform/TextCodec.h"
#include "shellcore/LanguageTable.h"

// Maps an update cycle in days to a radio index: zero or less gives 0, and 1, 7 and 30 give 1, 2
// and 3; any other cycle gives -1, no radio.
int RadioIndexFromCycle(int days) {
  if (days <= 0) return 0;
  switch (days) {
    case 1: return 1;
    case 7: return 2;
    case 30: return 3;
    default: return -1;
  }
}

// An exact match, ignoring case, wins over a prefix match, so "eng" finds "English" only when no
// name is "eng"; an empty current name matches nothing.
int ChooseLanguageEntry(const std::vector<std::wstring>& names, std::wstring_view current) {
  if (current.empty()) return -1;
  const std::wstring wanted = platform::LowerText(current);
  for (size_t i = 0; i < names.size(); ++i)
    if (platform::LowerText(names[i]) == wanted) return static_cast<int>(i);
  for (size_t i = 0; i < names.size(); ++i)
    if (platform::LowerText(names[i]).starts_with(wanted)) return static_cast<int>(i);
  return -1;
}

int ClampSlider(int value, int low, int high) { return std::clamp(value, low, high); }

int VoiceRateFromSpeed(int speed) {
  // The speed is clamped to the page's range and then shifted by 10, so a speed of 15 gives a rate
  // of 5 when 15 lies within that range.
  return ClampSlider(speed, SpeechPageRange::kSpeedMin, SpeechPageRange::kSpeedMax) - 10;
}

// Reads a leading decimal number after white space and one sign, and stops at the first non-digit.
// Empty text gives 0.
int DecimalValue(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(wint_t(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    // Stops once the value passes INT_MAX + 1, so the long long cannot overflow; "-2147483648"
    // reaches exactly INT_MAX + 1 and still becomes INT_MIN after the sign.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

void CSpeechTestState::OnTest(int volume, int speed) {
  if (!m_voice || !m_voice->IsReady()) return;
  // Only the first test after opening or applying saves the voice's own rate and volume, so
  // repeated tests still restore the original settings.
  if (!m_bSaved) {
    m_nSavedRate = m_voice->GetRate();
    m_nSavedVolume = m_voice->GetVolume();
    m_bSaved = true;
  }
  m_voice->SetRate(VoiceRateFromSpeed(speed));
  m_voice->SetVolume(ClampSlider(volume, SpeechPageRange::kVolumeMin, SpeechPageRange::kVolumeMax));
}

// After apply, the tested rate and volume stay on the voice and OnClosed no longer restores them.
void CSpeechTestState::OnApplied() { m_bSaved = false; }

void CSpeechTestState::OnClosed() {
  if (m_bSaved && m_voice && m_voice->IsReady()) {
    m_voice->SetRate(m_nSavedRate);
    m_voice->SetVolume(m_nSavedVolume);
  }
  m_bSaved = false;
}

SettingsPageValues PageValuesFromSettings(const CSettingsStore& store, const CLanguageTable& ui) {
  SettingsPageValues values;
  values.language = ui.GetCurrentLanguage();
  values.updateCycle = RadioIndexFromCycle(store.m_nUpdateCycle);
  values.recRetry = std::to_wstring(store.m_speech.RecRetryTimes);
  values.recTimeout = std::to_wstring(store.m_speech.RecTimeout);
  values.volume = ClampSlider(store.m_speech.valume, SpeechPageRange::kVolumeMin, SpeechPageRange::kVolumeMax);
  values.speed = ClampSlider(store.m_speech.speed, SpeechPageRange::kSpeedMin, SpeechPageRange::kSpeedMax);
  return values;
}

bool ApplySettingsValues(const SettingsPageValues& values, CSettingsStore& store, CLanguageTable& ui,
                         ISettingsVoice* voice) {
  bool changed = false;
  if (!values.language.empty()) {
    const std::wstring before = ui.GetCurrentLanguage();
    const int index = ui.CurrentIndex();
    if (ui.SelectLanguage(values.language.c_str()))
      changed = platform::LowerText(before) != platform::LowerText(ui.GetCurrentLanguage()) || index != ui.CurrentIndex();
  }
  store.m_nUpdateCycle = CSettingsStore::CycleFromRadioIndex(values.updateCycle);
  store.m_speech.RecRetryTimes = DecimalValue(values.recRetry);
  store.m_speech.RecTimeout = DecimalValue(values.recTimeout);
  store.m_speech.valume = values.volume;
  store.m_speech.speed = values.speed;
  if (voice && voice->IsReady()) {
    voice->SetRate(VoiceRateFromSpeed(values.speed));
    voice->SetVolume(ClampSlider(values.volume, SpeechPageRange::kVolumeMin, SpeechPageRange::kVolumeMax));
  }
  return changed;
}

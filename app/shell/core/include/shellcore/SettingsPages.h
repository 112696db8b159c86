// The decisions of the settings sheet's two pages and of applying them, without windows:
// the update-interval radios, the language list's selection, the speech sliders and their
// defaults, what the test button does to the voice and what closing the sheet undoes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shellcore/SettingsStore.h"

class CLanguageTable;

// The radio of the basic page for an update interval in days: 0 or less never (0), 1 daily,
// 7 weekly, 30 monthly; any other interval checks none (-1). The other way is
// CSettingsStore::CycleFromRadioIndex.
int RadioIndexFromCycle(int days);

// The entry of the language list to select for the current language: the first whose name
// equals it ignoring case, else the first that begins with it ignoring case; -1 for none
// (also for an empty name).
int ChooseLanguageEntry(const std::vector<std::wstring>& names, std::wstring_view current);

// The speech page's sliders and defaults.
struct SpeechPageRange {
  static constexpr int kVolumeMin = 0, kVolumeMax = 100;
  static constexpr int kSpeedMin = 0, kSpeedMax = 20;
  static constexpr int kDefaultVolume = 50;
  static constexpr int kDefaultSpeed = 10;
  static constexpr const wchar_t* kDefaultRetry = L"3";
  static constexpr const wchar_t* kDefaultTimeout = L"12";
};
// The voice's rate (-10 to 10) for a speed slider position (0 to 20, kept in range).
int VoiceRateFromSpeed(int speed);
// A slider position kept in its range.
int ClampSlider(int value, int low, int high);
// The decimal value at the start of a text (spaces, a sign, digits); 0 when there is none,
// the int's limits when it is too large.
int DecimalValue(std::wstring_view text);

// What the sheet needs of the text-to-speech voice.
class ISettingsVoice {
 public:
  virtual ~ISettingsVoice() = default;
  virtual bool IsReady() const = 0;
  virtual int GetRate() const = 0;    // -10 to 10
  virtual int GetVolume() const = 0;  // 0 to 100
  virtual void SetRate(int rate) = 0;
  virtual void SetVolume(int volume) = 0;
};

// The voice's values around the speech page's test button. The first test of an open sheet
// saves the voice's rate and volume; closing the sheet without applying puts them back;
// applying keeps what was applied (a later test saves again).
class CSpeechTestState {
 public:
  explicit CSpeechTestState(ISettingsVoice* voice) : m_voice(voice) {}
  // Test with the sliders' positions; the caller speaks the test text afterwards.
  void OnTest(int volume, int speed);
  // The page's values were applied to the voice (OK or the apply button).
  void OnApplied();
  // The sheet closed; restores the saved values when nothing was applied since the test.
  void OnClosed();
  bool HasSaved() const { return m_bSaved; }

 private:
  ISettingsVoice* m_voice;
  bool m_bSaved = false;
  int m_nSavedRate = 0;
  int m_nSavedVolume = 0;
};

// The two pages' values as the sheet hands them over.
struct SettingsPageValues {
  std::wstring language;      // chosen interface language; empty keeps it
  int updateCycle = -1;       // radio index, -1 none checked
  std::wstring recRetry = SpeechPageRange::kDefaultRetry;
  std::wstring recTimeout = SpeechPageRange::kDefaultTimeout;
  int volume = SpeechPageRange::kDefaultVolume;
  int speed = SpeechPageRange::kDefaultSpeed;
};

// The pages' values as the speech page shows the stored settings.
SettingsPageValues PageValuesFromSettings(const CSettingsStore& store, const CLanguageTable& ui);

// Takes the pages' values into the settings, the interface language table and the voice
// (when ready). Returns true when the interface language changed (the frame then
// refreshes its texts). The caller saves.
bool ApplySettingsValues(const SettingsPageValues& values, CSettingsStore& store, CLanguageTable& ui,
                         ISettingsVoice* voice);

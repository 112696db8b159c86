// The settings sheet (Options): a property sheet with a list at the left, the "Basic
// setting" page (interface language, update interval) and the "Speech Setting" page
// (volume, speed, test text), and the buttons Default, OK, Cancel and Apply. The decisions
// live in shellcore/SettingsPages.h; these windows only show and collect the values.
#pragma once

#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/propdlg.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>

#include "shellcore/LanguageTable.h"
#include "shellcore/SettingsPages.h"
#include "shellcore/SettingsStore.h"

// What the sheet works on; the main frame fills it.
struct OptionsSheetContext {
  CSettingsStore* settings = nullptr;    // values shown, applied and saved
  CLanguageTable* uiLanguage = nullptr;  // the interface languages
  ISettingsVoice* voice = nullptr;       // the text-to-speech voice; null: none
  // The test button's speech (the frame's speak operation, which shows its hint when
  // nothing can speak).
  std::function<void(const std::wstring& text)> speak;
  // After each apply (OK or Apply) and save: the frame refreshes its texts when the
  // interface language changed.
  std::function<void(bool languageChanged)> applied;
  // The Default (1079) and Apply (1080) buttons: the frame posts them to itself and hands
  // them back to the open sheet (COptionsSheet::SettingsCommand). Null: they act at once.
  std::function<void(int command)> settingsCommand;
  // The sheet while it is shown, else null (set by ShowOptionsSheet).
  class COptionsSheet* sheet = nullptr;
};

// The page font: SimSun 12 pixels, regular, or the installed family that stands in for it,
// larger for a Chinese interface (InterfaceFont).
wxFont SettingsPageFont(bool chineseInterface);

class CBasicSysSet : public wxPanel {
 public:
  static constexpr int kDialogId = 136;
  CBasicSysSet(wxWindow* parent, CLanguageTable& ui, int updateCycleDays);

  // The controls' values into the members.
  void TransferOut();
  wxChoice* LanguageList() const { return m_languages; }
  wxRadioButton* CycleRadio(int index) const { return m_cycle[index]; }

  std::wstring m_strSelLanguage;
  int m_nUpdateCycle = -1;  // radio index, -1 none checked

 private:
  wxChoice* m_languages = nullptr;
  wxRadioButton* m_cycle[4] = {};
  wxRadioButton* m_none = nullptr;
};

class CSpeechConfig : public wxPanel {
 public:
  static constexpr int kDialogId = 182;
  static constexpr const wchar_t* kTestText = L"欢迎使用墨伦学习软件";
  CSpeechConfig(wxWindow* parent, const CLanguageTable& ui, const SpeechSettings* settings, ISettingsVoice* voice,
                std::function<void(const std::wstring&)> speak);

  // The default values: 1 when done, 0 without the settings block.
  int SetDefaults();
  // The test button.
  void OnTest();
  void TransferOut();

  wxSlider* VolumeSlider() const { return m_volume; }
  wxSlider* SpeedSlider() const { return m_speed; }
  wxTextCtrl* TestEdit() const { return m_testText; }
  CSpeechTestState& TestState() { return m_testState; }

  int m_nVolume = SpeechPageRange::kDefaultVolume;
  int m_nSpeed = SpeechPageRange::kDefaultSpeed;
  // The recognizer's values: shown by no control here, kept and saved.
  std::wstring m_strRecTimeout = SpeechPageRange::kDefaultTimeout;
  std::wstring m_strRecRetry = SpeechPageRange::kDefaultRetry;

 private:
  const SpeechSettings* m_pSpeechSettings;
  wxSlider* m_volume = nullptr;
  wxSlider* m_speed = nullptr;
  wxTextCtrl* m_testText = nullptr;
  CSpeechTestState m_testState;
  std::function<void(const std::wstring&)> m_speak;
};

class COptionsSheet : public wxPropertySheetDialog {
 public:
  static constexpr int kIdDefault = 1079;
  static constexpr int kIdApply = 1080;
  COptionsSheet(wxWindow* parent, OptionsSheetContext& context);

  // Takes both pages' values into the settings, the language table and the voice, saves,
  // and tells the frame. The OK and Apply buttons.
  void ApplySettings();
  // A button command the frame hands back: 1080 applies and saves, 1079 sets the speech
  // page's defaults. 1 when done, 0 for any other command.
  int SettingsCommand(int command);
  // The sheet closed: a test's voice values are put back unless they were applied.
  void Closed();

  CBasicSysSet* BasicPage() const { return m_pBasicPage; }
  CSpeechConfig* SpeechPage() const { return m_pSpeechPage; }

 private:
  OptionsSheetContext& m_context;
  CBasicSysSet* m_pBasicPage = nullptr;
  CSpeechConfig* m_pSpeechPage = nullptr;
};

// Command 32773: shows the sheet modally; wxID_OK after OK, else wxID_CANCEL. Does
// nothing (wxID_CANCEL) without settings or a language table.
int ShowOptionsSheet(wxWindow* parent, OptionsSheetContext& context);

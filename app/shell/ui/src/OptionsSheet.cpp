/*
 * Builds the modal settings sheet: a list book with a basic page (interface language and update
 * interval) and a speech page (volume, speed and a test phrase), plus Default, OK, Cancel and
 * Apply buttons. Each page fills its controls from the settings in its constructor. TransferOut
 * copies the controls back into the page's members, and ApplySettings calls both pages'
 * TransferOut before gathering those members into one set of values, applying and saving them.
 * Default and Apply go to the context's settingsCommand when it is set, otherwise to
 * SettingsCommand.
 */
#include "shellui/OptionsSheet.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <vector>

#include "shellui/DialogLanguage.h"
#include "shellui/InterfaceFont.h"

namespace {

// Text `id` of the interface language, or `fallback` when it has none.
wxString LangText(const CLanguageTable& ui, int id, const wchar_t* fallback) {
  // The empty default lets a missing entry be told apart from a real text and replaced by
  // `fallback`.
  const std::wstring text = LoadLangString(ui, id, L"");
  return wxString(text.empty() ? std::wstring(fallback) : text);
}

// A page's list title: the caption of its dialog in the language file.
wxString PageTitle(const CLanguageTable& ui, int dialogId, const wchar_t* fallback) {
  // The caption comes from the dialog's texts; an empty caption falls back to the given title.
  const DialogTexts texts = LoadDialogTexts(ui, dialogId);
  return wxString(texts.caption.empty() ? std::wstring(fallback) : texts.caption);
}

// The page font goes on the page before its controls are made: they take it as they are
// made and are measured in it. A font set on a control afterwards reaches the toolkit's
// style only once the sheet is shown, after the sizers measured the control in its old
// font: the Chinese page's radios were then placed narrower than their labels.
void SetPageFont(wxWindow* page, const CLanguageTable& ui) { page->SetFont(SettingsPageFont(ui.IsEnglish() == 0)); }

// Run once the page's controls exist: every child present then takes the page font, and each
// listed caption takes its bold form.
void ApplyPageFont(wxWindow* page, const std::vector<wxWindow*>& captions) {
  const wxFont font = page->GetFont();
  for (wxWindow* child : page->GetChildren()) child->SetFont(font);
  for (wxWindow* caption : captions) caption->SetFont(font.Bold());
}

wxStaticText* Label(wxWindow* parent, int id, const wchar_t* text) {
  return new wxStaticText(parent, id, wxString(text));
}

}  // namespace

wxFont SettingsPageFont(bool chineseInterface) { return InterfaceFont(12, chineseInterface); }

CBasicSysSet::CBasicSysSet(wxWindow* parent, CLanguageTable& ui, int updateCycleDays) : wxPanel(parent, kDialogId) {
  // Must stay the first step, before any control is made (see SetPageFont).
  SetPageFont(this, ui);
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(Label(this, 1004, L"Language"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  m_languages = new wxChoice(this, 1005);
  row->Add(m_languages, 1);
  column->Add(row, 0, wxEXPAND | wxALL, 10);

  auto* caption = Label(this, 1172, L"Check for update");
  column->Add(caption, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  // The toolkit always checks one radio of a group: a hidden first one stands for "none
  // checked", so that an interval no radio shows stays unchosen until the learner picks.
  m_none = new wxRadioButton(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  m_none->Hide();
  const wchar_t* radios[] = {L"Never Check", L"Every Day", L"Every Week", L"Every Month"};
  for (int i = 0; i < 4; ++i) {
    // Ids run from 1173 to 1176, so radio i shows interval index i: 0 never, 1 daily, 2 weekly, 3
    // monthly.
    m_cycle[i] = new wxRadioButton(this, 1173 + i, wxString(radios[i]));
    column->Add(m_cycle[i], 0, wxLEFT | wxTOP, 10);
  }
  SetSizer(column);

  // The interface languages in table order; the current one selected, an exact name first.
  std::vector<std::wstring> names;
  // The walk ends at the first empty name the table returns.
  for (std::wstring name = ui.GetFirstLanguage(); !name.empty(); name = ui.GetNextLanguage()) {
    names.push_back(name);
    m_languages->Append(wxString(name));
  }
  const int chosen = ChooseLanguageEntry(names, ui.GetCurrentLanguage());
  // A negative index leaves the choice with no selection, which TransferOut later reads as an
  // empty language name.
  if (chosen >= 0) m_languages->SetSelection(chosen);

  ApplyDialogLanguage(ui, this, kDialogId);
  ApplyPageFont(this, {caption});

  // A negative index, for an interval that none of the four radios shows, checks the hidden radio
  // instead.
  m_nUpdateCycle = RadioIndexFromCycle(updateCycleDays);
  (m_nUpdateCycle >= 0 ? m_cycle[m_nUpdateCycle] : m_none)->SetValue(true);
}

void CBasicSysSet::TransferOut() {
  const int selection = m_languages->GetSelection();
  // With nothing selected, the chosen language is an empty string.
  m_strSelLanguage = selection == wxNOT_FOUND ? std::wstring() : m_languages->GetString(selection).ToStdWstring();
  // Stays -1 when only the hidden radio is checked, i.e. none of the four intervals was picked.
  int checked = -1;
  for (int i = 0; i < 4; ++i)
    if (m_cycle[i]->GetValue()) checked = i;
  m_nUpdateCycle = checked;
}

CSpeechConfig::CSpeechConfig(wxWindow* parent, const CLanguageTable& ui, const SpeechSettings* settings,
                             ISettingsVoice* voice, std::function<void(const std::wstring&)> speak)
    : wxPanel(parent, kDialogId), m_pSpeechSettings(settings), m_testState(voice), m_speak(std::move(speak)) {
  SetPageFont(this, ui);
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* caption = Label(this, 1061, L"Speech ");
  column->Add(caption, 0, wxEXPAND | wxALL, 10);

  // Four columns: name, low word, slider, high word; only column 2, the slider, takes spare width.
  auto* grid = new wxFlexGridSizer(4, wxSize(8, 8));
  grid->AddGrowableCol(2, 1);
  m_volume = new wxSlider(this, 1063, SpeechPageRange::kDefaultVolume, SpeechPageRange::kVolumeMin,
                          SpeechPageRange::kVolumeMax);
  m_speed = new wxSlider(this, 1066, SpeechPageRange::kDefaultSpeed, SpeechPageRange::kSpeedMin,
                         SpeechPageRange::kSpeedMax);
  grid->Add(Label(this, 1062, L"音量"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(Label(this, 1071, L"Low"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(m_volume, 1, wxEXPAND);
  grid->Add(Label(this, 1072, L"High"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(Label(this, 1068, L"速度"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(Label(this, 1077, L"Slow"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(m_speed, 1, wxEXPAND);
  grid->Add(Label(this, 1078, L"Quick"), 0, wxALIGN_CENTER_VERTICAL);
  column->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(Label(this, 1069, L"测试文本"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  m_testText = new wxTextCtrl(this, 1070, wxString(kTestText));
  row->Add(m_testText, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  auto* test = new wxButton(this, 1064, "Test");
  test->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnTest(); });
  row->Add(test, 0, wxALIGN_CENTER_VERTICAL);
  column->Add(row, 0, wxEXPAND | wxALL, 10);
  SetSizer(column);

  ApplyDialogLanguage(ui, this, kDialogId);
  ApplyPageFont(this, {caption});

  // Without settings, the sliders keep the defaults they were created with and the retry and
  // timeout strings are left unset.
  if (m_pSpeechSettings) {
    m_strRecRetry = std::to_wstring(m_pSpeechSettings->RecRetryTimes);
    m_strRecTimeout = std::to_wstring(m_pSpeechSettings->RecTimeout);
    m_volume->SetValue(ClampSlider(m_pSpeechSettings->valume, SpeechPageRange::kVolumeMin, SpeechPageRange::kVolumeMax));
    m_speed->SetValue(ClampSlider(m_pSpeechSettings->speed, SpeechPageRange::kSpeedMin, SpeechPageRange::kSpeedMax));
  }
  // Makes m_nVolume and m_nSpeed match the sliders from the start, before any test or apply reads
  // them.
  TransferOut();
}

// Returns 0 and changes nothing without settings. Otherwise it resets only this page's strings and
// sliders; the new values reach the settings only through a later ApplySettings.
int CSpeechConfig::SetDefaults() {
  if (!m_pSpeechSettings) return 0;
  m_strRecRetry = SpeechPageRange::kDefaultRetry;
  m_strRecTimeout = SpeechPageRange::kDefaultTimeout;
  m_volume->SetValue(SpeechPageRange::kDefaultVolume);
  m_speed->SetValue(SpeechPageRange::kDefaultSpeed);
  return 1;
}

void CSpeechConfig::TransferOut() {
  m_nVolume = m_volume->GetValue();
  m_nSpeed = m_speed->GetValue();
}

// The test state receives the current, not yet applied slider positions. The phrase is spoken only
// when a speak callback was given.
void CSpeechConfig::OnTest() {
  const std::wstring text = m_testText->GetValue().ToStdWstring();
  TransferOut();
  m_testState.OnTest(m_nVolume, m_nSpeed);
  if (m_speak) m_speak(text);
}

COptionsSheet::COptionsSheet(wxWindow* parent, OptionsSheetContext& context) : m_context(context) {
  // The sheet style is set before Create, which builds the book control in that style.
  SetSheetStyle(wxPROPSHEET_LISTBOOK);
  CLanguageTable& ui = *context.uiLanguage;
  Create(parent, wxID_ANY, LangText(ui, 16, L"System setting"), wxDefaultPosition, wxDefaultSize,
         wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);

  wxBookCtrlBase* book = GetBookCtrl();
  // Both pages are children of the book; the basic page is added selected.
  m_pBasicPage = new CBasicSysSet(book, ui, context.settings->m_nUpdateCycle);
  m_pSpeechPage = new CSpeechConfig(book, ui, &context.settings->m_speech, context.voice, context.speak);
  book->AddPage(m_pBasicPage, PageTitle(ui, CBasicSysSet::kDialogId, L"Basic setting"), true);
  book->AddPage(m_pSpeechPage, PageTitle(ui, CSpeechConfig::kDialogId, L"Speech Setting"));

  // Default, OK, Cancel, Apply, in this order.
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto add = [&](int id, int textId, const wchar_t* fallback) {
    auto* button = new wxButton(this, id, LangText(ui, textId, fallback));
    buttons->Add(button, 0, wxLEFT, 6);
    return button;
  };
  // Added before any button, so the row of buttons is pushed to the right edge.
  buttons->AddStretchSpacer();
  // Default and Apply are routed through the context's command hook when one is set, so the owner
  // can handle them; OK always applies here directly.
  auto extra = [this](int command) {
    if (m_context.settingsCommand) m_context.settingsCommand(command);
    else SettingsCommand(command);
  };
  add(kIdDefault, 0x100051, L"Default")->Bind(wxEVT_BUTTON, [extra](wxCommandEvent&) { extra(kIdDefault); });
  add(wxID_OK, 0x10004D, L"OK")->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    ApplySettings();
    EndModal(wxID_OK);
  });
  add(wxID_CANCEL, 0x10004E, L"Cancel")->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
  add(kIdApply, 0x10004F, L"Apply")->Bind(wxEVT_BUTTON, [extra](wxCommandEvent&) { extra(kIdApply); });
  // The button row goes below the book in the sheet's own sizer, then LayoutDialog lays out the
  // whole dialog.
  GetInnerSizer()->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetEscapeId(wxID_CANCEL);
  LayoutDialog();
  SetMinSize(wxSize(560, 360));
  SetSize(wxSize(600, 380));
}

void COptionsSheet::ApplySettings() {
  // Both pages copy their controls into their members first; the values below read those members.
  m_pBasicPage->TransferOut();
  m_pSpeechPage->TransferOut();
  SettingsPageValues values;
  values.language = m_pBasicPage->m_strSelLanguage;
  values.updateCycle = m_pBasicPage->m_nUpdateCycle;
  values.recRetry = m_pSpeechPage->m_strRecRetry;
  values.recTimeout = m_pSpeechPage->m_strRecTimeout;
  values.volume = m_pSpeechPage->m_nVolume;
  values.speed = m_pSpeechPage->m_nSpeed;
  const bool changed = ApplySettingsValues(values, *m_context.settings, *m_context.uiLanguage, m_context.voice);
  // The test state is told after the values are applied.
  m_pSpeechPage->TestState().OnApplied();
  // What is saved is the language now shown.
  m_context.settings->SetLanguageSource(m_context.uiLanguage);
  m_context.settings->SerializeSettings(1);
  // The callback receives whether ApplySettingsValues reported a change.
  if (m_context.applied) m_context.applied(changed);
}

int COptionsSheet::SettingsCommand(int command) {
  switch (command) {
    case kIdApply: ApplySettings(); return 1;
    // Default resets only the speech page; the basic page's language and interval stay as shown.
    case kIdDefault: return m_pSpeechPage ? m_pSpeechPage->SetDefaults() : 0;
    default: return 0;
  }
}

void COptionsSheet::Closed() { m_pSpeechPage->TestState().OnClosed(); }

int ShowOptionsSheet(wxWindow* parent, OptionsSheetContext& context) {
  // Without settings or a language table, nothing is shown and Cancel is returned.
  if (!context.settings || !context.uiLanguage) return wxID_CANCEL;
  COptionsSheet sheet(parent, context);
  // The sheet lives on this stack frame, so the context points to it only while it is modal.
  context.sheet = &sheet;
  const int result = sheet.ShowModal();
  context.sheet = nullptr;  // a button command still on its way finds no sheet
  sheet.Closed();
  // Any result other than OK, such as a close by Escape, is reported as Cancel.
  return result == wxID_OK ? wxID_OK : wxID_CANCEL;
}

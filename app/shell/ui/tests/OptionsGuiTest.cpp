// Runs under a virtual X server: opens the settings sheet three times over the demo's
// language files with a fake voice. Cancel after a test puts the voice back and writes
// nothing; OK after choosing 中文 and the defaults applies, saves the shown language and
// keeps the voice's applied values; a reopened sheet shows 中文. Screenshots of both
// pages go to the folder given. Exit status 0 when every check held.
#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/utils.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "shellui/OptionsSheet.h"

namespace fs = std::filesystem;

namespace {

// Number of failed checks; OnRun turns any nonzero count into exit status 1, so every check must
// go through Check to count.
int g_failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++g_failures;
}

// A voice that always reports ready and starts at rate -3 and volume 80. These values differ from
// the sheet's defaults of 50 and 10, so the later checks can tell whether Cancel restored the
// voice or OK kept the tested values.
class FakeVoice : public ISettingsVoice {
 public:
  bool IsReady() const override { return true; }
  int GetRate() const override { return rate; }
  int GetVolume() const override { return volume; }
  void SetRate(int r) override { rate = r; }
  void SetVolume(int v) override { volume = v; }
  int rate = -3;
  int volume = 80;
};

// Yields in 20 ms steps, so the wait is rounded up to a multiple of 20. For example, 600 gives 30
// rounds and 30 gives 2. A value of zero or less yields nothing.
void Pump(int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    wxTheApp->Yield(true);
    wxMilliSleep(20);
  }
}

// Returns the first COptionsSheet among the top-level windows, or nullptr when none is shown yet.
// Each step's callback relies on this to reach the sheet that ShowOptionsSheet created.
COptionsSheet* FindSheet() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* sheet = dynamic_cast<COptionsSheet*>(w)) return sheet;
  return nullptr;
}

// Sends a button event straight to the button's handlers, without simulated input, so no X round
// trip is needed. A missing id is counted as a failed check and nothing is sent.
void Press(wxWindow* parent, int id) {
  auto* button = dynamic_cast<wxButton*>(parent->FindWindow(id));
  if (!button) {
    Check(false, "button found");
    return;
  }
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(button);
  button->ProcessWindowEvent(event);
}

// Selects `name` in the list by its text, so the test does not depend on the order of the language
// files. A name that is not listed counts as a failure.
void Choose(wxChoice* list, const wxString& name) {
  const int index = list->FindString(name);
  Check(index != wxNOT_FOUND, "language listed");
  list->SetSelection(index);
}

class OptionsTestApp : public wxApp {
 public:
  bool OnInit() override {
    wxInitAllImageHandlers();
    // Without a screenshot folder argument, OnInit returns false and the app stops before Run.
    if (argc < 2) return false;
    m_shots = argv[1].ToStdString();
    // The folder name includes the process id so parallel runs never share a config.xml. It is
    // emptied first, so step 1's check that no config.xml exists is not fooled by an earlier run.
    m_dir = fs::temp_directory_path() / ("morlune-options-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    CallAfter([this] { Run(); });
    return true;
  }
  // The main loop's own result is 0 whatever the checks found.
  int OnRun() override {
    wxApp::OnRun();
    return g_failures ? 1 : 0;
  }
  // Removes the temporary settings folder once the loop has ended.
  int OnExit() override {
    fs::remove_all(m_dir);
    return wxApp::OnExit();
  }

 private:
  // Raises the sheet and pumps for 600 ms so it is drawn, then crops the root window to the
  // sheet's screen rectangle. For example, a 400x300 sheet at (100,50) gives "-crop
  // 400x300+100+50". The check is named after the file.
  void Shot(wxWindow* sheet, const char* name) {
    sheet->Raise();
    Pump(600);
    const wxRect r = sheet->GetScreenRect();
    const std::string file = m_shots + "/" + name;
    const wxString command = wxString::Format("import -window root -crop %dx%d+%d+%d \"%s\"", r.width, r.height, r.x,
                                              r.y, wxString::FromUTF8(file));
    Check(wxExecute(command, wxEXEC_SYNC) == 0, name);
  }

  // Each step queues its callback with CallAfter before calling ShowOptionsSheet. The callback
  // then runs while that call's event loop turns and the sheet exists, and its button press ends
  // the sheet so the call returns.
  void Run() {
    CLanguageTable content;
    std::wstring language = L"english";
    int index = -1;  // chosen by name
    const char* demo = std::getenv("MORLUNE_DEMO");
    // When MORLUNE_DEMO is unset, the && skips the load and the check fails. Otherwise the load
    // must return 2.
    Check(demo && LoadLanguageFiles(fs::path(demo) / "Language", ServiceSettings{}.languageKey, content, m_ui,
                                    language, index) == 2,
          "demo languages read");
    m_ui.SelectLanguage(language.c_str());
    Check(m_ui.GetCurrentLanguage() == L"english", "english at first");

    CSettingsStore store(m_dir / "config.xml");
    store.m_nUpdateCycle = 14;  // an interval no radio stands for
    FakeVoice voice;
    std::wstring spoken;
    // `applied` counts calls of the applied callback, and `changed` keeps the flag from the latest
    // call.
    int applied = 0;
    bool changed = false;
    OptionsSheetContext context;
    context.settings = &store;
    context.uiLanguage = &m_ui;
    context.voice = &voice;
    context.speak = [&](const std::wstring& text) { spoken = text; };
    context.applied = [&](bool c) {
      ++applied;
      changed = c;
    };

    // 1: a test, then Cancel.
    CallAfter([&] {
      COptionsSheet* sheet = FindSheet();
      if (!sheet) return Check(false, "sheet shown");
      Check(sheet->GetTitle() == "System setting", "caption from the language file");
      Check(sheet->BasicPage()->LanguageList()->GetStringSelection() == "english", "current language selected");
      bool anyChecked = false;
      // Checks all four update-interval radios, none of which may be checked for 14 days.
      for (int i = 0; i < 4; ++i) anyChecked = anyChecked || sheet->BasicPage()->CycleRadio(i)->GetValue();
      Check(!anyChecked, "14 days: no radio checked");
      Shot(sheet, "options-basic.png");
      Choose(sheet->BasicPage()->LanguageList(), wxString::FromUTF8("中文"));
      sheet->GetBookCtrl()->SetSelection(1);
      Shot(sheet, "options-speech.png");
      CSpeechConfig* speech = sheet->SpeechPage();
      Check(speech->TestEdit()->GetValue() == wxString(CSpeechConfig::kTestText), "test text");
      speech->VolumeSlider()->SetValue(30);
      speech->SpeedSlider()->SetValue(20);
      Press(speech, 1064);
      // The checks expect the voice rate to be the speed slider minus 10: 20 gives 10 here, and 14
      // gives 4 in step 2.
      Check(voice.rate == 10 && voice.volume == 30, "the test sets the voice");
      Check(spoken == CSpeechConfig::kTestText, "the test text is spoken");
      Press(sheet, wxID_CANCEL);
    });
    Check(ShowOptionsSheet(nullptr, context) == wxID_CANCEL, "cancelled");
    Check(voice.rate == -3 && voice.volume == 80, "cancel puts the voice back");
    // Cancel must leave no config.xml in the fresh folder and must not call the applied callback.
    Check(!fs::exists(m_dir / "config.xml") && applied == 0, "cancel saves nothing");
    Check(m_ui.GetCurrentLanguage() == L"english" && store.m_nUpdateCycle == 14, "cancel changes no setting");

    // 2: 中文, defaults, a test, OK.
    CallAfter([&] {
      COptionsSheet* sheet = FindSheet();
      if (!sheet) return Check(false, "sheet shown again");
      Choose(sheet->BasicPage()->LanguageList(), wxString::FromUTF8("中文"));
      sheet->SpeechPage()->VolumeSlider()->SetValue(5);
      // Default resets only the sheet's controls; the voice is set by the test press that follows.
      Press(sheet, COptionsSheet::kIdDefault);
      Check(sheet->SpeechPage()->VolumeSlider()->GetValue() == 50 && sheet->SpeechPage()->SpeedSlider()->GetValue() == 10,
            "defaults 50 and 10");
      sheet->SpeechPage()->SpeedSlider()->SetValue(14);
      Press(sheet->SpeechPage(), 1064);
      Press(sheet, wxID_OK);
    });
    Check(ShowOptionsSheet(nullptr, context) == wxID_OK, "OK");
    Check(applied == 1 && changed, "the frame is told the language changed");
    Check(m_ui.GetCurrentLanguage() == L"中文", "the interface language follows");
    Check(voice.rate == 4 && voice.volume == 50, "OK keeps the applied voice values");
    CSettingsStore saved(m_dir / "config.xml");
    // Reads the saved file back through a second store, so the values checked are those on disk,
    // not those in memory.
    Check(saved.SerializeSettings(0) == 1, "config.xml written");
    Check(saved.m_strLanguage == L"中文" && saved.m_nLanguageIndex == m_ui.CurrentIndex(), "config.xml names 中文");
    // With 14 days matching no radio and none chosen, the sheet saves an interval of 1.
    Check(saved.m_nUpdateCycle == 1, "no radio chosen: one day");
    Check(saved.m_speech.RecRetryTimes == 3 && saved.m_speech.RecTimeout == 12 && saved.m_speech.valume == 50 &&
              saved.m_speech.speed == 14,
          "speech values saved");

    // 3: reopened, closed at once.
    CallAfter([&] {
      COptionsSheet* sheet = FindSheet();
      if (!sheet) return Check(false, "sheet shown a third time");
      Check(sheet->BasicPage()->LanguageList()->GetStringSelection() == wxString::FromUTF8("中文"), "中文 selected");
      Check(sheet->GetTitle() != "System setting", "caption in 中文");
      Check(sheet->BasicPage()->CycleRadio(1)->GetValue(), "daily checked");
      Shot(sheet, "options-basic-chinese.png");
      Press(sheet, wxID_CANCEL);
    });
    // The result is not checked; this step only verifies the reopened sheet's state.
    ShowOptionsSheet(nullptr, context);
    Check(voice.rate == 4 && voice.volume == 50, "reopening changes nothing");

    // 4: with a frame to post to, Default and Apply only send their commands; the frame
    // hands them back to the sheet while it is shown.
    std::vector<int> sent;
    // With settingsCommand set, Default and Apply are expected to only send 1079 and 1080. The
    // callback then calls context.sheet->SettingsCommand itself, as a frame would.
    context.settingsCommand = [&](int command) { sent.push_back(command); };
    CallAfter([&] {
      COptionsSheet* sheet = FindSheet();
      if (!sheet) return Check(false, "sheet shown a fourth time");
      Check(context.sheet == sheet, "the context names the sheet shown");
      sheet->SpeechPage()->VolumeSlider()->SetValue(5);
      Press(sheet, COptionsSheet::kIdDefault);
      Press(sheet, COptionsSheet::kIdApply);
      Check(sent == std::vector<int>{1079, 1080}, "both commands sent, in order");
      // `applied` is still 1 from step 2, which shows that Apply did nothing until 1080 was handed
      // back.
      Check(sheet->SpeechPage()->VolumeSlider()->GetValue() == 5 && applied == 1, "nothing done before the frame answers");
      Check(context.sheet->SettingsCommand(1079) == 1 && sheet->SpeechPage()->VolumeSlider()->GetValue() == 50,
            "1079 sets the defaults");
      Check(context.sheet->SettingsCommand(1080) == 1 && applied == 2, "1080 applies and saves");
      Check(context.sheet->SettingsCommand(1081) == 0, "other commands are not taken");
      Press(sheet, wxID_CANCEL);
    });
    ShowOptionsSheet(nullptr, context);
    // After the sheet closes, the context must no longer point to it.
    Check(context.sheet == nullptr, "a closed sheet is no longer named");

    std::printf("%d failed\n", g_failures);
    ExitMainLoop();
  }

  std::string m_shots;
  fs::path m_dir;
  CLanguageTable m_ui;
};

}  // namespace

// Defines the program's entry point, which starts OptionsTestApp.
wxIMPLEMENT_APP(OptionsTestApp);


// CMainFrame: the commands of the menus and buttons, their window ids and states, Help.
#include "MainFrm.h"

#include <wx/process.h>
#include <wx/utils.h>

#include <cstdlib>

#include "StrokeView.h"
#include "ZyFrameWorkApp.h"
#include "framelogic/FrameCommands.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/InterfaceTexts.h"
#include "shellcore/SettingsPages.h"
#include "shellcore/WebService.h"
#include "shellspeech/FrameSpeech.h"
#include "shellui/AboutDlg.h"
#include "shellui/FeedBackDlg.h"
#include "shellui/OptionsSheet.h"
#include "viewlogic/CourseSwitch.h"

// Maps a window id to the command number the frame logic classifies. Ids outside the listed ones
// and outside the stroke-width run pass through unchanged. For example ID_STROKE_WIDTH_5 + 3 gives
// 32807 + 3 = 32810.
int CommandTextId(int commandId) {
  switch (commandId) {
    case ID_HOMEPAGE: return 32790;
    case ID_UPDATE: return 32774;
    case ID_FEEDBACK: return 32791;
    case ID_APP_ABOUT: return 57664;
    case ID_HELP_MENU: return 32816;
    case ID_OPTIONS: return 32773;
    case ID_APP_EXIT: return 57665;
    case ID_HELP_BUTTON: return 32789;
    case ID_ROLE_A: return 32795;
    case ID_ROLE_B: return 32796;
    default:
      if (commandId >= ID_STROKE_WIDTH_5 && commandId < ID_STROKE_WIDTH_5 + 8) return 32807 + commandId - ID_STROKE_WIDTH_5;
      return commandId;
  }
}

// Inverts CommandTextId for the listed ids and the eight stroke widths, and returns 0 when no
// window id yields the command.
int CommandWindowId(int command) {
  // ID_MAIN_PAGE has no case of its own in CommandTextId, so it matches only a command equal to
  // its own id.
  static const int kIds[] = {ID_HOMEPAGE, ID_UPDATE, ID_FEEDBACK, ID_APP_ABOUT, ID_HELP_MENU, ID_OPTIONS,
                             ID_APP_EXIT, ID_HELP_BUTTON, ID_ROLE_A,  ID_ROLE_B,    ID_MAIN_PAGE};
  for (int id : kIds)
    if (CommandTextId(id) == command) return id;
  // Turns 32810 back into ID_STROKE_WIDTH_5 + 3, so the two functions round-trip across the whole
  // run of eight.
  if (command >= 32807 && command <= 32814) return ID_STROKE_WIDTH_5 + command - 32807;
  return 0;
}

namespace {

// The desktop's opener: its exit status goes to `done` (on the user-interface thread), and
// the object ends with it. One that outlives the window reports to a closed gate.
class DesktopOpenerProcess final : public wxProcess {
 public:
  // Each instance is heap-allocated and deletes itself once the child ends, so it is never created
  // on the stack or deleted by its creator after it has started.
  explicit DesktopOpenerProcess(std::function<void(int)> done) : m_done(std::move(done)) {}
  void OnTerminate(int, int status) override {
    // An empty callback is allowed; the object is still freed.
    if (m_done) m_done(status);
    delete this;
  }

 private:
  std::function<void(int)> m_done;
};

// The options sheet's view of the voice.
class FrameSettingsVoice final : public ISettingsVoice {
 public:
  explicit FrameSettingsVoice(shellspeech::TtsEngine* engine) : engine_(engine) {}
  // With no engine the voice is never ready, reads rate and volume as 0 and ignores changes. With
  // an engine it counts as ready only when the engine's flag is exactly 1.
  bool IsReady() const override { return engine_ && engine_->ready.load() == 1; }
  int GetRate() const override { return engine_ ? shellspeech::TtsGetRate(*engine_) : 0; }
  int GetVolume() const override { return engine_ ? shellspeech::TtsGetVolume(*engine_) : 0; }
  void SetRate(int rate) override {
    if (engine_) shellspeech::TtsSetRate(*engine_, rate);
  }
  void SetVolume(int volume) override {
    if (engine_) shellspeech::TtsSetVolume(*engine_, volume);
  }

 private:
  shellspeech::TtsEngine* engine_;
};

}  // namespace

// Returns false only for commands it does not classify, so OnCommand can pass those on to other
// handlers.
bool CMainFrame::RunFrameCommand(int command) {
  switch (ClassifyFrameCommand(command)) {
    case FrameAction::None:
      return false;
    case FrameAction::CourseCommand:
      OnCourseCommand(command);
      return true;
    case FrameAction::MainPage:
      OnCourseCommand(kMainPageCourse);
      return true;
    case FrameAction::Options: {
      OptionsSheetContext context;
      context.settings = &m_settings;
      KeepStrokeOptions();
      context.uiLanguage = &m_app.m_uiLanguage;
      context.speak = [this](const std::wstring& text) { SpeakText(text, 1); };
      // The voice object and the context are locals and must outlive the sheet, which
      // ShowOptionsSheet shows and returns from before they go.
      FrameSettingsVoice voice(m_speech ? &m_speech->Voice() : nullptr);
      if (m_speech) context.voice = &voice;
      // Only a change of interface language reselects the content language and redraws the texts.
      // Other applied settings leave the windows as they are.
      context.applied = [this](bool languageChanged) {
        if (!languageChanged) return;
        DebugTrace(L"Interface language: %s", m_app.m_uiLanguage.GetCurrentLanguage());
        SelectContentLanguage();
        RefreshUiTexts();
      };
      context.settingsCommand = [this](int button) { PostFrameMessage(FrameMessage::SettingsCommand, button); };
      // m_pOpenOptions points at the local context only while the sheet is open. A SettingsCommand
      // message posted after it closes finds null and is traced as not taken.
      m_pOpenOptions = &context;
      ShowOptionsSheet(this, context);
      m_pOpenOptions = nullptr;
      return true;
    }
    case FrameAction::Update:
      // On a worker: the window never waits on the network. A check already running
      // answers for this one.
      if (!m_updateChecker.CheckNow()) DebugTrace(L"Update check: one is running already");
      return true;
    case FrameAction::Feedback:
      ShowFeedbackDialog(this, m_app.m_uiLanguage, m_settings.m_service, m_app.m_strAppDir);
      return true;
    case FrameAction::DownloadTts: ShowTtsInstallHint(); return true;
    case FrameAction::ToolPlugin:
      DebugTrace(L"Tool plug-in command %d", command);
      // A false return means the slot holds no tool; the command still counts as handled.
      if (!m_app.m_plugins.OnToolPlugin(command, static_cast<wxWindow*>(this)))
        DebugTrace(L"Tool plug-in command %d: no tool in that slot", command);
      return true;
    case FrameAction::Help:
      OnHelp();
      return true;
    case FrameAction::HomePage:
      OpenWebPage(m_settings.m_service.baseAddress);
      return true;
    case FrameAction::About: {
      CAboutDlg about(this, m_settings.m_service, &m_app.m_uiLanguage);
      about.SetOpener([this](const std::string& address) { OpenWebPage(address); });
      DebugTrace(L"About box: %s", about.GetTitle().ToStdWstring());
      about.ShowModal();
      return true;
    }
    case FrameAction::Exit:
      Close();
      return true;
    case FrameAction::StrokeWidth:
      if (m_pStrokeView) m_pStrokeView->SetInkWidth(StrokeWidthOfCommand(command));
      return true;
    case FrameAction::Role:
    case FrameAction::RibbonCombo:
      return true;
  }
  // Reached only for a value outside the enumerators the switch names.
  return false;
}

// Routes the id through the content view's mini toolbar as if that toolbar had sent it. The result
// is whether a handler processed the event, and it is false when there is no view or toolbar.
bool CMainFrame::RunContentCommand(int id) {
  if (!m_pContentView || !m_pContentView->m_wndMiniToolbar) return false;
  wxCommandEvent press(EVT_MINITOOLBAR_COMMAND, m_pContentView->m_wndMiniToolbar->GetId());
  press.SetInt(id);
  press.SetEventObject(m_pContentView->m_wndMiniToolbar);
  return m_pContentView->GetEventHandler()->ProcessEvent(press);
}

void CMainFrame::OnCommand(wxCommandEvent& event) {
  const int command = CommandTextId(event.GetId());
  // An unhandled command is skipped so that the next handler in the chain sees it.
  if (ClassifyFrameCommand(command) == FrameAction::None || !RunFrameCommand(command)) event.Skip();
}

void CMainFrame::OnUpdateCommandUi(wxUpdateUIEvent& event) {
  // Without a stroke view no ink width is known, and the stroke-width items get their state
  // without one.
  const std::optional<int> inkWidth =
      m_pStrokeView ? std::optional<int>(m_pStrokeView->Settings().inkWidth) : std::nullopt;
  const CommandUiState state = FrameCommandUiState(CommandTextId(event.GetId()), inkWidth);
  // An item the frame logic does not claim keeps whatever state other handlers give it.
  if (!state.handled) return;
  event.Enable(state.enabled);
  event.Check(state.checked);
}

void CMainFrame::OnHelp() {
  const std::optional<std::filesystem::path> help = FindHelpFile(m_app.m_strAppDir);
  if (!help) {
    ShowMessageBox(MessageKind::Warning, uitext::kNoHelpFile.english);
    return;
  }
  // A path that cannot be converted from UTF-8 becomes empty and is passed on as such.
  const std::wstring path = platform::Utf8ToWideOrEmpty(help->string());
  DebugTrace(L"Help: %s", path);
  OpenWithDesktop(path, OpenTarget::HelpFile);
}

void CMainFrame::OpenWebPage(const std::string& address) {
  const std::wstring shown = platform::Utf8ToWideOrEmpty(address);
  DebugTrace(L"Web page: %s", shown);
  // Only a web address goes to the opener, which would also open files and programs.
  if (!webservice::IsWebAddress(address)) {
    ShowMessageBox(MessageKind::Warning,
                   OpenFailureText(OpenTarget::WebPage, shown, kNotAWebAddress, &m_app.m_uiLanguage));
    return;
  }
  OpenWithDesktop(shown, OpenTarget::WebPage);
}

void CMainFrame::OpenWithDesktop(const std::wstring& name, OpenTarget target) {
  // The desktop's opener, given the name as one argument (no shell between). It may stay
  // until the program it started ends: its status comes back when it does, and a failure
  // is the learner's to read.
  auto failed = [this, name, target](int status) {
    // Name and target are captured by value, so a later report still carries them after this call
    // has returned.
    ShowMessageBox(MessageKind::Warning, OpenFailureText(target, name, status, &m_app.m_uiLanguage));
  };
  const char* pathVariable = std::getenv("PATH");
  // An unset PATH is searched as an empty one, which finds no opener and reports kNoOpener.
  const std::optional<std::filesystem::path> opener = FindProgramInPath(kDesktopOpener, pathVariable ? pathVariable : "");
  if (!opener) {
    failed(kNoOpener);
    return;
  }
  auto* process = new DesktopOpenerProcess([gate = m_postGate, this, failed](int status) {
    // Status 0 is success and stays silent. Any other status is posted through the gate so that
    // the box opens later from the event loop, and not at all once the frame is closing.
    if (status == 0) return;
    gate->Post([this, failed, status] {
      if (!m_bClosing) failed(status);
    });
  });
  std::string argument;
  platform::EncodeUtf8(name, argument);
  const std::string openerPath = opener->string();
  // The name is one UTF-8 argv element after the opener's path. The strings live until this
  // function returns.
  const char* argv[] = {openerPath.c_str(), argument.c_str(), nullptr};
  // In asynchronous mode a return of 0 means nothing started, so the process object is never
  // handed to the toolkit and is freed here.
  if (wxExecute(argv, wxEXEC_ASYNC, process) == 0) {
    delete process;
    failed(kOpenerNotStarted);
  }
}

#include "ZyFrameWorkApp.h"

#include <wx/log.h>

#include <system_error>

#include "FlashDlg.h"
#include "Lexmora.h"
#include "MainFrm.h"
#include "WebBrowseView.h"
#include "framelogic/StartupLogic.h"
#include "platform/ProgramFolder.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/SettingsStore.h"
#include "shellcrash/ProgramCrashHandler.h"
#include "shellengine/WebEngineSettings.h"

wxIMPLEMENT_APP_NO_MAIN(CZyFrameWorkApp);

int main(int argc, char** argv) {
  // A kill during an update's renames (its install's or its restart's) may have left
  // program files, pages or plug-ins of two versions: the update program puts them in
  // order and starts Morlune again, before anything of the toolkit or the data starts here.
  const std::vector<std::string> arguments(argv, argv + argc);
  const std::filesystem::path folder = platform::ProgramFolder();
  if (ShouldHandOverRestart(folder, arguments)) {
    std::string error;
    if (StartUpdateToSettleRestart(folder, &error)) return 0;
    DebugTrace(L"An update's restart was left unfinished, and %s", platform::Utf8ToWideOrEmpty(error));
  }
  return wxEntry(argc, argv);
}

namespace {

// The toolkit's own messages go to the debug trace, never to a dialog of their own.
class TraceLog : public wxLog {
 protected:
  void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { DebugTrace(L"%s", text.ToStdWstring()); }
};

// A failed toolkit check is traced; the toolkit's own dialog would stop the program.
void TraceAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                 const wxString& message) {
  DebugTrace(L"Toolkit check failed: %s:%d %s: %s %s", file.ToStdWstring(), line, function.ToStdWstring(),
             condition.ToStdWstring(), message.ToStdWstring());
}

}  // namespace

CZyFrameWorkApp::CZyFrameWorkApp() : m_pDicManager(std::make_unique<CZYDicFileManage>()) {}

CZyFrameWorkApp::~CZyFrameWorkApp() = default;

void CZyFrameWorkApp::InitPaths() {
  m_strAppDir = platform::ProgramFolder();
  m_strConfigPath = m_strAppDir / "config.xml";
  DebugTrace(L"Program folder: %s", platform::Utf8ToWideOrEmpty(m_strAppDir.string()));
}

void CZyFrameWorkApp::ReadSettings() {
  // One reading for all: a large file (a long comment in it) read and parsed by each of
  // them held up the first page for seconds.
  const CConfigReading config(m_strConfigPath);
  CSettingsStore& settings = m_startSettings;
  settings.SetConfigPath(m_strConfigPath);
  ReadGlyphFontSettings(config.Root(), m_glyphFonts);
  if (settings.Load(config)) {
    m_nLanguageIndex = settings.m_nLanguageIndex;
    m_strLanguage = LowerLanguageName(settings.m_strLanguage);
  } else {
    // Missing or damaged: the defaults stand; the frame saves a fresh file later.
    m_nLanguageIndex = 0;
    m_strLanguage = L"english";
    DebugTrace(L"config.xml missing or unreadable: using the default settings");
  }
  m_languageKey = settings.m_service.languageKey;
  if (!settings.m_service.cipherKey.empty()) SetCipherKey(settings.m_service.cipherKey.c_str());
}

void CZyFrameWorkApp::LoadLanguages() {
  m_uiLanguage.SetLanguageKey(m_languageKey);
  m_contentLanguage.SetLanguageKey(m_languageKey);
  const int count = LoadLanguageFiles(m_strAppDir / "Language", m_languageKey, m_contentLanguage, m_uiLanguage,
                                      m_strLanguage, m_nLanguageIndex);
  DebugTrace(L"Languages: %d, chosen %s (%d)", count, m_strLanguage, m_nLanguageIndex);
}

bool CZyFrameWorkApp::OnInit() {
  crashreport::InstallProgramCrashHandler();
  // Before the first view and any other thread: how the engine draws on this screen.
  if (shellengine::PrepareWebEngine() == shellengine::EngineDrawing::WithoutCompositing)
    DebugTrace(L"Pages drawn without compositing: the screen has no compositing manager");
  // The base class's command-line parsing is not used: the update program's arguments
  // are read below and nothing else on the command line is acted on.
  delete wxLog::SetActiveTarget(new TraceLog);
  wxSetAssertHandler(TraceAssert);
  wxInitAllImageHandlers();

  InitPaths();
  {
    LockedFileStore store = FileStore();
    store->SetCurrentPath(platform::Utf8ToWideOrEmpty(m_strAppDir.string()).c_str());
    store->SetDebug(m_nDebug);
    // Course items, sounds and dictionary entries are read when first shown, by the numbered
    // names of the catalogue loaded now: held before it is read, so that no update gives
    // one of those numbers to another file while this program runs.
    if (store->HoldAsReader() != 1) DebugTrace(L"%s", std::wstring(store->GetLastError()));
  }
  ReadSettings();
  LoadLanguages();

  std::vector<std::wstring> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(argv[i].ToStdWstring());
  const UpdateCommandLine command = ParseUpdateCommandLine(arguments);
  m_bUpdateFinished = command.m_bUpdateFinished;
  m_nUpdateDataVersion = command.m_nUpdateDataVersion;

  m_plugins.LoadPlugins(CPluginHost::DefaultFolder());
  DebugTrace(L"Plug-ins loaded: %d", m_plugins.Count());

  // The main window is built unseen while the loading dialog holds its last step, so that
  // the web engine's processes start and the main page loads in that time; it shows once
  // the dialog has closed. Should the hold never come, it is built then.
  CMainFrame* frame = nullptr;
  bool built = false;
  {
    CFlashDlg loading(*this);
    loading.SetHoldAction([this, &frame, &built](const LoadFlags& flags) {
      m_loadFlags = flags;
      built = true;
      frame = CreateMainFrame();
      DebugTrace(L"Main window built");
    });
    loading.ShowModal();
    m_loadFlags = loading.Flags();
  }
  if (!built) frame = CreateMainFrame();
  if (!frame) return false;
  SetTopWindow(frame);
  frame->Show();
  DebugTrace(L"Main window shown");
  return true;
}

CMainFrame* CZyFrameWorkApp::CreateMainFrame() {
  auto* frame = new CMainFrame(*this);
  if (!frame->CreateFrame()) {
    frame->Destroy();
    return nullptr;
  }
  return frame;
}

int CZyFrameWorkApp::OnExit() {
  // Every object a plug-in made was released with the main window; the modules go last.
  m_plugins.UnloadAll();
  {
    std::lock_guard<std::mutex> lock(m_fileStoreLock);
    m_pDicManager.reset();
  }
  return wxApp::OnExit();
}

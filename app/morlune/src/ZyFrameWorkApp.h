// The application object: what the whole program shares (program folder, language
// tables, the one file store and its lock, the load flags, the learning statistics)
// and the start-up sequence that ends with the main window.
#pragma once

#include <wx/app.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "framelogic/LoadingSequence.h"
#include "glyph/GlyphPictures.h"
#include "pluginhost/PluginHost.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/LearningStatistics.h"
#include "shellcore/LockedFileStore.h"
#include "shellcore/SettingsStore.h"

class CZYDicFileManage;

class CZyFrameWorkApp : public wxApp {
 public:
  CZyFrameWorkApp();
  ~CZyFrameWorkApp() override;

  bool OnInit() override;  // InitInstance
  int OnExit() override;   // ExitInstance

  LockedFileStore FileStore() { return LockedFileStore(m_fileStoreLock, m_pDicManager.get()); }
  std::mutex& FileStoreLock() { return m_fileStoreLock; }
  // For code that takes the lock itself around every call (the loading sequence).
  CZYDicFileManage* UnlockedFileStore() { return m_pDicManager.get(); }

  int m_bUpdateFinished = 0;
  int m_nUpdateDataVersion = 0;
  std::filesystem::path m_strAppDir;
  std::filesystem::path m_strConfigPath;
  std::wstring m_strLanguage;
  CLanguageTable m_uiLanguage;
  CLanguageTable m_contentLanguage;
  int m_nLanguageIndex = 0;
  int m_nDebug = 0;
  // "config.xml" as start-up read it, once: the main window's settings and the glyph
  // fonts start from it.
  CSettingsStore m_startSettings;
  GlyphFontSettings m_glyphFonts;
  LoadFlags m_loadFlags;
  LearningStatistics m_courseStats{};
  // The tool and game plug-ins: loaded at start, their objects released by the main
  // window before its views go, the modules unloaded in OnExit.
  CPluginHost m_plugins;

 private:
  void InitPaths();
  // Reads "config.xml" once for all that starts from it.
  void ReadSettings();
  void LoadLanguages();
  // The main window built and laid out, not yet shown; null when it cannot be made.
  class CMainFrame* CreateMainFrame();

  std::mutex m_fileStoreLock;
  std::unique_ptr<CZYDicFileManage> m_pDicManager;
  std::string m_languageKey;
};

wxDECLARE_APP(CZyFrameWorkApp);

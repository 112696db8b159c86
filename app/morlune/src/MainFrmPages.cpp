// CMainFrame: the page commands' side: course switch, character pages, sound, games, analysis page.
#include "MainFrm.h"

#include "ItemTreeView.h"
#include "Lexmora.h"
#include "MainFrmParts.h"
#include "ZyFrameWorkApp.h"
#include "analysis/LearningAnalysis.h"
#include "shellcommon/TextHelpers.h"
#include "viewlogic/CourseSwitch.h"

// The course switch's steps on this frame's windows and the file store.
class CMainFrame::CourseSwitchHost : public ICourseSwitchHost {
 public:
  explicit CourseSwitchHost(CMainFrame& frame) : f_(frame) {}

  bool HasFileStore() override { return bool(f_.m_app.FileStore()); }
  bool EnsureCatalogue() override {
    LockedFileStore store = f_.m_app.FileStore();
    return store->GetManageFile() || store->LoadManageFile(nullptr) == 1;
  }
  void HideSubViewRow() override { f_.m_wndSplitterRight->HideRow(); }
  void ShowMessageBox(MessageKind kind, const std::wstring& text) override {
    f_.RunWhenShown([f = &f_, kind, text] { f->ShowMessageBox(kind, text); });
  }
  void ShowMessageBar(const std::wstring& text, MessageKind kind) override { f_.ShowMessageBar(text, kind, false); }
  void ShowGameList() override { f_.ShowGameListPage(false); }
  void StopGame() override { f_.StopGame(); }
  void ShowProgress() override { f_.ShowProgress(); }
  void ShowContentToolbar() override {
    f_.m_pContentView->ShowMiniToolbar(true);
    f_.m_pContentView->UpdateToolbarState();
  }
  bool IsCharacterCategory(int id) override {
    LockedFileStore store = f_.m_app.FileStore();
    for (_tagCourseSortItem* node = store->GetFirstCourseSort(); node; node = store->GetNextCourseSort())
      if (int64_t(node->id) == int64_t(id) * 10 && node->kind == 6) return true;
    return false;
  }
  void SetCurrentCourse(int id) override { f_.m_nCurrentCourse = id; }
  int LoadAllCourseFile(int id) override { return f_.m_app.FileStore()->LoadAllCourseFile(short(id)); }
  std::wstring LastError() override {
    LockedFileStore store = f_.m_app.FileStore();
    const wchar_t* error = store->GetLastError();
    return error ? error : L"";
  }
  bool HasCourse(int id) override { return f_.m_app.FileStore()->FindCourse(short(id)) != nullptr; }
  bool HasTreeView() override { return f_.m_pTreeView != nullptr; }
  int LoadCourseStudyRecords(int id) override {
    LockedFileStore store = f_.m_app.FileStore();
    _Course_Data* course = store->FindCourse(short(id));
    int failed = 0;
    if (course)
      for (auto& file : course->files)
        if (store->LoadCourseStudyRecord(file.get(), id) != 1) ++failed;
    return failed;
  }
  void ShowTreeColumn() override {
    f_.m_wndSplitterMain->ShowColumn();
    if (f_.m_wndSplitterMain->Logic().collapsed) f_.m_wndSplitterMain->ExpandPane();
  }
  void HideTreeColumn() override { f_.m_wndSplitterMain->HideColumn(); }
  void RefreshTreeList(int id, bool withCourse, int sortId) override { f_.RefreshTree(id, withCourse, sortId); }
  void Trace(const std::wstring& text) override { DebugTrace(L"%s", text); }

 private:
  CMainFrame& f_;
};

void CMainFrame::OnCourseCommand(int id) {
  DebugTrace(L"Course command %d", id);
  CourseSwitchHost host(*this);
  RunCourseSwitch(host, id);
  // What the course left held (its time is charged as its tree goes) is written now.
  SaveStudyChanges();
}

void CMainFrame::RefreshTree(int id, bool withCourse, int sortId) {
  DebugTrace(L"Tree: refresh course %d (%s), sort %d", id, withCourse ? L"with course data" : L"no course data", sortId);
  if (m_pTreeView) m_pTreeView->ShowCourse(id, withCourse, sortId);
}

IPageCommandTree* CMainFrame::Tree() { return m_pTreeView; }

int CMainFrame::PlayMovieFile(const std::wstring& file) {
  if (!m_pContentView || file.empty()) return 0;
  m_pContentView->SetViewMode(1);
  DebugTrace(L"Movie %s: the content view shows the movie view, which nothing draws a film into", file);
  return 1;
}

void CMainFrame::SeekContentSound(int seconds) {
  if (!m_pContentView) return;
  // A sentence of a page whose sound is not held (a page shown again by Back after another
  // page's sound) plays nothing, never another page's sound.
  if (!m_pContentView->HasSoundToPlay()) {
    DebugTrace(L"Sentence not played: this page's sound is not held");
    return;
  }
  if (m_pTreeView) m_pTreeView->EnsureSoundMonitor();
  // A sound that has ended starts again (the held sound, as the play button does).
  if (m_pContentView->m_player.GetStatus() == CPE_STATE_STOPPED) m_pContentView->OnPlayerControl(0);
  m_pContentView->m_player.Seek(seconds);
}

namespace {

// A character's page by its text: only its first character counts.
PageHistoryKey CharacterKey(const std::wstring& text) {
  PageHistoryKey key;
  if (text.empty()) return key;
  key.kind = PageKind::Character;
  key.character = uint32_t(text.front());
  return key;
}

}  // namespace

void CMainFrame::RecordAs(const PageHistoryKey& key, const std::function<void()>& show) {
  const PageHistoryKey outer = m_pageKeyBuilding;
  m_pageKeyBuilding = key;
  show();
  m_pageKeyBuilding = outer;
}

void CMainFrame::ShowCharacterPage(const std::wstring& text) {
  if (m_pTreeView) RecordAs(CharacterKey(text), [&] { m_pTreeView->ShowCharacterText(text); });
}

void CMainFrame::OpenSelectedWord(const std::wstring& text, PageTarget target) {
  if (m_bClosing || !m_pTreeView) return;
  DebugTrace(L"Double click on: %s", text);
  // The selection's first character; white space around a double-clicked word is not part of it.
  const size_t first = text.find_first_not_of(L" \t\r\n\u00a0\u3000");
  if (first == std::wstring::npos) return;
  const std::wstring word = text.substr(first);
  RecordAs(CharacterKey(word), [&] { m_pTreeView->ShowCharacterText(word, target); });
}

void CMainFrame::ShowGameListPage(bool arrows) {
  m_pContentView->SetViewMode(0);
  if (!arrows) m_pContentView->ShowMiniToolbar(false);
  m_wndSplitterMain->HideColumn();
  const std::wstring html = RenderGameListPage(m_app.m_plugins, m_app.m_strAppDir, ContentLanguage());
  if (html.empty()) return;
  // The game list replaces the page as a tree page does: nothing of the page left is
  // highlighted or read on.
  if (m_pTreeView) m_pTreeView->DropSentenceList();
  PageHistoryKey key;
  key.kind = PageKind::GameList;
  key.courseId = kGameListCourse;
  RecordAs(key, [&] {
    if (CWebBrowseView* browser = GetMainPageDocument()) browser->LoadHtml(html, L"", 0);
  });
}

bool CMainFrame::ShowHistoryPage(const PageHistoryKey& key, bool buildAgain) {
  switch (key.kind) {
    case PageKind::Tree:
      if (!m_pTreeView) return false;
      // Back from the game list: the tree comes back beside the page, as a course does.
      m_wndSplitterMain->ShowColumn();
      return m_pTreeView->ShowHistoryPage(key, buildAgain);
    case PageKind::Character:
      if (!buildAgain || !m_pTreeView || !key.character) return false;
      m_wndSplitterMain->ShowColumn();
      DebugTrace(L"History: building again the page of the character %s", std::wstring(1, wchar_t(key.character)));
      RecordAs(key, [&] { m_pTreeView->ShowCharacterText(std::wstring(1, wchar_t(key.character))); });
      return true;
    case PageKind::GameList:
      if (!buildAgain) return false;
      DebugTrace(L"History: building again the game list");
      m_wndSplitterRight->HideRow();
      // Reached by Back or Forward, the list keeps them, so that the learner can go on.
      ShowGameListPage(true);
      return true;
    case PageKind::None:
      break;
  }
  return false;
}

void CMainFrame::StartGamePlugin(int index) {
  if (!m_pContentView || m_bClosing) return;
  // A game takes the content view's place: the page area is the game's alone.
  StopGame();
  if (!m_app.m_plugins.StartGamePlugin(&m_pContentView->GameSurface(), index)) {
    DebugTrace(L"Game plug-in %d not started", index);
    return;
  }
  m_nCurrentGame = index;
  const wxSize size = m_pContentView->GetClientSize();
  m_app.m_plugins.ResizeGamePlugin(&m_pContentView->GameSurface(), size.y, size.x);
  DebugTrace(L"Game plug-in %d running in the content view", index);
}

void CMainFrame::StopGame() {
  if (m_nCurrentGame < 0) return;
  m_app.m_plugins.StopGamePlugin(m_pContentView ? &m_pContentView->GameSurface() : nullptr);
  DebugTrace(L"Game plug-in %d stopped", m_nCurrentGame);
  m_nCurrentGame = -1;
}

AnalysisContext CMainFrame::MakeAnalysisContext(CZYDicFileManage* store, std::vector<QueuedScript>& scripts) {
  AnalysisContext context;
  context.programFolder = m_app.m_strAppDir;
  context.statistics = &m_app.m_courseStats;
  context.uiLanguage = &m_app.m_uiLanguage;
  context.store = store;
  context.currentCourse = m_nCurrentCourse;
  // A course is named as its link in the row of course links names it (its course-sort
  // nodes are its units, never the course).
  context.courseNameTextId = CourseNameTextId;
  auto queue = [&scripts](CWebBrowseView* browser, bool mainPage) -> PageScriptCall {
    if (!browser) return {};
    return [&scripts, mainPage](std::wstring_view function, const std::vector<std::wstring>& arguments) {
      scripts.push_back({mainPage, std::wstring(function), arguments});
      return true;
    };
  };
  context.contentView = queue(m_pContentView ? m_pContentView->m_pBrowseView : nullptr, false);
  context.mainPage = queue(GetMainPageDocument(), true);
  context.itemKey = [this](const _Course_File_Item& file, int index) {
    return m_pTreeView ? m_pTreeView->Logic().CourseItemKey(file.dataPath, index) : 0u;
  };
  return context;
}

void CMainFrame::RunQueuedScripts(const std::vector<QueuedScript>& scripts) {
  for (const QueuedScript& script : scripts) {
    // Looked up for each call: a script call may run handlers that change the views.
    CWebBrowseView* browser =
        script.mainPage ? GetMainPageDocument() : (m_pContentView ? m_pContentView->m_pBrowseView : nullptr);
    if (!browser || m_bClosing) return;
    if (!browser->CallScript(script.function, script.arguments)) DebugTrace(L"Page script failed: %s", script.function);
  }
}

void CMainFrame::ShowLearnRecordTables(int index, const std::wstring& action, const std::wstring& frameName) {
  std::vector<QueuedScript> scripts;
  int shown = 0;
  {
    LockedFileStore store = m_app.FileStore();
    shown = ::ShowLearnRecordTables(index, action, frameName, MakeAnalysisContext(store.get(), scripts));
  }
  if (!shown) DebugTrace(L"Learning record tables not shown: action %s, frame %s", action, frameName);
  RunQueuedScripts(scripts);
}

void CMainFrame::ShowAnalysisChart(int page, int courseId) {
  std::vector<QueuedScript> scripts;
  int shown = 0;
  {
    LockedFileStore store = m_app.FileStore();
    shown = ::ShowAnalysisChart(page, courseId, MakeAnalysisContext(store.get(), scripts));
  }
  if (!shown) DebugTrace(L"Analysis chart not shown: page %d, course %d", page, courseId);
  RunQueuedScripts(scripts);
}

int CMainFrame::CharacterAction(int index, const std::wstring& action) {
  return m_pTreeView ? m_pTreeView->CharacterAction(index, action) : 0;
}

void CMainFrame::SetContentConfig(int lineHeight, int fontSize, int32_t bgColor, int32_t descriptionBgColor,
                                  int32_t chineseColor, int32_t englishColor) {
  m_settings.SetContentConfig(chineseColor, englishColor, bgColor, descriptionBgColor, fontSize, lineHeight);
}

void CMainFrame::SetFloatSetting(FloatSetting setting, int value) {
  switch (setting) {
    case FloatSetting::AutoSwitchInterval: m_study.autoSwitchInterval = value; break;
    case FloatSetting::SkipRemember: m_study.skipRemember = value; break;
    case FloatSetting::AutoRead: m_study.autoRead = value; break;
    case FloatSetting::AlwaysShowTranslate: m_study.alwaysShowTranslate = value; break;
  }
}

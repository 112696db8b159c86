// The left pane of the main window: a caption bar above the course tree. Thin: the tree's
// records, ordering, selection and pages are CItemTreeLogic's, the page commands and the
// study actions CTreeCommands'; this window supplies the tree control and reaches the
// frame and the program through the hosts of TreeViewHost.h.
//
// The frame creates it in the left pane, sets its course switch and question box, calls
// ShowCourse (or RefreshTreeList) when the category changes and ReloadTree after a
// language change. Its frame host reads the frame's members, so the frame destroys it
// (or calls DetachFrame) before its own members go.
#pragma once

#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

#include <functional>
#include <memory>
#include <string>

#include "characterpages/CharacterCourses.h"
#include "contentview/ContentAdapters.h"
#include "coursetree/ContentPage.h"
#include "coursetree/ItemTreeLogic.h"
#include "coursetree/TreeCommands.h"
#include "pagesworkers/TreeWorkers.h"
#include "pagesworkers/WorkerAdapters.h"
#include "TreeViewHost.h"

class CWxTreeControl;

class CItemTreeView : public wxPanel,
                      public IPageCommandTree,
                      private IItemTreeHost,
                      private IContentPageHost,
                      private IPageScriptRunner,
                      private pagesworkers::IWorkerSink {
 public:
  static constexpr int kCaptionId = 1000;
  static constexpr int kTreeId = 1001;
  static constexpr int kCaptionHeight = 23;

  CItemTreeView(wxWindow* parent, std::unique_ptr<ITreeViewFrame> frame, std::unique_ptr<ITreeViewProgram> program);
  ~CItemTreeView() override;

  // The frame's course switch (OnCourseCommand) and question box (1 = yes).
  void SetCourseSwitch(std::function<void(int)> courseSwitch) { m_courseSwitch = std::move(courseSwitch); }
  void SetQuestionBox(std::function<int(int)> questionBox) { m_questionBox = std::move(questionBox); }
  // The warning box of the card moves (no next or previous card), by text id; without one
  // a warning message box is shown.
  void SetWarningBox(std::function<void(int)> warningBox) { m_warningBox = std::move(warningBox); }
  // From now on the view no longer reaches the frame.
  // The tree's workers stop first: they read the frame's speech and the content view.
  void DetachFrame();
  // The window closes: the workers' timer and their sound, speech and page calls end,
  // and none start again.
  void StopWorkers();

  // The tree of category `courseId`: with its course data when `withCourse` (looked up in
  // the file store), and `treeId` as the category when there is none (0: the course's).
  void ShowCourse(int courseId, bool withCourse, int treeId);
  void RefreshTreeList(_Course_Data* course, int courseId);
  // After a language change: the caption and the tree's texts.
  void ReloadTree();
  // The caption's and the tree's font for the interface language.
  void ApplyInterfaceFont();
  // Selects the first node whose caption contains `text`, as a click; false when none.
  bool SelectByLabel(const std::wstring& text);

  // "characterfunc" (the frame's page command).
  // The character is then shown again when the character course shown last holds it.
  int CharacterAction(int index, const std::wstring& action);

  CItemTreeLogic& Logic() { return *m_logic; }
  CTreeCommands& Commands() { return *m_commands; }
  // The character courses and the character pages reached from them; the frame's
  // character page entry builds with its Pages() too.
  CCharacterRoad& Characters() { return *m_characters; }
  // The frame's "gotochar": the page of the text's first character in the content view,
  // with no navigation values. 1 done or nothing to show, 0 no file store.
  // The character page of the text's first character, in the content view or the sub-view.
  int ShowCharacterText(const std::wstring& text, PageTarget target = PageTarget::Content);
  wxTreeCtrl* TreeCtrl() { return m_wndTree; }
  // A learner's click on a node (the automation's "tree" line).
  void ClickItem(const wxTreeItemId& item);

  // IPageCommandTree: forwarded to the commands.
  void SelectCourseItem(uint32_t handle) override { m_commands->SelectCourseItem(handle); }
  void OpenItemPage(uint32_t handle, int page) override { m_commands->OpenItemPage(handle, page); }
  void SelectRootItem() override { m_commands->SelectRootItem(); }
  int ImageAction(const std::wstring& action, uint32_t handle, int key) override {
    return m_commands->ImageAction(action, handle, key);
  }
  // "roleplay" keeps the page's lines, "roleplayauto" reads them aloud (the tree's workers).
  void LoadItemsFromTemplate(uint32_t handle) override;
  void StartRolePlayAuto(uint32_t handle) override;
  void UpdateCard() override { m_commands->UpdateCard(); }
  void GotoPrevItem() override { m_commands->GotoPrevItem(); }
  void GotoNextItem() override { m_commands->GotoNextItem(); }
  int CourseAction(const std::wstring& action) override { return m_commands->CourseAction(action); }
  void SelectItemByKey(int id, uint32_t handle) override { m_commands->SelectItemByKey(id, handle); }
  // Cycle read: kept by the commands and followed by the sound monitor.
  void SetCycleStart(int64_t start) override;
  void SetCycleEnd(int64_t end) override;
  void SetCycleRead(bool on) override;

  // The sound monitor is started when none runs (a seek in the page's sound).
  void EnsureSoundMonitor();
  // The sound monitor starts again (after Play), whether one runs or not.
  void RestartSoundMonitor();
  // The learner's Stop: the sound monitor ends (a cycle read starts the sound no more
  // until Play).
  void StopSoundMonitor();
  // The page in the content view is replaced: its sentences are no longer highlighted,
  // a role play read aloud ends and so does its cycle read.
  void DropSentenceList() override;
  // An entry of the content view's history reached by Back or Forward: its page built
  // again, or its stored page (shown already) taken up again (CItemTreeLogic).
  bool ShowHistoryPage(const PageHistoryKey& key, bool buildAgain);
  // The content view shows another page, by any road (the frame's page change).
  void PageReplaced() { m_logic->OnPageReplaced(); }
  // The tree's workers, created once the frame's speech and the content view exist.
  pagesworkers::TreeWorkers* Workers();

 private:
  // IItemTreeHost.
  bool HasMainFrame() const override;
  int CurrentCourse() const override;
  int ContentLanguage() const override;
  int LearnType() const override;
  PageLook Look() const override;
  std::filesystem::path ProgramFolder() const override;
  std::wstring UiText(int id) const override;
  std::vector<_tagCourseSortItem*> CourseSorts() override;
  int64_t Now() const override;
  bool LoadHtml(const std::wstring& html, const std::wstring& name, bool history) override;
  bool Navigate(const std::wstring& address) override;
  void ClearStrokeFlag() override;
  void ShowBrowser() override;
  void StopPageSound() override;
  void SetLearnType(int tabMode, int learnType) override;
  void SwitchCourse(int courseId) override;
  int AskQuestion(int textId) override;
  _Character_Dict_Item* DictionaryEntry(int index) override;
  CourseTreeItem* ShownCharacterCourse() override;
  CourseTreeItem* ShownCharacterItem() override;
  void CharacterCardShown(const std::wstring& character) override;
  void ShowingCharacterCourse(CourseTreeItem& course) override;
  void LinkCharacters(CCourseTree& tree) override;
  int ShowCharacterListPage(CourseTreeItem& item, int page) override;
  int ShowCharacterPage(CourseTreeItem& item, int page) override;
  // The chart file of the analysis page, written before the page loads and asks for it.
  void ShowAnalysisChart(int courseId) override;

  CharacterPageSettings CharacterSettings() const;
  // Shows the character page built last: the content view in browser mode, the stroke flag.
  int PresentCharacterPage();
  int SkipRemember() const override;
  int TabMode() const override;
  IPageScriptRunner* ContentScripts() override;
  void ShowWarning(int textId) override;
  // The page's sentences go to the workers, whose sound monitor highlights them.
  int ShowContentPage(CourseTreeItem& item, int page) override;
  // The sentences of the content page shown (its cards), as the workers' own records.
  pagesworkers::SentenceList PageSentences() const;
  // The lines of the item of that handle, captured through its template (role play).
  pagesworkers::SentenceList RoleLines(uint32_t handle);

  // IWorkerSink: the page scripts "selectitem" and "switchtab".
  void SoundSentence(int oneBasedIndex, int count) override;
  void AutoReadSentence(int lineIndex, int count) override;
  void PageReady() override;

  // IContentPageHost.
  ContentSettings Settings() const override;
  bool LoadCourseItem(_Course_Item& item, int index) override;
  bool HasBrowser(PageTarget target) const override;
  bool LoadPageHtml(PageTarget target, const std::wstring& html) override;
  void ClearHistory(PageTarget target) override;
  void ShowMovieRow() override;
  void PlayPageSound(const char* gbkName) override;
  void ShowProgress() override;
  void HideProgress() override;
  void ProgressRange(int low, int high) override;
  void ProgressPos(int position) override;
  int RestartPageReady() override;

  // IPageScriptRunner: the content browser's page scripts.
  bool CallScript(const std::wstring& name, const std::vector<std::wstring>& arguments) override;

  void OnSize(wxSizeEvent& event);
  void OnSelChanged(wxTreeEvent& event);
  void OnItemToolTip(wxTreeEvent& event);
  void OnTreeLeftDown(wxMouseEvent& event);
  // The pointer moves over the tree or leaves it: the caption tip follows it.
  void OnTreeMouseMove(wxMouseEvent& event);

  std::unique_ptr<ITreeViewFrame> m_frame;
  std::unique_ptr<ITreeViewProgram> m_program;
  wxStaticText* m_wndCaption = nullptr;
  wxTreeCtrl* m_wndTree = nullptr;
  std::unique_ptr<CWxTreeControl> m_treeControl;
  CCaptionTip m_captionTip;
  std::unique_ptr<CItemTreeLogic> m_logic;
  std::unique_ptr<CTreeCommands> m_commands;
  std::unique_ptr<CCharacterRoad> m_characters;
  std::function<void(int)> m_courseSwitch;
  std::function<int(int)> m_questionBox;
  std::function<void(int)> m_warningBox;
  std::unique_ptr<contentview::LexmoraPageSoundSource> m_soundPackages;
  std::unique_ptr<pagesworkers::TonvaleWorkerPlayer> m_workerPlayer;
  std::unique_ptr<pagesworkers::FrameWorkerSpeaker> m_workerSpeaker;
  std::unique_ptr<pagesworkers::TreeWorkers> m_workers;
  wxTimer m_workerTimer;
  bool m_workersStopped = false;
};

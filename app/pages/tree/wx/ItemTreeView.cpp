#include "ItemTreeView.h"

#include "WxTreeControl.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/imaglist.h>
#include <wx/msgdlg.h>

#include "Lexmora.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/MarkupHtml.h"
#include "shellcore/PageCallbacks.h"
#include "shellspeech/FrameSpeech.h"
#include "shellui/InterfaceFont.h"
#include "shellui/ZyMessageBox.h"

namespace {


// The tree icons: root, course sort and older item (normal, selected), new item
// (selected, normal).
wxImageList* TreeImages() {
  const wxSize size(16, 16);
  auto* images = new wxImageList(size.x, size.y, true, 5);
  for (const char* art : {wxART_GO_HOME, wxART_FOLDER, wxART_FOLDER_OPEN, wxART_TIP, wxART_NEW})
    images->Add(wxArtProvider::GetBitmap(art, wxART_OTHER, size));
  return images;
}

}  // namespace

CItemTreeView::CItemTreeView(wxWindow* parent, std::unique_ptr<ITreeViewFrame> frame,
                             std::unique_ptr<ITreeViewProgram> program)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE | wxCLIP_CHILDREN),
      m_frame(std::move(frame)),
      m_program(std::move(program)) {
  SetBackgroundColour(*wxWHITE);
  m_wndCaption = new wxStaticText(this, kCaptionId, "Function", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
  m_wndCaption->SetLabel(LoadLangString(m_program->UiLanguage(), CItemTreeLogic::kCaptionTextId, L"Function"));
  m_wndTree = new wxTreeCtrl(this, kTreeId, wxDefaultPosition, wxDefaultSize,
                             wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_SINGLE | wxBORDER_NONE);
  ApplyInterfaceFont();
  m_wndTree->AssignImageList(TreeImages());

  m_treeControl = std::make_unique<CWxTreeControl>(*m_wndTree);
  IItemTreeHost& host = *this;
  m_logic = std::make_unique<CItemTreeLogic>(*m_treeControl, host);
  m_commands = std::make_unique<CTreeCommands>(*m_logic, host, m_program->CourseStats());
  m_characters = std::make_unique<CCharacterRoad>(host, m_program->GlyphFonts());
  IContentPageHost& content = *this;
  m_commands->SetContentHost(&content);
  m_soundPackages = std::make_unique<contentview::LexmoraPageSoundSource>(
      [this](const std::function<void(CZYDicFileManage*)>& use) {
        LockedFileStore store = m_program->FileStore();
        use(store.get());
      });
  // The page builders' templates and texts come from this program folder and table.
  SetPageCallbackContext(m_program->Folder(), &m_program->UiLanguage());

  // The timer is its own owner: its ticks go to the handler bound on it.
  m_workerTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (m_workers && !m_workersStopped) m_workers->Tick();
  });
  Bind(wxEVT_SIZE, &CItemTreeView::OnSize, this);
  m_wndTree->Bind(wxEVT_TREE_SEL_CHANGED, &CItemTreeView::OnSelChanged, this);
  m_wndTree->Bind(wxEVT_TREE_ITEM_GETTOOLTIP, &CItemTreeView::OnItemToolTip, this);
  m_wndTree->Bind(wxEVT_LEFT_DOWN, &CItemTreeView::OnTreeLeftDown, this);
  m_wndTree->Bind(wxEVT_MOTION, &CItemTreeView::OnTreeMouseMove, this);
  m_wndTree->Bind(wxEVT_LEAVE_WINDOW, &CItemTreeView::OnTreeMouseMove, this);
}

CItemTreeView::~CItemTreeView() {
  // The tree's own deletion raises notifications: they must not reach the logic, which
  // goes with this object before the toolkit destroys the child windows.
  m_wndTree->Unbind(wxEVT_TREE_SEL_CHANGED, &CItemTreeView::OnSelChanged, this);
  m_wndTree->Unbind(wxEVT_TREE_ITEM_GETTOOLTIP, &CItemTreeView::OnItemToolTip, this);
  m_wndTree->Unbind(wxEVT_LEFT_DOWN, &CItemTreeView::OnTreeLeftDown, this);
  m_wndTree->Unbind(wxEVT_MOTION, &CItemTreeView::OnTreeMouseMove, this);
  m_wndTree->Unbind(wxEVT_LEAVE_WINDOW, &CItemTreeView::OnTreeMouseMove, this);
  DetachFrame();
  m_wndTree->DeleteAllItems();
}

void CItemTreeView::DetachFrame() {
  StopWorkers();
  m_workers.reset();
  m_workerSpeaker.reset();
  m_workerPlayer.reset();
  m_frame.reset();
}

void CItemTreeView::StopWorkers() {
  // The workers stay allocated: a tick may be on the stack below the close (its script
  // call runs the event loop). Nothing started from here on makes or runs them again.
  if (m_workersStopped) return;
  m_workersStopped = true;
  m_workerTimer.Stop();
  if (m_workers) m_workers->StopAll();
  DebugTrace(L"Course tree workers stopped");
}

pagesworkers::TreeWorkers* CItemTreeView::Workers() {
  if (m_workersStopped) return nullptr;
  if (m_workers) return m_workers.get();
  CZy_Sound* player = m_frame ? m_frame->ContentPlayer() : nullptr;
  if (!player || !m_frame->Speech()) return nullptr;
  // The monitor's restart is the play button: the held sound again.
  m_workerPlayer = std::make_unique<pagesworkers::TonvaleWorkerPlayer>(*player, [this] {
    if (m_frame) m_frame->PlayerControl(0);
  });
  m_workerSpeaker = std::make_unique<pagesworkers::FrameWorkerSpeaker>(*m_frame->Speech());
  pagesworkers::IWorkerSink& sink = *this;
  m_workers = std::make_unique<pagesworkers::TreeWorkers>(pagesworkers::SteadyWorkerClock(), *m_workerPlayer,
                                                          *m_workerSpeaker, sink);
  m_workerTimer.Start(pagesworkers::TreeWorkers::kTickMs);
  return m_workers.get();
}

void CItemTreeView::EnsureSoundMonitor() {
  pagesworkers::TreeWorkers* workers = Workers();
  if (workers && !workers->SoundMonitorRunning()) workers->StartSoundMonitor();
}

void CItemTreeView::RestartSoundMonitor() {
  if (pagesworkers::TreeWorkers* workers = Workers()) workers->StartSoundMonitor();
}

void CItemTreeView::StopSoundMonitor() {
  if (m_workers) m_workers->StopSoundMonitor();
}

pagesworkers::SentenceList CItemTreeView::PageSentences() const {
  pagesworkers::SentenceList list;
  for (const _Dict_Explain_RolePlay_Item& item : m_commands->Deck().sentences) {
    _Dict_Explain_RolePlay_Item one = item;
    one.next = nullptr;
    for (pagesworkers::SentenceRecord& record : pagesworkers::CopyRolePlayItems(&one)) list.push_back(std::move(record));
  }
  return list;
}

int CItemTreeView::ShowContentPage(CourseTreeItem& item, int page) {
  // The sound of the new page starts while it is built: the monitor waits for its lines
  // instead of lighting the old page's.
  if (m_workers) m_workers->ClearSentenceList();
  const int result = m_commands->ShowContentPage(item, page);
  if (pagesworkers::TreeWorkers* workers = Workers()) {
    pagesworkers::SentenceList list = PageSentences();
    if (list.empty()) workers->ClearSentenceList();
    else workers->SetSentenceList(std::move(list));
  }
  return result;
}

pagesworkers::SentenceList CItemTreeView::RoleLines(uint32_t handle) {
  pagesworkers::SentenceList list;
  CourseTreeItem* item = m_logic->Tree().Find(handle);
  if (!item) {
    DebugTrace(L"Role play: no item 0x%x", handle);
    return list;
  }
  for (_Dict_Explain_RolePlay_Item& line : m_commands->Content().CaptureLines(*item))
    for (pagesworkers::SentenceRecord& record : pagesworkers::CopyRolePlayItems(&line)) list.push_back(std::move(record));
  return list;
}

void CItemTreeView::LoadItemsFromTemplate(uint32_t handle) {
  if (pagesworkers::TreeWorkers* workers = Workers()) workers->LoadRoleItems(RoleLines(handle));
}

void CItemTreeView::StartRolePlayAuto(uint32_t handle) {
  pagesworkers::TreeWorkers* workers = Workers();
  pagesworkers::SentenceList lines = RoleLines(handle);
  if (workers && !lines.empty() && m_frame && m_frame->HasContentView()) {
    // The lines are read one by one: the page's recording would talk over them, and its
    // monitor would light other lines.
    workers->StopSoundMonitor();
    m_frame->PlayerControl(2);
  }
  if (!workers || !workers->StartRolePlayAuto(std::move(lines))) DebugTrace(L"Role play: no lines to read");
}

void CItemTreeView::SetCycleStart(int64_t start) {
  m_commands->SetCycleStart(start);
  if (pagesworkers::TreeWorkers* workers = Workers()) workers->Cycle().start = start;
}

void CItemTreeView::SetCycleEnd(int64_t end) {
  m_commands->SetCycleEnd(end);
  if (pagesworkers::TreeWorkers* workers = Workers()) workers->Cycle().end = end;
}

void CItemTreeView::SetCycleRead(bool on) {
  m_commands->SetCycleRead(on);
  if (pagesworkers::TreeWorkers* workers = Workers()) workers->Cycle().on = on;
}

bool CItemTreeView::ShowHistoryPage(const PageHistoryKey& key, bool buildAgain) {
  if (!m_frame) return false;
  if (buildAgain) ShowBrowser();
  return m_logic->ShowHistoryPage(key, buildAgain) == 1;
}

void CItemTreeView::SoundSentence(int oneBasedIndex, int count) {
  // The line heard is the page's whose sound plays: the page asked for last (the monitor
  // follows the lines of that page from its build on), lit once it has loaded.
  if (m_frame) m_frame->CallScript(L"selectitem", {std::to_wstring(oneBasedIndex), std::to_wstring(count)}, true);
}

void CItemTreeView::AutoReadSentence(int lineIndex, int count) {
  // The list lights the line read; the cards, when shown, move to it.
  m_commands->Cards().AutoReadSentence(lineIndex, count);
}

void CItemTreeView::PageReady() { CallScript(L"switchtab", {L"index", L"1", L"2"}); }

void CItemTreeView::OnSize(wxSizeEvent& event) {
  const wxSize size = GetClientSize();
  const int width = std::max(0, size.x - 2);
  m_wndCaption->SetSize(0, 0, width, kCaptionHeight);
  m_wndTree->SetSize(0, kCaptionHeight + 1, width, std::max(0, size.y - kCaptionHeight - 1));
  event.Skip();
}

void CItemTreeView::OnSelChanged(wxTreeEvent& event) {
  if (event.GetItem().IsOk()) DebugTrace(L"Tree selection: %s", m_wndTree->GetItemText(event.GetItem()).ToStdWstring());
  m_logic->OnSelectionChanged(CWxTreeControl::Node(event.GetItem()));
}

void CItemTreeView::OnTreeLeftDown(wxMouseEvent& event) {
  // The control selects what is clicked; the selected node clicked again raises nothing,
  // yet its page may have been replaced meanwhile (the character page of a word).
  int flags = 0;
  const wxTreeItemId item = m_wndTree->HitTest(event.GetPosition(), flags);
  if (item.IsOk() && (flags & wxTREE_HITTEST_ONITEM) && item == m_wndTree->GetSelection())
    CallAfter([this, node = CWxTreeControl::Node(item)] { m_logic->ClickNode(node); });
  event.Skip();
}

void CItemTreeView::ClickItem(const wxTreeItemId& item) {
  if (!item.IsOk()) return;
  m_wndTree->EnsureVisible(item);
  m_logic->ClickNode(CWxTreeControl::Node(item));
}

void CItemTreeView::OnTreeMouseMove(wxMouseEvent& event) {
  // A caption the column cuts is shown whole in a tip while the pointer rests on it, as
  // the system's tree does; a caption in full view needs none. The tip is the tree's own
  // and would stay over the whole tree: it goes when the pointer leaves its caption.
  int flags = 0;
  wxTreeItemId item;
  if (!event.Leaving()) item = m_wndTree->HitTest(event.GetPosition(), flags);
  const bool onCaption = item.IsOk() && (flags & wxTREE_HITTEST_ONITEMLABEL);
  wxRect text;
  const bool cut = onCaption && m_wndTree->GetBoundingRect(item, text, true) &&
                   (text.GetLeft() < 0 || text.GetRight() >= m_wndTree->GetClientSize().x);
  switch (m_captionTip.PointerAt(onCaption ? CWxTreeControl::Node(item) : 0, cut)) {
    case CCaptionTip::Change::Show: {
      const wxString caption = m_wndTree->GetItemText(item);
      DebugTrace(L"Tree tip: %s", caption.ToStdWstring());
      m_wndTree->SetToolTip(caption);
      break;
    }
    case CCaptionTip::Change::Hide:
      DebugTrace(L"Tree tip gone");
      m_wndTree->UnsetToolTip();
      break;
    case CCaptionTip::Change::None:
      break;
  }
  event.Skip();
}

void CItemTreeView::OnItemToolTip(wxTreeEvent& event) {
  // The control asks when the row under the pointer changes, after the move above has
  // decided: only the tip decided there is kept.
  if (event.GetItem().IsOk() && CWxTreeControl::Node(event.GetItem()) == m_captionTip.Shown()) {
    event.SetToolTip(m_wndTree->GetItemText(event.GetItem()));
  } else {
    event.Veto();
  }
}

void CItemTreeView::ShowCourse(int courseId, bool withCourse, int treeId) {
  _Course_Data* course = nullptr;
  if (withCourse) {
    LockedFileStore store = m_program->FileStore();
    if (store) course = store->FindCourse(static_cast<short>(courseId));
  }
  RefreshTreeList(course, treeId);
}

void CItemTreeView::RefreshTreeList(_Course_Data* course, int courseId) {
  m_logic->RefreshTreeList(course, courseId);
}

void CItemTreeView::ApplyInterfaceFont() {
  // SimSun 12 pixels, the interface's font, or its stand-in, sized for the interface language.
  const wxFont font = InterfaceFont(12, m_program->UiLanguage().IsEnglish() == 0);
  m_wndCaption->SetFont(font);
  m_wndTree->SetFont(font);
}

void CItemTreeView::ReloadTree() {
  // The captions follow the language, and so does their size.
  ApplyInterfaceFont();
  m_wndCaption->SetLabel(LoadLangString(m_program->UiLanguage(), CItemTreeLogic::kCaptionTextId, L"Function"));
  m_logic->ReloadTree();
}

bool CItemTreeView::SelectByLabel(const std::wstring& text) { return m_logic->SelectByLabel(text); }

bool CItemTreeView::HasMainFrame() const { return m_frame && m_frame->Alive(); }
int CItemTreeView::CurrentCourse() const { return m_frame ? m_frame->CurrentCourse() : -1; }
int CItemTreeView::ContentLanguage() const { return m_frame ? m_frame->ContentLanguage() : 1; }
int CItemTreeView::LearnType() const { return m_frame ? m_frame->Settings().learnType : 5; }

PageLook CItemTreeView::Look() const {
  return m_frame ? m_frame->Look() : PageLook{};
}

std::filesystem::path CItemTreeView::ProgramFolder() const { return m_program->Folder(); }

std::wstring CItemTreeView::UiText(int id) const { return LoadLangString(m_program->UiLanguage(), id, L""); }

std::vector<_tagCourseSortItem*> CItemTreeView::CourseSorts() {
  std::vector<_tagCourseSortItem*> sorts;
  LockedFileStore store = m_program->FileStore();
  if (!store) return sorts;
  for (_tagCourseSortItem* sort = store->GetFirstCourseSort(); sort; sort = store->GetNextCourseSort())
    sorts.push_back(sort);
  return sorts;
}

int64_t CItemTreeView::Now() const { return GetNowTime(); }

bool CItemTreeView::LoadHtml(const std::wstring& html, const std::wstring& name, bool history) {
  // A page taken up again from the history is shown already, from its stored text.
  if (m_logic->Road() == PageRoad::TakeUp) return m_frame != nullptr;
  return m_frame && m_frame->LoadHtml(PageTarget::Content, html, name, history ? 0 : 1);
}

bool CItemTreeView::Navigate(const std::wstring& address) {
  if (m_logic->Road() == PageRoad::TakeUp) return m_frame != nullptr;
  return m_frame && m_frame->Navigate(address);
}

void CItemTreeView::ClearStrokeFlag() {
  if (m_frame) m_frame->SetStrokeAvailable(0);
}

void CItemTreeView::ShowBrowser() {
  if (m_frame) m_frame->ShowPageRows(false);
}

void CItemTreeView::SwitchCourse(int courseId) {
  if (m_courseSwitch) {
    m_courseSwitch(courseId);
  } else {
    DebugTrace(L"Tree: no course switch for %d", courseId);
  }
}

int CItemTreeView::AskQuestion(int textId) {
  if (m_questionBox) return m_questionBox(textId);
  const int answer = wxMessageBox(UiText(textId), wxTheApp->GetAppDisplayName(), wxYES_NO | wxICON_QUESTION, this);
  return answer == wxYES ? 1 : 0;
}

_Character_Dict_Item* CItemTreeView::DictionaryEntry(int index) {
  // The store reads a negative index as position 0: a page's negative index names nothing.
  if (index < 0) return nullptr;
  LockedFileStore store = m_program->FileStore();
  return store ? store->GetCharacterInfo(index) : nullptr;
}

namespace {

// `item` when it is a record of the tree shown now: the road's records may belong to an
// earlier tree. Addresses are compared only, never read.
CourseTreeItem* RecordOf(const CCourseTree& tree, const CourseTreeItem* item) {
  if (!item) return nullptr;
  for (const CourseTreeItem& record : tree.Items())
    if (&record == item) return const_cast<CourseTreeItem*>(&record);
  return nullptr;
}

}  // namespace

CourseTreeItem* CItemTreeView::ShownCharacterCourse() {
  return RecordOf(m_logic->Tree(), m_characters->CharacterCourse());
}

CourseTreeItem* CItemTreeView::ShownCharacterItem() { return RecordOf(m_logic->Tree(), m_characters->CharacterItem()); }

void CItemTreeView::CharacterCardShown(const std::wstring& character) {
  // The stroke pane keeps whatever it was given last: a card that moves on gives it the
  // card's character, or it would animate a character no longer shown. A pane never
  // opened holds nothing yet and is not made for it.
  if (m_frame && m_frame->HasStrokeView()) m_frame->ShowStrokeCharacter(character);
}

void CItemTreeView::ShowingCharacterCourse(CourseTreeItem& course) { m_characters->ShowingCourse(course); }

void CItemTreeView::LinkCharacters(CCourseTree& tree) {
  LockedFileStore store = m_program->FileStore();
  m_characters->LinkCharacters(tree, store.get());
}

int CItemTreeView::ShowCharacterListPage(CourseTreeItem& item, int page) {
  return m_characters->ShowCharacterListPage(item, page, CharacterSettings());
}

CharacterPageSettings CItemTreeView::CharacterSettings() const {
  CharacterPageSettings settings;
  settings.look = Look();
  if (m_frame) {
    const ContentSettings content = m_frame->Settings();
    settings.autoSwitchInterval = content.autoSwitchInterval;
    settings.skipRemember = content.skipRemember;
    settings.alwaysShowTranslate = content.alwaysShowTranslate;
    settings.autoRead = content.autoRead;
  }
  return settings;
}

int CItemTreeView::PresentCharacterPage() {
  const CharacterPageResult& page = m_characters->LastPage();
  if (!page.Shown() || !m_frame) return page.result;
  ShowBrowser();
  m_frame->SetStrokeAvailable(1);
  const int result = m_characters->PresentCharacterPage();
  m_frame->ShowStrokePane(1);
  if (page.entry && page.entry->codeWord) m_frame->ShowStrokeCharacter(std::wstring(1, wchar_t(page.entry->codeWord)));
  return result;
}

int CItemTreeView::ShowCharacterPage(CourseTreeItem& item, int) {
  if (!m_frame) return 0;
  const CharacterPageSettings settings = CharacterSettings();
  {
    LockedFileStore store = m_program->FileStore();
    m_characters->BuildCharacterPage(item, store.get(), settings);
  }
  return PresentCharacterPage();
}

void CItemTreeView::ShowAnalysisChart(int courseId) {
  if (m_frame) m_frame->ShowAnalysisChart(courseId);
}

int CItemTreeView::ShowCharacterText(const std::wstring& text, PageTarget target) {
  if (!m_frame || text.empty()) return 1;
  // Shown in the content view, it leaves the page there as any page does (PageReplaced).
  const CharacterPageSettings settings = CharacterSettings();
  {
    LockedFileStore store = m_program->FileStore();
    m_characters->BuildTextPage(text, store.get(), settings);
  }
  if (target == PageTarget::Content) return PresentCharacterPage();
  // A double click in the character sub-view shows the page there.
  const CharacterPageResult& page = m_characters->LastPage();
  if (!page.Shown()) return page.result;
  if (!m_frame->LoadHtml(target, page.html, L"History", 1)) DebugTrace(L"Get Browse view failed!");
  m_frame->SetStrokeAvailable(1);
  m_frame->ShowStrokePane(1);
  if (page.entry && page.entry->codeWord) m_frame->ShowStrokeCharacter(std::wstring(1, wchar_t(page.entry->codeWord)));
  return page.result;
}

int CItemTreeView::CharacterAction(int index, const std::wstring& action) {
  return m_commands->CharacterAction(index, action);
}

int CItemTreeView::SkipRemember() const { return m_frame ? m_frame->Settings().skipRemember : 0; }
int CItemTreeView::TabMode() const { return m_frame ? m_frame->Settings().tabMode : 0; }

IPageScriptRunner* CItemTreeView::ContentScripts() {
  if (!HasBrowser(PageTarget::Content)) return nullptr;
  IPageScriptRunner& scripts = *this;
  return &scripts;
}

bool CItemTreeView::CallScript(const std::wstring& name, const std::vector<std::wstring>& arguments) {
  // A page shown again from the history is put back where the learner was on it: those
  // calls are the page's own, on its way.
  return m_frame && m_frame->CallScript(name, arguments, m_logic->Road() != PageRoad::FirstVisit);
}

void CItemTreeView::ShowWarning(int textId) {
  if (m_warningBox) {
    m_warningBox(textId);
    return;
  }
  ShowZyMessage(this, &m_program->UiLanguage(), MessageKind::Warning, UiText(textId));
}

ContentSettings CItemTreeView::Settings() const {
  return m_frame ? m_frame->Settings() : ContentSettings{};
}

bool CItemTreeView::LoadCourseItem(_Course_Item& item, int index) {
  LockedFileStore store = m_program->FileStore();
  if (!store) return false;
  return store->LoadCourseItem(static_cast<_Course_File_Item*>(item.owner), index) == 1;
}

bool CItemTreeView::HasBrowser(PageTarget target) const { return m_frame && m_frame->HasBrowser(target); }

bool CItemTreeView::LoadPageHtml(PageTarget target, const std::wstring& html) {
  if (m_logic->Road() == PageRoad::TakeUp) return m_frame != nullptr;
  return m_frame && m_frame->LoadHtml(target, html, L"History", 0);
}

void CItemTreeView::ClearHistory(PageTarget target) {
  if (m_logic->Road() == PageRoad::TakeUp) return;
  if (m_frame) m_frame->ClearHistory(target);
}

void CItemTreeView::ShowMovieRow() {
  if (m_frame) m_frame->ShowPageRows(true);
}

void CItemTreeView::PlayPageSound(const char* gbkName) {
  if (!m_frame || !m_frame->HasContentView()) {
    DebugTrace(L"Get MainFrame failed:0x%x\r\n", 0);
    return;
  }
  if (!m_frame->HasPageSound()) {
    // The sound monitor stops while the held sound changes and follows the new one.
    m_frame->InitPageSound(m_program->Folder() / "data", *m_soundPackages, [this] {
        if (m_workers) m_workers->StopSoundMonitor();
      }, [this] {
        if (pagesworkers::TreeWorkers* workers = Workers()) workers->StartSoundMonitor();
      });
  }
  // A page shown again from the history gets its sound back stopped: a first visit
  // alone starts it.
  if (m_logic->Road() == PageRoad::FirstVisit) m_frame->PlayPageSound(gbkName);
  else m_frame->HoldPageSound(gbkName);
}

void CItemTreeView::DropSentenceList() {
  if (m_workers) m_workers->LeavePage();
}

void CItemTreeView::StopPageSound() {
  if (m_frame && m_frame->HasContentView()) m_frame->LeavePageSound();
}

void CItemTreeView::SetLearnType(int tabMode, int learnType) {
  if (m_frame) m_frame->SetLearnType(tabMode, learnType);
}

void CItemTreeView::ShowProgress() {
  if (m_frame) m_frame->ShowProgress();
}
void CItemTreeView::HideProgress() {
  if (m_frame) m_frame->HideProgress();
}
void CItemTreeView::ProgressRange(int low, int high) {
  if (m_frame) m_frame->ProgressRange(low, high);
}
void CItemTreeView::ProgressPos(int position) {
  if (m_frame) m_frame->ProgressPos(position);
}

int CItemTreeView::RestartPageReady() {
  pagesworkers::TreeWorkers* workers = Workers();
  if (!workers) return 0;
  return workers->StartPageReady([this] { return !m_frame || m_frame->PageComplete(); });
}

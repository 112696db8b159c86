/*
 * Turns tree selections, page commands and history keys into shown pages, and rebuilds the tree
 * through m_items (a CCourseTree) when the course changes. Every page goes through GotoItem, which
 * records the key of the page being left, raises m_nBuilding for the build, and sends the item to
 * a list, analysis, character or content page by its type. History keys name nodes by stable
 * numbers that survive rebuilds: course items by (dataPath, index) from kCourseItemKeyBase up,
 * sorts by sort number just above kSortKeyBase. m_shownKey, m_shownFrozen, m_leftKey and
 * m_shownNode together track which page is shown, and m_bSuppressSelect stops tree notifications
 * from showing pages during rebuilds and history moves.
 */
#include "coursetree/ItemTreeLogic.h"

#include <algorithm>

#include "Formwyn.h"
#include "coursetree/ListPage.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/MarkupHtml.h"
#include "shellcore/PageCallbacks.h"
#include "shellcore/PageStore.h"

namespace {

// The template engine's sound callback is a plain function: while a list page renders
// it reaches the host through this.
IItemTreeHost* g_listSoundHost = nullptr;

// Ignores a null name; outside a ListSoundScope there is no host, so the sound is only traced.
void ListPageSound(const char* name) {
  if (!name) return;
  if (!g_listSoundHost) {
    DebugTrace(L"Get MainFrame failed:0x%x\r\n", 0);
    return;
  }
  g_listSoundHost->PlayPageSound(name);
}

// Sets the host for the span of one Parse call; the destructor clears it on every exit, so a
// callback arriving after rendering finds no host.
class ListSoundScope {
 public:
  explicit ListSoundScope(IItemTreeHost& host) { g_listSoundHost = &host; }
  ~ListSoundScope() { g_listSoundHost = nullptr; }
};

// Built again in one pass: a replace in place moved the rest of the page at every hit.
void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to) {
  // Example: text "a[[X]]b", from "[[X]]", to "Z": the hit at 1 appends "a" then "Z" and sets done
  // to 6; no further hit, so "b" is appended and the text becomes "aZb".
  std::wstring out;
  size_t done = 0;
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, done)) {
    out.append(text, done, at - done).append(to);
    done = at + from.size();
  }
  // With no hit, done stays 0 and the text is left untouched without being copied.
  if (done == 0) return;
  out.append(text, done, std::wstring::npos);
  text = std::move(out);
}

}  // namespace

// A second rebuild before any page is built keeps the key frozen by the first, because the freeze
// is taken only once and never while a page is building.
void CItemTreeLogic::RefreshTreeList(_Course_Data* course, int courseId) {
  // The place on the page shown is read while its records are still there.
  if (!m_shownFrozen && m_nBuilding == 0) {
    m_shownKey = ShownPageKey();
    m_shownFrozen = true;
  }
  if (m_onTreeRebuild) m_onTreeRebuild();
  // Raised before the clear so selection notifications from the emptied and rebuilt tree reach
  // neither OnSelectionChanged nor ShowLoadingPage.
  m_bSuppressSelect = true;
  m_items.Clear();
  // Without a main frame the tree is left empty and the flag is lowered again.
  if (!m_host.HasMainFrame()) {
    m_bSuppressSelect = false;
    return;
  }
  DebugTrace(L"RefreshTreeList");
  CourseTreeSource source;
  source.sorts = m_host.CourseSorts();
  source.course = course;
  source.courseId = courseId;
  source.contentLanguage = m_host.ContentLanguage();
  source.now = m_host.Now();
  source.text = [this](int id) { return m_host.UiText(id); };
  m_items.Build(source);
  // Only done when Build met a sort of kind kTreeCharacterCourse.
  if (m_items.HasCharacterCourse()) m_host.LinkCharacters(m_items);
  m_bSuppressSelect = false;
  const TreeNode root = m_tree.GetRoot();
  if (!root) return;
  m_tree.Expand(root);
  // Back or Forward switched the course for a page of its own: the root's page is not
  // shown, nor kept in the history.
  if (m_bHistorySwitch) return;
  // Selecting a node that is already selected raises no notification, so the root's page is shown
  // directly; otherwise the selection's own notification shows it, once. The same choice recurs
  // wherever a node is selected below.
  if (m_tree.GetSelection() == root) {
    OnSelectItem(root);
  } else {
    m_tree.SelectItem(root);
  }
}

// Course data wins and is passed with id 0; otherwise a category id of at least 1 is rebuilt
// without course data; with neither, nothing happens.
void CItemTreeLogic::ReloadTree() {
  if (_Course_Data* course = m_items.CourseData()) {
    RefreshTreeList(course, 0);
  } else if (m_items.CourseId() >= 1) {
    RefreshTreeList(nullptr, m_items.CourseId());
  }
}

void CItemTreeLogic::OnSelectionChanged(TreeNode node) {
  if (m_bSuppressSelect) return;
  OnSelectItem(node);
}

// Returns 0 without a main frame or for an unhandled type such as kTreeCharacter, and 1 otherwise,
// even for a null node or a node without a record. A collapsed node with children is expanded
// before its record is checked.
int CItemTreeLogic::OnSelectItem(TreeNode node) {
  if (!m_host.HasMainFrame()) return 0;
  if (!node) return 1;
  CourseTreeItem* item = m_items.FindByNode(node);
  if (m_tree.HasChildren(node) && !m_tree.IsExpanded(node)) m_tree.Expand(node);
  if (!item) return 1;
  m_host.ClearStrokeFlag();
  switch (item->type) {
    // A movie goes to its page without ShowBrowser; kTreeOther shows nothing.
    case kTreeMovie:
      GotoItem(item, 1);
      return 1;
    case kTreeOther:
      return 1;
    case kTreeRoot:
    case kTreeSort:
    case kTreeSort2:
    case kTreeLesson:
    case kTreeCharacterCourse:
    case kTreeSound:
      m_host.ShowBrowser();
      GotoItem(item, 1);
      return 1;
    default:
      return 0;
  }
}

int CItemTreeLogic::SelectCourseItem(uint32_t handle) {
  CourseTreeItem* item = m_items.Find(handle);
  if (!item) {
    DebugTrace(L"Page command: handle %x names no record of the tree", handle);
    return 0;
  }
  if (!m_host.HasMainFrame()) return 0;
  // The node shown becomes the tree's selection too: a list page's entry leaves the
  // list's node lit otherwise. Its notification shows the page, once.
  if (!item->node || m_tree.GetSelection() == item->node) {
    OnSelectItem(item->node);
  } else {
    m_tree.SelectItem(item->node);
  }
  return 1;
}

// Shows the given page of the record without touching the tree's selection.
int CItemTreeLogic::OpenItemPage(uint32_t handle, int page) {
  CourseTreeItem* item = m_items.Find(handle);
  if (!item) {
    DebugTrace(L"Page command: handle %x names no record of the tree", handle);
    return 0;
  }
  GotoItem(item, page);
  return 1;
}

int CItemTreeLogic::SelectRootItem() {
  const TreeNode root = m_tree.GetRoot();
  if (!root) return 0;
  if (m_tree.GetSelection() == root) {
    // A course switch has just shown the root's page: it is not shown (nor kept) twice.
    if (m_shownNode == root) return 1;
    OnSelectItem(root);
  } else {
    m_tree.SelectItem(root);
  }
  return 1;
}

// A key at or above kCourseItemKeyBase is a slot in m_itemKeys; any other key is taken as a record
// handle, which is turned into a file path and index before a possible course switch.
int CItemTreeLogic::SelectItemByKey(int courseId, uint32_t key) {
  if (!key || !m_host.HasMainFrame()) return 0;
  // The course item is known by its file and index: a switch rebuilds the tree, and a
  // record's handle then names nothing.
  const _Course_Item* courseItem = nullptr;
  std::string dataPath;
  int index = 0;
  if (key >= kCourseItemKeyBase) {
    const size_t slot = key - kCourseItemKeyBase;
    if (slot >= m_itemKeys.size()) {
      DebugTrace(L"Page command: key %x names no course item", key);
      return 0;
    }
    dataPath = m_itemKeys[slot].first;
    index = m_itemKeys[slot].second;
  } else {
    const CourseTreeItem* keyed = m_items.Find(key);
    if (!keyed || !keyed->IsCourseItem()) {
      DebugTrace(L"Page command: handle %x names no course item of the tree", key);
      return 0;
    }
    courseItem = keyed->courseItem;
    const auto* file = static_cast<const _Course_File_Item*>(courseItem->owner);
    dataPath = file ? file->dataPath : std::string();
    index = keyed->id;
  }
  // The pointer is dropped because the switch may rebuild the records; m_bNoAnalysisPage makes a
  // root page shown by the switch its list, not the analysis page.
  if (courseId > 0 && courseId != m_host.CurrentCourse()) {
    m_bNoAnalysisPage = true;
    m_host.SwitchCourse(courseId);
    m_bNoAnalysisPage = false;
    courseItem = nullptr;
  }
  // The index matched is the item's position in its file's list, which Build stores as the
  // record's id.
  if (!courseItem) {
    for (const CourseTreeItem& item : m_items.Items()) {
      const auto* owner = item.IsCourseItem() ? static_cast<const _Course_File_Item*>(item.courseItem->owner) : nullptr;
      if (owner && owner->dataPath == dataPath && item.id == index) {
        courseItem = item.courseItem;
        break;
      }
    }
  }
  // A null courseItem finds no record, so an unmatched path and index returns 0.
  CourseTreeItem* found = m_items.FindByCourseItem(courseItem);
  if (!found || !found->node) return 0;
  if (m_tree.GetSelection() == found->node) {
    OnSelectItem(found->node);
  } else {
    m_tree.SelectItem(found->node);
  }
  return 1;
}

// Interns (dataPath, index): the first new pair gets kCourseItemKeyBase, the next
// kCourseItemKeyBase + 1, and so on. Returns 0, which callers treat as no key, once the key space
// is used up.
uint32_t CItemTreeLogic::CourseItemKey(const std::string& dataPath, int index) {
  auto known = m_itemKeyOf.find({dataPath, index});
  if (known != m_itemKeyOf.end()) return known->second;
  // One key for each item ever listed: the keys are never reused, so a page shown long
  // ago never names another item.
  if (m_itemKeys.size() >= UINT32_MAX - kCourseItemKeyBase) return 0;
  const uint32_t key = kCourseItemKeyBase + uint32_t(m_itemKeys.size());
  m_itemKeys.emplace_back(dataPath, index);
  m_itemKeyOf.emplace(std::make_pair(dataPath, index), key);
  return key;
}

// Root is kSortKeyBase; a sort gets kSortKeyBase + 1 + its slot in m_sortKeys, so the first sort
// number seen is kSortKeyBase + 1. The limit keeps sort keys below kCourseItemKeyBase, and a sort
// number keeps its key across rebuilds.
uint32_t CItemTreeLogic::NodeKey(const CourseTreeItem& item) {
  if (item.IsCourseItem()) {
    const auto* file = static_cast<const _Course_File_Item*>(item.courseItem->owner);
    return file ? CourseItemKey(file->dataPath, item.id) : 0;
  }
  if (item.IsRoot()) return kSortKeyBase;
  if (!item.sort) return 0;
  const int32_t number = item.sort->number;
  auto known = std::find(m_sortKeys.begin(), m_sortKeys.end(), number);
  if (known == m_sortKeys.end()) {
    if (m_sortKeys.size() >= kCourseItemKeyBase - kSortKeyBase - 1) return 0;
    known = m_sortKeys.insert(m_sortKeys.end(), number);
  }
  return kSortKeyBase + 1 + uint32_t(known - m_sortKeys.begin());
}

// Inverse of NodeKey, by linear scans of the current records; a sort whose record has no node is
// not found.
CourseTreeItem* CItemTreeLogic::FindByNodeKey(uint32_t key) const {
  if (key >= kCourseItemKeyBase) {
    const size_t slot = key - kCourseItemKeyBase;
    if (slot >= m_itemKeys.size()) return nullptr;
    const auto& [dataPath, index] = m_itemKeys[slot];
    for (const CourseTreeItem& item : m_items.Items()) {
      const auto* owner = item.IsCourseItem() ? static_cast<const _Course_File_Item*>(item.courseItem->owner) : nullptr;
      if (owner && owner->dataPath == dataPath && item.id == index) return const_cast<CourseTreeItem*>(&item);
    }
    return nullptr;
  }
  if (key == kSortKeyBase) return m_items.Root();
  if (key < kSortKeyBase) return nullptr;
  const size_t slot = key - kSortKeyBase - 1;
  if (slot >= m_sortKeys.size()) return nullptr;
  for (const CourseTreeItem& item : m_items.Items())
    if (item.sort && item.node && item.sort->number == m_sortKeys[slot]) return const_cast<CourseTreeItem*>(&item);
  return nullptr;
}

// Adds the card and learn type that m_readPlace reports for this type; a key without a node, or no
// reader, is returned unchanged.
PageHistoryKey CItemTreeLogic::WithPlace(PageHistoryKey key, int type) const {
  if (!m_readPlace || !key.node) return key;
  const CardPlace place = m_readPlace(type);
  key.card = place.card;
  key.learnType = place.learnType;
  return key;
}

// Key of the page GotoItem is building, or an empty key outside a build. As a side effect it
// becomes the shown key, unfrozen, so later reads refresh its place.
PageHistoryKey CItemTreeLogic::BuildingPageKey() {
  PageHistoryKey key;
  if (m_nBuilding <= 0 || !m_pBuildingItem) return key;
  CourseTreeItem& item = *m_pBuildingItem;
  // A character is keyed only when it is a member of the course shown now and has a code word.
  if (item.type == kTreeCharacter) {
    // A character is no node: it is known by its course and its character.
    CourseTreeItem* course = m_host.ShownCharacterCourse();
    if (!course || !item.character || !item.character->codeWord) return key;
    const std::vector<CourseTreeItem*> members = GroupMembers(*course);
    if (std::find(members.begin(), members.end(), &item) == members.end()) return key;
    key.node = NodeKey(*course);
    key.character = item.character->codeWord;
  } else {
    key.node = NodeKey(item);
  }
  // A node key of 0 from NodeKey means the page cannot be keyed, so the whole key is emptied.
  if (!key.node) return {};
  key.kind = PageKind::Tree;
  key.courseId = m_host.CurrentCourse();
  key.handle = item.handle;
  key.page = m_nPage;
  key = WithPlace(key, item.type);
  m_shownKey = key;
  m_shownType = item.type;
  m_shownFrozen = false;
  return key;
}

// During a build the page left is still the one named, as m_leftKey; a frozen key is returned as
// stored; otherwise the place is read afresh.
PageHistoryKey CItemTreeLogic::ShownPageKey() {
  if (m_nBuilding > 0) return m_leftKey;
  if (m_shownFrozen) return m_shownKey;
  return WithPlace(m_shownKey, m_shownType);
}

bool CItemTreeLogic::KeyLive(const PageHistoryKey& key) const {
  // A course switch that could not build its tree leaves the tree of the course before.
  return key.handle && m_items.Find(key.handle) && key.courseId == m_host.CurrentCourse();
}

// course is set only for a character key, to the character course found; a character key whose
// node is no character course, or whose code word matches no member, yields null.
CourseTreeItem* CItemTreeLogic::FindByKey(const PageHistoryKey& key, CourseTreeItem*& course) const {
  course = nullptr;
  CourseTreeItem* item = FindByNodeKey(key.node);
  if (!key.character) return item;
  if (!item || item->type != kTreeCharacterCourse) return nullptr;
  course = item;
  for (CourseTreeItem* member : GroupMembers(*item))
    if (member->character && member->character->codeWord == key.character) return member;
  return nullptr;
}

// Taking up tries the stored handle first; building again, or a stale handle, resolves the node
// key instead, switching course if needed with m_bHistorySwitch raised so the rebuild does not
// select the root.
int CItemTreeLogic::ShowHistoryPage(const PageHistoryKey& key, bool buildAgain) {
  if (!key.node || !m_host.HasMainFrame()) return 0;
  CourseTreeItem* course = nullptr;
  CourseTreeItem* item = buildAgain ? nullptr : m_items.Find(key.handle);
  if (item) {
    // Its course, as a tree shown now knows it.
    if (key.character) FindByKey(key, course);
  } else {
    if (key.courseId > 0 && key.courseId != m_host.CurrentCourse()) {
      DebugTrace(L"History: course %d again for its page", key.courseId);
      m_bHistorySwitch = true;
      m_host.SwitchCourse(key.courseId);
      m_bHistorySwitch = false;
    }
    item = FindByKey(key, course);
  }
  if (!item || (key.character && !course)) {
    DebugTrace(L"History: node %x names nothing of course %d", key.node, key.courseId);
    return 0;
  }
  // The tree shows the node of the page shown (a character's course); its selection shows
  // nothing itself.
  const TreeNode node = item->node ? item->node : course ? course->node : 0;
  if (node && m_tree.GetSelection() != node) {
    // Suppressed so the selection does not show a page itself; GotoItem below shows it.
    m_bSuppressSelect = true;
    m_tree.SelectItem(node);
    m_bSuppressSelect = false;
  }
  if (course) m_host.ShowingCharacterCourse(*course);
  const PageRoad road = buildAgain ? PageRoad::BuildAgain : PageRoad::TakeUp;
  // The code word as a one-character wide string, for the trace only.
  const wchar_t character[2] = {wchar_t(key.character), 0};
  DebugTrace(L"History: %s %s%s of node %x, page %d, card %d%s", buildAgain ? L"building again" : L"taking up",
             key.character ? L"the character " : L"the page", character, key.node, key.page, key.card,
             key.learnType ? L" of the cards shown" : L"");
  // A lesson's cards or list come back as they were left: the cards are the learn tab's.
  // Its page is built at the card reached, as a card move redraws it.
  const bool sentenceCards = item->IsCourseItem() && key.card > 0;
  if (sentenceCards)
    m_host.SetLearnType(key.learnType > 0 ? 1 : 0, key.learnType > 0 ? key.learnType : m_host.LearnType());
  // Example: key.page 2, key.card 7 on a content item: building again uses 7 as the page, taking
  // up uses 2.
  const int page = sentenceCards && buildAgain ? key.card : key.page;
  // The road lasts until the cards are back: what is drawn meanwhile is for this page.
  struct RoadScope {
    PageRoad& road;
    RoadScope(PageRoad& r, PageRoad now) : road(r) { road = now; }
    ~RoadScope() { road = PageRoad::FirstVisit; }
  } scope(m_road, road);
  // A root's page kept in the history is its list, not the analysis page by address.
  const bool noAnalysis = m_bNoAnalysisPage;
  // Forced on for this build and then put back as it was.
  m_bNoAnalysisPage = true;
  const int result = GotoItem(item, page);
  m_bNoAnalysisPage = noAnalysis;
  // A stored page shown again is the page shown from now on, at the card it shows.
  if (!buildAgain) {
    m_shownKey = key;
    m_shownType = item->type;
    m_shownFrozen = false;
    if (sentenceCards) m_nPage = key.card;
  }
  // The place is restored only after a successful page and only when the key holds one.
  if (result == 1 && m_restorePlace && (key.card > 0 || key.learnType > 0))
    m_restorePlace(*item, {key.card, key.learnType}, page);
  return result;
}

bool CItemTreeLogic::SelectByLabel(std::wstring_view text) {
  CourseTreeItem* item = m_items.FindByLabel(text);
  if (!item || !item->node) return false;
  if (m_tree.GetSelection() == item->node) {
    OnSelectItem(item->node);
  } else {
    m_tree.SelectItem(item->node);
  }
  return true;
}

// A click on the selected node shows its page again only when another page has replaced it.
void CItemTreeLogic::ClickNode(TreeNode node) {
  if (!node) return;
  if (m_tree.GetSelection() != node) {
    m_tree.SelectItem(node);
  } else if (m_shownNode != node) {
    OnSelectItem(node);
  }
}

void CItemTreeLogic::LeavePage() {
  m_host.DropSentenceList();
  m_host.StopPageSound();
  if (m_onPageLeave) m_onPageLeave();
  // Character cards do not outlast their page: sentence cards come back.
  if (m_host.LearnType() == kCharacterCards) m_host.SetLearnType(0, kSentenceCards);
}

// Ignored while GotoItem is building; otherwise no node counts as shown any more and the page is
// left.
void CItemTreeLogic::OnPageReplaced() {
  if (m_nBuilding > 0) return;
  m_shownNode = 0;
  m_shownKey = {};
  m_shownFrozen = false;
  LeavePage();
}

// Only the outermost call records the page left; a nested call while building keeps the outer
// page's key.
int CItemTreeLogic::GotoItem(CourseTreeItem* item, int page) {
  if (!item) return 0;
  // The page left, as the learner leaves it (the history keeps the place), before this
  // road moves the card and leaves its cards.
  if (m_nBuilding == 0) {
    m_leftKey = ShownPageKey();
    m_shownKey = {};
    m_shownFrozen = false;
  }
  // Set even when there is no main frame and nothing is shown.
  m_nPage = page;
  if (!m_host.HasMainFrame()) {
    DebugTrace(L"Get MainFrame failed:0x%x", 0);
    return 0;
  }
  DebugTrace(L"Enter Goto Item:0x%x", item->handle);
  // Set before LeavePage and the switch callback, so they already see the new node.
  m_shownNode = item->node;
  m_pBuildingItem = item;
  // The page left ends before the new one starts its own sound.
  LeavePage();
  if (m_onPageSwitch) m_onPageSwitch();
  // Raises the build depth for this call; the building item is cleared only when the outermost
  // build ends, on every return path.
  struct Building {
    int& depth;
    CourseTreeItem*& item;
    Building(int& d, CourseTreeItem*& i) : depth(d), item(i) { ++depth; }
    ~Building() {
      if (--depth == 0) item = nullptr;
    }
  } building(m_nBuilding, m_pBuildingItem);
  switch (item->type) {
    case kTreeCharacter:
      return m_host.ShowCharacterPage(*item, page);
    case kTreeRoot:
      // The root of an analysis course shows the analysis page, unless a course switch or history
      // move forbids it.
      if (IsAnalysisCourse(m_host.CurrentCourse()) && !m_bNoAnalysisPage) return ShowAnalysisPage(page);
      return ShowListPage(*item, page);
    case kTreeSort:
    case kTreeSort2:
      return ShowListPage(*item, page);
    case kTreeCharacterCourse:
      return m_host.ShowCharacterListPage(*item, page);
    case kTreeLesson:
    case kTreeMovie:
    case kTreeOther:
    case kTreeSound:
      // A content type without course data counts as shown.
      if (!item->courseItem) return 1;
      return m_host.ShowContentPage(*item, page);
    default:
      return 1;
  }
}

// Returns 0 without a main frame or while a rebuild suppresses selection, and 1 otherwise, even
// when the resource is missing.
int CItemTreeLogic::ShowLoadingPage() {
  if (!m_host.HasMainFrame() || m_bSuppressSelect) return 0;
  // The stored page is shown already: the road only takes up what it works with.
  if (m_road == PageRoad::TakeUp) return 1;
  // The buffer is owned here and freed with delete[] once converted.
  char* text = LoadHtmlResource(m_host.ProgramFolder(), CPageStore::kDefaultLibrary, kLoadingPage);
  if (!text) return 1;
  std::wstring page = platform::GbkToWideLossy(text);
  delete[] text;
  ReplaceAll(page, L"[[TIPINFORAMTION]]", EscapeMarkupText(m_host.UiText(kLoadingTipTextId)));
  // m_bLoadingShown is set only when the browser took the page.
  if (m_host.LoadHtml(page, L"", false)) m_bLoadingShown = true;
  return 1;
}

// Returns 0 so callers can return its result directly.
int CItemTreeLogic::FailPage(const std::wstring& what) {
  DebugTrace(L"Page failed: %s", what);
  m_host.LoadHtml(BuildErrorPage(what, m_host.UiText(kErrorPageHeadingTextId)), L"", false);
  m_bLoadingShown = false;
  return 0;
}

int CItemTreeLogic::ShowListPage(CourseTreeItem& item, int page) {
  _Course_Data* course = m_items.CourseData();
  if (!course && m_items.CourseId() == 0) {
    DebugTrace(L"CurCourse empty");
    return 0;
  }
  ShowLoadingPage();
  // A record without a node also counts as having no children, so it gets the error page.
  if (m_items.ChildNodeCount(item) <= 0) {
    DebugTrace(L"No child items");
    return FailPage(L"\"" + item.name + L"\" has no entries to list.");
  }
  const std::filesystem::path folder = m_host.ProgramFolder();
  ListPageInput input;
  input.courseId = course ? course->courseId : m_items.CourseId();
  for (CourseTreeItem* child : m_items.Children(item)) input.children.push_back(child);
  input.contentLanguage = m_host.ContentLanguage();
  input.programFolderGbk = ProgramFolderGbk(folder);
  input.text = [this](int id) { return m_host.UiText(id); };
  // Kept as a member: its c_str() is what Parse reads.
  m_lastXml = BuildListPageXml(input);

  char* templ = LoadHtmlResource(folder, CPageStore::kDefaultLibrary, kListTemplate);
  if (!templ) return FailPage(L"The page template " + std::wstring(kListTemplate) + L" is missing.");
  CZyTemplate engine;
  engine.SetLanguage(input.contentLanguage);
  engine.SetCourse(item.handle);
  engine.SetDefaultResFile(CPageStore::kDefaultLibrary.data());
  engine.SetPage(page);
  // m_nTotalPages is not set here; it is whatever was stored before.
  engine.SetTotalPage(m_nTotalPages);
  engine.SetSysPath(platform::FolderWithSlash(folder).c_str());
  const PageLook look = m_host.Look();
  engine.SetWebDefaultConfig(look.colorCh, look.colorEng, look.bgColor, look.desBgColor, look.fontSize, look.lineHeight);
  const wchar_t* html = nullptr;
  {
    ListSoundScope scope(m_host);
    PageTextsScope texts;
    html = engine.Parse(templ, m_lastXml.c_str(), "Halvane.dll", TemplateLoadResource, TemplateGetString, ListPageSound);
  }
  // Freed whether or not Parse succeeded.
  delete[] templ;
  if (!html) return FailPage(L"The list page could not be rendered: " + std::wstring(engine.GetLastError()));
  // A browser that refuses the page is only traced; the result stays 1.
  if (!m_host.LoadHtml(html, L"History", true)) DebugTrace(L"Get Browse view failed!");
  m_bLoadingShown = false;
  return 1;
}

// Unlike the list page, the analysis page is rendered, encoded as GBK, saved in the page store and
// then opened by its resource address.
int CItemTreeLogic::ShowAnalysisPage(int page) {
  m_host.ShowAnalysisChart(m_items.CourseId());
  const std::filesystem::path folder = m_host.ProgramFolder();
  char* templ = LoadHtmlResource(folder, CPageStore::kDefaultLibrary, kAnalysisTemplate);
  if (!templ) return FailPage(L"The page template " + std::wstring(kAnalysisTemplate) + L" is missing.");
  CZyTemplate engine;
  engine.SetPage(page);
  engine.SetSysPath(platform::FolderWithSlash(folder).c_str());
  engine.SetDefaultResFile(CPageStore::kDefaultLibrary.data());
  const wchar_t* html =
      engine.Parse(templ, kAnalysisPageXml, "Halvane.dll", TemplateLoadResource, TemplateGetString, nullptr);
  delete[] templ;
  if (!html) return FailPage(L"The learning analysis page could not be rendered: " + std::wstring(engine.GetLastError()));
  std::string gbk;
  // Fails when the rendered text holds a character with no GBK form.
  if (!platform::EncodeGbk(html, gbk)) return FailPage(L"The learning analysis page holds text without a GBK form.");
  std::string error;
  if (!CPageStore(folder).SavePage(CPageStore::kDefaultLibrary, kAnalysisPage, gbk, &error))
    return FailPage(L"The learning analysis page could not be written: " + platform::Utf8ToWideOrEmpty(error));
  if (!m_host.Navigate(CPageStore::MakeResAddress(CPageStore::kDefaultLibrary, kAnalysisPage)))
    DebugTrace(L"Get Browse view failed!");
  return 1;
}

// The course tree view without its window: rebuilding the tree of a category, the
// selection of a node, the page road (loading page, then the list page or the
// learning-analysis page rendered from its template) and the look-ups the page commands
// use. The window side (CItemTreeView) supplies a tree control and a host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "coursetree/CardNavigator.h"
#include "coursetree/CourseTree.h"
#include "viewlogic/PageHistoryKey.h"

// The page settings a list page is rendered with (the frame's content settings).
struct PageLook {
  int colorCh = -1;
  int colorEng = -1;
  int bgColor = -1;
  int desBgColor = -1;
  int fontSize = -1;
  int lineHeight = -1;
};

// Where the learner is on a page with cards: the card reached (a sentence card's number, a
// character card's place in its course; 0 on a page without cards) and the learn type of
// the cards when they are shown in place of the list (0: the list).
struct CardPlace {
  int card = 0;
  int learnType = 0;
};

// How the page being built is reached: a first visit, an entry of the history built again
// from its key (its sound held, not started; it takes its entry's place), or an entry
// shown again from its stored page, whose sentences and sound the page road takes up
// again without showing anything.
enum class PageRoad { FirstVisit, BuildAgain, TakeUp };

// What the tree reaches outside itself: the main frame, the content view, the store.
// The tree view is the program's host; tests and benchmarks give fakes.
class IItemTreeHost {
 public:
  virtual ~IItemTreeHost() = default;

  virtual bool HasMainFrame() const = 0;
  virtual int CurrentCourse() const = 0;
  virtual int ContentLanguage() const = 0;
  virtual PageLook Look() const = 0;
  virtual std::filesystem::path ProgramFolder() const = 0;
  // Interface text by id ("" when the table lacks it).
  virtual std::wstring UiText(int id) const = 0;
  // The course-sort list, in the library's order.
  virtual std::vector<_tagCourseSortItem*> CourseSorts() = 0;
  virtual int64_t Now() const = 0;

  // Shows HTML in the content view's browser; false when there is none.
  virtual bool LoadHtml(const std::wstring& html, const std::wstring& name, bool history) = 0;
  // The content browser goes to an address; false when there is none.
  virtual bool Navigate(const std::wstring& address) = 0;
  // A node was selected: the frame's stroke flag is cleared.
  virtual void ClearStrokeFlag() = 0;
  // Before a page of the tree: the lower row of the right splitter hidden and the
  // content view in browser mode.
  virtual void ShowBrowser() = 0;
  // The frame's course switch (which rebuilds this tree).
  virtual void SwitchCourse(int courseId) = 0;

  // CMainFrame::m_nLearnType (4: character cards).
  virtual int LearnType() const { return 5; }
  // CMainFrame::m_nSkipRemember and m_nTabMode (1 learn tab).
  virtual int SkipRemember() const { return 0; }
  virtual int TabMode() const { return 0; }
  // The content browser's page scripts; null without a content view or browser.
  virtual IPageScriptRunner* ContentScripts() { return nullptr; }
  // A warning box with the text of that id.
  virtual void ShowWarning(int textId) = 0;
  // A yes/no question by text id: 1 yes.
  virtual int AskQuestion(int textId) = 0;
  // The dictionary entry at GB2312 position `index`, or null.
  virtual _Character_Dict_Item* DictionaryEntry(int index) = 0;
  // The character course whose list or character page was shown last, and the character
  // of its page shown last; null for none. Records of the tree shown now only.
  virtual CourseTreeItem* ShownCharacterCourse() { return nullptr; }
  virtual CourseTreeItem* ShownCharacterItem() { return nullptr; }
  // The character card shown now (the stroke pane follows it).
  virtual void CharacterCardShown(const std::wstring&) {}
  // A character's page is shown again from the history: `course` is the character course
  // it belongs to (its place, its neighbours and its cards are counted in it).
  virtual void ShowingCharacterCourse(CourseTreeItem& /*course*/) {}

  // A page's sound by its GBK name (the list and content pages' sound callback).
  virtual void PlayPageSound(const char* gbkName) = 0;
  // The page shown is left, by any road: its sentences are no longer highlighted, its
  // role play is no longer read aloud and its cycle read ends...
  virtual void DropSentenceList() {}
  // ... and its sound stops, let go: the player bar has nothing left to play.
  virtual void StopPageSound() {}
  // CMainFrame::m_nTabMode and m_nLearnType, set together.
  virtual void SetLearnType(int /*tabMode*/, int /*learnType*/) {}

  // The pages the tree hands on: 1 shown (or nothing to show), 0 failed.
  virtual void ShowAnalysisChart(int courseId) = 0;                    // before the analysis page
  virtual int ShowContentPage(CourseTreeItem& item, int page) = 0;     // lessons, movies, sounds
  virtual int ShowCharacterPage(CourseTreeItem& item, int page) = 0;   // a character
  virtual int ShowCharacterListPage(CourseTreeItem& item, int page) = 0;  // a character course
  virtual void LinkCharacters(CCourseTree& tree) = 0;                  // groups of character courses
};

class CItemTreeLogic {
 public:
  static constexpr int kCaptionTextId = 0x100058;
  static constexpr int kLoadingTipTextId = 0x100084;
  static constexpr const wchar_t* kLoadingPage = L"LOADING_PAGE.HTML";
  static constexpr const wchar_t* kListTemplate = L"template_index_34.html";
  static constexpr const wchar_t* kAnalysisTemplate = L"template_analysis_course.html";
  static constexpr const wchar_t* kAnalysisPage = L"EMPTY.HTML";
  // Learn types: the cards of a lesson's sentences; the character cards of a character
  // course's list page.
  static constexpr int kSentenceCards = 2;
  static constexpr int kCharacterCards = 4;

  CItemTreeLogic(ITreeControl& tree, IItemTreeHost& host) : m_tree(tree), m_host(host), m_items(tree) {}

  // Runs at every page switch, before the page is built (the learn time is charged).
  void SetPageSwitchHook(std::function<void()> hook) { m_onPageSwitch = std::move(hook); }
  // Runs before the tree is rebuilt, while its items are still those shown.
  void SetTreeRebuildHook(std::function<void()> hook) { m_onTreeRebuild = std::move(hook); }
  // Runs whenever the page shown is left, by any road (its cycle read ends).
  void SetPageLeaveHook(std::function<void()> hook) { m_onPageLeave = std::move(hook); }
  // The cards' owner reads where the learner is on the page shown (a page of record type
  // `type`), and puts the cards back at a place on a page of `item` shown again from the
  // history, whose text shows card `shownCard`.
  using CardPlaceReader = std::function<CardPlace(int type)>;
  using CardPlaceRestorer = std::function<void(CourseTreeItem& item, const CardPlace& place, int shownCard)>;
  void SetCardPlaceHooks(CardPlaceReader read, CardPlaceRestorer restore) {
    m_readPlace = std::move(read);
    m_restorePlace = std::move(restore);
  }

  // Rebuilds the tree of a category and selects its root (which shows the root's page).
  void RefreshTreeList(_Course_Data* course, int courseId);
  // After a language change: the same category again with the new texts.
  void ReloadTree();
  // The selection notification of the tree control (ignored while the tree is rebuilt).
  void OnSelectionChanged(TreeNode node);
  // Runs the selection of a node: 1 done, 0 refused.
  int OnSelectItem(TreeNode node);

  // Page commands. Handles name records of the current tree; any other handle does
  // nothing but trace.
  int SelectCourseItem(uint32_t handle);
  int OpenItemPage(uint32_t handle, int page);
  int SelectRootItem();
  // Switches the category when needed and selects the node of course item `key`: a
  // record's handle of the current tree, or a key from CourseItemKey.
  int SelectItemByKey(int courseId, uint32_t key);
  // The key of item `index` of the course file `dataPath`, for pages that list the items
  // of any course (the record tables): unlike a record's handle it outlives the tree, so
  // that SelectItemByKey finds the item after switching to its category. 0 when no more
  // keys can be given.
  uint32_t CourseItemKey(const std::string& dataPath, int index);
  static constexpr uint32_t kCourseItemKeyBase = 0x40000000;  // far above any record's handle
  // The lasting key of a node (a course item's CourseItemKey; the root's and a course
  // sort's own), 0 for none (a character, or no more keys); and the record of the tree shown
  // now that a key names, or null.
  uint32_t NodeKey(const CourseTreeItem& item);
  CourseTreeItem* FindByNodeKey(uint32_t key) const;
  static constexpr uint32_t kSortKeyBase = 0x20000000;  // between the handles and the items' keys
  // The tree's pages are known to the history by keys of kind Tree: the course category,
  // NodeKey (for a character of a character course, its course's, with the character),
  // the record's handle, the page it was built with and the place on it.
  // The key of the page being built now, with the place it starts at; empty (kind None,
  // node 0) when no page of a node is built. The page is the one shown from then on.
  PageHistoryKey BuildingPageKey();
  // The key of the page the tree shows, with the place the learner has reached on it:
  // while another page is built, or after the tree was rebuilt, the page left as the
  // learner left it; empty when the page shown is no page of the tree.
  PageHistoryKey ShownPageKey();
  // Whether the handle a key was built with still names its record, in the course shown.
  bool KeyLive(const PageHistoryKey& key) const;
  // An entry of the history reached by Back or Forward: the tree goes to its course (that
  // switch shows no root page) and node, which is selected, and its page is built again
  // (`buildAgain`) or its stored page, shown already, is taken up again; either way the
  // learner is put back where the key says (the card, the cards or the list). 1 done, 0
  // when the key names nothing of its course.
  int ShowHistoryPage(const PageHistoryKey& key, bool buildAgain);
  PageRoad Road() const { return m_road; }
  // The first node whose caption contains `text`, selected as a click: true when found.
  bool SelectByLabel(std::wstring_view text);
  // A page that is no node's replaced the selected node's page (the character page of
  // a word): the selection stays, and a click on it shows its page again.
  void LeaveNodePage() { m_shownNode = 0; }
  // The content view shows another page, by any road (the tree, a page's link, Back and
  // Forward, the game list). A page this tree builds has left the page before it at the
  // start of its road; any other page leaves it here, and is no node's page.
  void OnPageReplaced();
  // A click on a node: it is selected, which shows its page; a click on the selected
  // node shows its page again only when another page took its place.
  void ClickNode(TreeNode node);

  // The page of a record: 1 shown (or nothing to show), 0 failed.
  int GotoItem(CourseTreeItem* item, int page);
  // The loading page; 0 without main frame or while the tree is rebuilt.
  int ShowLoadingPage();
  // Replaces the loading page with a page naming what failed; returns 0.
  int FailPage(const std::wstring& what);
  // The page that followed the loading page is shown.
  void LoadingDone() { m_bLoadingShown = false; }

  CCourseTree& Tree() { return m_items; }
  const CCourseTree& Tree() const { return m_items; }
  int CourseId() const { return m_items.CourseId(); }
  int Page() const { return m_nPage; }
  void SetPage(int page) { m_nPage = page; }
  // The card position the card moves change.
  int& PageRef() { return m_nPage; }
  bool SuppressSelect() const { return m_bSuppressSelect; }
  int TotalPages() const { return m_nTotalPages; }
  void SetTotalPages(int pages) { m_nTotalPages = pages; }
  // The last list page document built (for tools and tests).
  const std::string& LastPageXml() const { return m_lastXml; }

 private:
  int ShowListPage(CourseTreeItem& item, int page);
  int ShowAnalysisPage(int page);
  // What the page left was doing ends: its highlighting, role play read aloud, sound and
  // cycle read; character cards are left with it (only a character course's list page
  // has them), so the cards of the next page are sentences.
  void LeavePage();
  // `key` with the place the learner has reached on its page (a page of record type `type`).
  PageHistoryKey WithPlace(PageHistoryKey key, int type) const;
  // The record of a key: its node's, or for a character the member of its course (null
  // when the key names none); `course` is then that course.
  CourseTreeItem* FindByKey(const PageHistoryKey& key, CourseTreeItem*& course) const;

  ITreeControl& m_tree;
  IItemTreeHost& m_host;
  CCourseTree m_items;
  bool m_bSuppressSelect = false;
  bool m_bNoAnalysisPage = false;
  bool m_bLoadingShown = false;
  int m_nPage = 0;
  int m_nTotalPages = 0;
  TreeNode m_shownNode = 0;  // the node whose page was shown last, 0 for a page of none
  int m_nBuilding = 0;       // GotoItem is building a page (its own loads replace pages)
  CourseTreeItem* m_pBuildingItem = nullptr;  // the record whose page GotoItem builds
  PageRoad m_road = PageRoad::FirstVisit;
  bool m_bHistorySwitch = false;  // a course switch of Back or Forward: no root page
  std::vector<int32_t> m_sortKeys;  // key - kSortKeyBase - 1: a course sort's number
  // The page shown (its key as recorded, the type of its record); the place on it is read
  // live, unless the tree was rebuilt since (`m_shownFrozen`: the place as it was then).
  PageHistoryKey m_shownKey;
  int m_shownType = -1;
  bool m_shownFrozen = false;
  PageHistoryKey m_leftKey;  // while a page is built: the page left, at its place then
  CardPlaceReader m_readPlace;
  CardPlaceRestorer m_restorePlace;
  std::string m_lastXml;
  std::function<void()> m_onPageSwitch;
  std::function<void()> m_onTreeRebuild;
  std::function<void()> m_onPageLeave;
  std::vector<std::pair<std::string, int>> m_itemKeys;  // key - kCourseItemKeyBase: file and place
  std::map<std::pair<std::string, int>, uint32_t> m_itemKeyOf;
};

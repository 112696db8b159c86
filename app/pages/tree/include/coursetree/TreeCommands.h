// The course tree's side of the page commands and the study actions: the page command
// targets of the tree (handles looked up in the tree, unknown ones traced and ignored),
// which the tree view forwards to (role play, which needs the tree's workers, is the
// view's own), and the study host the marks and the learn time work with. Owns the study
// actions and charges the learn time at every page switch of the tree.
#pragma once

#include <cstdint>
#include <string>

#include "coursetree/CardNavigator.h"
#include "coursetree/ContentPage.h"
#include "coursetree/ItemTreeLogic.h"
#include "pageslogic/PageCommandTargets.h"
#include "pageslogic/StudyActions.h"

class CTreeCommands : private IStudyHost, private ICardHost {
 public:
  CTreeCommands(CItemTreeLogic& logic, IItemTreeHost& host, LearningStatistics& statistics,
                StudyActions::Clock clock = {});
  CTreeCommands(const CTreeCommands&) = delete;
  CTreeCommands& operator=(const CTreeCommands&) = delete;

  // The page commands of IPageCommandTree (PageCommandTargets.h) but role play.
  void SelectCourseItem(uint32_t handle);
  void OpenItemPage(uint32_t handle, int page);
  void SelectRootItem();
  int ImageAction(const std::wstring& action, uint32_t handle, int key);
  // Both the page commands and the study actions redraw the cards with no entry.
  void UpdateCard();
  void GotoPrevItem();
  void GotoNextItem();
  int CourseAction(const std::wstring& action);
  void SelectItemByKey(int id, uint32_t handle);
  void SetCycleStart(int64_t start) { m_nCycleStart = start; }
  void SetCycleEnd(int64_t end) { m_nCycleEnd = end; }
  void SetCycleRead(bool on) { m_bCycleRead = on; }

  // "characterfunc" (reached through the frame): marks dictionary character `index`.
  int CharacterAction(int index, const std::wstring& action);

  // The content page of a lesson, movie, sound or other item (the tree host's
  // ShowContentPage); its cards are the ones the moves go through.
  int ShowContentPage(CourseTreeItem& item, int page) { return m_content.Show(item, page); }
  void SetContentHost(IContentPageHost* host) { m_content.SetHost(host); }

  StudyActions& Study() { return m_study; }
  CardDeck& Deck() { return m_deck; }
  CCardNavigator& Cards() { return m_cards; }
  CContentPage& Content() { return m_content; }
  int64_t CycleStart() const { return m_nCycleStart; }
  int64_t CycleEnd() const { return m_nCycleEnd; }
  bool CycleRead() const { return m_bCycleRead; }

 private:
  // Where the learner is on the page shown (a page of record type `type`), and the cards
  // put back there on a page of `item` shown again, whose text shows card `shownCard`
  // (the tree logic's card place hooks).
  CardPlace CardPlaceOf(int type);
  void RestoreCardPlace(CourseTreeItem& item, const CardPlace& place, int shownCard);

  // IStudyHost.
  bool HasMainWindow() const override;
  int CurrentCourse() const override;
  int LearnType() const override;
  int CurrentCard() const override;
  void SetCurrentCard(int card) override;
  bool HasCharacterCard() const override;
  _Character_Dict_Item* CharacterCardEntry() override;
  std::vector<_Character_Dict_Item*> CharacterCourseEntries() override;
  void RewindCharacterCards() override;
  _Character_Dict_Item* DictionaryEntry(int index) override;
  void RefreshCurrentCard() override;
  int AskClearAllMarks() override;
  int CardCount() const override;

  // ICardHost.
  bool HasMainFrame() const override { return m_host.HasMainFrame(); }
  int SkipRemember() const override { return m_host.SkipRemember(); }
  int TabMode() const override { return m_host.TabMode(); }
  IPageScriptRunner* ContentScripts() override { return m_host.ContentScripts(); }
  void ShowWarning(int textId) override { m_host.ShowWarning(textId); }
  CourseTreeItem* FindTreeItem(uint32_t handle) override { return m_logic.Tree().Find(handle); }
  CourseTreeItem* ShownCharacterCourse() override { return m_host.ShownCharacterCourse(); }
  CourseTreeItem* ShownCharacterItem() override { return m_host.ShownCharacterItem(); }
  _Character_Dict_Item* CharacterEntry(int position) override { return m_host.DictionaryEntry(position); }
  void CharacterCardShown(const std::wstring& character) override { m_host.CharacterCardShown(character); }

  CItemTreeLogic& m_logic;
  IItemTreeHost& m_host;
  StudyActions m_study;
  CardDeck m_deck;
  CCardNavigator m_cards;
  CContentPage m_content;
  int64_t m_nCycleStart = 0;
  int64_t m_nCycleEnd = 0;
  bool m_bCycleRead = false;
};

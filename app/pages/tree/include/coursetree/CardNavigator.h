// The cards of a content page (flash cards, sentences, dialog lines): moving to the next
// or previous card, skipping remembered cards, and redrawing the card through the page
// script functions "updatecard", "updatestatics", "setprogress" and "stopautonext".
// The moves are state changes plus script calls; the view only runs the scripts.
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Formwyn.h"
#include "Lexmora.h"

class StudyActions;
struct CourseTreeItem;

// Runs page script functions in a browser view (arguments are plain strings; the view
// encodes them as JSON). The view implements it.
class IPageScriptRunner {
 public:
  virtual ~IPageScriptRunner() = default;
  // False when the call failed.
  virtual bool CallScript(const std::wstring& name, const std::vector<std::wstring>& arguments) = 0;
};

// The cards of the content page shown: the sentences captured while it was rendered (in
// order, counted from 1) and the page's record count.
struct CardDeck {
  std::vector<_Dict_Explain_RolePlay_Item> sentences;
  int recordCount = 0;

  // Cards the learner moves through: the record count, doubled for dialogs (learn type
  // 3: a dialog record has two lines).
  int Limit(int learnType) const { return learnType == 3 ? recordCount * 2 : recordCount; }
  void Clear() {
    sentences.clear();
    recordCount = 0;
  }
};

// What the moves need from the frame.
class ICardHost {
 public:
  virtual ~ICardHost() = default;
  virtual bool HasMainFrame() const = 0;
  virtual int LearnType() const = 0;     // 1 flash cards, 2 sentences, 3 dialog, 4 characters
  virtual int SkipRemember() const = 0;  // skip remembered cards
  virtual int TabMode() const = 0;       // 1 learn tab
  // The content browser's script runner; null without a content view or browser.
  virtual IPageScriptRunner* ContentScripts() = 0;
  // The warning box of a text id (no next card 0x1000A4, no previous card 0x1000A3).
  virtual void ShowWarning(int textId) = 0;

  // Character cards. A record of the course tree by its handle: null for a handle the
  // tree never gave or released at a rebuild.
  virtual CourseTreeItem* FindTreeItem(uint32_t) { return nullptr; }
  // The character course whose list or character page was shown last, and the character
  // of its page shown last (null for none). Asked again at every use, never kept.
  virtual CourseTreeItem* ShownCharacterCourse() { return nullptr; }
  virtual CourseTreeItem* ShownCharacterItem() { return nullptr; }
  // The dictionary entry of a GB2312 position, read whole (null when there is none).
  virtual _Character_Dict_Item* CharacterEntry(int) { return nullptr; }
  // A character card was drawn: the stroke pane follows the card shown.
  virtual void CharacterCardShown(const std::wstring&) {}
};

class CCardNavigator {
 public:
  static constexpr int kNoNextCard = 0x1000A4;
  static constexpr int kNoPreviousCard = 0x1000A3;

  // `page` is the card position (the tree's page, counted from 1).
  CCardNavigator(ICardHost& host, StudyActions& study, CardDeck& deck, int& page)
      : m_host(host), m_study(study), m_deck(deck), m_page(page) {}

  // 1 done, 0 without main frame or without cards.
  int GotoNextItem();
  int GotoPrevItem();
  // Redraws the card `entry` (a sentence of the deck); null redraws the card at the
  // current position (the first when the position names none).
  // `quiet`: the page's own auto read of the card is not asked for (its text is being
  // spoken already, or the card comes back with a page shown again, which is silent).
  int UpdateCard(const _Dict_Explain_RolePlay_Item* entry, bool quiet = false);
  void StopAutoNextScript();
  // The number of records of the current item (the cards studied).
  int ItemCount() const;

  // Character cards (learn type 4): the card shown is a character of the character
  // course shown; it starts at the character whose page was shown last, else at the
  // course's first character.
  // True when there is a character card to act on.
  bool HasCharacterCard();
  // The dictionary entry of the character card shown; null for none.
  _Character_Dict_Item* CharacterCardEntry();
  // The entries of every character of the course of the cards.
  std::vector<_Character_Dict_Item*> CharacterCourseEntries();
  // Back to the course's first character.
  void RewindCharacterCards();
  // The place in its course of the character card shown (from 1); 0 for none. And the
  // card put at a place of the course (a place the course lacks changes nothing).
  int CharacterCardPosition();
  void SetCharacterCard(int position);

  // The workers' messages, on the content browser: the sentence being heard (1-based, of
  // `count`) and the line being read aloud (its own index, of `count`) are highlighted
  // ("selectitem"); while the cards are shown (the learn tab) the card moves to the line
  // read, with its counters, as the list does; a page that is ready switches to its
  // first tab ("switchtab").
  void SoundSentence(int oneBasedIndex, int count);
  void AutoReadSentence(int lineIndex, int count);
  void PageReady();

 private:
  bool Call(const std::wstring& name, const std::vector<std::wstring>& arguments);
  // The record of card `key` of the current item, created when missing; null for a key
  // outside 1..limit, so no record is ever made for a card that does not exist.
  _Course_Study_Record* CardRecord(int key, int limit);
  bool Remembered(int key, int limit);
  const _Dict_Explain_RolePlay_Item* EntryAt(int position) const;

  int NextCharacter();
  int PreviousCharacter();
  int UpdateCharacterCard(bool quiet);
  // Takes up the course and character shown when they changed since the last look.
  void SyncCharacterCard();
  CourseTreeItem* CardCourse();
  CourseTreeItem* CardCharacter();

  ICardHost& m_host;
  StudyActions& m_study;
  CardDeck& m_deck;
  int& m_page;
  // The character cards' place, as handles of the tree's records: a rebuild of the tree
  // releases them, and every use looks them up again.
  uint32_t m_cardCourse = 0;
  uint32_t m_cardCharacter = 0;
  uint32_t m_syncedShown = 0;  // the character shown when the place was last taken up
};

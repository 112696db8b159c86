// The learner's marks (remember / forget on list entries, pictures, cards and characters)
// and the learn time charged to course items, without windows. The tree view owns one
// StudyActions and forwards to it; what it needs from the views it asks of IStudyHost.
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Lexmora.h"
#include "LexmoraRecords.h"
#include "shellcore/LearningStatistics.h"

// What the tree view (and through it the main frame) gives the study actions.
class IStudyHost {
 public:
  virtual ~IStudyHost() = default;

  // False while the program starts or ends: every action is then refused.
  virtual bool HasMainWindow() const = 0;
  // CMainFrame::m_nCurrentCourse: statistics are kept for 5031 to 5060 only.
  virtual int CurrentCourse() const = 0;
  // The learn type of the frame's study switches: 4 is character cards.
  virtual int LearnType() const = 0;
  // The card shown on a card page (m_nPage, counted from 1); "clear all" sets it to 0.
  virtual int CurrentCard() const = 0;
  virtual void SetCurrentCard(int card) = 0;

  // Character cards: is a card shown (m_pCharacterItem), and its dictionary entry (null
  // when the card has none).
  virtual bool HasCharacterCard() const = 0;
  virtual _Character_Dict_Item* CharacterCardEntry() = 0;
  // The dictionary entries of the character course shown (m_pCharacterCourse).
  virtual std::vector<_Character_Dict_Item*> CharacterCourseEntries() = 0;
  // The character cards start again at the course's first character.
  virtual void RewindCharacterCards() = 0;
  // The dictionary entry at GB2312 position `index`, or null (no entry, no file store).
  virtual _Character_Dict_Item* DictionaryEntry(int index) = 0;

  // Redraws the card shown, once (after a mark on a card page).
  virtual void RefreshCurrentCard() = 0;
  // Redraws the cards with no entry (character cards).
  virtual void UpdateCard() = 0;
  // The question before every mark of the page or character course is cleared (text
  // 0x10009F); 1 means yes.
  virtual int AskClearAllMarks() = 0;
  // The cards of the card page shown: a mark names card 1 to this many; a negative count
  // sets no bound.
  virtual int CardCount() const { return -1; }
};

class StudyActions {
 public:
  using Clock = std::function<int32_t()>;  // seconds since 1970

  // `statistics` is the program's "recorddata.dat" in memory (saved at close); `clock`
  // defaults to the system time.
  StudyActions(IStudyHost& host, LearningStatistics& statistics, Clock clock = {});

  // The record of `item` with `key`, created (and appended) when missing; null for a
  // null item, without the main window, or without memory.
  _Course_Study_Record* GetStudyRecord(_Course_Item* item, int key);
  // The record of the content page shown (for the template engine), or null.
  _Course_Study_Record* GetRecordOfCurrentItem(int key);

  // "imagefunc": marks picture `key` (1 to 65,535) of `item`. 1 done: the caller then
  // draws the item's page again with `key` as the page; 0 refused.
  int ImageAction(const std::wstring& action, _Course_Item* item, int key);
  // "courseaction": marks the card or entry shown (CurrentCard of the current item, or
  // the character card). 1 done, 0 refused or cancelled. The card shown is redrawn
  // through the host once (RefreshCurrentCard; UpdateCard for character cards).
  int CourseAction(const std::wstring& action);
  // "characterfunc": marks dictionary character `index` (0 to 6,768). 1 done: the caller
  // then shows that character of the course shown again; 0 refused.
  int CharacterAction(int index, const std::wstring& action);

  // Learn time. A page switch (before any page is built) charges the time since the last
  // switch to the item that owns it, at least 1 s.
  void OnPageSwitch();
  // A content page of `item` was shown: it becomes the current item and owns the time
  // from now, for the course shown now; the visit is counted.
  void OnContentPageShown(_Course_Item* item);
  // A card move or refresh: charges the time so far to the owning item (not in tab mode
  // 1) and starts counting again.
  void OnCardMove(int tabMode);
  // Adds `seconds` to the item's study head and the statistics of the current course and
  // the total. 1, 0 when the item has no study head.
  int SetLearnTime(_Course_Item* item, int32_t seconds);
  // The time so far on the page shown, put into its item's day and the statistics now,
  // counting no visit and no session, so that a save keeps it; the next charge adds only
  // the rest and counts as it would have. False (nothing carried) when there is nothing
  // new, when the day the charge would fill is not the newest of them all (the charge then
  // opens it), and in tab mode 1, where the next card move drops the time since the last.
  bool CarryLearnTime(int tabMode);

  // Drops the current and the charged item without charging: call before the store
  // releases the course files that hold them.
  void ForgetItems();
  // The tree that holds the items is rebuilt: the time so far is charged to the item that
  // owns it (and its course), then neither item is kept.
  void OnTreeRebuild();

  _Course_Item* CurrentItem() const { return m_currentItem; }
  _Course_Item* ChargeItem() const { return m_chargeItem; }
  int32_t LastPageSwitch() const { return m_lastPageSwitch; }

 private:
  int32_t Now() const;
  // The seconds from the last switch to `now`, at least 1, at most what 32 bits hold.
  int32_t ElapsedSince(int32_t now) const;
  void ChargeElapsed(int32_t now);
  CourseLearnStatistics* CourseStatistics();
  // SetLearnTime with the statistics of `course` instead of the current course; `carried`
  // of the seconds were put in by CarryLearnTime already.
  int AddLearnTime(_Course_Item* item, int32_t seconds, int course, int32_t carried = 0);

  IStudyHost& m_host;
  LearningStatistics& m_statistics;
  Clock m_clock;
  int32_t m_lastPageSwitch = 0;
  _Course_Item* m_currentItem = nullptr;
  _Course_Item* m_chargeItem = nullptr;
  // The course whose page showed the charged item: a course switch sets the current
  // course before the time so far is charged.
  int m_chargeCourse = 0;
  // The seconds since m_lastPageSwitch that CarryLearnTime put in already.
  int32_t m_carried = 0;
};

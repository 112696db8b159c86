/*
 * Keeps the learner's marks on the study records of course items and dictionary characters, and
 * charges viewing time to items. ImageAction and CourseAction find or append a record keyed by
 * picture or card number, set its status to 1 or 0, and keep the item's counts, its study head and
 * the newest day of the current course's statistics in step. OnContentPageShown names the charged
 * item and starts the clock; OnPageSwitch, OnCardMove and OnTreeRebuild charge the seconds since
 * then through AddLearnTime into the head's daily ring and the course and total statistics.
 * CarryLearnTime books part of that early, and m_carried keeps the next charge from adding it
 * twice.
 */
#include "pageslogic/StudyActions.h"

#include <algorithm>
#include <limits>
#include <new>

#include "shellcommon/TextHelpers.h"

namespace {

constexpr int kMaxPictureKey = 65535;
constexpr int kMaxCharacterIndex = 6768;

int32_t Saturate(int64_t value) {
  // Clamping keeps counters and seconds at the 32-bit limits instead of wrapping.
  return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void AddToNewest(CourseLearnStatistics& r, int32_t* values, int32_t delta) {
  // Adds to the newest daily slot of the ring; when no slot is returned nothing changes.
  if (int32_t* slot = GetPreviousDailySlot(r.head, values, r.tail)) *slot = Saturate(int64_t(*slot) + delta);
}

void SetNewest(CourseLearnStatistics& r, int32_t* values, int32_t value) {
  if (int32_t* slot = GetPreviousDailySlot(r.head, values, r.tail)) *slot = value;
}

_Course_Study_Record* FindRecord(_Course_Item& item, int key) {
  // Linear search; the first record with the key is returned.
  for (_Course_Study_Record* r = item.studyList; r; r = r->next)
    if (r->key == key) return r;
  return nullptr;
}

// Appends a new record with `key`; null without memory (the list stays as it was).
_Course_Study_Record* AppendRecord(_Course_Item& item, int key) {
  auto* record = new (std::nothrow) _Course_Study_Record{};
  if (!record) return nullptr;
  // The record refers to the item's own head; an item without one gets none here (a head
  // made only for the record would belong to nobody).
  record->head = item.studyHead;
  record->key = key;
  // Appends at the tail so records keep their order; an empty list gets the record as its first
  // entry.
  if (item.studyTail) item.studyTail->next = record;
  else item.studyList = record;
  item.studyTail = record;
  ++item.studyRecordCount;
  // The item's head counts the record too, so its record count stays equal to the item's.
  if (item.studyHead) ++item.studyHead->recordCount;
  return record;
}

}  // namespace

StudyActions::StudyActions(IStudyHost& host, LearningStatistics& statistics, Clock clock)
    : m_host(host), m_statistics(statistics), m_clock(std::move(clock)) {}

int32_t StudyActions::Now() const { return m_clock ? m_clock() : GetNowTime(); }

CourseLearnStatistics* StudyActions::CourseStatistics() {
  return StatisticsOfCourse(m_statistics, m_host.CurrentCourse());
}

_Course_Study_Record* StudyActions::GetStudyRecord(_Course_Item* item, int key) {
  if (!item) return nullptr;
  // An existing record is returned even without the main window; only creating one needs it.
  if (_Course_Study_Record* r = FindRecord(*item, key)) return r;
  if (!m_host.HasMainWindow()) return nullptr;
  _Course_Study_Record* record = AppendRecord(*item, key);
  if (!record) DebugTrace(L"get memory failed! size:%d, %d", kCourseStudyRecordSize, 4136);
  return record;
}

_Course_Study_Record* StudyActions::GetRecordOfCurrentItem(int key) {
  if (!m_host.HasMainWindow() || !m_currentItem) return nullptr;
  return GetStudyRecord(m_currentItem, key);
}

int StudyActions::ImageAction(const std::wstring& action, _Course_Item* item, int key) {
  // Picture keys count from 1: a key of 0 or below names no picture.
  if (key < 1 || key > kMaxPictureKey || !item) {
    DebugTrace(L"Image action param error:%s, 0x%x, data:0x%x", action, key, item ? 1 : 0);
    return 0;
  }
  DebugTrace(L"enter image action! 0x%x", m_host.HasMainWindow() ? 1 : 0);
  if (!m_host.HasMainWindow()) return 0;

  // Whether the record is new decides the counts. A new record with "remember" adds 1 to
  // firstStateCount, firstAction and secondAction. A new record with "forget" stays at status 0
  // and adds only 1 to firstAction. A "remember" on a record already at 1 only counts the learn.
  _Course_Study_Record* record = FindRecord(*item, key);
  const bool created = record == nullptr;
  if (created) {
    record = AppendRecord(*item, key);
    if (!record) {
      DebugTrace(L"Image action get memory failed! size:%d, %d", kCourseStudyRecordSize, 3789);
      return 0;
    }
  }

  int change = 0;
  if (action == L"remember") {
    record->lastTime = Now();
    ++record->learnCount;
    if (created || record->status != 1) {
      ++item->firstStateCount;
      change = 1;
    }
    record->status = 1;
  } else if (action == L"forget") {
    record->lastTime = Now();
    ++record->learnCount;
    if (!created && record->status == 1) {
      --item->firstStateCount;
      change = -1;
    }
    record->status = 0;
  }

  if (m_currentItem && m_currentItem->studyHead) {
    m_currentItem->studyHead->rememberedCount = item->firstStateCount;
    m_currentItem->studyHead->recordCount = item->studyRecordCount;
  }
  if (CourseLearnStatistics* stats = CourseStatistics()) {
    if (created) AddToNewest(*stats, stats->firstAction, 1);
    AddToNewest(*stats, stats->secondAction, change);
  }
  item->studyChanged = 1;
  return 1;
}

int StudyActions::CourseAction(const std::wstring& action) {
  if (!m_host.HasMainWindow()) return 0;

  if (m_host.LearnType() == 4) {
    // With no card shown nothing is changed or redrawn, and the call still reports 1.
    if (!m_host.HasCharacterCard()) return 1;
    _Character_Dict_Item* entry = m_host.CharacterCardEntry();
    if (entry) {
      if (action == L"remember") {
        entry->study.status = 1;
      } else if (action == L"forget") {
        entry->study.status = 0;
      } else {
        if (m_host.AskClearAllMarks() != 1) return 0;
        for (_Character_Dict_Item* e : m_host.CharacterCourseEntries())
          if (e) e->study.status = 0;
        m_host.RewindCharacterCards();
      }
    }
    m_host.UpdateCard();
    return 1;
  }

  if (!m_currentItem) return 0;
  _Course_Item& item = *m_currentItem;
  const bool marking = action == L"remember" || action == L"forget";
  const int card = m_host.CurrentCard();
  const int cards = m_host.CardCount();
  // Only marks are bounded, and only when the host gives a count: with 5 cards, card 6 or card 0
  // returns 0.
  if (marking && cards >= 0 && (card < 1 || card > cards)) {
    // A position past the last card (after skipping remembered ones) names no card: no
    // record is made for it.
    DebugTrace(L"Course action on no card: %s, %d of %d", action, card, cards);
    return 0;
  }
  _Course_Study_Record* record = GetStudyRecord(&item, card);
  if (!record) return 0;
  // Taken after GetStudyRecord, so a record created just now is counted; it is then set, not
  // added, as the newest day's firstAction.
  const int32_t recordCount = item.studyRecordCount;
  _Course_Study_Record_Head* head = item.studyHead;

  int change = 0;
  if (action == L"remember") {
    record->lastTime = Now();
    ++record->learnCount;
    if (record->status != 1) {
      if (head) ++head->rememberedCount;
      ++record->rememberedCount;
      change = 1;
    }
    record->status = 1;
  } else if (action == L"forget") {
    record->lastTime = Now();
    ++record->learnCount;
    if (record->status == 1) {
      if (head) --head->rememberedCount;
      --record->rememberedCount;
      change = -1;
    }
    record->status = 0;
  } else {
    if (m_host.AskClearAllMarks() != 1) return 0;
    for (_Course_Study_Record* r = item.studyList; r; r = r->next) {
      r->status = 0;
      r->rememberedCount = 0;
    }
    // Clearing also zeroes the head's record count; it is set back from the item's records below,
    // so only the remembered count stays at 0.
    if (head) head->rememberedCount = head->recordCount = 0;
    m_host.SetCurrentCard(0);
  }

  if (head) head->recordCount = item.studyRecordCount;
  if (CourseLearnStatistics* stats = CourseStatistics()) {
    SetNewest(*stats, stats->firstAction, recordCount);
    AddToNewest(*stats, stats->secondAction, change);
  }
  item.studyChanged = 1;
  // The card shown is drawn again, once.
  m_host.RefreshCurrentCard();
  return 1;
}

int StudyActions::CharacterAction(int index, const std::wstring& action) {
  // Dictionary indexes run from 0 to 6,768; anything else is refused before the host is asked.
  if (index < 0 || index > kMaxCharacterIndex) {
    DebugTrace(L"CharacterAction param error: %s, %d", action, index);
    return 0;
  }
  DebugTrace(L"enter Character action! 0x%x", m_host.HasMainWindow() ? 1 : 0);
  if (!m_host.HasMainWindow()) return 0;
  _Character_Dict_Item* entry = m_host.DictionaryEntry(index);
  if (!entry) {
    DebugTrace(L"Get character info failed! %d", index);
    return 0;
  }
  // Only remember and forget change the entry and count a learn; other actions return 1 with
  // nothing changed, and no statistics are touched here.
  if (action == L"remember" || action == L"forget") {
    entry->study.status = action == L"remember" ? 1 : 0;
    ++entry->study.learnCount;
    entry->study.lastTime = Now();
  }
  return 1;
}

int32_t StudyActions::ElapsedSince(int32_t now) const {
  // Computed in 64 bits so that a wide gap cannot overflow. A switch at 1000 and now at 1000 gives
  // 1; a clock that went back also gives 1.
  const int64_t elapsed = int64_t(now) - int64_t(m_lastPageSwitch);
  return int32_t(std::clamp<int64_t>(elapsed, 1, std::numeric_limits<int32_t>::max()));
}

void StudyActions::ChargeElapsed(int32_t now) {
  // The carried seconds go along so the charge adds only the rest; they are then cleared for the
  // next interval.
  AddLearnTime(m_chargeItem, ElapsedSince(now), m_chargeCourse, m_carried);
  m_carried = 0;
  DebugTrace(L"Set Learn time :cur:%d, Last:%d\r\n", now, m_lastPageSwitch);
}

bool StudyActions::CarryLearnTime(int tabMode) {
  if (tabMode == 1 || !m_chargeItem || !m_chargeItem->studyHead || m_lastPageSwitch == 0) return false;
  const int32_t now = Now();
  const int64_t elapsed = int64_t(now) - int64_t(m_lastPageSwitch);
  // Nothing new when the time since the switch is no more than what was carried already. With a
  // switch at 1000 and 30 s carried, a carry at 1050 adds 20 and m_carried becomes 50.
  if (elapsed <= m_carried) return false;
  const int32_t add = Saturate(elapsed - m_carried);
  // The charge puts the time on the day of the last switch, on the newest day of the item
  // and of the statistics; the carry puts it where the charge will.
  int32_t t = m_lastPageSwitch;
  _Course_Study_Record_Head& head = *m_chargeItem->studyHead;
  int32_t* stamp = GetPreviousDailySlot(head.ringHead, head.dayStamp, head.ringTail);
  CourseLearnStatistics* course = StatisticsOfCourse(m_statistics, m_chargeCourse);
  // The carry is refused unless the item's newest day is the day of the last switch and that day
  // is also the newest of the course and of the total; otherwise the charge would open a new day,
  // and the carried seconds would sit on the old one.
  if (!stamp || *stamp == 0 || !IsSameDay(stamp, &t) || (course && !IsNewestDay(*course, t)) ||
      !IsNewestDay(m_statistics.total, t))
    return false;
  if (int32_t* slot = GetPreviousDailySlot(head.ringHead, head.seconds, head.ringTail))
    *slot = Saturate(int64_t(*slot) + add);
  // These add seconds to the newest day only, counting no visit and no session, which the later
  // charge counts.
  if (course) AddToNewestDay(*course, add);
  AddToNewestDay(m_statistics.total, add);
  m_chargeItem->studyChanged = 1;
  m_carried = Saturate(int64_t(m_carried) + add);
  DebugTrace(L"Learn time carried: %d s of the page shown", add);
  return true;
}

void StudyActions::OnPageSwitch() {
  const int32_t now = Now();
  // Charges only when a page was shown and an item owns the time. The item is then dropped, so
  // later switches charge nothing until a content page names an item again.
  if (m_lastPageSwitch != 0 && m_chargeItem) {
    ChargeElapsed(now);
    m_chargeItem = nullptr;
    m_lastPageSwitch = now;
  }
}

void StudyActions::OnContentPageShown(_Course_Item* item) {
  // The time is set before SetLearnTime, because AddLearnTime books the visit on the day of
  // m_lastPageSwitch.
  m_lastPageSwitch = Now();
  m_carried = 0;
  m_currentItem = m_chargeItem = item;
  m_chargeCourse = m_host.CurrentCourse();
  // With 0 seconds the newest day gains no time but the visit and a session are counted; on a new
  // day a slot holding 0 is opened.
  SetLearnTime(item, 0);  // counts the visit
}

void StudyActions::OnCardMove(int tabMode) {
  const int32_t now = Now();
  // In tab mode 1 the time since the last move is dropped; the clock restarts in every mode, and
  // the charged item is kept.
  if (tabMode != 1 && m_lastPageSwitch != 0 && m_chargeItem) ChargeElapsed(now);
  m_lastPageSwitch = now;
  m_carried = 0;
}

int StudyActions::SetLearnTime(_Course_Item* item, int32_t seconds) {
  return AddLearnTime(item, seconds, m_host.CurrentCourse());
}

int StudyActions::AddLearnTime(_Course_Item* item, int32_t seconds, int course, int32_t carried) {
  if (!item || !item->studyHead) return 0;
  item->studyChanged = 1;
  // The day is taken from the last switch, not from now, so the time goes to the day when viewing
  // began.
  int32_t t = m_lastPageSwitch;
  _Course_Study_Record_Head& head = *item->studyHead;
  // The visit and the session count as one of `seconds`; what was carried is there already.
  const int32_t rest = carried > 0 ? Saturate(std::max<int64_t>(int64_t(seconds) - carried, 0)) : seconds;

  int32_t* stamp = GetPreviousDailySlot(head.ringHead, head.dayStamp, head.ringTail);
  // On the same day as the newest stamp the seconds add to that day's slot; otherwise, and always
  // when no page was shown yet (t of 0), a new day holding the rest is pushed and stamped with t,
  // and nothing is stamped when the push fails.
  if (t != 0 && stamp && *stamp != 0 && IsSameDay(stamp, &t)) {
    if (seconds > 0) {
      int32_t* slot = GetPreviousDailySlot(head.ringHead, head.seconds, head.ringTail);
      if (slot) *slot = Saturate(int64_t(*slot) + rest);
    }
  } else if (PushDailyValue(&head.ringHead, rest, &head.ringTail, head.seconds)) {
    SetLastDailyValue(&head.ringHead, t, head.dayStamp, &head.ringTail);
  }
  head.visitCount = Saturate(int64_t(head.visitCount) + 1);
  head.lastVisit = t;

  // The statistics get the full seconds together with the carried part.
  if (CourseLearnStatistics* stats = StatisticsOfCourse(m_statistics, course))
    AddLearningSession(*stats, t, seconds, carried);
  AddLearningSession(m_statistics.total, t, seconds, carried);
  return 1;
}

void StudyActions::ForgetItems() {
  // Nothing is charged. m_lastPageSwitch stays, but with no charged item OnPageSwitch and
  // OnCardMove charge nothing.
  m_currentItem = m_chargeItem = nullptr;
  m_carried = 0;
}

void StudyActions::OnTreeRebuild() {
  // The charge must come first, while the items are still held; dropping them first would lose the
  // time.
  OnPageSwitch();
  ForgetItems();
}

/*
 * Moves through the cards of the shown page and sends each card to the page through named script
 * calls. Sentence cards are the deck's captured sentences, reached by the 1-based position m_page,
 * which is bounded by the deck's limit for the learn type; learn type 4 goes to the character card
 * methods instead. Each move first reports to the study actions (OnCardMove) and marks the current
 * course item changed. When the host asks for it, cards whose study record has status 1 are
 * skipped. UpdateCard then sends the card text, the counters and a progress share. Nothing happens
 * without the main frame.
 */
#include "coursetree/CardNavigator.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "pageslogic/StudyActions.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"

namespace {

// Reads only the length FieldLength finds within `capacity` bytes, so a field that fills its whole
// buffer with no terminator is still read within bounds.
std::wstring Field(const char* gbk, size_t capacity) {
  return platform::GbkToWideLossy(std::string_view(gbk, platform::FieldLength(gbk, capacity)));
}

std::wstring Number(int value) { return std::to_wstring(value); }

}  // namespace

// False both when the host has no script runner and when the call fails; only the failed call is
// traced, so a page without scripts stays quiet.
bool CCardNavigator::Call(const std::wstring& name, const std::vector<std::wstring>& arguments) {
  IPageScriptRunner* scripts = m_host.ContentScripts();
  if (!scripts) return false;
  if (!scripts->CallScript(name, arguments)) {
    DebugTrace(L"call jscript failed!\r\n");
    return false;
  }
  return true;
}

void CCardNavigator::StopAutoNextScript() { Call(L"stopautonext", {}); }

void CCardNavigator::SoundSentence(int oneBasedIndex, int count) {
  if (!m_host.HasMainFrame()) return;
  Call(L"selectitem", {Number(oneBasedIndex), Number(count)});
}

// The page always highlights the line. The card follows only in tab mode 1 outside learn type 4:
// it goes to the sentence whose index equals the line, and m_page becomes that sentence's 1-based
// position. With no match the card stays as it is.
void CCardNavigator::AutoReadSentence(int lineIndex, int count) {
  if (!m_host.HasMainFrame()) return;
  Call(L"selectitem", {Number(lineIndex), Number(count)});
  if (m_host.TabMode() != 1 || m_host.LearnType() == 4) return;
  // The card of the line read is the page's sentence of that index.
  for (size_t i = 0; i < m_deck.sentences.size(); ++i) {
    if (m_deck.sentences[i].index != lineIndex) continue;
    m_page = int(i) + 1;
    UpdateCard(&m_deck.sentences[i], true);
    return;
  }
}

void CCardNavigator::PageReady() {
  if (!m_host.HasMainFrame()) return;
  Call(L"switchtab", {L"index", L"1", L"2"});
}

_Course_Study_Record* CCardNavigator::CardRecord(int key, int limit) {
  // Keys outside 1..limit give null, so a position past the deck's limit never asks the study
  // actions for a record.
  if (key < 1 || key > limit) return nullptr;
  return m_study.GetStudyRecord(m_study.CurrentItem(), key);
}

bool CCardNavigator::Remembered(int key, int limit) {
  const _Course_Study_Record* record = CardRecord(key, limit);
  return record && record->status == 1;
}

const _Dict_Explain_RolePlay_Item* CCardNavigator::EntryAt(int position) const {
  if (position < 1 || position > static_cast<int>(m_deck.sentences.size())) return nullptr;
  return &m_deck.sentences[position - 1];
}

int CCardNavigator::GotoNextItem() {
  if (!m_host.HasMainFrame()) return 0;
  m_study.OnCardMove(m_host.TabMode());
  if (m_host.LearnType() == 4) return NextCharacter();
  if (m_deck.sentences.empty()) return 0;
  const int limit = m_deck.Limit(m_host.LearnType());
  // At the limit the card stays on the last one, after auto-next is stopped and a warning is
  // shown.
  int page = m_page + 1;
  if (page > limit) {
    StopAutoNextScript();
    m_host.ShowWarning(kNoNextCard);
    page = limit;
  }
  m_page = page;
  if (_Course_Item* item = m_study.CurrentItem()) item->studyChanged = 1;
  const _Course_Study_Record* record = CardRecord(m_page, limit);
  // Skipping walks on while cards are remembered. For example, with limit 5, m_page 2 and cards 3
  // and 4 remembered, m_page goes 3, 4, 5 and card 5 is shown. When every card to the end is
  // remembered, m_page is left at limit + 1 and no card is sent.
  if (m_host.SkipRemember() && record && record->status == 1) {
    do {
      ++m_page;
    } while (m_page <= limit && Remembered(m_page, limit));
    if (m_page > limit) {
      StopAutoNextScript();
      m_host.ShowWarning(kNoNextCard);
      return 1;
    }
  }
  if (const _Dict_Explain_RolePlay_Item* entry = EntryAt(m_page)) UpdateCard(entry);
  return 1;
}

// Mirrors GotoNextItem backwards. The warning for the first card shows without stopping auto-next.
// When skipping runs past card 1, m_page is left at 0 and no card is sent.
int CCardNavigator::GotoPrevItem() {
  if (!m_host.HasMainFrame()) return 0;
  m_study.OnCardMove(m_host.TabMode());
  if (m_host.LearnType() == 4) return PreviousCharacter();
  if (m_deck.sentences.empty()) return 0;
  const int limit = m_deck.Limit(m_host.LearnType());
  const int page = m_page - 1;
  if (page <= 0) {
    m_host.ShowWarning(kNoPreviousCard);
    m_page = 1;
  } else {
    m_page = page;
  }
  if (_Course_Item* item = m_study.CurrentItem()) item->studyChanged = 1;
  const _Course_Study_Record* record = CardRecord(m_page, limit);
  if (m_host.SkipRemember() && record && record->status == 1) {
    do {
      --m_page;
    } while (m_page > 0 && Remembered(m_page, limit));
    if (m_page <= 0) {
      m_host.ShowWarning(kNoPreviousCard);
      return 1;
    }
  }
  if (const _Dict_Explain_RolePlay_Item* entry = EntryAt(m_page)) UpdateCard(entry);
  return 1;
}

int CCardNavigator::ItemCount() const {
  const _Course_Item* item = m_study.CurrentItem();
  if (!item) return 0;
  // A non-negative stored count is taken as it is; a negative one means the record list is counted
  // by walking it.
  if (item->studyRecordCount >= 0) return item->studyRecordCount;
  int count = 0;
  for (const _Course_Study_Record* r = item->studyList; r; r = r->next) ++count;
  return count;
}

int CCardNavigator::UpdateCard(const _Dict_Explain_RolePlay_Item* entry, bool quiet) {
  if (!m_host.HasMainFrame()) return 0;
  m_study.OnCardMove(m_host.TabMode());
  if (m_host.LearnType() == 4) return UpdateCharacterCard(quiet);
  if (m_deck.sentences.empty()) return 0;
  // Without an entry the card at the current position is shown, so that the card and
  // its counter agree (after a tab switch, after a mark).
  if (!entry) entry = EntryAt(m_page);
  if (!entry) entry = &m_deck.sentences.front();
  const int limit = m_deck.Limit(m_host.LearnType());
  _Course_Item* item = m_study.CurrentItem();
  if (item) item->studyChanged = 1;
  const _Course_Study_Record* record = CardRecord(m_page, limit);
  if (!m_host.ContentScripts()) return 1;

  std::vector<std::wstring> card{Field(entry->english, sizeof entry->english), Field(entry->pinyin, sizeof entry->pinyin),
                                 Field(entry->chinese, sizeof entry->chinese), Number(record ? record->status : 0)};
  // A fifth argument "1" tells the page that the card change is quiet.
  if (quiet) card.push_back(L"1");
  Call(L"updatecard", card);

  // The number of cards with records, capped at the limit: 12 records with limit 10 give 10.
  const int shown = std::min(ItemCount(), limit);
  _Course_Study_Record_Head* head = item ? item->studyHead : nullptr;
  // A first visit gets a head whose card counts are set to the limit, so the remembered count
  // reads 0. If the allocation fails, the head stays absent and remembered is still 0.
  if (item && !head) {
    // The course file frees the heads of its items.
    head = new (std::nothrow) _Course_Study_Record_Head{};
    if (head) {
      head->cardCount = head->cardCount2 = limit;
      item->studyHead = head;
    }
  }
  const int remembered = head ? head->rememberedCount : 0;
  Call(L"updatestatics", {Number(limit), Number(m_page), Number(shown), Number(remembered)});

  // Never above the whole: stored counts may exceed the cards a page has now.
  const double share = limit > 0 ? std::clamp(double(remembered) / limit, 0.0, 1.0) : 0.0;
  wchar_t progress[16];
  // The share goes to the page with two decimals: 1 remembered of 4 gives "0.25".
  std::swprintf(progress, 16, L"%.2f", share);
  Call(L"setprogress", {progress});
  return 1;
}

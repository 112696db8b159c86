#include "coursetree/TreeCommands.h"

#include "shellcommon/TextHelpers.h"

namespace {

constexpr int kClearAllMarksTextId = 0x10009F;

}  // namespace

CTreeCommands::CTreeCommands(CItemTreeLogic& logic, IItemTreeHost& host, LearningStatistics& statistics,
                             StudyActions::Clock clock)
    : m_logic(logic),
      m_host(host),
      m_study(*this, statistics, std::move(clock)),
      m_cards(*this, m_study, m_deck, logic.PageRef()),
      m_content(logic, host, m_study, m_deck) {
  m_logic.SetPageSwitchHook([this] {
    // The cards of the page left go with it (their count stays for the next page).
    m_deck.sentences.clear();
    m_study.OnPageSwitch();
  });
  // The items charged for learn time never outlive the tree that held them.
  m_logic.SetTreeRebuildHook([this] { m_study.OnTreeRebuild(); });
  // A sentence read again belongs to its page.
  m_logic.SetPageLeaveHook([this] {
    m_bCycleRead = false;
    m_nCycleStart = m_nCycleEnd = 0;
  });
  m_logic.SetCardPlaceHooks([this](int type) { return CardPlaceOf(type); },
                            [this](CourseTreeItem& item, const CardPlace& place, int shownCard) {
                              RestoreCardPlace(item, place, shownCard);
                            });
}

CardPlace CTreeCommands::CardPlaceOf(int type) {
  CardPlace place;
  switch (type) {
    case kTreeLesson:
    case kTreeMovie:
    case kTreeOther:
    case kTreeSound:
      // Only a page whose sentences are dealt as cards has a card to come back to.
      if (m_deck.recordCount <= 0) return place;
      place.card = m_logic.Page();
      if (m_host.TabMode() == 1 && m_host.LearnType() != CItemTreeLogic::kCharacterCards)
        place.learnType = m_host.LearnType();
      return place;
    case kTreeCharacterCourse:
      if (m_host.TabMode() != 1 || m_host.LearnType() != CItemTreeLogic::kCharacterCards) return place;
      place.card = m_cards.CharacterCardPosition();
      if (place.card > 0) place.learnType = CItemTreeLogic::kCharacterCards;
      return place;
    default:
      return place;
  }
}

void CTreeCommands::RestoreCardPlace(CourseTreeItem& item, const CardPlace& place, int shownCard) {
  // Drawn without the page's auto read: a page shown again comes back silent. The calls
  // wait for the page while it loads.
  if (item.type == kTreeCharacterCourse) {
    if (place.learnType != CItemTreeLogic::kCharacterCards || place.card <= 0) return;
    m_host.SetLearnType(1, CItemTreeLogic::kCharacterCards);
    m_cards.SetCharacterCard(place.card);
    m_cards.PageReady();  // the cards' tab
    m_cards.UpdateCard(nullptr, true);
    return;
  }
  if (!item.IsCourseItem() || m_deck.sentences.empty()) return;
  // The page's text shows card `shownCard` behind its list: the cards' tab, another card
  // or a line stepped to on the list are drawn again, with the card's whole counter.
  if (place.learnType == 0 && place.card == shownCard && place.card == 1) return;
  if (place.learnType > 0) m_cards.PageReady();
  m_cards.UpdateCard(nullptr, true);
}

void CTreeCommands::SelectCourseItem(uint32_t handle) { m_logic.SelectCourseItem(handle); }

void CTreeCommands::OpenItemPage(uint32_t handle, int page) { m_logic.OpenItemPage(handle, page); }

void CTreeCommands::SelectRootItem() { m_logic.SelectRootItem(); }

void CTreeCommands::SelectItemByKey(int id, uint32_t handle) { m_logic.SelectItemByKey(id, handle); }

int CTreeCommands::ImageAction(const std::wstring& action, uint32_t handle, int key) {
  CourseTreeItem* item = m_logic.Tree().Find(handle);
  if (!item || !item->IsCourseItem()) {
    DebugTrace(L"Image action param error:%s, 0x%x, data:0x%x", action, key, handle);
    return 0;
  }
  if (!m_study.ImageAction(action, item->courseItem, key)) return 0;
  m_logic.GotoItem(item, key);
  return 1;
}

int CTreeCommands::CourseAction(const std::wstring& action) { return m_study.CourseAction(action); }

int CTreeCommands::CharacterAction(int index, const std::wstring& action) {
  if (!m_study.CharacterAction(index, action)) return 0;
  // A character of the character course shown has its page drawn again with the new mark.
  const _Character_Dict_Item* entry = m_host.DictionaryEntry(index);
  CourseTreeItem* course = m_host.ShownCharacterCourse();
  if (!entry || !course || course->type != kTreeCharacterCourse) return 1;
  for (CourseTreeItem* at : GroupMembers(*course)) {
    if (at->character == entry) {
      m_logic.GotoItem(at, index);
      break;
    }
  }
  return 1;
}

void CTreeCommands::UpdateCard() { m_cards.UpdateCard(nullptr); }
void CTreeCommands::GotoPrevItem() { m_cards.GotoPrevItem(); }
void CTreeCommands::GotoNextItem() { m_cards.GotoNextItem(); }

bool CTreeCommands::HasMainWindow() const { return m_host.HasMainFrame(); }
int CTreeCommands::CurrentCourse() const { return m_host.CurrentCourse(); }
int CTreeCommands::LearnType() const { return m_host.LearnType(); }
int CTreeCommands::CurrentCard() const { return m_logic.Page(); }
void CTreeCommands::SetCurrentCard(int card) { m_logic.SetPage(card); }
bool CTreeCommands::HasCharacterCard() const {
  // Taking up the course shown changes the cards' place only, never what is asked.
  return const_cast<CCardNavigator&>(m_cards).HasCharacterCard();
}
_Character_Dict_Item* CTreeCommands::CharacterCardEntry() { return m_cards.CharacterCardEntry(); }
std::vector<_Character_Dict_Item*> CTreeCommands::CharacterCourseEntries() { return m_cards.CharacterCourseEntries(); }
void CTreeCommands::RewindCharacterCards() { m_cards.RewindCharacterCards(); }
_Character_Dict_Item* CTreeCommands::DictionaryEntry(int index) { return m_host.DictionaryEntry(index); }
void CTreeCommands::RefreshCurrentCard() { m_cards.UpdateCard(nullptr); }
// Marks name cards 1 to the card count of the content page shown.
int CTreeCommands::CardCount() const { return m_deck.Limit(m_host.LearnType()); }
int CTreeCommands::AskClearAllMarks() { return m_host.AskQuestion(kClearAllMarksTextId); }

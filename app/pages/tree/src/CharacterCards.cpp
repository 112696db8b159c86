// The character cards of a character course (learn type 4): next, previous and the card
// refresh with its three page script calls. The place is kept as handles of the tree's
// records and looked up at every use, so a rebuilt tree leaves no card pointing into
// records that are gone.
#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "coursetree/CardNavigator.h"
#include "coursetree/CourseTree.h"
#include "pageslogic/StudyActions.h"
#include "platform/TextCodec.h"

namespace {

// kRemembered is the status that skipping passes over and that the remembered count and the card
// flag read. A shown card that is not remembered becomes kSeen.
constexpr int kRemembered = 1;
constexpr int kSeen = 2;
constexpr size_t kMeaningsLimit = 260;  // the joined meanings stay shorter than this
// Bounds the skip loops of NextCharacter and PreviousCharacter, so that a group chain linking back
// on itself ends.
constexpr int kMaxChain = 1'000'000;    // a chain that loops is no group

bool IsCharacter(const CourseTreeItem* item) { return item && item->type == kTreeCharacter; }

// The characters of a course's group, in order; none without a course.
std::vector<CourseTreeItem*> MembersOf(const CourseTreeItem* course) {
  return course ? GroupMembers(*course) : std::vector<CourseTreeItem*>();
}

bool InGroup(const CourseTreeItem* course, const CourseTreeItem* item) {
  const std::vector<CourseTreeItem*> members = MembersOf(course);
  return std::find(members.begin(), members.end(), item) != members.end();
}

int CountStatus(const CourseTreeItem* course, int status) { return course ? CountLearned(*course, status) : 0; }

// The GB2312 position of a character; -1 outside the table.
int PositionOf(uint32_t codeWord) {
  std::string gbk;
  const wchar_t c = wchar_t(codeWord);
  if (c == 0 || !platform::EncodeGbk(std::wstring_view(&c, 1), gbk) || gbk.size() != 2) return -1;
  const int b1 = static_cast<unsigned char>(gbk[0]);
  const int b2 = static_cast<unsigned char>(gbk[1]);
  // Only two-byte codes with lead 0xB0..0xF7 and trail 0xA1..0xFE count, numbered row by row with
  // 94 cells per row. For example, lead 0xB1 and trail 0xA3 give 1*94 + 2 = 96.
  if (b1 < 0xB0 || b1 > 0xF7 || b2 < 0xA1 || b2 > 0xFE) return -1;
  return (b1 - 0xB0) * 94 + (b2 - 0xA1);
}

std::wstring Pinyin(const _Dict_Reading_Item& reading) {
  // Reads at most the array's length, so a pinyin without a terminator stays in bounds.
  return std::wstring(reading.pinyin, ::wcsnlen(reading.pinyin, sizeof reading.pinyin / sizeof reading.pinyin[0]));
}

// The English meanings of the first explanations of each reading, joined.
std::wstring Meanings(const _Character_Dict_Item& entry) {
  // With more than two readings each reading gives up to three explanations, otherwise up to five.
  // Empty English meanings are passed over.
  const size_t perReading = entry.readings.size() > 2 ? 3 : 5;
  std::wstring text;
  for (const _Dict_Reading_Item& reading : entry.readings) {
    const size_t n = std::min(perReading, reading.explanations.size());
    for (size_t i = 0; i < n; ++i) {
      const std::wstring& english = reading.explanations[i].english;
      if (english.empty()) continue;
      std::wstring joined = text.empty() ? english : text + L", " + english;
      // Stops at the first meaning that would bring the text to kMeaningsLimit characters and
      // returns the text built so far, so no meaning is ever cut in part.
      if (joined.size() >= kMeaningsLimit) return text;
      text = std::move(joined);
    }
  }
  return text;
}

std::wstring Readings(const _Character_Dict_Item& entry) {
  std::wstring text;
  for (const _Dict_Reading_Item& reading : entry.readings) {
    if (!text.empty()) text += L", ";
    text += Pinyin(reading);
  }
  return text;
}

}  // namespace

CourseTreeItem* CCardNavigator::CardCourse() {
  // The handle is looked up in the tree at each use. A handle that is gone, or that now names a
  // record of another type, gives null.
  CourseTreeItem* course = m_cardCourse ? m_host.FindTreeItem(m_cardCourse) : nullptr;
  return course && course->type == kTreeCharacterCourse ? course : nullptr;
}

CourseTreeItem* CCardNavigator::CardCharacter() {
  CourseTreeItem* item = m_cardCharacter ? m_host.FindTreeItem(m_cardCharacter) : nullptr;
  return IsCharacter(item) ? item : nullptr;
}

// Takes the course and character the host shows, dropping a course of another type and a character
// outside that course's group. While both handles match the last sync and still resolve, the place
// is kept, so a card reached by NextCharacter or PreviousCharacter stays. Otherwise the card moves
// to the shown character, or to the group's first character when none is shown.
void CCardNavigator::SyncCharacterCard() {
  CourseTreeItem* course = m_host.ShownCharacterCourse();
  if (course && course->type != kTreeCharacterCourse) course = nullptr;
  CourseTreeItem* shown = m_host.ShownCharacterItem();
  if (!IsCharacter(shown) || !InGroup(course, shown)) shown = nullptr;
  const uint32_t courseHandle = course ? course->handle : 0;
  const uint32_t shownHandle = shown ? shown->handle : 0;
  if (courseHandle == m_cardCourse && shownHandle == m_syncedShown && CardCourse() && CardCharacter()) return;
  m_cardCourse = courseHandle;
  m_syncedShown = shownHandle;
  m_cardCharacter = shownHandle;
  if (!m_cardCharacter) RewindCharacterCards();
}

bool CCardNavigator::HasCharacterCard() {
  SyncCharacterCard();
  return CardCharacter() != nullptr;
}

_Character_Dict_Item* CCardNavigator::CharacterCardEntry() {
  SyncCharacterCard();
  CourseTreeItem* item = CardCharacter();
  return item ? item->character : nullptr;
}

std::vector<_Character_Dict_Item*> CCardNavigator::CharacterCourseEntries() {
  SyncCharacterCard();
  std::vector<_Character_Dict_Item*> entries;
  for (CourseTreeItem* at : MembersOf(CardCourse()))
    if (at->character) entries.push_back(at->character);
  return entries;
}

void CCardNavigator::RewindCharacterCards() {
  const std::vector<CourseTreeItem*> members = MembersOf(CardCourse());
  m_cardCharacter = members.empty() ? 0 : members.front()->handle;
}

int CCardNavigator::NextCharacter() {
  SyncCharacterCard();
  CourseTreeItem* item = CardCharacter();
  if (!item) return 1;
  CourseTreeItem* next = IsCharacter(item->nextInGroup) ? item->nextInGroup : nullptr;
  if (next && m_host.SkipRemember()) {
    // Remembered characters are passed over; one without a record stops the skipping.
    int steps = 0;
    // A character without a dictionary record ends the skipping and is landed on, even when
    // skipping is on.
    while (next && next->character && next->character->study.status == kRemembered && ++steps <= kMaxChain)
      next = IsCharacter(next->nextInGroup) ? next->nextInGroup : nullptr;
  }
  // At the group's end the place stays, and auto-next is stopped before the warning.
  if (!next) {
    StopAutoNextScript();
    m_host.ShowWarning(kNoNextCard);
    return 1;
  }
  m_cardCharacter = next->handle;
  return UpdateCard(nullptr);
}

int CCardNavigator::PreviousCharacter() {
  SyncCharacterCard();
  CourseTreeItem* item = CardCharacter();
  if (!item) return 1;
  CourseTreeItem* previous = IsCharacter(item->previousInGroup) ? item->previousInGroup : nullptr;
  if (previous && m_host.SkipRemember()) {
    int steps = 0;
    while (previous && previous->character && previous->character->study.status == kRemembered &&
           ++steps <= kMaxChain)
      previous = IsCharacter(previous->previousInGroup) ? previous->previousInGroup : nullptr;
  }
  // Unlike the forward move, the start of the group only warns and does not stop auto-next.
  if (!previous) {
    m_host.ShowWarning(kNoPreviousCard);
    return 1;
  }
  m_cardCharacter = previous->handle;
  return UpdateCard(nullptr);
}

int CCardNavigator::CharacterCardPosition() {
  SyncCharacterCard();
  CourseTreeItem* item = CardCharacter();
  return item ? GetItemIndex(CardCourse(), item) : 0;
}

void CCardNavigator::SetCharacterCard(int position) {
  SyncCharacterCard();
  const std::vector<CourseTreeItem*> members = MembersOf(CardCourse());
  // Positions are 1-based; a position outside the group is ignored and the place stays.
  if (position >= 1 && position <= int(members.size())) m_cardCharacter = members[size_t(position - 1)]->handle;
}

// Sends the meanings, the readings, the character and the remembered flag, then the counters and
// the share. The character is marked seen between these steps, so the studied count it sends
// already includes the card.
int CCardNavigator::UpdateCharacterCard(bool quiet) {
  SyncCharacterCard();
  CourseTreeItem* item = CardCharacter();
  if (!item) return 1;
  CourseTreeItem* course = CardCourse();
  const int remembered = CountStatus(course, kRemembered);
  const int position = GetItemIndex(course, item);
  const int total = course ? course->count : 0;
  _Character_Dict_Item* record = item->character;
  if (!record) return 1;
  // An entry whose explanations are not read yet is read whole by its character.
  const _Character_Dict_Item* texts = record;
  // An entry with no readings, or with no explanations in its first reading, takes its texts from
  // the host's dictionary entry at the character's position. PositionOf's -1 is passed to the host
  // unchanged, and a null answer keeps the record's own texts.
  if (record->readings.empty() || record->readings.front().explanations.empty()) {
    if (const _Character_Dict_Item* whole = m_host.CharacterEntry(PositionOf(record->codeWord))) texts = whole;
  }
  const wchar_t character = wchar_t(record->codeWord);
  std::vector<std::wstring> card{Meanings(*texts), Readings(*texts),
                                 character ? std::wstring(1, character) : std::wstring(),
                                 record->study.status == kRemembered ? L"1" : L"0"};
  if (quiet) card.push_back(L"1");
  Call(L"updatecard", card);
  if (record->study.status != kRemembered) record->study.status = kSeen;
  // Never below the remembered count, e.g. 3 seen and 5 remembered give 5.
  const int studied = std::max(CountStatus(course, kSeen), remembered);
  Call(L"updatestatics",
       {std::to_wstring(total), std::to_wstring(position), std::to_wstring(studied), std::to_wstring(remembered)});
  // Clamped so that stored counts above the group's size still give at most 1.00.
  const double share = total > 0 ? std::clamp(double(remembered) / total, 0.0, 1.0) : 0.0;
  wchar_t progress[16];
  std::swprintf(progress, 16, L"%.2f", share);
  Call(L"setprogress", {progress});
  // After the card's own calls, which the page takes in one go.
  if (character) m_host.CharacterCardShown(std::wstring(1, character));
  return 1;
}

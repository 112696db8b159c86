/*
 * Keeps a capped list of shown pages as shared UTF-8 HTML, each with a key, plus a cursor and a
 * flag telling whether the page on screen is the cursor's entry. Add appends an entry, moves the
 * cursor to it and trims the oldest entries, while bytes_ tracks the total size. StepBack and
 * StepForward go through StepTo, which reports whether the stored HTML can be shown or must be
 * built again because the live callback rejects the entry's key. ReplaceShown and KeepPlace edit
 * the cursor's entry in place, and FreeEntries resets everything.
 */
#include "viewlogic/PageHistory.h"

#include "platform/TextCodec.h"

bool CPageHistory::Add(const wchar_t* name, const wchar_t* html, const PageHistoryKey& key) {
  // A null name or null HTML is refused before any conversion. Otherwise the wide HTML is
  // converted lossily to UTF-8 and shared.
  if (!name || !html) return false;
  return Add(name, std::make_shared<const std::string>(platform::WideToUtf8Lossy(html)), key);
}

bool CPageHistory::Add(const wchar_t* name, std::shared_ptr<const std::string> htmlUtf8, const PageHistoryKey& key) {
  if (!name || !htmlUtf8) return false;
  PageHistoryEntry e;
  e.name.assign(name);
  // Longer names are cut to kNameLength characters.
  if (e.name.size() > kNameLength) e.name.resize(kNameLength);
  e.html = std::move(htmlUtf8);
  e.key = key;
  // bytes_ counts the HTML bytes plus the name's wide characters. It is added before trimming, so
  // each popped entry's share is taken off again.
  bytes_ += EntryBytes(e);
  entries_.push_back(std::move(e));
  while (entries_.size() > size_t(kMaxEntries)) {
    bytes_ -= EntryBytes(entries_.front());
    entries_.pop_front();
  }
  // After every Add the cursor is on the newest entry, even if the user had stepped back before.
  cursor = int(entries_.size()) - 1;
  showingEntry_ = true;
  return true;
}

size_t CPageHistory::EntryBytes(const PageHistoryEntry& entry) {
  return entry.html->size() + entry.name.size() * sizeof(wchar_t);
}

PageHistoryStep CPageHistory::StepTo(int index, const KeyLive& live) {
  // An index outside the list gives an empty step and leaves the cursor and the flag untouched.
  if (index < 0 || index >= int(entries_.size())) return {};
  cursor = index;
  showingEntry_ = true;
  const PageHistoryEntry& entry = entries_[size_t(index)];
  // An entry is rebuilt only when its key is valid, a live callback is given and that callback
  // returns false.
  const bool dead = entry.key.Valid() && live && !live(entry.key);
  return {&entry, dead ? PageHistoryShow::BuildAgain : PageHistoryShow::StoredPage};
}

PageHistoryStep CPageHistory::StepBack(const KeyLive& live) {
  // Worked case: with cursor 2, a shown entry steps to index 1, while another page on screen steps
  // to entry 2. From cursor 0 with the entry shown, index -1 is refused by StepTo.
  if (entries_.empty() || cursor < 0) return {};
  // A page opened by address, or a loading, error or notice page, stands after the
  // cursor's entry: Back leads to that entry, not to the one before it.
  return StepTo(showingEntry_ ? cursor - 1 : cursor, live);
}

PageHistoryStep CPageHistory::StepForward(const KeyLive& live) {
  if (entries_.empty()) return {};
  // At the newest entry, cursor + 1 equals the size, so StepTo returns an empty step.
  return StepTo(cursor < 0 ? 0 : cursor + 1, live);
}

void CPageHistory::ReplaceShown(std::shared_ptr<const std::string> htmlUtf8, const PageHistoryKey& key) {
  // This does nothing when no entry exists or the HTML is null. The byte total is moved from the
  // old size to the new one.
  if (cursor < 0 || !htmlUtf8) return;
  PageHistoryEntry& entry = entries_[size_t(cursor)];
  bytes_ -= EntryBytes(entry);
  entry.html = std::move(htmlUtf8);
  entry.key = key;
  bytes_ += EntryBytes(entry);
  showingEntry_ = true;
}

void CPageHistory::KeepPlace(const PageHistoryKey& place) {
  // This acts only while the cursor's entry is on screen and the place is the same page. Then only
  // the card and learnType are copied.
  if (!showingEntry_ || cursor < 0 || !place.Valid()) return;
  PageHistoryKey& key = entries_[size_t(cursor)].key;
  if (!key.SamePage(place)) return;
  key.card = place.card;
  key.learnType = place.learnType;
}

void CPageHistory::FreeEntries() {
  entries_.clear();
  cursor = -1;
  showingEntry_ = false;
  bytes_ = 0;
}

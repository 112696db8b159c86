/*
 * Keeps a bounded list of visited pages as shared UTF-8 text, with a cursor that Back and Forward
 * move and Add puts on the newest entry; bytes_ is kept equal to the sum of EntryBytes over the
 * entries held.
 */
#include "framelogic/PageHistory.h"

#include "platform/TextCodec.h"

bool CPageHistory::Add(const wchar_t* name, const wchar_t* html) {
  if (!name || !html) return false;
  return Add(name, std::make_shared<const std::string>(platform::WideToUtf8Lossy(html)));
}

bool CPageHistory::Add(const wchar_t* name, std::shared_ptr<const std::string> htmlUtf8) {
  if (!name || !htmlUtf8) return false;
  PageHistoryEntry e;
  e.name.assign(name);
  if (e.name.size() > kNameLength) e.name.resize(kNameLength);
  e.html = std::move(htmlUtf8);
  bytes_ += EntryBytes(e);
  entries_.push_back(std::move(e));
  // Past kMaxEntries the oldest entries go, their bytes taken off first; anyone still holding a
  // dropped page's shared pointer keeps the text.
  while (entries_.size() > size_t(kMaxEntries)) {
    bytes_ -= EntryBytes(entries_.front());
    entries_.pop_front();
  }
  // Entries after the old cursor stay: the new page goes at the end and the cursor moves onto it.
  cursor = int(entries_.size()) - 1;
  return true;
}

size_t CPageHistory::EntryBytes(const PageHistoryEntry& entry) {
  return entry.html->size() + entry.name.size() * sizeof(wchar_t);
}

const PageHistoryEntry* CPageHistory::Back() {
  if (entries_.empty() || cursor - 1 < 0) return nullptr;
  --cursor;
  return &entries_[size_t(cursor)];
}

const PageHistoryEntry* CPageHistory::Forward() {
  if (entries_.empty()) return nullptr;
  // A cursor of -1 steps to entry 0; a step past the last entry is undone and returns null.
  cursor = cursor < 0 ? 0 : cursor + 1;
  if (cursor < int(entries_.size())) return &entries_[size_t(cursor)];
  --cursor;
  return nullptr;
}

void CPageHistory::FreeEntries() {
  entries_.clear();
  cursor = -1;
  bytes_ = 0;
}

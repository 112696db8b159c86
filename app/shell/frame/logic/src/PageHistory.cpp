#include "framelogic/PageHistory.h"

bool CPageHistory::Add(const wchar_t* name, const wchar_t* html) {
  if (!name || !html) return false;
  PageHistoryEntry e;
  e.name.assign(name);
  if (e.name.size() > kNameLength) e.name.resize(kNameLength);
  e.html.assign(html);
  entries_.push_back(std::move(e));
  cursor = int(entries_.size()) - 1;
  return true;
}

const PageHistoryEntry* CPageHistory::Back() {
  if (entries_.empty() || cursor - 1 < 0) return nullptr;
  --cursor;
  return &entries_[size_t(cursor)];
}

const PageHistoryEntry* CPageHistory::Forward() {
  if (entries_.empty()) return nullptr;
  cursor = cursor < 0 ? 0 : cursor + 1;
  if (cursor < int(entries_.size())) return &entries_[size_t(cursor)];
  --cursor;
  return nullptr;
}

void CPageHistory::FreeEntries() {
  entries_.clear();
  cursor = -1;
}

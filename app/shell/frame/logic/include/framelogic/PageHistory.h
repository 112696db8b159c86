// The browser view's page history: every page loaded from memory, in load order, with a
// cursor on the one shown. Back and forward move the cursor; a new page is appended at
// the end (pages after the cursor stay).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct PageHistoryEntry {
  std::wstring name;  // at most 29 characters; kept, never read back
  std::wstring html;
};

class CPageHistory {
 public:
  static constexpr size_t kNameLength = 29;

  // False, without change, when either text is missing.
  bool Add(const wchar_t* name, const wchar_t* html);
  // The entry before the cursor (the cursor moves to it), or null.
  const PageHistoryEntry* Back();
  // The entry after the cursor (the cursor moves to it), or null with the cursor kept.
  const PageHistoryEntry* Forward();
  void FreeEntries();

  int Cursor() const { return cursor; }
  int Count() const { return int(entries_.size()); }
  const PageHistoryEntry& At(int index) const { return entries_.at(size_t(index)); }
  bool CanGoBack() const { return cursor > 0; }
  bool CanGoForward() const { return cursor + 1 < Count(); }

 private:
  std::vector<PageHistoryEntry> entries_;
  int cursor = -1;
};

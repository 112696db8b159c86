// The browser view's page history: the pages loaded from memory, in load order, with a
// cursor on the one shown. Back and forward move the cursor; a new page is appended at
// the end (pages after the cursor stay). At most kMaxEntries pages are kept, the oldest
// going first, each as the UTF-8 the engine was handed (shared with the loader, so the
// page shown is held once).
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

struct PageHistoryEntry {
  std::wstring name;                        // at most 29 characters; kept, never read back
  std::shared_ptr<const std::string> html;  // the page, UTF-8; never null
};

class CPageHistory {
 public:
  static constexpr size_t kNameLength = 29;
  // A learner goes back a few pages, never hundreds; pages are 10 KB to 1 MB of UTF-8.
  static constexpr int kMaxEntries = 100;

  // False, without change, when either text is missing. The wide page is kept as UTF-8.
  bool Add(const wchar_t* name, const wchar_t* html);
  bool Add(const wchar_t* name, std::shared_ptr<const std::string> htmlUtf8);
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
  // The bytes of the entries' pages and names.
  size_t BytesHeld() const { return bytes_; }

 private:
  static size_t EntryBytes(const PageHistoryEntry& entry);

  std::deque<PageHistoryEntry> entries_;
  int cursor = -1;
  size_t bytes_ = 0;
};

// The browser view's page history: the pages loaded from memory, in load order, with a
// cursor on the one shown. Back and forward move the cursor; a new page is appended at
// the end (pages after the cursor stay). At most kMaxEntries pages are kept, the oldest
// going first, each as the UTF-8 the engine was handed (shared with the loader, so the
// page shown is held once).
//
// A page that is no entry (one opened by address, the loading and error pages, a notice)
// may be shown in place of the cursor's entry: Back then shows the cursor's entry itself.
// An entry built by the program carries a lasting key of its page; the handles the links
// of a course tree page print name nothing once the tree was rebuilt, so such an entry is
// built again from its key rather than shown from its stored text. The key also says
// where the learner was on the page (its card, the cards or the list), kept when the page
// is left: the page comes back there.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "viewlogic/PageHistoryKey.h"

struct PageHistoryEntry {
  std::wstring name;                        // at most 29 characters; kept, never read back
  std::shared_ptr<const std::string> html;  // the page, UTF-8; never null
  PageHistoryKey key;
};

// How the entry a step reached is shown.
enum class PageHistoryShow {
  Nothing,     // no entry there
  StoredPage,  // its stored text (no key, or the handles it prints are still live)
  BuildAgain,  // built again from its key, the stored text only when that fails
};

struct PageHistoryStep {
  const PageHistoryEntry* entry = nullptr;
  PageHistoryShow show = PageHistoryShow::Nothing;
};

class CPageHistory {
 public:
  static constexpr size_t kNameLength = 29;
  // A learner goes back a few pages, never hundreds; pages are 10 KB to 1 MB of UTF-8.
  static constexpr int kMaxEntries = 100;
  // Whether the handles of a key still name records of the tree.
  using KeyLive = std::function<bool(const PageHistoryKey&)>;

  // False, without change, when either text is missing. The wide page is kept as UTF-8.
  // The new entry is the page shown.
  bool Add(const wchar_t* name, const wchar_t* html, const PageHistoryKey& key = {});
  bool Add(const wchar_t* name, std::shared_ptr<const std::string> htmlUtf8, const PageHistoryKey& key = {});
  // Back: the cursor's entry when the page shown is not it, else the entry before the
  // cursor; the cursor moves to it. Forward: the entry after the cursor. None: nothing
  // changes. `live` answers for keyed entries (none given: every handle is live).
  PageHistoryStep StepBack(const KeyLive& live = {});
  PageHistoryStep StepForward(const KeyLive& live = {});
  const PageHistoryEntry* Back() { return StepBack().entry; }
  const PageHistoryEntry* Forward() { return StepForward().entry; }
  // A page that is no entry is shown in place of the cursor's.
  void LeaveEntry() { showingEntry_ = false; }
  // The cursor's entry is the page shown again (its stored text after a failed build).
  void ShowingEntry() { showingEntry_ = cursor >= 0; }
  bool ShowsEntry() const { return showingEntry_; }
  // The cursor's entry built again: its new text and key replace the old ones.
  void ReplaceShown(std::shared_ptr<const std::string> htmlUtf8, const PageHistoryKey& key);
  // The page shown is left (by any road) at this place: the cursor's entry, when it is the
  // page shown and `place` names its page, takes the card and the cards shown.
  void KeepPlace(const PageHistoryKey& place);
  void FreeEntries();

  int Cursor() const { return cursor; }
  int Count() const { return int(entries_.size()); }
  const PageHistoryEntry& At(int index) const { return entries_.at(size_t(index)); }
  bool CanGoBack() const { return cursor > 0 || (cursor == 0 && !showingEntry_); }
  bool CanGoForward() const { return cursor + 1 < Count(); }
  // The bytes of the entries' pages and names.
  size_t BytesHeld() const { return bytes_; }

 private:
  static size_t EntryBytes(const PageHistoryEntry& entry);
  PageHistoryStep StepTo(int index, const KeyLive& live);

  std::deque<PageHistoryEntry> entries_;
  int cursor = -1;
  bool showingEntry_ = false;
  size_t bytes_ = 0;
};

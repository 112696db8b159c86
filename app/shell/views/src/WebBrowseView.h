// The page surface: a web view into which pages are loaded from memory, with a page
// history, "app:" links handed to the page command dispatcher, page store addresses
// ("res://") served from the program's page store, and page script functions called by
// name with string arguments.
#pragma once

#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/webview.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PageScheme.h"
#include "viewlogic/LinkClassifier.h"
#include "viewlogic/PageHistory.h"
#include "viewlogic/PageTraffic.h"

// Posted to the parent after the history changed (a page added, back or forward).
wxDECLARE_EVENT(EVT_PAGE_HISTORY_CHANGED, wxCommandEvent);

// What the program's browser views share: their traffic of pages, links and page script
// calls (PageTraffic), with the toolkit's modal dialogs counted into it, and the pages
// dumped for tests. The frame makes one and hands it to every view it makes; each view
// keeps it while it lives.
class CBrowserViews final : private wxModalDialogHook {
 public:
  CBrowserViews();
  ~CBrowserViews() override;

  PageTraffic& Traffic() { return traffic_; }
  const PageTraffic& Traffic() const { return traffic_; }
  // MORLUNE_PAGE_DUMP=DIR: every page a browser view shows is also written to DIR, as
  // UTF-8, numbered in load order (tests and reviewers read what the learner saw).
  void DumpPage(std::string_view bytes, const std::wstring& address);
  // Whether pages are dumped: the bytes of a page are made only then.
  bool Dumping() const { return !dumpFolder_.empty(); }
  // The texts of the notice a view shows when the engine's process ended again soon after
  // its page came back (the frame's, in the interface language of the moment).
  void SetEngineEndNoticeTexts(std::function<EngineEndNoticeTexts()> texts) { noticeTexts_ = std::move(texts); }
  EngineEndNoticeTexts EngineEndNotice() const { return noticeTexts_ ? noticeTexts_() : EngineEndNoticeTexts{}; }

 private:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog* dialog) override;

  PageTraffic traffic_;
  std::string dumpFolder_;
  int pagesDumped_ = 0;
  std::function<EngineEndNoticeTexts()> noticeTexts_;
};

class CWebBrowseView : public wxPanel {
 public:
  using AppCommandHandler = std::function<void(const std::wstring& address)>;
  using SelectionHandler = std::function<void(const std::wstring& text)>;
  using PageChangeHandler = std::function<void()>;
  // A keyed entry reached by Back or Forward: `buildAgain`, its page is to be built again
  // from the key (true when it was; the page builder's page then takes the entry's
  // place); else its stored page is shown and what the page works with is taken up again.
  using KeyedPageHandler = std::function<bool(const PageHistoryKey& key, bool buildAgain)>;
  // The key of the page being recorded now (none for a page the program cannot build
  // again); and the key of the page shown, with the place the learner has reached on it.
  using PageKeySource = std::function<PageHistoryKey()>;

  // The page source serves "res://" for every browser view of the program.
  static void SetPageSource(PageSource source) { PageStoreHandler::SetPageSource(std::move(source)); }

  CWebBrowseView(wxWindow* parent, wxWindowID id, std::shared_ptr<CBrowserViews> views);
  ~CWebBrowseView() override;

  // Loads `html` as the current page; unless `noHistory`, records it in the history and
  // tells the parent.
  bool LoadHtml(const std::wstring& html, const std::wstring& name, int noHistory);
  int GoBack();
  int GoForward();
  // Calls the page's function `name` with `arguments`, meant for the page `meant` names
  // (PageTraffic::AskScript); true also when the page has no such function, false when the
  // call failed or was refused (its page was left). A call made while its page is on its
  // way waits for it (true): it runs once the page has loaded, the last of each call that
  // sets a state of the page in place of the ones before it.
  bool CallScript(const std::wstring& name, const std::vector<std::wstring>& arguments,
                  PageTraffic::ScriptFor meant = PageTraffic::ScriptFor::PageShown);
  std::wstring GetSelectedText();
  // Loads an address (only the ones the link rules allow get through).
  void Navigate(const wxString& url);

  // The handler gets the "app:" address as the engine reported it (undecoded).
  void SetAppCommandHandler(AppCommandHandler handler) { appCommand_ = std::move(handler); }
  // Tests: runs once, inside the engine's check of the next page this view hands over.
  void SetCheckHook(std::function<void()> hook) { traffic_.SetCheckHook(id_, std::move(hook)); }
  // Follows an address as a click on a link to it would.
  void FollowLink(const std::wstring& url);
  // The page commands waiting for the one running are dropped (the window closes).
  void DropWaitingCommands();
  // A double click on a word hands over the selected text (the character page).
  void SetSelectionHandler(SelectionHandler handler) { selection_ = std::move(handler); }
  // Runs whenever another page is asked for (loaded, back, forward or an address), so
  // that what belonged to the page left goes with it.
  void SetPageChangeHandler(PageChangeHandler handler) { pageChange_ = std::move(handler); }

  // The history's keys: what a page recorded is known by, where the learner is on the
  // page shown (kept in its entry when it is left), whether a key's handles are live, and
  // how a keyed entry is shown again.
  void SetPageKeys(PageKeySource source, PageKeySource place, CPageHistory::KeyLive live, KeyedPageHandler shown) {
    keySource_ = std::move(source);
    placeSource_ = std::move(place);
    keyLive_ = std::move(live);
    keyedPage_ = std::move(shown);
  }

  // The page asked for last, for the page change handler: a key of its text (0 for an
  // address), and whether it was recorded in the history (not one shown by Back or
  // Forward, nor a page loaded without history).
  std::size_t PageKey() const { return pageKey_; }
  bool PageRecorded() const { return pageRecorded_; }

  CPageHistory& History() { return m_history; }
  wxWebView* WebView() { return web_; }
  std::wstring CurrentUrl() const;

  // 0 while a page loads, 1 once it is complete; read by the page-ready waiter.
  std::atomic<int> m_bDocumentComplete{0};

 private:
  void OnNavigating(wxWebViewEvent& event);
  void OnNewWindow(wxWebViewEvent& event);
  void OnCommitted(wxWebViewEvent& event);
  void OnLoaded(wxWebViewEvent& event);
  // The engine's "script-message-received" on the selection channel.
  static void OnSelectionMessage(void* manager, void* result, void* view);
  static void OnLoadChanged(void* webView, int loadEvent, void* view);
  static void OnEngineProcessEnded(void* webView, int reason, void* view);
  // The page shown again, or the notice in its place.
  void EngineProcessEnded();
  // Hands `page` (UTF-8) to the engine as the page asked for (dumped for tests when asked
  // to), without a history entry.
  void ShowHtml(std::shared_ptr<const std::string> page, const std::wstring& dumpName);
  void NotifyHistoryChanged();
  // How a page loaded from memory stands to the history: added as a new entry (or, while
  // an entry is built again, in its place), shown outside it, or the cursor's entry shown
  // again from its stored text.
  enum class Record { Add, Outside, Entry };
  bool LoadPage(std::shared_ptr<const std::string> page, const std::wstring& name, Record record);
  // A page that is no entry takes the place of the one shown.
  void LeaveEntry();
  // The page shown is left: its entry keeps where the learner was on it.
  void KeepPlace();
  // The calls that waited for the page that has just loaded.
  void RunHeldScripts();
  // The entry Back or Forward reached.
  void ShowEntry(const PageHistoryStep& step);
  // A command link is posted to run once the engine's notification has returned; any
  // other address but a page's is refused.
  void PostLink(const LinkDecision& link, const std::wstring& url);
  void RunCommand(const std::wstring& url, uint64_t page);
  // Asks for a page, handed to the engine by `load` at the address it is given.
  void ShowPage(const std::wstring& address, bool fromMemory, PageTraffic::PageLoader load);
  void Hand(const PageTraffic::Handover& handover);

  std::shared_ptr<CBrowserViews> views_;
  PageTraffic& traffic_;
  const PageTraffic::ViewId id_;
  unsigned long loadChangedHandler_ = 0;
  unsigned long processEndedHandler_ = 0;
  unsigned long selectionHandler_ = 0;
  wxWebView* web_ = nullptr;
  CPageHistory m_history;
  AppCommandHandler appCommand_;
  SelectionHandler selection_;
  PageChangeHandler pageChange_;
  std::size_t pageKey_ = 0;
  bool pageRecorded_ = false;
  PageKeySource keySource_;
  PageKeySource placeSource_;
  CPageHistory::KeyLive keyLive_;
  KeyedPageHandler keyedPage_;
  bool buildingEntry_ = false;  // the page of the cursor's entry is being built again
  bool entryBuilt_ = false;     // ... and its page took the entry's place
};

// The page surface: a web view into which pages are loaded from memory, with a page
// history, "app:" links handed to the page command dispatcher, page store addresses
// ("res://") served from the program's page store, and page script functions called by
// name with string arguments.
#pragma once

#include <wx/panel.h>
#include <wx/webview.h>

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "PageScheme.h"
#include "framelogic/PageHistory.h"

// Posted to the parent after the history changed (a page added, back or forward).
wxDECLARE_EVENT(EVT_PAGE_HISTORY_CHANGED, wxCommandEvent);

class CWebBrowseView : public wxPanel {
 public:
  using AppCommandHandler = std::function<void(const std::wstring& address)>;
  using SelectionHandler = std::function<void(const std::wstring& text)>;
  using PageChangeHandler = std::function<void()>;

  // The page source serves "res://" for every browser view of the program.
  static void SetPageSource(PageSource source) { PageStoreHandler::SetPageSource(std::move(source)); }

  // Before the first view and any other thread: how the engine draws on this screen.
  static void PrepareEngine();

  CWebBrowseView(wxWindow* parent, wxWindowID id);
  ~CWebBrowseView() override;

  // Loads `html` as the current page; unless `noHistory`, records it in the history and
  // tells the parent.
  bool LoadHtml(const std::wstring& html, const std::wstring& name, int noHistory);
  int GoBack();
  int GoForward();
  // Calls the page's function `name` with `arguments`; true also when the page has no
  // such function, false when the call failed. Nothing is called for a page that was
  // left: not by a command that came from it, nor once a page was asked for while calls
  // waited (until that page has loaded).
  bool CallScript(const std::wstring& name, const std::vector<std::wstring>& arguments);
  // Script calls of every browser view waiting for their answer: the engine runs other
  // handlers meanwhile, so code of the window is still on the stack.
  static int ScriptsWaiting();
  // A modal dialog opened while the innermost script call waits: it stands above that
  // call, which cannot return until the dialog has closed.
  static bool DialogAboveScriptWaits();
  // Page commands of every browser view posted, running or waiting their turn.
  static int CommandsRunning();
  // Tests: runs `hook` (with the function's name) while a script call waits for its
  // answer, where other handlers of the window can run.
  static void SetScriptWaitHook(std::function<void(const std::wstring& name)> hook);
  // The program's window closes: no view starts a page command any more, and once it
  // is going, no script call (one started would run the event loop, where the windows
  // are destroyed under it). Calls already waiting end as before.
  static void RefusePageCommands();
  static void RefuseScriptCalls();
  std::wstring GetSelectedText();
  // Loads an address (only the ones the link rules allow get through).
  void Navigate(const wxString& url);

  // The handler gets the "app:" address as the engine reported it (undecoded).
  void SetAppCommandHandler(AppCommandHandler handler) { appCommand_ = std::move(handler); }
  // Follows an address as a click on a link to it would.
  void FollowLink(const std::wstring& url);
  // The page commands waiting for the one running are dropped (the window closes).
  void DropWaitingCommands();
  // A double click on a word hands over the selected text (the character page).
  void SetSelectionHandler(SelectionHandler handler) { selection_ = std::move(handler); }
  // Runs whenever another page is asked for (loaded, back, forward or an address), so
  // that what belonged to the page left goes with it.
  void SetPageChangeHandler(PageChangeHandler handler) { pageChange_ = std::move(handler); }

  CPageHistory& History() { return m_history; }
  wxWebView* WebView() { return web_; }
  std::wstring CurrentUrl() const;

  // 0 while a page loads, 1 once it is complete; read by the page-ready waiter.
  std::atomic<int> m_bDocumentComplete{0};

  // Pages loaded by every browser view of the program so far (the automation's waits).
  static uint64_t PagesLoaded();

 private:
  void OnNavigating(wxWebViewEvent& event);
  void OnNewWindow(wxWebViewEvent& event);
  void OnLoaded(wxWebViewEvent& event);
  void OnScriptMessage(wxWebViewEvent& event);
  void NotifyHistoryChanged();
  bool HandleAddress(const std::wstring& url);
  // Runs a page command, or queues it behind the one running.
  void RunCommand(const std::wstring& url, uint64_t page);
  // A page asked for: shown at once, or once the script calls waiting have their answer.
  void ShowPage(std::function<void()> show);
  // False, traced, once the window closes or this view is being destroyed.
  bool ScriptsAllowed(const std::wstring& name) const;
  static void ShowHeldPages();

  // Counts the pages asked for; a dispatched command remembers the one it came from.
  uint64_t m_pageSerial = 1;
  uint64_t m_commandPage = 0;
  struct QueuedCommand {
    std::wstring url;
    uint64_t page = 0;
  };
  std::deque<QueuedCommand> m_commands;
  bool m_commandRunning = false;
  // Commands of this view posted to the event loop and not started yet.
  int m_commandsPosted = 0;
  // The last page asked for while a script call waited.
  std::function<void()> m_pendingPage;
  // A page was asked for while script calls waited: no call runs until it has loaded.
  bool m_leftDuringCalls = false;
  // Until a page other than the engine's first blank one has loaded: the last page asked
  // for (see OnLoaded).
  std::function<void()> m_lastAsked;
  bool m_pageLoaded = false;
  int m_blankReloads = 0;

  wxWebView* web_ = nullptr;
  CPageHistory m_history;
  AppCommandHandler appCommand_;
  SelectionHandler selection_;
  PageChangeHandler pageChange_;
};

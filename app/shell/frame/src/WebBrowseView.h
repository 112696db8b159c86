// The page surface: a web view into which pages are loaded from memory, with a page
// history, "app:" links handed to the page command dispatcher, page store addresses
// ("res://") served from the program's page store, and page script functions called by
// name with string arguments.
#pragma once

#include <wx/panel.h>
#include <wx/webview.h>

#include <atomic>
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

  // The page source serves "res://" for every browser view of the program.
  static void SetPageSource(PageSource source) { PageStoreHandler::SetPageSource(std::move(source)); }

  CWebBrowseView(wxWindow* parent, wxWindowID id);
  ~CWebBrowseView() override;

  // Loads `html` as the current page; unless `noHistory`, records it in the history and
  // tells the parent.
  bool LoadHtml(const std::wstring& html, const std::wstring& name, int noHistory);
  int GoBack();
  int GoForward();
  // Calls the page's function `name` with `arguments`; true also when the page has no
  // such function, false when the call failed.
  bool CallScript(const std::wstring& name, const std::vector<std::wstring>& arguments);
  std::wstring GetSelectedText();
  // Loads an address (only the ones the link rules allow get through).
  void Navigate(const wxString& url);

  // The handler gets the "app:" address as the engine reported it (undecoded).
  void SetAppCommandHandler(AppCommandHandler handler) { appCommand_ = std::move(handler); }
  // Follows an address as a click on a link to it would.
  void FollowLink(const std::wstring& url);
  // A double click on a word hands over the selected text (the character page).
  void SetSelectionHandler(SelectionHandler handler) { selection_ = std::move(handler); }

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

  wxWebView* web_ = nullptr;
  CPageHistory m_history;
  AppCommandHandler appCommand_;
  SelectionHandler selection_;
};

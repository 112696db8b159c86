#include "WebBrowseView.h"

#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/sizer.h>

#include <cstdlib>
#include <filesystem>

#include "framelogic/LinkClassifier.h"
#include "framelogic/PageScript.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "shellcommon/TextHelpers.h"

wxDEFINE_EVENT(EVT_PAGE_HISTORY_CHANGED, wxCommandEvent);

// The toolkit's own calls (its headers are not used).
extern "C" {
struct _GdkScreen;
_GdkScreen* gdk_screen_get_default(void);
int gdk_screen_is_composited(_GdkScreen* screen);
}

namespace {

// Pages loaded from memory resolve their relative addresses in the page store.
const wchar_t kPageBase[] = L"res://Halvane.dll/";
// How often a page lost to the engine's first blank page is asked for again.
constexpr int kMaxBlankReloads = 3;
// Name under which the double-click script reports the selection.
const char kSelectionChannel[] = "morluneSelection";

uint64_t g_pagesLoaded = 0;
int g_scriptsWaiting = 0;
// Modal dialogs open, and how many were open when each waiting script call began.
int g_modalsOpen = 0;
std::vector<int> g_modalsAtWaits;
bool g_commandsRefused = false;
int g_commandsRunning = 0;
// Commands handed to the event loop (CallAfter) that have not started yet.
int g_commandsPosted = 0;
bool g_scriptsRefused = false;
std::function<void(const std::wstring&)> g_scriptWaitHook;
// The views holding a page until the script calls return.
std::vector<CWebBrowseView*> g_viewsHoldingPages;

class ModalCounter : public wxModalDialogHook {
 protected:
  int Enter(wxDialog*) override {
    ++g_modalsOpen;
    return wxID_NONE;
  }
  void Exit(wxDialog*) override { --g_modalsOpen; }
};

// Counts modal dialogs from the first view on; the counter stays for the process (the
// toolkit holds it).
void CountModalDialogs() {
  static ModalCounter* const counter = [] {
    auto* hook = new ModalCounter;
    hook->Register();
    return hook;
  }();
  (void)counter;
}

// MORLUNE_PAGE_DUMP=DIR: every page a browser view shows is also written to DIR, as
// UTF-8, numbered in load order (tests and reviewers read what the learner saw).
void DumpPage(std::string_view bytes, const std::wstring& address) {
  static const char* folder = std::getenv("MORLUNE_PAGE_DUMP");
  static int count = 0;
  if (!folder || !*folder) return;
  std::string utf8;
  std::wstring unused;
  if (platform::DecodeUtf8(bytes, unused)) {
    utf8 = bytes;
  } else if (!platform::GbkToUtf8(bytes, utf8)) {
    utf8 = bytes;
  }
  const std::filesystem::path file = std::filesystem::path(folder) / ("page-" + std::to_string(++count) + ".html");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!platform::WriteFileAtomic(file, std::string_view(utf8))) {
    DebugTrace(L"Page dump failed: %s", platform::Utf8ToWideOrEmpty(file.string()));
    return;
  }
  DebugTrace(L"Page dumped: %s %s", platform::Utf8ToWideOrEmpty(file.string()), address);
}

}  // namespace

uint64_t CWebBrowseView::PagesLoaded() { return g_pagesLoaded; }

void CWebBrowseView::PrepareEngine() {
  // Without a compositing manager (a plain X window manager) the engine's composited
  // drawing is not put back where a menu, box or dialog covered the page: grey
  // rectangles stay until the page draws again. There pages are drawn without
  // compositing. The engine reads the setting when its first view and process start.
  _GdkScreen* screen = gdk_screen_get_default();
  if (!screen || gdk_screen_is_composited(screen) || std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE")) return;
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  DebugTrace(L"Pages drawn without compositing: the screen has no compositing manager");
}
int CWebBrowseView::ScriptsWaiting() { return g_scriptsWaiting; }
bool CWebBrowseView::DialogAboveScriptWaits() { return !g_modalsAtWaits.empty() && g_modalsOpen > g_modalsAtWaits.back(); }
int CWebBrowseView::CommandsRunning() { return g_commandsRunning + g_commandsPosted; }
void CWebBrowseView::RefusePageCommands() { g_commandsRefused = true; }
void CWebBrowseView::RefuseScriptCalls() {
  g_commandsRefused = true;
  g_scriptsRefused = true;
}

bool CWebBrowseView::ScriptsAllowed(const std::wstring& name) const {
  if (g_scriptsRefused || IsBeingDeleted()) {
    DebugTrace(L"Script not run: %s: the window is going", name);
    return false;
  }
  return true;
}
void CWebBrowseView::SetScriptWaitHook(std::function<void(const std::wstring&)> hook) {
  g_scriptWaitHook = std::move(hook);
}

void CWebBrowseView::ShowPage(std::function<void()> show) {
  ++m_pageSerial;
  if (!m_pageLoaded) m_lastAsked = show;
  // The engine would start the page while it still runs a call into the one it shows:
  // the page is kept until the calls have returned, and only the last one asked for.
  if (g_scriptsWaiting > 0) {
    DebugTrace(L"Page held until the page scripts return");
    if (!m_pendingPage) g_viewsHoldingPages.push_back(this);
    // The calls still to come were meant for the page that was left.
    m_leftDuringCalls = true;
    m_pendingPage = std::move(show);
    return;
  }
  show();
}

CWebBrowseView::CWebBrowseView(wxWindow* parent, wxWindowID id) : wxPanel(parent, id) {
  RegisterPageScheme();
  CountModalDialogs();
  web_ = wxWebView::New(this, wxID_ANY, wxWebViewDefaultURLStr);
  web_->EnableContextMenu(false);
  web_->AddScriptMessageHandler(kSelectionChannel);
  web_->AddUserScript(wxString::Format(
      "document.addEventListener('dblclick',function(){"
      "var h=window.%s||(window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.%s);"
      "if(h)h.postMessage(String(window.getSelection()));});",
      kSelectionChannel, kSelectionChannel));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(web_, 1, wxEXPAND);
  SetSizer(sizer);
  web_->Bind(wxEVT_WEBVIEW_NAVIGATING, &CWebBrowseView::OnNavigating, this);
  web_->Bind(wxEVT_WEBVIEW_NEWWINDOW, &CWebBrowseView::OnNewWindow, this);
  web_->Bind(wxEVT_WEBVIEW_LOADED, &CWebBrowseView::OnLoaded, this);
  web_->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, &CWebBrowseView::OnScriptMessage, this);
}

CWebBrowseView::~CWebBrowseView() {
  std::erase(g_viewsHoldingPages, this);
  // Calls posted to a view that goes never run.
  g_commandsPosted -= m_commandsPosted;
  m_history.FreeEntries();
}

void CWebBrowseView::ShowHeldPages() {
  std::vector<CWebBrowseView*> views;
  views.swap(g_viewsHoldingPages);
  for (CWebBrowseView* view : views) {
    auto show = std::move(view->m_pendingPage);
    view->m_pendingPage = nullptr;
    if (!show) continue;
    DebugTrace(L"Page shown after the page scripts returned");
    show();
  }
}

std::wstring CWebBrowseView::CurrentUrl() const { return web_->GetCurrentURL().ToStdWstring(); }

void CWebBrowseView::Navigate(const wxString& url) {
  m_bDocumentComplete = 0;
  const std::wstring address = url.ToStdWstring();
  std::string bytes, mime;
  if (ClassifyLink(address).action == LinkAction::Navigate && address.rfind(L"res:", 0) == 0 &&
      PageStoreHandler::Read(address, bytes, mime))
    DumpPage(bytes, address);
  ShowPage([this, url] { web_->LoadURL(url); });
  if (pageChange_) pageChange_();
}

bool CWebBrowseView::LoadHtml(const std::wstring& html, const std::wstring& name, int noHistory) {
  m_bDocumentComplete = 0;
  DumpPage(platform::WideToUtf8Lossy(html), name.empty() ? std::wstring(kPageBase) : name);
  ShowPage([this, page = wxString(html)] { web_->SetPage(page, kPageBase); });
  if (pageChange_) pageChange_();
  if (!noHistory) {
    if (!m_history.Add(name.c_str(), html.c_str())) return true;
    NotifyHistoryChanged();
  }
  return true;
}

void CWebBrowseView::NotifyHistoryChanged() {
  if (wxWindow* parent = GetParent()) {
    wxCommandEvent* event = new wxCommandEvent(EVT_PAGE_HISTORY_CHANGED, GetId());
    event->SetEventObject(this);
    wxQueueEvent(parent, event);
  }
}

int CWebBrowseView::GoBack() {
  const PageHistoryEntry* entry = m_history.Back();
  if (!entry) return 0;
  const std::wstring html = entry->html;
  LoadHtml(html, L"", 1);
  NotifyHistoryChanged();
  return 1;
}

int CWebBrowseView::GoForward() {
  const PageHistoryEntry* entry = m_history.Forward();
  if (!entry) return 1;
  const std::wstring html = entry->html;
  LoadHtml(html, L"", 1);
  NotifyHistoryChanged();
  return 1;
}

bool CWebBrowseView::CallScript(const std::wstring& name, const std::vector<std::wstring>& arguments) {
  if (!ScriptsAllowed(name)) return false;
  if (m_leftDuringCalls || (m_commandPage && m_commandPage != m_pageSerial)) {
    DebugTrace(L"Script not run: %s: its page was left", name);
    return false;
  }
  wxString result;
  // A failing page function is traced here, not shown to the learner.
  wxLogNull quiet;
  bool done = false;
  {
    // The engine answers through the event loop: handlers (timers, clicks, the tree) run
    // until it has, and a page they ask for waits (ShowPage).
    ++g_scriptsWaiting;
    g_modalsAtWaits.push_back(g_modalsOpen);
    if (auto hook = g_scriptWaitHook) hook(name);  // a copy: the hook may end itself
    done = web_->RunScript(wxString(BuildScriptCall(name, arguments)), &result);
    g_modalsAtWaits.pop_back();
    --g_scriptsWaiting;
  }
  if (platform::TraceEnabled()) {
    std::wstring json;
    for (const std::wstring& argument : arguments) json += (json.empty() ? L"" : L",") + JsonQuote(argument);
    DebugTrace(L"Script: %s(%s)%s", name, json, done ? L"" : L" failed: " + result.ToStdWstring());
  }
  if (g_scriptsWaiting == 0) ShowHeldPages();
  return done;
}

std::wstring CWebBrowseView::GetSelectedText() {
  wxString text;
  wxLogNull quiet;
  if (!ScriptsAllowed(L"getSelection")) return std::wstring();
  if (!web_->RunScript("String(window.getSelection())", &text)) return std::wstring();
  return text.ToStdWstring();
}

bool CWebBrowseView::HandleAddress(const std::wstring& url) {
  const LinkDecision d = ClassifyLink(url);
  switch (d.action) {
    case LinkAction::Navigate:
      return false;
    case LinkAction::Dispatch:
      // Handled after the engine's notification returns: the command may load a new
      // page or call page scripts. The dispatcher decodes the pairs itself.
      if (appCommand_) {
        ++m_commandsPosted;
        ++g_commandsPosted;
        CallAfter([this, url, page = m_pageSerial] {
          --m_commandsPosted;
          --g_commandsPosted;
          RunCommand(url, page);
        });
      } else {
        DebugTrace(L"Page command without a dispatcher: %s", d.address);
      }
      return true;
    case LinkAction::Cancel:
      DebugTrace(L"Navigation refused: %s", url);
      return true;
  }
  return true;
}

void CWebBrowseView::RunCommand(const std::wstring& url, uint64_t page) {
  // Commands never run inside one another: one that shows a box or waits for a script
  // runs the event loop, and links that come meanwhile (a page's burst of them) wait
  // their turn instead of stacking boxes on the stack without end.
  if (g_commandsRefused) {
    DebugTrace(L"Page command refused: the window closes: %s", url);
    return;
  }
  m_commands.push_back({url, page});
  if (m_commandRunning) {
    DebugTrace(L"Page command waits for the one running: %s", url);
    return;
  }
  m_commandRunning = true;
  ++g_commandsRunning;
  while (!m_commands.empty() && appCommand_ && !g_commandsRefused) {
    const QueuedCommand command = std::move(m_commands.front());
    m_commands.pop_front();
    // The command's script calls are meant for the page it came from.
    m_commandPage = command.page;
    appCommand_(command.url);
    m_commandPage = 0;
  }
  m_commands.clear();
  m_commandRunning = false;
  --g_commandsRunning;
}

void CWebBrowseView::DropWaitingCommands() {
  if (!m_commands.empty()) DebugTrace(L"Page commands dropped: %d", int(m_commands.size()));
  m_commands.clear();
}

void CWebBrowseView::FollowLink(const std::wstring& url) {
  if (!HandleAddress(url)) Navigate(url);
}

void CWebBrowseView::OnNavigating(wxWebViewEvent& event) {
  if (HandleAddress(event.GetURL().ToStdWstring())) event.Veto();
}

void CWebBrowseView::OnNewWindow(wxWebViewEvent& event) {
  // Pages never open windows; a command link with a target still counts.
  const std::wstring url = event.GetURL().ToStdWstring();
  if (ClassifyLink(url).action == LinkAction::Dispatch) HandleAddress(url);
}

void CWebBrowseView::OnLoaded(wxWebViewEvent& event) {
  const std::wstring url = event.GetURL().ToStdWstring();
  // The engine loads a blank page of its own when the view is made. On a busy machine it
  // can finish that one after the pages asked for since, which are then lost and the view
  // stays blank: the last page asked for is asked for again (a few times at most), and the
  // blank page does not count as loaded.
  if (url == L"about:blank" && !m_pageLoaded && m_lastAsked && m_blankReloads < kMaxBlankReloads) {
    ++m_blankReloads;
    DebugTrace(L"Page loaded: about:blank in place of the page asked for, which is asked for again");
    std::function<void()> again = m_lastAsked;
    ShowPage(std::move(again));
    return;
  }
  if (url != L"about:blank" && !m_pageLoaded) {
    m_pageLoaded = true;
    m_lastAsked = nullptr;
  }
  m_bDocumentComplete = 1;
  m_leftDuringCalls = false;
  ++g_pagesLoaded;
  DebugTrace(L"Page loaded: %s", url);
}

void CWebBrowseView::OnScriptMessage(wxWebViewEvent& event) {
  // The engine's toolkit layer leaves the handler name empty; ours is the only one.
  if (!event.GetMessageHandler().empty() && event.GetMessageHandler() != kSelectionChannel) return;
  const std::wstring text = event.GetString().ToStdWstring();
  if (!text.empty() && selection_) selection_(text);
}

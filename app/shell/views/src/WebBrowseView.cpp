#include "WebBrowseView.h"

#include <wx/log.h>
#include <wx/sizer.h>

#include <cstdlib>
#include <filesystem>

#include "GtkSignals.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "shellcommon/TextHelpers.h"
#include "viewlogic/PageScript.h"

wxDEFINE_EVENT(EVT_PAGE_HISTORY_CHANGED, wxCommandEvent);

// The web engine's own calls, for what the toolkit does not pass on (C interfaces with a
// stable ABI; the engine's development headers are not needed).
extern "C" {
// What the toolkit's SetPage calls, after its own conversion of the page to UTF-8.
void webkit_web_view_load_html(void* view, const char* content, const char* baseUri);
// The script message channel, registered with the engine directly: the toolkit's own
// registration runs a script and waits for the engine's process to answer it.
void* webkit_web_view_get_user_content_manager(void* view);
int webkit_user_content_manager_register_script_message_handler(void* manager, const char* name);
void webkit_user_content_manager_unregister_script_message_handler(void* manager, const char* name);
void* webkit_javascript_result_get_js_value(void* result);
char* jsc_value_to_string(void* value);
void g_free(void* memory);
}

namespace {

// Pages loaded from memory resolve their relative addresses in the page store.
const wchar_t kPageBase[] = L"res://Halvane.dll/";
// Name under which the double-click script reports the selection.
const char kSelectionChannel[] = "morluneSelection";
// The engine's load events ("load-changed"): started, redirected, committed, finished.
constexpr int kLoadStarted = 0;

}  // namespace

CBrowserViews::CBrowserViews() {
  if (const char* folder = std::getenv("MORLUNE_PAGE_DUMP")) dumpFolder_ = folder;
  Register();
}

CBrowserViews::~CBrowserViews() { Unregister(); }

int CBrowserViews::Enter(wxDialog*) {
  traffic_.DialogOpened();
  return wxID_NONE;
}

void CBrowserViews::Exit(wxDialog*) { traffic_.DialogClosed(); }

void CBrowserViews::DumpPage(std::string_view bytes, const std::wstring& address) {
  if (dumpFolder_.empty()) return;
  std::string utf8;
  std::wstring unused;
  if (platform::DecodeUtf8(bytes, unused)) {
    utf8 = bytes;
  } else if (!platform::GbkToUtf8(bytes, utf8)) {
    utf8 = bytes;
  }
  const std::filesystem::path file =
      std::filesystem::path(dumpFolder_) / ("page-" + std::to_string(++pagesDumped_) + ".html");
  std::error_code ec;
  std::filesystem::create_directories(dumpFolder_, ec);
  if (!platform::WriteFileAtomic(file, std::string_view(utf8))) {
    DebugTrace(L"Page dump failed: %s", platform::Utf8ToWideOrEmpty(file.string()));
    return;
  }
  DebugTrace(L"Page dumped: %s %s", platform::Utf8ToWideOrEmpty(file.string()), address);
}

CWebBrowseView::CWebBrowseView(wxWindow* parent, wxWindowID id, std::shared_ptr<CBrowserViews> views)
    : wxPanel(parent, id), views_(std::move(views)), traffic_(views_->Traffic()), id_(traffic_.AddView()) {
  RegisterPageScheme();
  web_ = wxWebView::New(this, wxID_ANY, wxWebViewDefaultURLStr);
  web_->EnableContextMenu(false);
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
  web_->Bind(wxEVT_WEBVIEW_NAVIGATED, &CWebBrowseView::OnCommitted, this);
  web_->Bind(wxEVT_WEBVIEW_LOADED, &CWebBrowseView::OnLoaded, this);
  if (void* engine = web_->GetNativeBackend()) {
    // Registered here, without a script: the page engine's process is only starting,
    // and the toolkit's registration would spin the event loop until it answered.
    if (void* manager = webkit_web_view_get_user_content_manager(engine)) {
      const std::string signal = std::string("script-message-received::") + kSelectionChannel;
      selectionHandler_ = g_signal_connect_data(manager, signal.c_str(),
                                                reinterpret_cast<void (*)()>(&OnSelectionMessage), this, nullptr, 0);
      if (!webkit_user_content_manager_register_script_message_handler(manager, kSelectionChannel))
        DebugTrace(L"The selection channel could not be registered");
    }
    loadChangedHandler_ = g_signal_connect_data(engine, "load-changed", reinterpret_cast<void (*)()>(&OnLoadChanged),
                                                this, nullptr, 0);
    processEndedHandler_ = g_signal_connect_data(engine, "web-process-terminated",
                                                 reinterpret_cast<void (*)()>(&OnEngineProcessEnded), this, nullptr, 0);
  }
}

CWebBrowseView::~CWebBrowseView() {
  if (selectionHandler_) {
    void* manager = webkit_web_view_get_user_content_manager(web_->GetNativeBackend());
    g_signal_handler_disconnect(manager, selectionHandler_);
    webkit_user_content_manager_unregister_script_message_handler(manager, kSelectionChannel);
  }
  if (loadChangedHandler_) g_signal_handler_disconnect(web_->GetNativeBackend(), loadChangedHandler_);
  if (processEndedHandler_) g_signal_handler_disconnect(web_->GetNativeBackend(), processEndedHandler_);
  traffic_.RemoveView(id_);
  m_history.FreeEntries();
}

void CWebBrowseView::ShowPage(const std::wstring& address, bool fromMemory, PageTraffic::PageLoader load) {
  m_bDocumentComplete = 0;
  Hand(traffic_.AskPage(id_, address, fromMemory, std::move(load)));
}

void CWebBrowseView::Hand(const PageTraffic::Handover& handover) {
  if (handover) handover();
  m_bDocumentComplete = traffic_.PageComplete(id_) ? 1 : 0;
}

std::wstring CWebBrowseView::CurrentUrl() const { return web_->GetCurrentURL().ToStdWstring(); }

void CWebBrowseView::Navigate(const wxString& url) {
  const std::wstring address = url.ToStdWstring();
  std::string bytes, mime;
  if (views_->Dumping() && ClassifyLink(address).action == LinkAction::Navigate && address.rfind(L"res:", 0) == 0 &&
      PageStoreHandler::Read(address, bytes, mime))
    views_->DumpPage(bytes, address);
  KeepPlace();
  ShowPage(address, false, [this](const std::wstring& at) { web_->LoadURL(at); });
  LeaveEntry();
  pageKey_ = 0;
  pageRecorded_ = false;
  if (pageChange_) pageChange_();
}

void CWebBrowseView::ShowHtml(std::shared_ptr<const std::string> page, const std::wstring& dumpName) {
  pageKey_ = std::hash<std::string>{}(*page);
  pageRecorded_ = false;
  if (views_->Dumping()) views_->DumpPage(*page, dumpName.empty() ? std::wstring(kPageBase) : dumpName);
  ShowPage(kPageBase, true, [this, page](const std::wstring& at) {
    if (void* engine = web_->GetNativeBackend()) webkit_web_view_load_html(engine, page->c_str(), platform::WideToUtf8Lossy(at).c_str());
  });
}

bool CWebBrowseView::LoadHtml(const std::wstring& html, const std::wstring& name, int noHistory) {
  // The page in the engine's UTF-8, made once and shared by the dump, the loader's
  // copies and the history: a list page can be megabytes.
  return LoadPage(std::make_shared<const std::string>(platform::WideToUtf8Lossy(html)), name,
                  noHistory ? Record::Outside : Record::Add);
}

bool CWebBrowseView::LoadPage(std::shared_ptr<const std::string> page, const std::wstring& name, Record record) {
  // A new page leaves the one shown; an entry shown again was reached by a step that kept it.
  if (record != Record::Entry) KeepPlace();
  ShowHtml(page, name);
  pageRecorded_ = record == Record::Add;
  if (record == Record::Outside) LeaveEntry();
  if (record == Record::Entry) m_history.ShowingEntry();
  if (pageChange_) pageChange_();
  if (record != Record::Add) return true;
  const PageHistoryKey key = keySource_ ? keySource_() : PageHistoryKey{};
  if (buildingEntry_) {
    // The entry's page built again from its key: it stands in the entry's place, with
    // the handles of the tree shown now.
    m_history.ReplaceShown(std::move(page), key);
    entryBuilt_ = true;
    return true;
  }
  if (!m_history.Add(name.c_str(), std::move(page), key)) return true;
  NotifyHistoryChanged();
  return true;
}

void CWebBrowseView::NotifyHistoryChanged() {
  if (wxWindow* parent = GetParent()) {
    wxCommandEvent* event = new wxCommandEvent(EVT_PAGE_HISTORY_CHANGED, GetId());
    event->SetEventObject(this);
    wxQueueEvent(parent, event);
  }
}

void CWebBrowseView::LeaveEntry() {
  if (!m_history.ShowsEntry()) return;
  m_history.LeaveEntry();
  // Back leads to the entry now (at the first entry too).
  NotifyHistoryChanged();
}

void CWebBrowseView::KeepPlace() {
  // While an entry is built again, the place was kept before the step to it: the page
  // left then may be the same page as the entry (a lesson shown twice in a row).
  if (buildingEntry_ || !placeSource_ || !m_history.ShowsEntry()) return;
  m_history.KeepPlace(placeSource_());
}

void CWebBrowseView::ShowEntry(const PageHistoryStep& step) {
  // Copies: building the page again may replace the entry's text and key.
  const PageHistoryKey key = step.entry->key;
  const std::shared_ptr<const std::string> stored = step.entry->html;
  if (step.show == PageHistoryShow::BuildAgain && keyedPage_) {
    const bool outer = buildingEntry_;
    buildingEntry_ = true;
    entryBuilt_ = false;
    const bool built = keyedPage_(key, true);
    buildingEntry_ = outer;
    // Built, the page took the entry's place and is shown (no page after it).
    if (built && entryBuilt_ && m_history.ShowsEntry()) return;
    DebugTrace(L"History: the page of node %x could not be built again; its stored page is shown", key.node);
    LoadPage(stored, L"", Record::Entry);
    return;
  }
  LoadPage(stored, L"", Record::Entry);
  // What the page works with (its sentences, its sound) is taken up again from its key.
  if (key.Valid() && keyedPage_) keyedPage_(key, false);
}

int CWebBrowseView::GoBack() {
  KeepPlace();
  const PageHistoryStep step = m_history.StepBack(keyLive_);
  if (!step.entry) return 0;
  ShowEntry(step);
  NotifyHistoryChanged();
  return 1;
}

int CWebBrowseView::GoForward() {
  KeepPlace();
  const PageHistoryStep step = m_history.StepForward(keyLive_);
  if (!step.entry) return 1;
  ShowEntry(step);
  NotifyHistoryChanged();
  return 1;
}

bool CWebBrowseView::CallScript(const std::wstring& name, const std::vector<std::wstring>& arguments,
                                PageTraffic::ScriptFor meant) {
  switch (traffic_.AskScript(id_, name, IsBeingDeleted(), meant)) {
    case PageTraffic::Script::Run:
      break;
    case PageTraffic::Script::Later:
      // Run now, it would reach the page left, or a page whose lines are not there yet.
      traffic_.HoldScript(id_, name, arguments);
      return true;
    default:
      return false;
  }
  wxString result;
  // A failing page function is traced here, not shown to the learner.
  wxLogNull quiet;
  // The engine answers through the event loop: handlers (timers, clicks, the tree) run
  // until it has, and a page they ask for waits.
  traffic_.ScriptStarted(name);
  const bool done = web_->RunScript(wxString(BuildScriptCall(name, arguments)), &result);
  if (platform::TraceEnabled()) {
    std::wstring json;
    for (const std::wstring& argument : arguments) json += (json.empty() ? L"" : L",") + JsonQuote(argument);
    DebugTrace(L"Script: %s(%s)%s", name, json, done ? L"" : L" failed: " + result.ToStdWstring());
  }
  // Each held page is handed over by its own view (this one may be among them).
  const std::vector<PageTraffic::Handover> held = traffic_.ScriptReturned();
  for (const PageTraffic::Handover& page : held) page();
  if (!held.empty()) m_bDocumentComplete = traffic_.PageComplete(id_) ? 1 : 0;
  return done;
}

std::wstring CWebBrowseView::GetSelectedText() {
  wxString text;
  wxLogNull quiet;
  if (traffic_.AskScript(id_, L"getSelection", IsBeingDeleted(), PageTraffic::ScriptFor::AnyPage) !=
      PageTraffic::Script::Run)
    return std::wstring();
  if (!web_->RunScript("String(window.getSelection())", &text)) return std::wstring();
  return text.ToStdWstring();
}

void CWebBrowseView::PostLink(const LinkDecision& link, const std::wstring& url) {
  if (link.action == LinkAction::Cancel) {
    DebugTrace(L"Navigation refused: %s", url);
    return;
  }
  // Handled after the engine's notification returns: the command may load a new page or
  // call page scripts. The dispatcher decodes the pairs itself.
  if (!appCommand_) {
    DebugTrace(L"Page command without a dispatcher: %s", link.address);
    return;
  }
  const uint64_t page = traffic_.CommandPosted(id_);
  CallAfter([this, url, page] {
    traffic_.CommandDelivered(id_);
    RunCommand(url, page);
  });
}

void CWebBrowseView::RunCommand(const std::wstring& url, uint64_t page) {
  if (traffic_.StartCommand(id_, url, page) != PageTraffic::Command::Run) return;
  while (std::optional<std::wstring> next = traffic_.NextCommand(id_))
    if (appCommand_) appCommand_(*next);
}

void CWebBrowseView::DropWaitingCommands() { traffic_.DropWaitingCommands(id_); }

void CWebBrowseView::FollowLink(const std::wstring& url) {
  const LinkDecision link = ClassifyLink(url);
  if (link.action == LinkAction::Navigate) Navigate(url);
  else PostLink(link, url);
}

void CWebBrowseView::OnNavigating(wxWebViewEvent& event) {
  const std::wstring url = event.GetURL().ToStdWstring();
  const LinkDecision link = ClassifyLink(url);
  if (link.action == LinkAction::Navigate) {
    traffic_.EngineChecked(id_, url);
    return;
  }
  event.Veto();
  PostLink(link, url);
  // The refused navigation may have dropped the page on its way: it is handed over again
  // (the engine gets it after the refusal, which it no longer waits for).
  Hand(traffic_.EngineRefused(id_));
}

void CWebBrowseView::OnNewWindow(wxWebViewEvent& event) {
  // Pages never open windows; a command link with a target still counts.
  const std::wstring url = event.GetURL().ToStdWstring();
  const LinkDecision link = ClassifyLink(url);
  if (link.action == LinkAction::Dispatch) PostLink(link, url);
}

void CWebBrowseView::OnLoadChanged(void*, int loadEvent, void* view) {
  if (loadEvent == kLoadStarted) {
    auto* self = static_cast<CWebBrowseView*>(view);
    self->traffic_.EngineStarted(self->id_);
  }
}

void CWebBrowseView::OnEngineProcessEnded(void*, int reason, void* view) {
  // The page shown is gone with it (its scripts answer with errors): the view is left
  // empty until the next page, which starts a new process.
  static const wchar_t* const kReasons[] = {L"it crashed", L"it went over its memory limit", L"the program ended it"};
  DebugTrace(L"The page engine's process ended: %s",
             reason >= 0 && reason < 3 ? kReasons[reason] : std::to_wstring(reason).c_str());
  // Once the engine's report has returned (a view that goes meanwhile takes the call with it).
  auto* self = static_cast<CWebBrowseView*>(view);
  self->CallAfter([self] { self->EngineProcessEnded(); });
}

void CWebBrowseView::EngineProcessEnded() {
  if (IsBeingDeleted()) return;
  const PageTraffic::EngineEndAction action = traffic_.EngineProcessEnded(id_);
  switch (action.what) {
    case PageTraffic::EngineEnd::ShowAgain:
      // The same page, as the learner left it in the history; what the program does for it
      // (its sound, its sentences) goes on.
      Hand(action.page);
      break;
    case PageTraffic::EngineEnd::Notice:
      // In the page's place, out of the history (Back leads to the page it replaced):
      // what belonged to the page goes with it.
      KeepPlace();
      LeaveEntry();
      ShowHtml(std::make_shared<const std::string>(
          platform::WideToUtf8Lossy(BuildEngineEndNotice(views_->EngineEndNotice(), bool(appCommand_)))),
               L"");
      if (pageChange_) pageChange_();
      break;
    case PageTraffic::EngineEnd::Nothing:
      break;
  }
}

void CWebBrowseView::OnCommitted(wxWebViewEvent&) {
  // Without the engine's own report of the start, the commit stands for it.
  if (!loadChangedHandler_) traffic_.EngineStarted(id_);
  traffic_.EngineCommitted(id_);
}

void CWebBrowseView::OnLoaded(wxWebViewEvent& event) {
  Hand(traffic_.EngineFinished(id_, event.GetURL().ToStdWstring()));
  RunHeldScripts();
}

void CWebBrowseView::RunHeldScripts() {
  // Each call may run handlers that ask for another page: the ones after it are refused
  // then, as meant for the page left.
  for (const PageTraffic::HeldScript& call : traffic_.TakeHeldScripts(id_))
    CallScript(call.name, call.arguments, PageTraffic::ScriptFor::PageLoaded);
}

void CWebBrowseView::OnSelectionMessage(void*, void* result, void* view) {
  // Handled once the engine's signal has returned: the character page loads a page and
  // calls page scripts.
  std::wstring text;
  if (void* value = result ? webkit_javascript_result_get_js_value(result) : nullptr) {
    if (char* utf8 = jsc_value_to_string(value)) {
      text = platform::Utf8ToWideOrEmpty(utf8);
      g_free(utf8);
    }
  }
  if (text.empty()) return;
  auto* self = static_cast<CWebBrowseView*>(view);
  self->CallAfter([self, text] {
    if (self->selection_) self->selection_(text);
  });
}

#include "WebBrowseView.h"

#include <wx/log.h>
#include <wx/sizer.h>

#include "framelogic/LinkClassifier.h"
#include "framelogic/PageScript.h"
#include "shellcommon/TextHelpers.h"

wxDEFINE_EVENT(EVT_PAGE_HISTORY_CHANGED, wxCommandEvent);

namespace {

// Pages loaded from memory resolve their relative addresses in the page store.
const wchar_t kPageBase[] = L"res://Halvane.dll/";
// Name under which the double-click script reports the selection.
const char kSelectionChannel[] = "morluneSelection";

}  // namespace

CWebBrowseView::CWebBrowseView(wxWindow* parent, wxWindowID id) : wxPanel(parent, id) {
  RegisterPageScheme();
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

CWebBrowseView::~CWebBrowseView() { m_history.FreeEntries(); }

std::wstring CWebBrowseView::CurrentUrl() const { return web_->GetCurrentURL().ToStdWstring(); }

void CWebBrowseView::Navigate(const wxString& url) {
  m_bDocumentComplete = 0;
  web_->LoadURL(url);
}

bool CWebBrowseView::LoadHtml(const std::wstring& html, const std::wstring& name, int noHistory) {
  m_bDocumentComplete = 0;
  web_->SetPage(wxString(html), kPageBase);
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
  wxString result;
  // A failing page function is traced here, not shown to the learner.
  wxLogNull quiet;
  if (!web_->RunScript(wxString(BuildScriptCall(name, arguments)), &result)) {
    DebugTrace(L"Page script %s failed: %s", name, result.ToStdWstring());
    return false;
  }
  return true;
}

std::wstring CWebBrowseView::GetSelectedText() {
  wxString text;
  wxLogNull quiet;
  if (!web_->RunScript("String(window.getSelection())", &text)) return std::wstring();
  return text.ToStdWstring();
}

void CWebBrowseView::OnNavigating(wxWebViewEvent& event) {
  const std::wstring url = event.GetURL().ToStdWstring();
  const LinkDecision d = ClassifyLink(url);
  switch (d.action) {
    case LinkAction::Navigate:
      return;
    case LinkAction::Dispatch:
      event.Veto();
      // Handled after the engine's notification returns: the command may load a new
      // page or call page scripts.
      if (appCommand_) {
        CallAfter([this, address = d.address] {
          if (appCommand_) appCommand_(address);
        });
      } else {
        DebugTrace(L"Page command without a dispatcher: %s", d.address);
      }
      return;
    case LinkAction::Cancel:
      event.Veto();
      DebugTrace(L"Navigation refused: %s", url);
      return;
  }
}

void CWebBrowseView::OnNewWindow(wxWebViewEvent& event) {
  // Pages never open windows; a command link with a target still counts.
  const LinkDecision d = ClassifyLink(event.GetURL().ToStdWstring());
  if (d.action == LinkAction::Dispatch && appCommand_) {
    CallAfter([this, address = d.address] {
      if (appCommand_) appCommand_(address);
    });
  }
}

void CWebBrowseView::OnLoaded(wxWebViewEvent& event) {
  m_bDocumentComplete = 1;
  DebugTrace(L"Page loaded: %s", event.GetURL().ToStdWstring());
}

void CWebBrowseView::OnScriptMessage(wxWebViewEvent& event) {
  // The engine's toolkit layer leaves the handler name empty; ours is the only one.
  if (!event.GetMessageHandler().empty() && event.GetMessageHandler() != kSelectionChannel) return;
  const std::wstring text = event.GetString().ToStdWstring();
  if (!text.empty() && selection_) selection_(text);
}

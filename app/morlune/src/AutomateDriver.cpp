#include "AutomateDriver.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/ctrlsub.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/tooltip.h>
#include <wx/treectrl.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "AutomateLocate.h"
#include "ItemTreeView.h"
#include "MainFrm.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "viewlogic/PageScript.h"

// The toolkit's activation of a menu item, as its click does (GTK, which the frame runs on).
extern "C" void gtk_menu_shell_activate_item(GtkWidget* menuShell, GtkWidget* menuItem, int forceDeactivate);

namespace {

constexpr int kTickMs = 50;
// How long a "locate" line waits for its control to be shown.
constexpr int64_t kLocateMs = 120000;
constexpr int kLocateSettledTicks = 3;
// How often a probe is asked again when page script calls keep taking its answer.
constexpr int kReprobes = 3;

using automate::FindTreeItem;
using automate::Holds;
using automate::TopDialog;

// Every window under `root`, depth first, `root` included.
template <class F>
wxWindow* FindWindow(wxWindow* root, F match) {
  if (!root) return nullptr;
  if (match(root)) return root;
  for (wxWindow* child : root->GetChildren())
    if (wxWindow* found = FindWindow(child, match)) return found;
  return nullptr;
}

int64_t NowMs() { return wxGetLocalTimeMillis().GetValue(); }
bool Idle(const PageTraffic& traffic) { return traffic.ScriptsWaiting() == 0 && traffic.CommandsRunning() == 0; }

}  // namespace

std::unique_ptr<CAutomateDriver> CAutomateDriver::FromEnvironment(CMainFrame& frame) {
  const char* file = std::getenv("MORLUNE_AUTOMATE");
  if (!file || !*file) return nullptr;
  return std::make_unique<CAutomateDriver>(frame, platform::Utf8ToWideOrEmpty(file));
}

CAutomateDriver::CAutomateDriver(CMainFrame& frame, std::wstring scriptFile)
    : frame_(frame), file_(std::move(scriptFile)), timer_(this) {
  Bind(wxEVT_TIMER, &CAutomateDriver::OnTick, this);
  timer_.StartOnce(kTickMs);
}

CAutomateDriver::~CAutomateDriver() {
  timer_.Stop();
  frame_.BrowserViews().Traffic().SetScriptWaitHook(nullptr);
  if (CWebBrowseView* view = frame_.GetMainPageDocument()) view->SetCheckHook(nullptr);
  if (clickView_) clickView_->Unbind(wxEVT_WEBVIEW_SCRIPT_RESULT, &CAutomateDriver::OnClickResult, this);
}

void CAutomateDriver::OnTick(wxTimerEvent&) {
  // The next tick is a timer of its own, started before this line runs: a line that opens
  // a modal dialog runs its loop inside this handler, and the next lines come from there.
  timer_.StartOnce(kTickMs);
  // A probe waits for its answer in the event loop: the next line waits for it too (two
  // probes waiting at once would each be handed one answer).
  if (probing_) return;
  if (!runner_) {
    // The script starts once the main window shows and its main page has loaded (the
    // window is built, and may load its page, before the loading dialog closes).
    if (!frame_.IsShown() || !frame_.MainPageLoaded()) return;
    std::ifstream in(platform::WideToUtf8OrEmpty(file_), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (!in) DebugTrace(L"Automate: cannot read %s", file_);
    runner_ = std::make_unique<AutomateRunner>(ParseAutomateScript(platform::Utf8ToWideOrEmpty(bytes.str())));
  }
  // No line starts while a page script call waits for its answer: the engine runs this
  // timer meanwhile, and a line (a wait's mark among them) would land inside the command
  // that called the page. A "during-script" line itself may: it only sets its hook, which
  // must be in place before the next call of its script, and the line after it comes
  // through that hook. So may lines while a modal dialog opened during the wait stands
  // above it (a command that ran meanwhile showed a box): the learner answers the box,
  // and the call can only return once it has closed.
  const AutomateStep* upcoming = runner_->Upcoming();
  const bool setsHook = upcoming && upcoming->kind == AutomateStep::Kind::DuringScript;
  const PageTraffic& traffic = frame_.BrowserViews().Traffic();
  if (traffic.ScriptsWaiting() > 0 && !setsHook && !traffic.DialogAboveScriptWaits()) return;
  // Nor while a message posted to the frame waits for its turn: what a line set off (the
  // options sheet's Apply posts its command) has happened before the next line, however
  // long a busy machine keeps the window's queue from running it.
  if (frame_.FrameMessagesWaiting() > 0) return;
  // The line after a "locate" waits until its control was found.
  if (locate_ && !Locate()) return;
  // A probe whose answer another call took is asked again first.
  if (reprobe_) {
    const std::wstring expression = std::move(*reprobe_);
    reprobe_.reset();
    if (!Probe(expression)) DebugTrace(L"Automate error: nothing to act on: probe %s", expression);
    return;
  }
  // One line a tick; a line may open a modal dialog, whose loop runs this timer again.
  if (const AutomateStep* step = NextStep()) {
    const AutomateStep copy = *step;
    Run(copy);
  } else if (runner_->Finished()) {
    timer_.Stop();
  }
}

void CAutomateDriver::Run(const AutomateStep& step) {
  DebugTrace(L"Automate: %s", step.line);
  bool done = true;
  using Kind = AutomateStep::Kind;
  switch (step.kind) {
    case Kind::Invalid:
      DebugTrace(L"Automate error: not a line of the script: %s", step.line);
      return;
    case Kind::Address:
      if (CWebBrowseView* view = frame_.GetMainPageDocument()) view->FollowLink(step.text);
      else done = false;
      break;
    case Kind::Click: done = Click(step.text, step.line); break;
    case Kind::ClickLast: done = Click(step.text, step.line, true); break;
    case Kind::DoubleClick: done = DoubleClick(step.text, step.line); break;
    case Kind::Tree: done = SelectTreeNode(step.text); break;
    case Kind::Command: {
      auto target = targets_.find(step.target);
      if (step.target == L"frame") done = frame_.RunFrameCommand(step.id);
      else if (step.target == L"content") done = frame_.RunContentCommand(step.id);
      else done = target != targets_.end() && target->second(step.id);
      break;
    }
    case Kind::Press: done = Press(step.text); break;
    case Kind::Choose: done = Choose(step.text); break;
    case Kind::Probe: done = Probe(step.text); break;
    case Kind::Locate:
      locate_ = step;
      locateUntil_ = NowMs() + kLocateMs;
      locateLast_.reset();
      locateSame_ = 0;
      Locate();
      break;
    case Kind::Wait:
    case Kind::WaitPage:
    case Kind::WaitIdle: break;
    case Kind::Close:
      // As the window manager's close button: the frame's close handler runs.
      frame_.Close(false);
      break;
    case Kind::DuringScript:
      frame_.BrowserViews().Traffic().SetScriptWaitHook([this, name = step.text](const std::wstring& called) {
        if (called != name || !runner_) return;
        PageTraffic& traffic = frame_.BrowserViews().Traffic();
        traffic.SetScriptWaitHook(nullptr);
        runner_->ScriptCalled();
        if (const AutomateStep* next = NextStep()) {
          const AutomateStep copy = *next;
          Run(copy);
        }
      });
      break;
    case Kind::DuringCheck: {
      CWebBrowseView* view = frame_.GetMainPageDocument();
      if (!view) {
        done = false;
        break;
      }
      view->SetCheckHook([this, inside = ParseAutomateLine(step.text)] {
        DebugTrace(L"Automate: %s (during the check of the page asked for)", inside.line);
        ClickAtOnce(inside.text, inside.line);
      });
      break;
    }
  }
  if (!done) Failed(step.line);
}

const AutomateStep* CAutomateDriver::NextStep() {
  const PageTraffic& traffic = frame_.BrowserViews().Traffic();
  const AutomateStep* step = runner_->Next(NowMs(), traffic.PagesLoaded(), Idle(traffic));
  // A wait that gave up says so before the line after it.
  if (std::optional<std::wstring> error = runner_->TakeError()) DebugTrace(L"Automate error: %s", *error);
  return step;
}

void CAutomateDriver::Failed(const std::wstring& line, const std::wstring& why) {
  DebugTrace(L"Automate error: nothing to act on: %s%s", line, why);
  if (runner_) runner_->ActionFailed(line);
}

bool CAutomateDriver::RunPageAction(const std::wstring& script, const std::wstring& line) {
  CWebBrowseView* view = frame_.GetMainPageDocument();
  if (!view) return false;
  wxWebView* web = view->WebView();
  if (clickView_.get() != web) {
    if (clickView_) clickView_->Unbind(wxEVT_WEBVIEW_SCRIPT_RESULT, &CAutomateDriver::OnClickResult, this);
    web->Bind(wxEVT_WEBVIEW_SCRIPT_RESULT, &CAutomateDriver::OnClickResult, this);
    clickView_ = web;
  }
  clickLine_ = line;
  web->RunScriptAsync(wxString(script), &clickLine_);
  return true;
}

bool CAutomateDriver::Probe(const std::wstring& expression) {
  // Answered at once: it only reads, and no page script call waits while a line runs (an
  // answer to come later would be lost to the next call the page gets meanwhile). The
  // answer as text; an expression that throws answers with its error.
  CWebBrowseView* view = frame_.GetMainPageDocument();
  if (!view) return false;
  // A page script call made meanwhile (the sound monitor's highlight) may be handed this
  // answer and this call its answer: the mark tells the probe's own.
  static const std::wstring kMark = L"probe: ";
  wxString answer;
  wxLogNull quiet;
  probing_ = true;
  const bool answered = view->WebView()->RunScript(L"(function(){try{return " + JsonQuote(kMark) + L"+String(" +
                                                       expression + L");}catch(e){return " + JsonQuote(kMark) +
                                                       L"+'error: '+e;}})()",
                                                   &answer);
  probing_ = false;
  if (!answered) return false;
  const std::wstring text = answer.ToStdWstring();
  if (text.rfind(kMark, 0) != 0) {
    // It only reads: asked again, it reads the page once the call that took its answer
    // (a command's, as a link the page sent arrived meanwhile) has done its work.
    if (++reprobes_ <= kReprobes) {
      DebugTrace(L"Automate: the probe's answer went to another page script call; asked again: %s", expression);
      reprobe_ = expression;
    } else {
      reprobes_ = 0;
      DebugTrace(L"Automate error: the probe's answer went to another page script call: %s", expression);
    }
    return true;
  }
  reprobes_ = 0;
  DebugTrace(L"Probe: %s => %s", expression, text.substr(kMark.size()));
  return true;
}

bool CAutomateDriver::Click(const std::wstring& text, const std::wstring& line, bool last) {
  // Through the page itself: the element's own click, so its link or handler runs; only
  // an element the learner sees (one of a hidden tab is not clicked). The
  // script runs without waiting for its answer, and the click itself comes after the
  // script has returned: a waiting call would be entered again by a command that calls
  // page scripts (a card update, a record table's rows), and lose its answer.
  return RunPageAction(
      L"(function(t,last){var e=Array.from(document.querySelectorAll('a,button,input[type=button],input[type=submit]'));"
      L"if(last)e.reverse();"
      L"for(var i=0;i<e.length;i++){if(!e[i].getClientRects().length)continue;var s=e[i].innerText||e[i].value||'';"
      L"if(s.indexOf(t)>=0){var c=e[i];setTimeout(function(){c.click();},0);return 'clicked';}}return 'none';})(" +
          JsonQuote(text) + (last ? L",true)" : L",false)"),
      line);
}

bool CAutomateDriver::ClickAtOnce(const std::wstring& text, const std::wstring& line) {
  // The first shown link holding `text`, clicked inside the script itself: a click put
  // off until the script has returned would come after the engine's answer to the check
  // it is meant to land in ("during-check").
  return RunPageAction(L"(function(t){var e=document.querySelectorAll('a');for(var i=0;i<e.length;i++)"
                       L"if(e[i].getClientRects().length&&e[i].innerText.indexOf(t)>=0){e[i].click();return 'clicked';}"
                       L"return 'none';})(" +
                           JsonQuote(text) + L")",
                       line);
}

bool CAutomateDriver::DoubleClick(const std::wstring& text, const std::wstring& line) {
  // As a learner's double click on a word: the word becomes the page's selection, then the
  // element under it gets the double click (after the script has returned, as a click).
  // Only text the learner sees counts: not scripts, styles or hidden elements.
  return RunPageAction(
      L"(function(t){if(!document.body)return 'none';"
      L"var w=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT,null);"
      L"for(var n=w.nextNode();n;n=w.nextNode()){var at=n.data.indexOf(t);if(at<0)continue;"
      L"var p=n.parentElement;if(!p||/^(SCRIPT|STYLE|NOSCRIPT|TEXTAREA)$/.test(p.tagName))continue;"
      L"var r=document.createRange();r.setStart(n,at);r.setEnd(n,at+t.length);"
      L"if(r.getClientRects().length==0)continue;"
      L"var b=r.getBoundingClientRect();if(b.width<=0||b.height<=0)continue;"
      L"if(p.scrollIntoView)p.scrollIntoView({block:'nearest'});b=r.getBoundingClientRect();"
      L"var s=window.getSelection();s.removeAllRanges();s.addRange(r);"
      L"var x=b.left+b.width/2,y=b.top+b.height/2;"
      L"setTimeout(function(){p.dispatchEvent(new MouseEvent('dblclick',{bubbles:true,cancelable:true,view:window,"
      L"detail:2,clientX:x,clientY:y}));},0);return 'clicked';}return 'none';})(" +
          JsonQuote(text) + L")",
      line);
}

void CAutomateDriver::OnClickResult(wxWebViewEvent& event) {
  if (event.GetClientData() != &clickLine_) {
    event.Skip();
    return;
  }
  if (event.IsError())
    Failed(clickLine_, L" (the page's script failed: " + event.GetString().ToStdWstring() + L")");
  else if (event.GetString() != "clicked")
    Failed(clickLine_);
}

bool CAutomateDriver::SelectTreeNode(const std::wstring& text) {
  auto* tree = static_cast<wxTreeCtrl*>(FindWindow(static_cast<wxWindow*>(frame_.TreeView()),
                                                   [](wxWindow* w) { return dynamic_cast<wxTreeCtrl*>(w) != nullptr; }));
  if (!tree) return false;
  wxTreeItemId found;
  if (!FindTreeItem(tree, tree->GetRootItem(), text, found)) return false;
  // A learner's click: the selection events reach the tree view as from the mouse.
  frame_.TreeView()->ClickItem(found);
  return true;
}

bool CAutomateDriver::Press(const std::wstring& label) {
  wxDialog* dialog = TopDialog();
  if (!dialog) return PressInFrame(label);
  if (auto* button = static_cast<wxButton*>(FindWindow(dialog, [&](wxWindow* w) {
        auto* b = dynamic_cast<wxButton*>(w);
        return b && b->IsShown() && b->IsEnabled() && Holds(b->GetLabel(), label);
      }))) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
    return true;
  }
  auto* book = static_cast<wxBookCtrlBase*>(
      FindWindow(dialog, [](wxWindow* w) { return dynamic_cast<wxBookCtrlBase*>(w) != nullptr; }));
  for (size_t i = 0; book && i < book->GetPageCount(); ++i) {
    if (Holds(book->GetPageText(i), label)) {
      book->SetSelection(i);
      return true;
    }
  }
  // Say what there is, so that a script can be mended.
  std::wstring labels;
  FindWindow(dialog, [&](wxWindow* w) {
    if (auto* b = dynamic_cast<wxButton*>(w); b && b->IsShown()) labels += L" [" + b->GetLabel().ToStdWstring() + L"]";
    return false;
  });
  DebugTrace(L"Automate: the dialog's buttons:%s", labels);
  return false;
}

bool CAutomateDriver::PressInFrame(const std::wstring& label) {
  // An open popup menu of the window (the system menu): its item, as a click picks it.
  if (wxMenu* menu = frame_.OpenPopupMenu()) {
    std::wstring labels;
    for (wxMenuItem* item : menu->GetMenuItems()) {
      if (item->IsSeparator() || !item->IsEnabled()) continue;
      if (Holds(item->GetItemLabelText(), label)) {
        // The toolkit's own road of a click on the item: the menu closes, then the item acts.
        gtk_menu_shell_activate_item(menu->m_menu, item->GetMenuItem(), 1);
        return true;
      }
      labels += L" [" + item->GetItemLabelText().ToStdWstring() + L"]";
    }
    DebugTrace(L"Automate: the menu's items:%s", labels);
    return false;
  }
  // A tool of the window's toolbar, by its tip (the system button, Help).
  if (wxToolBar* bar = frame_.GetToolBar()) {
    for (size_t i = 0; i < bar->GetToolsCount(); ++i) {
      const wxToolBarToolBase* tool = bar->GetToolByPos(int(i));
      if (!tool || !tool->IsButton() || !tool->IsEnabled() || tool->GetShortHelp().ToStdWstring() != label) continue;
      wxCommandEvent click(wxEVT_TOOL, tool->GetId());
      click.SetEventObject(bar);
      bar->ProcessWindowEvent(click);
      return true;
    }
  }
  // A button the learner sees in the main window: by its label (a game's buttons) or, for
  // a button showing a picture, by its tool tip (the player bar, the status bar). A button
  // named exactly so comes first ("Play" is the player's, not "Play all strokes").
  auto find = [&](bool exact) {
    return static_cast<wxControl*>(FindWindow(&frame_, [&](wxWindow* w) {
      auto* control = dynamic_cast<wxControl*>(w);
      if (!control || !control->IsShownOnScreen() || !control->IsEnabled()) return false;
      auto matches = [&](const wxString& name) {
        if (!exact) return Holds(name, label);
        wxString plain = name;
        plain.Replace("&", "");
        return plain.Strip(wxString::both).ToStdWstring() == label;
      };
      if (dynamic_cast<wxButton*>(w) && matches(control->GetLabel())) return true;
      const wxToolTip* tip = control->GetToolTip();
      return tip && matches(tip->GetTip());
    }));
  };
  wxControl* button = find(true);
  if (!button) button = find(false);
  if (!button) {
    std::wstring labels;
    FindWindow(&frame_, [&](wxWindow* w) {
      auto* control = dynamic_cast<wxControl*>(w);
      if (!control || !control->IsShownOnScreen()) return false;
      if (dynamic_cast<wxButton*>(w)) labels += L" [" + control->GetLabel().ToStdWstring() + L"]";
      else if (const wxToolTip* tip = control->GetToolTip()) labels += L" [" + tip->GetTip().ToStdWstring() + L"]";
      return false;
    });
    DebugTrace(L"Automate: the main window's buttons:%s", labels);
    return false;
  }
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
  return true;
}

bool CAutomateDriver::Locate() {
  std::wstring shown;
  const std::optional<wxRect> rect = LocateControl(frame_, locate_->text, shown);
  // A window just shown may still be placed and laid out: its place counts once it has
  // stayed the same for a few ticks.
  locateSame_ = rect && rect == locateLast_ ? locateSame_ + 1 : 0;
  locateLast_ = rect;
  if (rect && locateSame_ < kLocateSettledTicks) return false;
  if (rect) {
    DebugTrace(L"Located: %s at %d,%d %dx%d", locate_->text, rect->x, rect->y, rect->width, rect->height);
  } else if (NowMs() >= locateUntil_) {
    DebugTrace(L"Automate: shown:%s", shown);
    Failed(locate_->line);
  } else {
    return false;
  }
  locate_.reset();
  return true;
}

bool CAutomateDriver::Choose(const std::wstring& text) {
  wxDialog* dialog = TopDialog();
  if (!dialog) return false;
  // The first list or choice the learner sees: not a book's own page list.
  wxWindow* control = FindWindow(dialog, [](wxWindow* w) {
    auto* book = dynamic_cast<wxBookCtrlBase*>(w->GetParent());
    if ((book && book->FindPage(w) == wxNOT_FOUND) || !w->IsShownOnScreen()) return false;
    return dynamic_cast<wxControlWithItems*>(w) != nullptr || dynamic_cast<wxListCtrl*>(w) != nullptr;
  });
  if (auto* items = dynamic_cast<wxControlWithItems*>(control)) {
    for (unsigned i = 0; i < items->GetCount(); ++i) {
      if (!Holds(items->GetString(i), text)) continue;
      items->SetSelection(int(i));
      wxCommandEvent event(dynamic_cast<wxComboBox*>(control) ? wxEVT_COMBOBOX : dynamic_cast<wxChoice*>(control) ? wxEVT_CHOICE : wxEVT_LISTBOX, control->GetId());
      event.SetEventObject(control);
      event.SetInt(int(i));
      event.SetString(items->GetString(i));
      control->GetEventHandler()->ProcessEvent(event);
      return true;
    }
  } else if (auto* list = dynamic_cast<wxListCtrl*>(control)) {
    for (long i = 0; i < list->GetItemCount(); ++i) {
      if (!Holds(list->GetItemText(i), text)) continue;
      // Selecting the row sends the list's own selection event.
      list->SetItemState(i, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
      list->EnsureVisible(i);
      return true;
    }
  }
  // No list item of that name: a page of a book (a settings page by its title), as a
  // click on the book's page list picks it.
  wxWindow* bookWindow = FindWindow(dialog, [](wxWindow* w) { return dynamic_cast<wxBookCtrlBase*>(w) != nullptr; });
  if (auto* book = dynamic_cast<wxBookCtrlBase*>(bookWindow)) {
    for (size_t i = 0; i < book->GetPageCount(); ++i) {
      if (!Holds(book->GetPageText(i), text)) continue;
      book->SetSelection(i);
      return true;
    }
  }
  return false;
}

// The traffic of the program's browser views: pages asked for, the engine's reports on
// them, command links and page script calls. A script call waits for the engine's answer
// in the event loop, where timers, clicks and the engine's own reports run meanwhile, so
// each of these can arrive in the middle of another. What each may do, given the state of
// every view, is decided here; the views only make the toolkit's calls.
//
// How the engine loads a page, which these decisions follow:
// - A page handed to the engine has its address checked first (the navigation report of
//   that address), then starts, then its document replaces the one shown (the commit),
//   then finishes.
// - Until the commit the page that was left still runs: its timers and handlers send
//   links, which belong to it. When such a link comes after the new page's check and
//   before its start, the engine has dropped the new page for it, and says nothing: the
//   page is handed over again.
// - Reports on a page handed over before the last one can come after the last one was
//   handed over; they count for nothing. A page from memory is handed over at an address
//   of its own each time (its base address with a query), so that its check is known.
// - The engine's process can end under a view (a crash, the system's memory killer): the
//   page shown goes with it, and the next page handed over starts a new process.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class PageTraffic {
 public:
  using ViewId = int;
  // Hands a page to the engine at `address`.
  using PageLoader = std::function<void(const std::wstring& address)>;
  // A page to hand to the engine now.
  using Handover = std::function<void()>;

  ViewId AddView();
  // A view that goes: its held page and the commands posted to it go with it.
  void RemoveView(ViewId view);

  // ---- pages
  // A page asked for, loaded at `address` (`fromMemory`: a page handed over as text, whose
  // relative addresses resolve against `address`). Handed over at once, or held while
  // page script calls wait (only the last one asked for) until they have returned.
  Handover AskPage(ViewId view, std::wstring address, bool fromMemory, PageLoader load);
  // The engine's reports on the view's main frame, as they come.
  // An address let through: the check of a page handed over, when it is the last one's.
  void EngineChecked(ViewId view, const std::wstring& url);
  void EngineStarted(ViewId view);
  void EngineCommitted(ViewId view);
  // A page finished loading, at `url`. The engine loads a blank page of its own when a
  // view is made, and on a busy machine it can finish that one after the first page asked
  // for, in its place, even after that page has loaded: the last page asked for is handed
  // over again (a few times at most), and the blank page does not count.
  Handover EngineFinished(ViewId view, const std::wstring& url);
  // A navigation of the main frame refused (a command link caught, a web link refused):
  // it may have dropped the page on its way (see above), which is then handed over again.
  Handover EngineRefused(ViewId view);
  // Whether the page asked for last has loaded (the page-ready waiter's flag).
  bool PageComplete(ViewId view) const;
  // Pages of every view that counted as loaded (the automation's waits).
  uint64_t PagesLoaded() const { return pagesLoaded_; }
  // Tests: runs once, inside the engine's check of the next page the view hands over
  // (before the engine has its answer), where a link of the page left can still come.
  void SetCheckHook(ViewId view, std::function<void()> hook) {
    checkHookView_ = view;
    checkHook_ = std::move(hook);
  }

  // ---- the engine's process
  // The engine's process of the view ended, and with it the page shown. What the view
  // does about it: nothing (no page was asked for yet, or the window goes), show the page
  // asked for last again (handed over by `page`), or, when the process ended again before
  // that page came back or within kEndAgainMs after it did, a notice with the way back in
  // its place (the page may be what ends the process).
  enum class EngineEnd { Nothing, ShowAgain, Notice };
  struct EngineEndAction {
    EngineEnd what = EngineEnd::Nothing;
    Handover page;
  };
  static constexpr int64_t kEndAgainMs = 30000;
  EngineEndAction EngineProcessEnded(ViewId view);
  // Tests: the clock the ends are timed by, in milliseconds (steady by default).
  void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }

  // ---- page script calls
  // Run; wait for the page asked for, which is on its way (Later: HoldScript); or refused.
  enum class Script { Run, Later, WindowGoing, PageLeft };
  // The page a call is meant for:
  // - PageShown: the page shown as its caller knows it (a page command's calls, a card
  //   move's): refused once that page was left, for a page asked for since by the command
  //   that made it, or while calls waited;
  // - PageAsked: the page asked for last, whatever road asked for it (the lit line of its
  //   sound, where a page shown again puts its cards back);
  // - PageLoaded: the page that has just loaded (the calls that waited for it), refused
  //   once another page was asked for;
  // - AnyPage: whatever page is shown (reading the selection).
  // A call meant for a page that is on its way waits for it: run at once it would reach
  // the page left (until the commit), or a page whose lines are not there yet (until it
  // has loaded), and be lost.
  enum class ScriptFor { PageShown, PageAsked, PageLoaded, AnyPage };
  // May the view call the page script `name` now? Refusals are traced. `viewGoing`: the
  // view is being destroyed.
  Script AskScript(ViewId view, const std::wstring& name, bool viewGoing, ScriptFor meant = ScriptFor::PageShown) const;
  // A call that waits for its page (Later). What the program's page functions set is a
  // state of the page (a line lit, a card and its counters, a tab, the chart): the last
  // call of such a function stands for the ones before it, which are dropped. Any other
  // (a row added to a table) waits in its turn.
  struct HeldScript {
    std::wstring name;
    std::vector<std::wstring> arguments;
  };
  void HoldScript(ViewId view, std::wstring name, std::vector<std::wstring> arguments);
  // Once the page has loaded (EngineFinished counted it): the calls that waited for it,
  // in order, to run now (meant for the page loaded). A page asked for in its place drops
  // them; the same page asked for again (the engine lost it) keeps them.
  std::vector<HeldScript> TakeHeldScripts(ViewId view);
  // Whether the calls of page function `name` set a state of the page.
  static bool SetsPageState(const std::wstring& name);
  // Around the engine's call: the call waits (the wait hook runs with its name), then
  // returns. Once no call waits, the pages held are handed over.
  void ScriptStarted(const std::wstring& name);
  std::vector<Handover> ScriptReturned();
  int ScriptsWaiting() const { return int(modalsAtWaits_.size()); }
  // Tests: runs while a script call waits (with the function's name), where other
  // handlers of the window can run.
  void SetScriptWaitHook(std::function<void(const std::wstring&)> hook) { scriptWaitHook_ = std::move(hook); }

  // ---- modal dialogs
  void DialogOpened() { ++modalsOpen_; }
  void DialogClosed() { --modalsOpen_; }
  // A modal dialog opened while the innermost script call waits stands above that call,
  // which cannot return until the dialog has closed.
  bool DialogAboveScriptWaits() const;

  // ---- page commands ("app:" links)
  // A command link caught (from the engine or followed as a click): it is posted to the
  // event loop, marked with the page it belongs to, the page shown (the page that was
  // left while another is on its way).
  uint64_t CommandPosted(ViewId view);
  // The posted command comes out of the event loop.
  void CommandDelivered(ViewId view);
  enum class Command { Refused, Waits, Run };
  // The posted command starts: refused once the window closes; queued behind the one
  // running (commands never run inside one another); else run through NextCommand.
  Command StartCommand(ViewId view, std::wstring url, uint64_t page);
  // While commands run: the next one to run (its script calls are meant for its page),
  // or none, which ends the run.
  std::optional<std::wstring> NextCommand(ViewId view);
  // The commands waiting behind the one running are dropped (the window closes).
  int DropWaitingCommands(ViewId view);
  // Page commands posted, running or waiting their turn, in every view.
  int CommandsRunning() const { return commandsRunning_ + commandsPosted_; }

  // ---- the window closes
  // No view starts a page command any more.
  void RefuseCommands() { commandsRefused_ = true; }
  // Once it goes, no script call either (one started would run the event loop, where the
  // windows are destroyed under it). Calls already waiting end as before.
  void RefuseScripts() {
    commandsRefused_ = true;
    scriptsRefused_ = true;
  }

 private:
  // Where the last page asked for stands.
  enum class Phase {
    Loaded,     // nothing on its way
    Held,       // asked for while script calls wait
    Handed,     // handed to the engine, its check not seen yet
    Checked,    // a navigation of the page left drops it now (until it starts)
    Started,
    Committed,  // its document is shown
  };
  struct QueuedCommand {
    std::wstring url;
    uint64_t page = 0;
  };
  struct View {
    // Pages asked for, counted; the page shown is the number of the last one committed.
    uint64_t asked = 1;
    uint64_t shown = 1;
    Phase phase = Phase::Loaded;
    // The last page asked for (the page shown once it has loaded), and where it was
    // handed over.
    PageLoader latest;
    std::wstring latestAddress;
    bool latestFromMemory = false;
    std::wstring handedAddress;
    int handovers = 0;
    // A page was asked for while script calls waited: no call runs until it has loaded.
    bool leftDuringCalls = false;
    bool pageLoaded = false;  // a page other than the engine's first blank one
    int blankReloads = 0;
    bool complete = false;
    // The page of the command running (0: none).
    uint64_t commandPage = 0;
    std::deque<QueuedCommand> commands;
    bool commandRunning = false;
    int commandsPosted = 0;
    // After the engine's process ended: the page is on its way again, and when the page
    // that came back loaded.
    bool showingAgain = false;
    std::optional<int64_t> backAtMs;
    // Calls waiting for the page asked for last.
    std::vector<HeldScript> held;
  };

  int64_t Now() const;
  View& At(ViewId view) { return views_.at(view); }
  const View& At(ViewId view) const { return views_.at(view); }
  Handover Hand(View& v);
  Handover AskAgain(ViewId view);
  // AskPage; `again`: the page asked for last, asked for again.
  Handover Ask(ViewId view, std::wstring address, bool fromMemory, PageLoader load, bool again);

  std::map<ViewId, View> views_;
  ViewId nextView_ = 1;
  uint64_t pagesLoaded_ = 0;
  int modalsOpen_ = 0;
  // How many modal dialogs were open when each waiting script call began.
  std::vector<int> modalsAtWaits_;
  bool commandsRefused_ = false;
  bool scriptsRefused_ = false;
  int commandsRunning_ = 0;
  int commandsPosted_ = 0;
  // Views holding a page until the script calls return, in the order they asked.
  std::vector<ViewId> holding_;
  std::function<void(const std::wstring&)> scriptWaitHook_;
  ViewId checkHookView_ = 0;
  std::function<void()> checkHook_;
  std::function<int64_t()> clock_;
};

// The notice a view shows in place of its page when the engine's process ended again soon
// after the page came back: what happened and the way back. Texts in the interface language
// (these ids; the link's is the link row's "Main page"), escaped here.
constexpr int kEngineEndHeadingTextId = 0x10e270;
constexpr int kEngineEndTextId = 0x10e271;
constexpr int kMainPageLinkTextId = 0x10e001;
struct EngineEndNoticeTexts {
  std::wstring heading = L"The page stopped";
  std::wstring text =
      L"The program that shows pages stopped twice in a short time, so this page is not shown again on its own. "
      L"Go to the main page, choose the page again in the course tree, or go Back.";
  std::wstring mainPage = L"Main page";
};
// `mainPageLink`: a link to the main page (a view whose links reach the page commands).
std::wstring BuildEngineEndNotice(const EngineEndNoticeTexts& texts, bool mainPageLink);

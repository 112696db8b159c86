#include "viewlogic/PageTraffic.h"

#include <chrono>
#include <utility>

#include "shellcommon/TextHelpers.h"
#include "shellcore/MarkupHtml.h"
#include "viewlogic/CourseSwitch.h"

namespace {

// How often a page lost to the engine's own blank page is handed over again.
constexpr int kMaxBlankReloads = 3;
const wchar_t kBlankPage[] = L"about:blank";

}  // namespace

PageTraffic::ViewId PageTraffic::AddView() {
  const ViewId id = nextView_++;
  views_[id];
  return id;
}

void PageTraffic::RemoveView(ViewId view) {
  auto it = views_.find(view);
  if (it == views_.end()) return;
  std::erase(holding_, view);
  // Calls posted to a view that goes never run; a run of commands cannot be under way
  // (the view's own handler would be on the stack).
  commandsPosted_ -= it->second.commandsPosted;
  if (it->second.commandRunning) --commandsRunning_;
  views_.erase(it);
}

PageTraffic::Handover PageTraffic::AskPage(ViewId view, std::wstring address, bool fromMemory, PageLoader load) {
  return Ask(view, std::move(address), fromMemory, std::move(load), false);
}

PageTraffic::Handover PageTraffic::Ask(ViewId view, std::wstring address, bool fromMemory, PageLoader load,
                                       bool again) {
  View& v = At(view);
  // The calls that waited were meant for the page asked for before, which will not show.
  if (!again && !v.held.empty()) {
    DebugTrace(L"Scripts dropped: %d waited for a page that another replaced", int(v.held.size()));
    v.held.clear();
  }
  ++v.asked;
  v.complete = false;
  v.latest = std::move(load);
  v.latestAddress = std::move(address);
  v.latestFromMemory = fromMemory;
  // The engine would start the page while it still runs a call into the one it shows:
  // the page is kept until the calls have returned, and only the last one asked for.
  if (ScriptsWaiting() > 0) {
    DebugTrace(L"Page held until the page scripts return");
    if (v.phase != Phase::Held) holding_.push_back(view);
    // The calls still to come were meant for the page that was left.
    v.leftDuringCalls = true;
    v.phase = Phase::Held;
    return nullptr;
  }
  return Hand(v);
}

PageTraffic::Handover PageTraffic::Hand(View& v) {
  v.handedAddress = v.latestAddress;
  // A query of its own: relative addresses resolve without it, and unlike an anchor it
  // makes the engine load the page rather than move within the one shown.
  if (v.latestFromMemory) v.handedAddress += L"?page=" + std::to_wstring(++v.handovers);
  v.phase = Phase::Handed;
  return [load = v.latest, address = v.handedAddress] { load(address); };
}

void PageTraffic::EngineChecked(ViewId view, const std::wstring& url) {
  View& v = At(view);
  // Any other check is an earlier page's, or a page's own move to an anchor.
  if (v.phase != Phase::Handed || url != v.handedAddress) return;
  v.phase = Phase::Checked;
  if (checkHook_ && checkHookView_ == view) {
    auto hook = std::move(checkHook_);
    checkHook_ = nullptr;
    hook();
  }
}

void PageTraffic::EngineStarted(ViewId view) {
  View& v = At(view);
  // Before the last page's check, a start is an earlier page's; after it, no earlier
  // page can start any more.
  if (v.phase == Phase::Checked) v.phase = Phase::Started;
}

void PageTraffic::EngineCommitted(ViewId view) {
  View& v = At(view);
  // An earlier page that had started can still commit during the last one's check.
  if (v.phase != Phase::Started) return;
  v.phase = Phase::Committed;
  // Links from now on come from the page asked for.
  v.shown = v.asked;
}

PageTraffic::Handover PageTraffic::EngineFinished(ViewId view, const std::wstring& url) {
  View& v = At(view);
  const bool blank = url == kBlankPage;
  if (blank && v.latest && v.latestAddress != kBlankPage && v.blankReloads < kMaxBlankReloads) {
    ++v.blankReloads;
    DebugTrace(L"Page loaded: about:blank in place of the page asked for, which is asked for again");
    return AskAgain(view);
  }
  const bool counts = v.phase == Phase::Started || v.phase == Phase::Committed ||
                      // the engine's own first page, with nothing asked for yet
                      (v.phase == Phase::Loaded && !v.pageLoaded);
  if (!counts) {
    DebugTrace(L"Page loaded, not the one asked for: %s", url);
    return nullptr;
  }
  if (v.phase != Phase::Loaded) v.pageLoaded = true;
  if (v.showingAgain && v.phase != Phase::Loaded) {
    v.showingAgain = false;
    v.backAtMs = Now();
    DebugTrace(L"Page shown again after the page engine's process ended: %s", url);
  }
  v.phase = Phase::Loaded;
  v.shown = v.asked;
  v.complete = true;
  v.leftDuringCalls = false;
  ++pagesLoaded_;
  DebugTrace(L"Page loaded: %s", url);
  return nullptr;
}

PageTraffic::Handover PageTraffic::EngineRefused(ViewId view) {
  View& v = At(view);
  // Refused before the page's check, the navigation came first; once the page has
  // started, the engine keeps it: either way it goes on.
  if (v.phase != Phase::Checked) return nullptr;
  DebugTrace(L"Page asked for again: the page left led elsewhere while it was on its way");
  return AskAgain(view);
}

PageTraffic::Handover PageTraffic::AskAgain(ViewId view) {
  View& v = At(view);
  PageLoader again = v.latest;
  return Ask(view, v.latestAddress, v.latestFromMemory, std::move(again), true);
}

bool PageTraffic::PageComplete(ViewId view) const { return At(view).complete; }

int64_t PageTraffic::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

PageTraffic::EngineEndAction PageTraffic::EngineProcessEnded(ViewId view) {
  auto it = views_.find(view);
  // The window goes (its views may end their processes as they go), or nothing was asked
  // for: the next page asked for starts a process of its own.
  if (it == views_.end() || commandsRefused_ || !it->second.latest) return {};
  View& v = it->second;
  const int64_t now = Now();
  if (v.showingAgain || (v.backAtMs && now - *v.backAtMs < kEndAgainMs)) {
    // The page shown again may be what ends the process: it is not asked for a third time.
    v.showingAgain = false;
    v.backAtMs.reset();
    DebugTrace(L"The page engine's process ended again soon after the page came back: a notice takes its place");
    return {EngineEnd::Notice, nullptr};
  }
  v.showingAgain = true;
  v.backAtMs.reset();
  DebugTrace(L"The page shown is asked for again: %s", v.latestAddress);
  return {EngineEnd::ShowAgain, AskAgain(view)};
}

PageTraffic::Script PageTraffic::AskScript(ViewId view, const std::wstring& name, bool viewGoing,
                                           ScriptFor meant) const {
  if (scriptsRefused_ || viewGoing) {
    DebugTrace(L"Script not run: %s: the window is going", name);
    return Script::WindowGoing;
  }
  const View& v = At(view);
  const bool onItsWay = v.phase != Phase::Loaded;
  switch (meant) {
    case ScriptFor::AnyPage:
      return Script::Run;
    case ScriptFor::PageShown:
      if (v.leftDuringCalls || (v.commandPage && v.commandPage != v.asked)) break;
      return onItsWay ? Script::Later : Script::Run;
    case ScriptFor::PageAsked:
      return onItsWay ? Script::Later : Script::Run;
    case ScriptFor::PageLoaded:
      if (onItsWay) break;
      return Script::Run;
  }
  DebugTrace(L"Script not run: %s: its page was left", name);
  return Script::PageLeft;
}

bool PageTraffic::SetsPageState(const std::wstring& name) {
  static const wchar_t* const kStates[] = {L"selectitem",   L"updatecard", L"updatestatics", L"setprogress",
                                           L"stopautonext", L"switchtab",  L"ShowMapSwf"};
  for (const wchar_t* state : kStates)
    if (name == state) return true;
  return false;
}

void PageTraffic::HoldScript(ViewId view, std::wstring name, std::vector<std::wstring> arguments) {
  View& v = At(view);
  if (SetsPageState(name))
    std::erase_if(v.held, [&name](const HeldScript& call) { return call.name == name; });
  DebugTrace(L"Script waits for its page to load: %s", name);
  v.held.push_back({std::move(name), std::move(arguments)});
}

std::vector<PageTraffic::HeldScript> PageTraffic::TakeHeldScripts(ViewId view) {
  auto it = views_.find(view);
  if (it == views_.end() || it->second.phase != Phase::Loaded) return {};
  return std::exchange(it->second.held, {});
}

void PageTraffic::ScriptStarted(const std::wstring& name) {
  modalsAtWaits_.push_back(modalsOpen_);
  if (auto hook = scriptWaitHook_) hook(name);  // a copy: the hook may end itself
}

std::vector<PageTraffic::Handover> PageTraffic::ScriptReturned() {
  if (!modalsAtWaits_.empty()) modalsAtWaits_.pop_back();
  std::vector<Handover> pages;
  if (!modalsAtWaits_.empty()) return pages;
  std::vector<ViewId> views;
  views.swap(holding_);
  for (ViewId id : views) {
    auto it = views_.find(id);
    if (it == views_.end() || it->second.phase != Phase::Held) continue;
    DebugTrace(L"Page shown after the page scripts returned");
    pages.push_back(Hand(it->second));
  }
  return pages;
}

bool PageTraffic::DialogAboveScriptWaits() const {
  return !modalsAtWaits_.empty() && modalsOpen_ > modalsAtWaits_.back();
}

uint64_t PageTraffic::CommandPosted(ViewId view) {
  View& v = At(view);
  ++v.commandsPosted;
  ++commandsPosted_;
  return v.shown;
}

void PageTraffic::CommandDelivered(ViewId view) {
  View& v = At(view);
  --v.commandsPosted;
  --commandsPosted_;
}

PageTraffic::Command PageTraffic::StartCommand(ViewId view, std::wstring url, uint64_t page) {
  // Commands never run inside one another: one that shows a box or waits for a script
  // runs the event loop, and links that come meanwhile (a page's burst of them) wait
  // their turn instead of stacking boxes on the stack without end.
  if (commandsRefused_) {
    DebugTrace(L"Page command refused: the window closes: %s", url);
    return Command::Refused;
  }
  View& v = At(view);
  v.commands.push_back({std::move(url), page});
  if (v.commandRunning) {
    DebugTrace(L"Page command waits for the one running: %s", v.commands.back().url);
    return Command::Waits;
  }
  v.commandRunning = true;
  ++commandsRunning_;
  return Command::Run;
}

std::optional<std::wstring> PageTraffic::NextCommand(ViewId view) {
  View& v = At(view);
  if (!v.commandRunning) return std::nullopt;
  if (v.commands.empty() || commandsRefused_) {
    v.commands.clear();
    v.commandPage = 0;
    v.commandRunning = false;
    --commandsRunning_;
    return std::nullopt;
  }
  QueuedCommand command = std::move(v.commands.front());
  v.commands.pop_front();
  // The command's script calls are meant for the page it came from.
  v.commandPage = command.page;
  return std::move(command.url);
}

int PageTraffic::DropWaitingCommands(ViewId view) {
  View& v = At(view);
  const int dropped = int(v.commands.size());
  if (dropped) DebugTrace(L"Page commands dropped: %d", dropped);
  v.commands.clear();
  return dropped;
}

std::wstring BuildEngineEndNotice(const EngineEndNoticeTexts& texts, bool mainPageLink) {
  std::wstring page =
      L"<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + EscapeMarkupText(texts.heading) +
      L"</title>\n<style>body{font-family:sans-serif;margin:24px;color:#333}h3{color:#a00}"
      L"a{color:#1a5fb4}</style>\n</head>\n<body>\n<h3>" +
      EscapeMarkupText(texts.heading) + L"</h3>\n<p>" + EscapeMarkupText(texts.text) + L"</p>\n";
  if (mainPageLink)
    page += L"<p><a href=\"app://opencourse/?id=" + std::to_wstring(kMainPageCourse) + L"\">&#8962; " +
            EscapeMarkupText(texts.mainPage) + L"</a></p>\n";
  page += L"</body>\n</html>\n";
  return page;
}

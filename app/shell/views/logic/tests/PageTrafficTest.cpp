#include "viewlogic/PageTraffic.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

namespace {

const std::wstring kBase = L"res://Halvane.dll/";

// Plays a line of events on two views and writes down what comes of them: "load X" when a
// page is handed to the engine, "loaded" when a page counts as loaded, "call ran" or
// "call refused" for a page script call, "waits" or "refused" for a command that does
// not run.
//   ask:X       page X from memory asked for (ask:X@2 in the second view)
//   nav:X       address X asked for (a page store page, or about:blank)
//   checked     the engine checks the address of the page handed over last
//   checked-old ... of the one before it
//   anchor      ... of a move to an anchor of the page shown
//   started, committed, finished, finished-blank (the engine's blank page)
//   link        a command link of the page shown caught by the engine (refused)
//   click       a command link followed as a click (not through the engine)
//   run         the oldest command posted starts and calls a page script
//   call        a page script call meant for the page shown ("call held" when it waits for
//               the page on its way); call:NAME=ARG the same of page function NAME;
//               asked:NAME=ARG one meant for the page asked for last (the lit line)
//   going       the window goes: no more script calls
//               Once a page counts as loaded, the calls that waited for it run ("ran
//               NAME=ARG"), or are dropped ("dropped NAME=ARG").
//   wait, return  a page script call begins to wait, and returns
//   ended       the engine's process of the view ended ("ended: nothing", "ended: again"
//               with the page handed over again, "ended: notice")
//   t+MS        MS milliseconds pass
//   closing     the window closes
class Traffic {
 public:
  Traffic() {
    traffic.SetClock([this] { return now_; });
  }

  std::string Play(const std::string& events) {
    std::istringstream in(events);
    for (std::string token; in >> token;) Step(token);
    std::string out;
    for (const std::string& entry : log_) out += (out.empty() ? "" : ", ") + entry;
    return out;
  }

  PageTraffic traffic;
  const PageTraffic::ViewId first = traffic.AddView();
  const PageTraffic::ViewId second = traffic.AddView();

 private:
  void Step(std::string token) {
    PageTraffic::ViewId view = first;
    if (token.ends_with("@2")) {
      view = second;
      token.resize(token.size() - 2);
    }
    const uint64_t loadedBefore = traffic.PagesLoaded();
    if (token.starts_with("ask:") || token.starts_with("nav:")) {
      const std::string name = token.substr(4);
      const bool fromMemory = token[0] == 'a';
      const std::wstring address = fromMemory ? kBase
                                   : name.find(':') != std::string::npos
                                       ? std::wstring(name.begin(), name.end())
                                       : kBase + std::wstring(name.begin(), name.end());
      Hand(traffic.AskPage(view, address, fromMemory, [this, name, view](const std::wstring& at) {
        log_.push_back("load " + name);
        handed_[view].push_back(at);
      }));
    } else if (token == "checked" || token == "checked-old") {
      const std::deque<std::wstring>& handed = handed_[view];
      const size_t back = token == "checked" ? 1 : 2;
      traffic.EngineChecked(view, handed.size() >= back ? handed[handed.size() - back] : L"");
    } else if (token == "anchor") {
      traffic.EngineChecked(view, kBase + L"#");
    } else if (token == "started") {
      traffic.EngineStarted(view);
    } else if (token == "committed") {
      traffic.EngineCommitted(view);
    } else if (token == "finished" || token == "finished-blank") {
      Hand(traffic.EngineFinished(view, token == "finished" ? kBase + L"?page=1" : L"about:blank"));
    } else if (token == "link" || token == "click") {
      posted_.push_back({view, traffic.CommandPosted(view)});
      if (token == "link") Hand(traffic.EngineRefused(view));
    } else if (token == "run") {
      const auto [from, page] = posted_.front();
      posted_.pop_front();
      traffic.CommandDelivered(from);
      const PageTraffic::Command start = traffic.StartCommand(from, L"app://x/?", page);
      if (start == PageTraffic::Command::Run) {
        while (traffic.NextCommand(from)) Call(from, "f", PageTraffic::ScriptFor::PageShown);
      } else {
        log_.push_back(start == PageTraffic::Command::Waits ? "waits" : "refused");
      }
    } else if (token == "call") {
      Call(view, "f", PageTraffic::ScriptFor::PageShown);
    } else if (token.starts_with("call:")) {
      Call(view, token.substr(5), PageTraffic::ScriptFor::PageShown);
    } else if (token.starts_with("asked:")) {
      Call(view, token.substr(6), PageTraffic::ScriptFor::PageAsked);
    } else if (token == "going") {
      traffic.RefuseScripts();
    } else if (token == "wait") {
      traffic.ScriptStarted(L"f");
    } else if (token == "return") {
      for (const PageTraffic::Handover& page : traffic.ScriptReturned()) page();
    } else if (token == "ended") {
      const PageTraffic::EngineEndAction action = traffic.EngineProcessEnded(view);
      log_.push_back(action.what == PageTraffic::EngineEnd::ShowAgain ? "ended: again"
                     : action.what == PageTraffic::EngineEnd::Notice  ? "ended: notice"
                                                                      : "ended: nothing");
      Hand(action.page);
    } else if (token.starts_with("t+")) {
      now_ += std::stoll(token.substr(2));
    } else if (token == "closing") {
      traffic.RefuseCommands();
    } else {
      ADD_FAILURE() << "no such event: " << token;
    }
    if (traffic.PagesLoaded() > loadedBefore) {
      log_.push_back("loaded");
      for (const PageTraffic::HeldScript& held : traffic.TakeHeldScripts(view)) {
        const bool ran = traffic.AskScript(view, held.name, false, PageTraffic::ScriptFor::PageLoaded) ==
                         PageTraffic::Script::Run;
        std::string call(held.name.begin(), held.name.end());
        for (const std::wstring& argument : held.arguments) {
          call += '=';
          call.append(argument.begin(), argument.end());
        }
        log_.push_back((ran ? "ran " : "dropped ") + call);
      }
    }
  }
  void Hand(const PageTraffic::Handover& handover) {
    if (handover) handover();
  }
  // NAME or NAME=ARG.
  void Call(PageTraffic::ViewId view, const std::string& call, PageTraffic::ScriptFor meant) {
    const size_t equals = call.find('=');
    const std::wstring name(call.begin(), call.begin() + std::ptrdiff_t(std::min(equals, call.size())));
    std::vector<std::wstring> arguments;
    if (equals != std::string::npos) arguments.emplace_back(call.begin() + std::ptrdiff_t(equals + 1), call.end());
    switch (traffic.AskScript(view, name, false, meant)) {
      case PageTraffic::Script::Run:
        log_.push_back("call ran");
        break;
      case PageTraffic::Script::Later:
        traffic.HoldScript(view, name, std::move(arguments));
        log_.push_back("call held");
        break;
      default:
        log_.push_back("call refused");
        break;
    }
  }

  std::vector<std::string> log_;
  int64_t now_ = 1000;
  std::map<PageTraffic::ViewId, std::deque<std::wstring>> handed_;
  std::deque<std::pair<PageTraffic::ViewId, uint64_t>> posted_;
};

TEST(PageTraffic, EventOrders) {
  const std::string a = "ask:A checked started committed finished ";
  struct Case {
    const char* what;
    std::string events;
    const char* result;
  } cases[] = {
      {"a page loads", a + "call", "load A, loaded, call ran"},
      // The analysis page sends its second link after the list page's check: the engine
      // drops the list page for it; the link's chart call would reach the page left.
      {"a link of the page left after the next page's check", a + "ask:B checked link run checked started committed finished call",
       "load A, loaded, load B, load B, call refused, loaded, call ran"},
      // Once the next page has started the engine keeps it.
      {"... after the next page's start", a + "ask:B checked started link run committed finished",
       "load A, loaded, load B, call refused, loaded"},
      // Before the check the link was on its way first: the page goes on; the command
      // belongs to the page left all the same, also when it runs after the next one loaded.
      {"a link of the page left before the next page's check", a + "ask:B link checked started committed finished run",
       "load A, loaded, load B, loaded, call refused"},
      {"a link followed as a click while the next page is on its way", a + "ask:B checked click run",
       "load A, loaded, load B, call refused"},
      // Its calls wait for the page's lines, which are there once it has loaded.
      {"a link after the commit is the new page's own", a + "ask:B checked started committed link run finished",
       "load A, loaded, load B, call held, loaded, ran f"},
      {"a link with no page on its way", a + "link run", "load A, loaded, call ran"},
      // Two pages handed over at once (the tree's loading page, then its list page).
      {"the reports on the page before the last count for nothing",
       "ask:A ask:B checked-old started committed finished checked started committed finished",
       "load A, load B, loaded"},
      {"an earlier page commits and finishes during the last one's check",
       "ask:A checked started ask:B committed checked finished started committed finished", "load A, load B, loaded"},
      {"a link of the page before the last, before the last one's check",
       "ask:A checked started committed ask:B link checked started committed finished run", "load A, load B, loaded, call refused"},
      {"a move to an anchor is no page's check", a + "ask:B anchor link checked link", "load A, loaded, load B, load B"},
      // A page asked for while a script call waits.
      {"a page asked for during a call is held until the calls return",
       a + "wait ask:B call wait return call return call checked started committed finished call",
       "load A, loaded, call refused, call refused, load B, call refused, loaded, call ran"},
      {"only the last page asked for during the calls is handed over", "wait ask:A ask:B return", "load B"},
      {"the pages held by two views are handed over in the order asked", "wait ask:A@2 ask:B ask:C@2 return",
       "load C, load B"},
      {"a link during a call with the next page held", a + "wait ask:B link return run checked started committed finished",
       "load A, loaded, load B, call refused, loaded"},
      // The engine's own blank page.
      {"the engine's blank page finishing in place of the first page", "nav:BLACK finished-blank checked started committed finished",
       "load BLACK, load BLACK, loaded"},
      {"... asked for again three times at most",
       "nav:BLACK finished-blank finished-blank finished-blank finished-blank", "load BLACK, load BLACK, load BLACK, load BLACK"},
      {"the engine's first page counts while nothing is asked for", "finished-blank", "loaded"},
      {"a blank page asked for is a page like any", "nav:about:blank checked started committed finished-blank",
       "load about:blank, loaded"},
      // On a busy machine it can come even after the page asked for has loaded, in its place.
      {"the engine's blank page finishing after the page asked for loaded",
       a + "finished-blank checked started committed finished", "load A, loaded, load A, loaded"},
  };
  for (const Case& c : cases) {
    Traffic t;
    EXPECT_EQ(t.Play(c.events), c.result) << c.what;
  }
}

// A page script call made while the page it is meant for is on its way (the lit line of a
// lesson's sound, which starts while the page is built; a page shown again putting its
// cards back) waits for the page and runs once it has loaded: run at once it reached the
// page left, or a page without its lines yet, and was lost (line 1 stayed unlit until
// line 2). What each page function sets is a state of the page: the last call stands.
TEST(PageTraffic, CallsMadeWhileTheirPageIsOnItsWayWaitForIt) {
  const std::string a = "ask:A checked started committed finished ";
  const std::string b = "checked started committed finished";
  struct Case {
    const char* what;
    std::string events;
    const char* result;
  } cases[] = {
      {"the lit line before the next page's check", a + "ask:B asked:selectitem=1 " + b,
       "load A, loaded, load B, call held, loaded, ran selectitem=1"},
      {"... after its start, before its commit", a + "ask:B checked started asked:selectitem=1 committed finished",
       "load A, loaded, load B, call held, loaded, ran selectitem=1"},
      {"... after its commit, before it has loaded", a + "ask:B checked started committed asked:selectitem=1 finished",
       "load A, loaded, load B, call held, loaded, ran selectitem=1"},
      {"once it has loaded the line is lit at once", a + "asked:selectitem=1", "load A, loaded, call ran"},
      {"the last state of each function stands, in the order last set",
       "ask:A asked:selectitem=1 asked:updatestatics=4 asked:selectitem=2 " + b,
       "load A, call held, call held, call held, loaded, ran updatestatics=4, ran selectitem=2"},
      {"rows added to a table wait in their turn", "ask:A call:AddClassifyItem=x call:AddClassifyItem=y " + b,
       "load A, call held, call held, loaded, ran AddClassifyItem=x, ran AddClassifyItem=y"},
      {"a page asked for in its place drops them", "ask:A asked:selectitem=1 ask:B " + b,
       "load A, call held, load B, loaded"},
      {"the same page asked for again keeps them (the engine's blank page in its place)",
       "nav:BLACK asked:selectitem=1 finished-blank " + b, "load BLACK, call held, load BLACK, loaded, ran selectitem=1"},
      {"... the page dropped for a link of the page left",
       a + "ask:B asked:selectitem=1 checked link " + b, "load A, loaded, load B, call held, load B, loaded, ran selectitem=1"},
      // A page asked for while calls waited: the calls still to come for the page shown
      // belong to the page left; the lit line of the page asked for waits for it.
      {"the page asked for during a call", a + "wait ask:B asked:selectitem=1 call return " + b,
       "load A, loaded, call held, call refused, load B, loaded, ran selectitem=1"},
      {"a call of the page left's command is not kept for the next", a + "ask:B checked click run " + "started committed finished",
       "load A, loaded, load B, call refused, loaded"},
      {"the window goes before the page has loaded", "ask:A asked:selectitem=1 going " + b,
       "load A, call held, loaded, dropped selectitem=1"},
  };
  for (const Case& c : cases) {
    Traffic t;
    EXPECT_EQ(t.Play(c.events), c.result) << c.what;
  }
  // The calls that waited run once the page has loaded: another page asked for while one
  // of them runs (its handlers) leaves the rest to the page left.
  PageTraffic traffic;
  const PageTraffic::ViewId view = traffic.AddView();
  traffic.AskPage(view, kBase, true, [](const std::wstring&) {})();
  EXPECT_EQ(traffic.AskScript(view, L"selectitem", false, PageTraffic::ScriptFor::PageLoaded),
            PageTraffic::Script::PageLeft);
  EXPECT_TRUE(traffic.TakeHeldScripts(view).empty());
}

TEST(PageTraffic, APageWhoseEngineProcessEndedIsShownAgainOnce) {
  const std::string a = "ask:A checked started committed finished ";
  const std::string back = "checked started committed finished ";
  struct Case {
    const char* what;
    std::string events;
    const char* result;
  } cases[] = {
      {"the page comes back, and its calls run", a + "ended " + back + "call",
       "load A, loaded, ended: again, load A, loaded, call ran"},
      {"the page asked for last, also before it had loaded", "ask:A checked started ended " + back,
       "load A, ended: again, load A, loaded"},
      {"... not the one shown", a + "ask:B checked ended " + back, "load A, loaded, load B, ended: again, load B, loaded"},
      {"ended again before it came back: a notice", a + "ended ended", "load A, loaded, ended: again, load A, ended: notice"},
      {"... soon after it came back", a + "ended " + back + "t+29999 ended",
       "load A, loaded, ended: again, load A, loaded, ended: notice"},
      {"... long after: shown again", a + "ended " + back + "t+30000 ended " + back,
       "load A, loaded, ended: again, load A, loaded, ended: again, load A, loaded"},
      {"the page after the notice is shown again as any page", a + "ended ended ask:N " + back + "ended",
       "load A, loaded, ended: again, load A, ended: notice, load N, loaded, ended: again, load N"},
      {"during a page script call: held until the calls return, which meant the page that went",
       a + "wait ended call return " + back + "call",
       "load A, loaded, ended: again, call refused, load A, loaded, call ran"},
      {"each view on its own", a + "ask:B@2 checked@2 started@2 committed@2 finished@2 ended ended@2",
       "load A, loaded, load B, loaded, ended: again, load A, ended: again, load B"},
      {"nothing asked for yet", "finished-blank ended", "loaded, ended: nothing"},
      {"the window closes", a + "closing ended", "load A, loaded, ended: nothing"},
  };
  for (const Case& c : cases) {
    Traffic t;
    EXPECT_EQ(t.Play(c.events), c.result) << c.what;
  }
}

TEST(PageTraffic, TheNoticeOfAnEndedEngineProcessShowsItsTextsAsText) {
  EngineEndNoticeTexts texts;
  texts.heading = L"<script>alert(1)</script>";
  texts.text = L"a & b \"c\"";
  texts.mainPage = L"主页<b>";
  const std::wstring page = BuildEngineEndNotice(texts, true);
  EXPECT_EQ(page.find(L"<script>"), std::wstring::npos);
  EXPECT_NE(page.find(L"&lt;script&gt;alert(1)&lt;/script&gt;"), std::wstring::npos);
  EXPECT_NE(page.find(L"a &amp; b &quot;c&quot;"), std::wstring::npos);
  EXPECT_NE(page.find(L"<a href=\"app://opencourse/?id=5035\">&#8962; 主页&lt;b&gt;</a>"), std::wstring::npos);
  // Without a way to the page commands, no link that leads nowhere.
  EXPECT_EQ(BuildEngineEndNotice(texts, false).find(L"<a "), std::wstring::npos);
}

TEST(PageTraffic, APageFromMemoryIsHandedOverAtAnAddressOfItsOwnEachTime) {
  PageTraffic traffic;
  const PageTraffic::ViewId view = traffic.AddView();
  std::vector<std::wstring> at;
  const auto load = [&](const std::wstring& address) { at.push_back(address); };
  traffic.AskPage(view, kBase, true, load)();
  traffic.AskPage(view, kBase, true, load)();
  traffic.AskPage(view, kBase + L"BLACK.HTML", false, load)();
  ASSERT_EQ(at.size(), 3u);
  EXPECT_TRUE(at[0].starts_with(kBase + L"?"));
  EXPECT_NE(at[0], at[1]);
  EXPECT_EQ(at[2], kBase + L"BLACK.HTML");
  // Only the last one's check moves the page on; its flag follows the load.
  EXPECT_FALSE(traffic.PageComplete(view));
  for (const std::wstring& url : {at[0], at[1], at[2]}) traffic.EngineChecked(view, url);
  traffic.EngineStarted(view);
  traffic.EngineCommitted(view);
  traffic.EngineFinished(view, at[2]);
  EXPECT_TRUE(traffic.PageComplete(view));
}

TEST(PageTraffic, CommandsRunOneAtATimeAndStopWhenTheWindowCloses) {
  PageTraffic traffic;
  const PageTraffic::ViewId view = traffic.AddView();
  const uint64_t page = traffic.CommandPosted(view);
  traffic.CommandPosted(view);
  EXPECT_EQ(traffic.CommandsRunning(), 2);
  traffic.CommandDelivered(view);
  ASSERT_EQ(traffic.StartCommand(view, L"app://a/?", page), PageTraffic::Command::Run);
  EXPECT_EQ(traffic.NextCommand(view), L"app://a/?");
  // A link that comes while the first runs (its box is open) waits its turn.
  traffic.CommandDelivered(view);
  EXPECT_EQ(traffic.StartCommand(view, L"app://b/?", page), PageTraffic::Command::Waits);
  EXPECT_EQ(traffic.CommandsRunning(), 1);
  EXPECT_EQ(traffic.NextCommand(view), L"app://b/?");
  EXPECT_EQ(traffic.NextCommand(view), std::nullopt);
  EXPECT_EQ(traffic.CommandsRunning(), 0);
  // The window closes while one runs: those waiting are dropped, new ones refused.
  ASSERT_EQ(traffic.StartCommand(view, L"app://c/?", page), PageTraffic::Command::Run);
  ASSERT_EQ(traffic.NextCommand(view), L"app://c/?");
  traffic.StartCommand(view, L"app://d/?", page);
  traffic.StartCommand(view, L"app://e/?", page);
  EXPECT_EQ(traffic.DropWaitingCommands(view), 2);
  traffic.RefuseCommands();
  EXPECT_EQ(traffic.StartCommand(view, L"app://f/?", page), PageTraffic::Command::Refused);
  EXPECT_EQ(traffic.NextCommand(view), std::nullopt);
  EXPECT_EQ(traffic.CommandsRunning(), 0);
  // A view that goes with commands posted leaves nothing counted.
  const PageTraffic::ViewId other = traffic.AddView();
  traffic.CommandPosted(other);
  traffic.RemoveView(other);
  EXPECT_EQ(traffic.CommandsRunning(), 0);
}

TEST(PageTraffic, ScriptCallsStopOnceTheWindowGoes) {
  PageTraffic traffic;
  const PageTraffic::ViewId view = traffic.AddView();
  using Script = PageTraffic::Script;
  EXPECT_EQ(traffic.AskScript(view, L"f", false), Script::Run);
  EXPECT_EQ(traffic.AskScript(view, L"f", true), Script::WindowGoing);
  // The selection is read from whatever page is shown.
  traffic.ScriptStarted(L"f");
  traffic.AskPage(view, kBase, true, [](const std::wstring&) {});
  EXPECT_EQ(traffic.AskScript(view, L"f", false), Script::PageLeft);
  EXPECT_EQ(traffic.AskScript(view, L"getSelection", false, PageTraffic::ScriptFor::AnyPage), Script::Run);
  traffic.RefuseScripts();
  EXPECT_EQ(traffic.AskScript(view, L"getSelection", false, PageTraffic::ScriptFor::AnyPage), Script::WindowGoing);
  EXPECT_EQ(traffic.StartCommand(view, L"app://a/?", 1), PageTraffic::Command::Refused);
}

TEST(PageTraffic, OnlyADialogOpenedDuringTheInnermostWaitStandsAboveIt) {
  PageTraffic traffic;
  traffic.DialogOpened();  // a settings sheet, from which a page script is called
  traffic.ScriptStarted(L"f");
  EXPECT_FALSE(traffic.DialogAboveScriptWaits());
  traffic.DialogOpened();  // a box shown by a command that ran during the wait
  EXPECT_TRUE(traffic.DialogAboveScriptWaits());
  traffic.ScriptStarted(L"g");  // a call from inside the box
  EXPECT_FALSE(traffic.DialogAboveScriptWaits());
  traffic.ScriptReturned();
  EXPECT_TRUE(traffic.DialogAboveScriptWaits());
  traffic.DialogClosed();
  traffic.ScriptReturned();
  EXPECT_EQ(traffic.ScriptsWaiting(), 0);
  EXPECT_FALSE(traffic.DialogAboveScriptWaits());
}

TEST(PageTraffic, HooksRunOnceWhereTheyAreMeant) {
  PageTraffic traffic;
  const PageTraffic::ViewId view = traffic.AddView();
  const PageTraffic::ViewId other = traffic.AddView();
  std::vector<std::wstring> calls;
  traffic.SetScriptWaitHook([&](const std::wstring& name) { calls.push_back(name); });
  traffic.ScriptStarted(L"ShowMapSwf");
  traffic.ScriptReturned();
  EXPECT_EQ(calls, std::vector<std::wstring>{L"ShowMapSwf"});
  int checks = 0;
  traffic.SetCheckHook(view, [&] { ++checks; });
  traffic.AskPage(other, kBase + L"A", false, [](const std::wstring&) {})();
  traffic.EngineChecked(other, kBase + L"A");
  EXPECT_EQ(checks, 0);
  for (int i = 0; i < 2; ++i) {
    traffic.AskPage(view, kBase + L"B", false, [](const std::wstring&) {})();
    traffic.EngineChecked(view, kBase + L"B");
  }
  EXPECT_EQ(checks, 1);
}

}  // namespace

// The browser view in a real web engine (run under xvfb-run): pages from the page
// source and from memory, the history, command links caught, web links refused, page
// script calls, the double-click selection and a first page lost to the engine's own
// blank page.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <chrono>
#include <map>

#include "GuiTestSupport.h"
#include "WebBrowseView.h"
#include "viewlogic/LinkClassifier.h"

namespace {

class BrowserViewTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    CWebBrowseView::SetPageSource([](const std::wstring& address, std::string& bytes, std::string& mime) {
      static const std::map<std::wstring, std::string> pages = {
          {L"res://Halvane.dll/BLACK.HTML", "<html><head><title>black</title></head><body bgcolor=black></body></html>"},
          {L"res://Halvane.dll/style.css", "body{color:red}"},
      };
      auto it = pages.find(address);
      if (it == pages.end()) return false;
      bytes = it->second;
      mime = address.ends_with(L".css") ? "text/css" : "text/html";
      return true;
    });
  }

  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "browser view test", wxDefaultPosition, wxSize(600, 400));
    view = new CWebBrowseView(frame, wxID_ANY, views);
    view->SetAppCommandHandler([this](const std::wstring& a) { commands.push_back(a); });
    frame->Bind(EVT_PAGE_HISTORY_CHANGED, [this](wxCommandEvent&) { ++historyEvents; });
    frame->Show();
  }
  void TearDown() override {
    frame->Destroy();
    PumpEvents(std::chrono::milliseconds(50));
  }

  bool LoadAndWait(const std::wstring& html, int noHistory = 0) {
    view->LoadHtml(html, L"History", noHistory);
    return WaitFor([this] { return view->m_bDocumentComplete == 1; });
  }
  std::wstring Eval(const char* script) {
    wxString out;
    view->WebView()->RunScript(script, &out);
    return out.ToStdWstring();
  }

  // Selects the word of element `w` in `web`'s page and double-clicks it, in one script and
  // once the page holds the word: on a busy machine a new view's first page can still give
  // way to the engine's own first blank page after it loaded (the view then asks for it
  // again), and a double click there finds no word.
  static bool DoubleClickWord(wxWebView* web) {
    return WaitFor([web] {
      wxString out;
      web->RunScript(
          "(function(){var w=document.getElementById('w');if(!w)return 'none';"
          "var r=document.createRange();r.selectNodeContents(w);"
          "getSelection().removeAllRanges();getSelection().addRange(r);"
          "document.body.dispatchEvent(new MouseEvent('dblclick',{bubbles:true}));return 'clicked';})()",
          &out);
      return out == "clicked";
    });
  }

  std::shared_ptr<CBrowserViews> views = std::make_shared<CBrowserViews>();
  PageTraffic& traffic = views->Traffic();
  wxFrame* frame = nullptr;
  CWebBrowseView* view = nullptr;
  std::vector<std::wstring> commands;
  int historyEvents = 0;
};

TEST_F(BrowserViewTest, PageStoreAddressesAreServed) {
  view->Navigate("res://Halvane.dll/BLACK.HTML");
  ASSERT_TRUE(WaitFor([this] { return view->m_bDocumentComplete == 1; }));
  EXPECT_EQ(Eval("document.title"), L"black");
  EXPECT_EQ(view->CurrentUrl(), L"res://Halvane.dll/BLACK.HTML");
  // A page from memory reaches the store for what it links.
  ASSERT_TRUE(LoadAndWait(L"<html><head><link rel=stylesheet href='style.css'></head><body><p id=p>x</p></body></html>"));
  ASSERT_TRUE(WaitFor([this] { return Eval("getComputedStyle(document.getElementById('p')).color") == L"rgb(255, 0, 0)"; }));
}

TEST_F(BrowserViewTest, PagesFromMemoryKeepTheirChineseText) {
  // Page texts are wide in memory: a declared charset of the stored form changes nothing.
  ASSERT_TRUE(LoadAndWait(L"<html><head><meta charset=\"gbk\"></head><body>\u5b66\u4e2d\u6587 \u00e9</body></html>"));
  EXPECT_EQ(Eval("document.body.textContent"), L"\u5b66\u4e2d\u6587 \u00e9");
}

TEST_F(BrowserViewTest, HistoryWalksThePagesFromMemory) {
  for (const wchar_t* page : {L"<body>A</body>", L"<body>B</body>", L"<body>C</body>"}) ASSERT_TRUE(LoadAndWait(page));
  EXPECT_EQ(view->History().Cursor(), 2);
  ASSERT_EQ(view->GoBack(), 1);
  ASSERT_TRUE(WaitFor([this] { return view->m_bDocumentComplete == 1 && Eval("document.body.textContent") == L"B"; }));
  ASSERT_EQ(view->GoBack(), 1);
  ASSERT_EQ(view->GoBack(), 0);
  ASSERT_EQ(view->GoForward(), 1);
  ASSERT_TRUE(WaitFor([this] { return view->m_bDocumentComplete == 1 && Eval("document.body.textContent") == L"B"; }));
  PumpEvents(std::chrono::milliseconds(20));
  // Three pages added, two steps back, one forward; the refused step posts nothing.
  EXPECT_EQ(historyEvents, 6);
}

// Past the history's bound the oldest pages go; Back still walks to the oldest kept, and
// the pages come back whole (kept as UTF-8, Chinese text included).
TEST_F(BrowserViewTest, HistoryAtItsBoundStillGoesBackAndForward) {
  constexpr int kMax = CPageHistory::kMaxEntries;
  constexpr int kPages = kMax + 5;
  auto page = [](int n) { return L"<body>\u7b2c" + std::to_wstring(n) + L"\u9875</body>"; };
  auto text = [](int n) { return L"\u7b2c" + std::to_wstring(n) + L"\u9875"; };
  // Asked for one after another, as a learner's quick clicks would.
  for (int n = 1; n < kPages; ++n) view->LoadHtml(page(n), L"History", 0);
  ASSERT_TRUE(LoadAndWait(page(kPages)));
  EXPECT_EQ(view->History().Count(), kMax);
  EXPECT_EQ(view->History().Cursor(), kMax - 1);
  for (int i = 0; i < kMax - 1; ++i) ASSERT_EQ(view->GoBack(), 1);
  EXPECT_EQ(view->GoBack(), 0);
  const int oldest = kPages - kMax + 1;
  ASSERT_TRUE(WaitFor([&] { return view->m_bDocumentComplete == 1 && Eval("document.body.textContent") == text(oldest); }));
  ASSERT_EQ(view->GoForward(), 1);
  ASSERT_TRUE(WaitFor([&] { return view->m_bDocumentComplete == 1 && Eval("document.body.textContent") == text(oldest + 1); }));
}

TEST_F(BrowserViewTest, EveryPageAskedForTellsThatThePageChanges) {
  int changes = 0;
  view->SetPageChangeHandler([&] { ++changes; });
  ASSERT_TRUE(LoadAndWait(L"<body>A</body>"));
  ASSERT_TRUE(LoadAndWait(L"<body>B</body>", 1));
  ASSERT_TRUE(LoadAndWait(L"<body>C</body>"));
  EXPECT_EQ(changes, 3);
  ASSERT_EQ(view->GoBack(), 1);
  ASSERT_EQ(view->GoForward(), 1);
  view->Navigate("res://Halvane.dll/BLACK.HTML");
  ASSERT_TRUE(WaitFor([this] { return view->m_bDocumentComplete == 1; }));
  EXPECT_EQ(changes, 6);
  // A page's own script calls change no page.
  EXPECT_TRUE(view->CallScript(L"nosuchfunction", {}));
  EXPECT_EQ(changes, 6);
}

TEST_F(BrowserViewTest, CommandLinksAreCaughtAndWebLinksRefused) {
  ASSERT_TRUE(LoadAndWait(
      L"<body><p id=t>page</p><a id=cmd href='app://gotocontent?data=1a2b&amp;id=3'>c</a>"
      L"<a id=say href='app://playsound/?text=\u4f60\u597d'>s</a>"
      L"<a id=web href='http://127.0.0.1:9/'>w</a><a id=file href='file:///etc/passwd'>f</a></body>"));
  Eval("document.getElementById('cmd').click()");
  Eval("document.getElementById('say').click()");
  ASSERT_TRUE(WaitFor([this] { return commands.size() == 2; }));
  // Handed over as the engine reported them: the dispatcher decodes each value once.
  EXPECT_EQ(NormaliseAppAddress(commands[0]), L"app://gotocontent/?data=1a2b&id=3");
  EXPECT_EQ(NormaliseAppAddress(commands[1]), L"app://playsound/?text=\u4f60\u597d");
  Eval("document.getElementById('web').click()");
  Eval("document.getElementById('file').click()");
  PumpEvents(std::chrono::milliseconds(300));
  // Still the same page.
  EXPECT_EQ(Eval("document.getElementById('t').textContent"), L"page");
  EXPECT_EQ(commands.size(), 2u);
}

TEST_F(BrowserViewTest, AFollowedCommandCountsFromItsLinkUntilItHasRun) {
  ASSERT_TRUE(LoadAndWait(L"<body>page</body>"));
  ASSERT_EQ(traffic.CommandsRunning(), 0);
  // Posted to the event loop: not run yet, but already counted (automation's wait-idle).
  view->FollowLink(L"app://courseaction?method=gotopre");
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(traffic.CommandsRunning(), 1);
  ASSERT_TRUE(WaitFor([this] { return commands.size() == 1; }));
  EXPECT_EQ(traffic.CommandsRunning(), 0);
  // A view that goes with a command posted leaves nothing counted.
  view->FollowLink(L"app://courseaction?method=gotonext");
  EXPECT_EQ(traffic.CommandsRunning(), 1);
  delete view;
  view = nullptr;
  EXPECT_EQ(traffic.CommandsRunning(), 0);
}

TEST_F(BrowserViewTest, PageScriptsGetTheirArgumentsInOrder) {
  ASSERT_TRUE(LoadAndWait(
      L"<script>function put(a,b,c){document.title=a+'|'+b+'|'+c;}"
      L"function fails(){throw new Error('no');}</script><body></body>"));
  EXPECT_TRUE(view->CallScript(L"put", {L"1", L"'\"2", L"\u4e2d</script>"}));
  EXPECT_EQ(Eval("document.title"), L"1|'\"2|\u4e2d</script>");
  EXPECT_TRUE(view->CallScript(L"nosuchfunction", {L"x"}));
  EXPECT_FALSE(view->CallScript(L"fails", {}));
}

// Making a view runs no script and so does not wait for the page engine's process: a
// wait would run the event loop (what is queued would run inside the constructor) and
// spin it until the new process answered.
TEST_F(BrowserViewTest, MakingAViewDoesNotRunTheEventLoop) {
  bool ran = false;
  frame->CallAfter([&] { ran = true; });
  auto* other = new CWebBrowseView(frame, wxID_ANY, views);
  EXPECT_FALSE(ran);
  ASSERT_TRUE(WaitFor([&] { return ran; }));
  // Its selection channel works all the same.
  std::vector<std::wstring> selections;
  other->SetSelectionHandler([&](const std::wstring& t) { selections.push_back(t); });
  other->LoadHtml(L"<body><span id=w>\u5b57</span></body>", L"History", 0);
  ASSERT_TRUE(WaitFor([&] { return other->m_bDocumentComplete == 1; }));
  ASSERT_TRUE(DoubleClickWord(other->WebView()));
  ASSERT_TRUE(WaitFor([&] { return !selections.empty(); }));
  EXPECT_EQ(selections[0], L"\u5b57");
  other->Destroy();
}

TEST_F(BrowserViewTest, DoubleClickHandsOverTheSelection) {
  std::vector<std::wstring> selections;
  view->SetSelectionHandler([&](const std::wstring& t) { selections.push_back(t); });
  ASSERT_TRUE(LoadAndWait(L"<body><span id=w>\u5b66</span> <span id=e></span></body>"));
  ASSERT_TRUE(DoubleClickWord(view->WebView()));
  ASSERT_TRUE(WaitFor([&] { return !selections.empty(); }));
  EXPECT_EQ(selections[0], L"\u5b66");
  // Nothing selected: nothing handed over.
  Eval("getSelection().removeAllRanges();document.body.dispatchEvent(new MouseEvent('dblclick',{bubbles:true}));");
  PumpEvents(std::chrono::milliseconds(200));
  EXPECT_EQ(selections.size(), 1u);
}

TEST_F(BrowserViewTest, APageLostToTheEnginesFirstBlankPageIsAskedForAgain) {
  // On a busy machine the engine can finish the blank page it starts a view with after
  // the first page asked for, which is then lost: reported as the engine reports it.
  const uint64_t before = traffic.PagesLoaded();
  view->LoadHtml(L"<body>main page</body>", L"History", 0);
  wxWebViewEvent blank(wxEVT_WEBVIEW_LOADED, view->WebView()->GetId(), "about:blank", "");
  blank.SetEventObject(view->WebView());
  view->WebView()->HandleWindowEvent(blank);
  EXPECT_EQ(view->m_bDocumentComplete, 0);
  EXPECT_EQ(traffic.PagesLoaded(), before);
  ASSERT_TRUE(WaitFor([this] {
    return view->m_bDocumentComplete == 1 && Eval("document.body.textContent") == L"main page";
  }));
  EXPECT_EQ(traffic.PagesLoaded(), before + 1);
}

TEST_F(BrowserViewTest, APageDroppedForALinkOfThePageLeftIsAskedForAgain) {
  // Until the next page replaces it, the page left still runs and sends links (as the
  // analysis page sends its queued record links). One that comes while the engine checks
  // the next page's address makes the engine drop that page, and it belongs to the page
  // left: its script calls are not run.
  std::vector<bool> called;
  view->SetAppCommandHandler([&](const std::wstring&) { called.push_back(view->CallScript(L"String", {})); });
  ASSERT_TRUE(LoadAndWait(L"<body><a id=l href='app://getlearnrecord/?type=refcurcourse&amp;page=0'>l</a>left</body>"));
  // The click comes inside the page's own script, which the engine runs before it has
  // the answer to its check.
  view->SetCheckHook([this] { view->WebView()->RunScriptAsync("document.getElementById('l').click()"); });
  view->LoadHtml(L"<body>next</body>", L"History", 0);
  ASSERT_TRUE(WaitFor([this] { return view->m_bDocumentComplete == 1 && Eval("document.body.textContent") == L"next"; }));
  ASSERT_TRUE(WaitFor([&] { return !called.empty(); }));
  EXPECT_EQ(called, std::vector<bool>{false});
  // The page shown now runs its own.
  EXPECT_TRUE(view->CallScript(L"String", {}));
}

TEST_F(BrowserViewTest, OnlyADialogOpenedWhileAScriptCallWaitsStandsAboveIt) {
  ASSERT_TRUE(LoadAndWait(L"<body>x</body>"));
  std::vector<bool> above;
  const auto note = [&] { above.push_back(traffic.DialogAboveScriptWaits()); };
  // A box opened during the wait, as by a command that runs meanwhile.
  traffic.SetScriptWaitHook([&](const std::wstring&) {
    traffic.SetScriptWaitHook(nullptr);
    note();
    wxDialog box(frame, wxID_ANY, "box");
    box.CallAfter([&] {
      note();
      box.EndModal(wxID_OK);
    });
    box.ShowModal();
  });
  EXPECT_TRUE(view->CallScript(L"String", {}));
  // A call made from a box that was open before it.
  wxDialog sheet(frame, wxID_ANY, "sheet");
  sheet.CallAfter([&] {
    traffic.SetScriptWaitHook([&](const std::wstring&) {
      traffic.SetScriptWaitHook(nullptr);
      note();
    });
    view->CallScript(L"String", {});
    sheet.EndModal(wxID_OK);
  });
  sheet.ShowModal();
  EXPECT_EQ(above, (std::vector<bool>{false, true, false}));
  EXPECT_FALSE(traffic.DialogAboveScriptWaits());
}

TEST_F(BrowserViewTest, PageStoreOutlivesTheFirstView) {
  // Every earlier test's view is gone; the scheme still serves this one.
  view->Navigate("res://halvane.dll/missing.html");
  // The engine's page for the failed load comes first: on a busy machine it could
  // otherwise finish after the next page and stand in its place.
  ASSERT_TRUE(WaitFor([this] { return view->m_bDocumentComplete == 1; }));
  view->Navigate("res://Halvane.dll/BLACK.HTML");
  ASSERT_TRUE(WaitFor([this] { return view->m_bDocumentComplete == 1 && Eval("document.title") == L"black"; }));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RunGuiTests(argc, argv);
}

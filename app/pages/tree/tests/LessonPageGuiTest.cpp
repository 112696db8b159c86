// A lesson in the real web engine (under xvfb-run): the content page of "春天" (course
// 5048) and a flash card of the first lesson of course 5037, built from a copy of the
// demo folder, loaded into a browser view and driven through the page scripts. Checks
// what the learner sees (sentences, pinyin above the characters, translation, the
// highlighted sentence, the card and its counter) and leaves pictures in
// MORLUNE_SCREENSHOT_DIR when that is set.
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <cstdlib>
#include <cwchar>

#include "GuiTestSupport.h"
#include "TreeTestSupport.h"
#include "WebBrowseView.h"
#include "coursetree/TreeCommands.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/PageCallbacks.h"
#include "shellcore/SettingsStore.h"

using namespace treetest;

namespace {

// One object serves three roles: fake host, content-page host and script runner; content pages go
// through commands, and scripts and HTML go to the one browser view.
class BrowserHost : public FakeHost, public IContentPageHost, public IPageScriptRunner {
 public:
  BrowserHost(const CLanguageTable& ui, CZYDicFileManage& store, CWebBrowseView& view)
      : ui_(ui), store_(store), view_(view) {}
  // Must be set before ShowContentPage is called; Open sets it right after the commands are made.
  CTreeCommands* commands = nullptr;
  // Defaults used for course 5048; Open switches both to 1 for course 5037.
  int learnType = 5, tabMode = 0;

  std::wstring UiText(int id) const override { return LoadLangString(ui_, id, L""); }
  int LearnType() const override { return learnType; }
  int TabMode() const override { return tabMode; }
  IPageScriptRunner* ContentScripts() override { return this; }
  int ShowContentPage(CourseTreeItem& item, int page) override { return commands->ShowContentPage(item, page); }
  bool CallScript(const std::wstring& name, const std::vector<std::wstring>& arguments) override {
    return view_.CallScript(name, arguments);
  }
  ContentSettings Settings() const override {
    ContentSettings s;
    s.tabMode = tabMode;
    s.learnType = learnType;
    return s;
  }
  bool LoadCourseItem(_Course_Item& item, int index) override {
    // The owner cast relies on Build having set each item's owner to its file; the store reports
    // success as 1.
    return store_.LoadCourseItem(static_cast<_Course_File_Item*>(item.owner), index) == 1;
  }
  bool HasBrowser(PageTarget) const override { return true; }
  // Every page target loads into the same view under the name History.
  bool LoadPageHtml(PageTarget, const std::wstring& html) override { return view_.LoadHtml(html, L"History", 0); }
  void ClearHistory(PageTarget) override {}
  void ShowMovieRow() override {}
  void PlayPageSound(const char*) override {}

 private:
  const CLanguageTable& ui_;
  CZYDicFileManage& store_;
  CWebBrowseView& view_;
};

// Without MORLUNE_SCREENSHOT_DIR nothing happens; otherwise events are pumped for 400 ms so the
// page is drawn, then the client area is copied into a bitmap and saved as PNG.
void Shot(wxWindow* window, const char* name) {
  const char* dir = std::getenv("MORLUNE_SCREENSHOT_DIR");
  if (!dir) return;
  PumpEvents(std::chrono::milliseconds(400));
  const wxSize size = window->GetClientSize();
  wxClientDC dc(window);
  wxBitmap shot(size.x, size.y);
  wxMemoryDC memory(shot);
  memory.Blit(0, 0, size.x, size.y, &dc, 0, 0);
  // The bitmap is taken out of the memory DC before it is saved.
  memory.SelectObject(wxNullBitmap);
  shot.SaveFile(wxString(dir) + "/" + name, wxBITMAP_TYPE_PNG);
}

class LessonPageTest : public testing::Test {
 protected:
  // Copies only the sort list, one course file with its index, the language folder and the page
  // resources into the scratch folder, loads them, opens a window with a browser view, wires host,
  // logic and commands, selects the label and waits for sentence rows.
  void Open(int courseId, const wchar_t* label) {
    const fs::path demo = DemoFolder();
    ASSERT_FALSE(demo.empty()) << "MORLUNE_DEMO is not set";
    const fs::path home = scratch.Path();
    fs::create_directories(home / "data");
    const std::string file = "course" + std::to_string(courseId) + ".dat";
    for (const std::string& name : {std::string("course.srt"), file, file + ".idx"})
      fs::copy_file(demo / "data" / name, home / "data" / name);
    fs::copy(demo / "Language", home / "Language", fs::copy_options::recursive);
    ASSERT_TRUE(CopyHalvane(home));
    CLanguageTable content;
    std::wstring language = L"english";
    int index = 0;
    ASSERT_EQ(LoadLanguageFiles(home / "Language", ServiceSettings().languageKey, content, ui, language, index), 2);
    ASSERT_EQ(ui.SelectLanguage(L"English"), 1);
    SetPageCallbackContext(home, &ui);
    ASSERT_EQ(store.SetCurrentPath(home.wstring().c_str()), 1);
    ASSERT_EQ(store.LoadCourseSort((home / "data" / "course.srt").string().c_str()), 1);
    ASSERT_EQ(store.LoadCourseFile((home / "data" / file).string().c_str(), courseId, nullptr, 0), 1);

    // The frame owns the view and is destroyed in TearDown.
    frame = new wxFrame(nullptr, wxID_ANY, "lesson", wxPoint(0, 0), wxSize(760, 560));
    view = new CWebBrowseView(frame, wxID_ANY, std::make_shared<CBrowserViews>());
    frame->Show();
    // A blank page is loaded first, and the wait for it ensures the view is ready before any
    // lesson page arrives.
    view->LoadHtml(L"<html><body></body></html>", L"", 1);
    ASSERT_TRUE(WaitFor([this] { return view->m_bDocumentComplete == 1; }));

    host = std::make_unique<BrowserHost>(ui, store, *view);
    host->folder = home;
    host->currentCourse = courseId;
    for (_tagCourseSortItem* sort = store.GetFirstCourseSort(); sort; sort = store.GetNextCourseSort())
      host->sorts.push_back(sort);
    // Creation order follows the dependencies: logic needs the host, commands need logic, host and
    // statistics, and the host gets the commands only afterwards.
    logic = std::make_unique<CItemTreeLogic>(control, *host);
    commands = std::make_unique<CTreeCommands>(*logic, *host, statistics);
    host->commands = commands.get();
    commands->SetContentHost(host.get());
    control.onSelect = [this](TreeNode node) { logic->OnSelectionChanged(node); };
    logic->RefreshTreeList(store.FindCourse(courseId), 0);
    // Changed after the refresh but before the selection, so the selected lesson's page is built
    // with flash-card settings.
    if (courseId == 5037) {
      host->learnType = 1;
      host->tabMode = 1;
    }
    ASSERT_TRUE(logic->SelectByLabel(label));
    // The page counts as ready only once the document is complete and holds at least one sentence
    // row.
    ASSERT_TRUE(WaitFor([this] {
      return view->m_bDocumentComplete == 1 && Eval(L"document.querySelectorAll('[data-sentence]').length") != L"0";
    }));
  }
  void TearDown() override {
    // Items are forgotten and the global context cleared before the frame goes; the short pump
    // lets wx carry out the delayed destruction.
    if (commands) commands->Study().ForgetItems();
    SetPageCallbackContext({}, nullptr);
    if (frame) frame->Destroy();
    PumpEvents(std::chrono::milliseconds(50));
  }
  std::wstring Eval(const std::wstring& script) {
    wxString out;
    // RunScript writes the script's result into out; the returned text is what the script
    // evaluated to.
    view->WebView()->RunScript(script, &out);
    return out.ToStdWstring();
  }

  ScratchFolder scratch;
  CLanguageTable ui;
  CZYDicFileManage store;
  wxFrame* frame = nullptr;
  CWebBrowseView* view = nullptr;
  std::unique_ptr<BrowserHost> host;
  CMemoryTreeControl control;
  std::unique_ptr<CItemTreeLogic> logic;
  LearningStatistics statistics{};
  std::unique_ptr<CTreeCommands> commands;
};

TEST_F(LessonPageTest, SpringShowsSentencesPinyinTranslationAndTheHighlight) {
  Open(5048, L"春天");
  const CardDeck& deck = commands->Deck();
  ASSERT_GE(deck.sentences.size(), 4u);
  // One row per sentence of the deck, compared as text because Eval returns a string.
  EXPECT_EQ(Eval(L"String(document.querySelectorAll('[data-sentence]').length)"),
            std::to_wstring(deck.sentences.size()));
  // Each row shows its pinyin above its characters and its translation below.
  EXPECT_EQ(Eval(L"(function(){var r=document.querySelector('[data-sentence]');"
                 L"var p=r.querySelector('.pinyin').getBoundingClientRect(),c=r.querySelector('.chinese').getBoundingClientRect(),"
                 L"e=r.querySelector('.english').getBoundingClientRect();return String(p.bottom<=c.top+1&&c.bottom<=e.top+1)})()"),
            L"true");
  // The second sentence's translation must appear somewhere in the page text.
  const std::wstring english = platform::GbkToWideLossy(deck.sentences[1].english);
  EXPECT_NE(Eval(L"document.body.innerText").find(english), std::wstring::npos);
  // The sound monitor's highlight of the second sentence.
  commands->Cards().SoundSentence(2, static_cast<int>(deck.sentences.size()));
  ASSERT_TRUE(WaitFor([this] {
    return Eval(L"String(document.querySelectorAll('tr.selected').length)") == L"1";
  }));
  EXPECT_EQ(Eval(L"document.querySelector('tr.selected').getAttribute('data-sentence')"), L"2");
  Shot(frame, "lesson-spring.png");
}

// Each line stays plain text and offers each of its characters once as a character page
// link; role play read aloud is offered only where the lines have roles, for that item.
TEST_F(LessonPageTest, LinesOfferTheirCharactersOnce) {
  Open(5048, L"春天");
  const std::wstring firstRow = L"document.querySelector('table.sentences [data-sentence]')";
  // The characters cell holds no links; the links live in a separate cell, one per distinct
  // character in row order.
  EXPECT_EQ(Eval(L"String(" + firstRow + L".querySelectorAll('.chinese a').length)"), L"0");
  EXPECT_EQ(Eval(L"Array.from(" + firstRow + L".querySelectorAll('.chars a')).map(function(a){"
                 L"return a.textContent + '=' + a.getAttribute('href')}).join(' ')"),
            L"春=app://gotochar/?data=%E6%98%A5 天=app://gotochar/?data=%E5%A4%A9 "
            L"来=app://gotochar/?data=%E6%9D%A5 了=app://gotochar/?data=%E4%BA%86 "
            L"气=app://gotochar/?data=%E6%B0%94 暖=app://gotochar/?data=%E6%9A%96 "
            L"和=app://gotochar/?data=%E5%92%8C");
  // This item's lines have no roles, so the role-play control stays hidden.
  EXPECT_EQ(Eval(L"String(document.getElementById('role-auto').classList.contains('hidden'))"), L"true");
}

TEST_F(LessonPageTest, RolePlayReadAloudIsOfferedForItsOwnItem) {
  Open(5045, L"在饭馆");
  EXPECT_EQ(Eval(L"String(document.getElementById('role-auto').classList.contains('hidden'))"), L"false");
  const CourseTreeItem* item = logic->Tree().FindByLabel(L"在饭馆");
  ASSERT_NE(item, nullptr);
  wchar_t handle[16];
  // The handle is written in lowercase hex; 16 characters hold any 32-bit value in hex.
  std::swprintf(handle, 16, L"%x", item->handle);
  EXPECT_EQ(Eval(L"document.getElementById('role-auto').getAttribute('href')"),
            std::wstring(L"app://roleplayauto/?data=") + handle);
}

TEST_F(LessonPageTest, FlashCardShowsTheCardAndItsCounter) {
  Open(5037, L"问候");
  // Stands in for the page-ready waiter so the card tab is active before moving on.
  commands->Cards().PageReady();  // the page-ready waiter's switch to the card tab
  commands->GotoNextItem();
  // Moving to the next item and marking it remembered should give position 2 and one remembered
  // card, which the page shows once the card text is the second sentence's.
  EXPECT_EQ(commands->CourseAction(L"remember"), 1);
  const _Dict_Explain_RolePlay_Item& second = commands->Deck().sentences[1];
  const std::wstring chinese = platform::GbkToWideLossy(second.chinese);
  ASSERT_TRUE(WaitFor([&] { return Eval(L"document.getElementById('card-chinese').textContent") == chinese; }));
  EXPECT_EQ(Eval(L"document.getElementById('stat-position').textContent"), L"2");
  EXPECT_EQ(Eval(L"document.getElementById('stat-remembered').textContent"), L"1");
  EXPECT_EQ(Eval(L"document.getElementById('card-status').className"), L"status-1");
  EXPECT_NE(Eval(L"document.getElementById('progress-bar').style.width"), L"0%");
  EXPECT_EQ(Eval(L"String(document.querySelector('[data-tab=\"1\"]').classList.contains('hidden'))"), L"false");
  Shot(frame, "flash-card.png");
}

// A sort of a thousand texts: every entry shows, in the order of the page's document, and
// the page is as long from the first moment as once all entries are in.
TEST(ListPageGuiTest, LongListShowsEveryEntryInOrder) {
  // Builds an XML list of 1000 entries, runs it through the index template with the template
  // engine, loads the result and checks count, order, a stable page height and the last entry
  // after scrolling.
  ScratchFolder scratch;
  const fs::path home = scratch.Path();
  ASSERT_FALSE(DemoFolder().empty()) << "MORLUNE_DEMO is not set";
  ASSERT_TRUE(CopyHalvane(home));
  CLanguageTable ui;
  ui.AddLanguage(L"english", (DemoFolder() / "Language" / "english.lang").wstring().c_str());
  ui.SelectLanguage(L"english");
  SetPageCallbackContext(home, &ui);
  constexpr int kEntries = 1000;
  // The XML declares UTF-8, and every value written into it is ASCII.
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n<ResourceLink>Halvane.dll</ResourceLink>\n";
  std::wstring titles;
  for (int i = 1; i <= kEntries; ++i) {
    const std::string n = std::to_string(i);
    xml += "<List>\n<CourseID>5048</CourseID>\n<Value>" + n + "</Value>\n<ContentType>GotoCourse</ContentType>\n<ContentID>" +
           n + "</ContentID>\n<HavePic>NoPic</HavePic>\n<ImageInformation></ImageInformation>\n<Description>Text " + n +
           " of the sort.</Description>\n<Title>Text " + n + "</Title>\n</List>\n";
    // The expected titles, comma-joined in entry order, to match the page's joined headings.
    titles += (i > 1 ? L"," : L"") + std::wstring(L"Text ") + std::to_wstring(i);
  }
  xml += "</Root>\n";
  std::string templ;
  ASSERT_TRUE(platform::ReadWholeFile(home / "Halvane" / "template_index_34.html", templ));
  CZyTemplate engine;
  engine.SetDefaultResFile(L"Halvane.dll");
  engine.SetWebDefaultConfig(0, 0, 0xFFFFFF, 0, 14, 24);
  // Parse returns the page as wide text, or null on failure.
  const wchar_t* html = engine.Parse(templ.c_str(), xml.c_str(), "Halvane.dll", TemplateLoadResource, TemplateGetString, nullptr);
  ASSERT_NE(html, nullptr);

  auto* frame = new wxFrame(nullptr, wxID_ANY, "list", wxPoint(0, 0), wxSize(760, 560));
  auto* view = new CWebBrowseView(frame, wxID_ANY, std::make_shared<CBrowserViews>());
  frame->Show();
  view->LoadHtml(L"<html><body></body></html>", L"", 1);
  ASSERT_TRUE(WaitFor([&] { return view->m_bDocumentComplete == 1; }));
  auto eval = [&](const std::wstring& script) {
    wxString out;
    view->WebView()->RunScript(script, &out);
    return out.ToStdWstring();
  };
  view->LoadHtml(html, L"History", 1);
  ASSERT_TRUE(WaitFor([&] { return view->m_bDocumentComplete == 1; }));
  const std::wstring height = L"String(document.documentElement.scrollHeight)";
  // Height taken as soon as the document completes, possibly before all entries are in; it must
  // stay within 2 pixels once they are.
  const int first = std::stoi(eval(height));
  ASSERT_TRUE(WaitFor([&] { return eval(L"String(document.querySelectorAll('ul.entries > li').length)") == std::to_wstring(kEntries); }));
  EXPECT_EQ(eval(L"Array.from(document.querySelectorAll('ul.entries h2')).map(function(h){return h.textContent}).join(',')"), titles);
  EXPECT_NEAR(std::stoi(eval(height)), first, 2);
  // The last entry, reached with the scroll bar, is drawn where the view shows it.
  eval(L"window.scrollTo(0, document.documentElement.scrollHeight); 'ok'");
  ASSERT_TRUE(WaitFor([&] {
    return eval(L"(function(){var r=document.querySelector('ul.entries > li:last-child').getBoundingClientRect();"
                L"return String(r.height>40&&r.top>=0&&r.bottom<=window.innerHeight)})()") == L"true";
  }));
  EXPECT_EQ(eval(L"document.querySelector('ul.entries > li:last-child h2').textContent"), L"Text 1000");
  Shot(frame, "long-list-end.png");
  // The context is cleared before the frame is destroyed, as in TearDown.
  SetPageCallbackContext({}, nullptr);
  frame->Destroy();
  PumpEvents(std::chrono::milliseconds(50));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The PNG handler must be registered before Shot can save screenshots; InitGoogleTest has
  // already removed its own flags from argv.
  wxImage::AddHandler(new wxPNGHandler);
  return RunGuiTests(argc, argv);
}

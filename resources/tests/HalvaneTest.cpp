// Every template and fixed page of the page store renders through the template engine
// over a sample document shaped as its page builder writes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Formwyn.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/PageCallbacks.h"

namespace fs = std::filesystem;

namespace {

// The demo folder comes from the MORLUNE_DEMO environment variable; when it is unset, the empty
// path returned makes SetUp fail its assertion, so every test of the fixture stops early.
fs::path DemoFolder() {
  const char* demo = std::getenv("MORLUNE_DEMO");
  return demo ? fs::path(demo) : fs::path();
}

// A failed read is reported as a test failure naming the path, but the string is still returned as
// ReadWholeFile left it, so the caller's own checks fail next.
std::string ReadBytes(const fs::path& path) {
  std::string bytes;
  EXPECT_TRUE(platform::ReadWholeFile(path, bytes)) << path;
  return bytes;
}

// The sample document in GBK, as the page builders write page XML.
std::string SampleGbk(const std::string& name) {
  // Samples are kept as UTF-8 and converted to GBK here, because Parse is given GBK XML as the
  // page builders write it.
  std::string gbk;
  EXPECT_TRUE(platform::Utf8ToGbk(ReadBytes(fs::path(MORLUNE_SAMPLES_DIR) / name), gbk)) << name;
  return gbk;
}

// Before each test, loads the english language table from the demo folder and hands it, with the
// folder, to the page callbacks. TearDown passes a null table so the context no longer points at
// this fixture's member.
class HalvaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(DemoFolder().empty());
    language_.AddLanguage(L"english", (DemoFolder() / "Language" / "english.lang").wstring().c_str());
    language_.SelectLanguage(L"english");
    SetPageCallbackContext(DemoFolder(), &language_);
  }
  void TearDown() override { SetPageCallbackContext(DemoFolder(), nullptr); }

  // Renders a template of the store over a sample; checks that nothing is left unrendered.
  std::wstring Render(CZyTemplate& engine, const std::string& page, const std::string& sample) {
    const std::string templ = ReadBytes(DemoFolder() / "Halvane" / page);
    const std::string xml = SampleGbk(sample);
    // The default resource file and the system path are set before Parse; the system path prefixes
    // image sources, as the list page's expected "/opt/morlune/data/lesson2.png" shows.
    engine.SetDefaultResFile(L"Halvane.dll");
    engine.SetSysPath(L"/opt/morlune/");
    // Parse takes the template and the XML as narrow text and returns wide HTML, or null on
    // failure; the last argument is the sound callback, left null here.
    const wchar_t* html = engine.Parse(templ.c_str(), xml.c_str(), "Halvane.dll", TemplateLoadResource,
                                       TemplateGetString, nullptr);
    EXPECT_NE(html, nullptr) << page;
    if (!html) return {};
    // An empty last error is required even when HTML comes back, so a render that returns a page
    // yet records an error still fails.
    EXPECT_STREQ(engine.GetLastError(), L"") << page;
    const std::wstring out(html);
    // A leftover template tag or @@PY@@ marker means part of the template went unprocessed; every
    // store page must also carry the shared appCommand script.
    EXPECT_EQ(out.find(L"{{ZyTag"), std::wstring::npos) << page;
    EXPECT_EQ(out.find(L"@@PY@@"), std::wstring::npos) << page;
    EXPECT_NE(out.find(L"function appCommand"), std::wstring::npos) << page << ": the shared script";
    return out;
  }

  CLanguageTable language_;
};

// Checks each piece separately, so a failure names the page and the missing piece, turned to UTF-8
// for the message.
void ExpectAll(const std::wstring& html, const std::vector<std::wstring>& parts, const char* page) {
  for (const std::wstring& p : parts) EXPECT_NE(html.find(p), std::wstring::npos) << page << ": " << platform::WideToUtf8Lossy(p);
}

TEST_F(HalvaneTest, ListPage) {
  CZyTemplate engine;
  // These settings surface in the rendered page: the checks below find 14 as "fsize: 14" and
  // 0xFFFFFF as "bg: 16777215".
  engine.SetWebDefaultConfig(0, 0x800000, 0xFFFFFF, 0, 14, 24);
  const std::wstring html = Render(engine, "template_index_34.html", "template_index_34.xml");
  ExpectAll(html,
            {L"app://GotoCourse/?course=5031&amp;id=1&amp;data=1a2b", L"<h2>你好</h2>", L"<b>Greetings</b>",
             L"app://GotoSort/?course=5031&amp;id=0&amp;data=1a2c", L"<img src=\"/opt/morlune/data/lesson2.png\"/>",
             L"fsize: 14", L"bg: 16777215"},
            "template_index_34.html");
  EXPECT_EQ(html.find(L"1a2d"), std::wstring::npos);  // an entry without a record is left out
  // Only an entry with a picture has the picture's marks. The picture's list item stands in
  // a list of its own: directly in the entry's, it would end the entry.
  ExpectAll(html,
            {L"app://imagefunc/?action=remember&amp;id=1&amp;data=1a2c", L"app://imagefunc/?action=forget&amp;id=1&amp;data=1a2c",
             L"&#10004; Remember", L"&#10008; Forget",
             L"<ul class=\"picture\"><li class=\"BodyImage\"><img src=\"/opt/morlune/data/lesson2.png\"/></li></ul>"},
            "template_index_34.html");
  // Entry 1a2b has no picture, so no remember link for it may appear.
  EXPECT_EQ(html.find(L"imagefunc/?action=remember&amp;id=1&amp;data=1a2b"), std::wstring::npos);
}

// Collects every sound name the engine asks for through AskedSound; it is global because the
// callback takes only the name, so each test clears it before parsing.
std::vector<std::string> g_soundsAsked;
void AskedSound(const char* name) { g_soundsAsked.emplace_back(name ? name : "(null)"); }

// A list page asks for one sound: the one its entry of the page names by its description.
TEST_F(HalvaneTest, ListPageAsksForTheSoundOfItsEntry) {
  const std::string templ = ReadBytes(DemoFolder() / "Halvane" / "template_index_34.html");
  const std::string xml = SampleGbk("template_index_34.xml");
  std::string first;
  // The expected sound name is the entry's description converted to GBK, markup included, since
  // that is the form the callback receives.
  ASSERT_TRUE(platform::Utf8ToGbk("第一课：问候 <b>Greetings</b>", first));
  // Page 1 must ask for exactly that one sound; pages 2 and 4 must ask for none.
  for (const auto& [page, asked] : std::vector<std::pair<int, std::vector<std::string>>>{{1, {first}}, {2, {}}, {4, {}}}) {
    g_soundsAsked.clear();
    CZyTemplate engine;
    engine.SetPage(page);
    ASSERT_NE(engine.Parse(templ.c_str(), xml.c_str(), "Halvane.dll", TemplateLoadResource, TemplateGetString, AskedSound),
              nullptr);
    EXPECT_EQ(g_soundsAsked, asked) << "page " << page;
  }
}

// A text shown two lines a page, with the engine's links to the pages before and after.
TEST_F(HalvaneTest, PagedTextLinksItsPages) {
  // Two lines show per page, so the sample's five lines make three pages: page 1 has no previous
  // link, page 3 no next link, and each page shows only its own lines.
  struct Case {
    int page;
    std::vector<std::wstring> shown, absent;
  } cases[] = {
      {1, {L">一<", L">二<", L"<a href='app://gotocontent?data=1f&id=2' title='Next Page' id='nextpage'><span class=\"page-link\">Next page &#9654;</span></a>", L"Page 1 of 3"},
       {L">三<", L"previouspage"}},
      {2, {L">三<", L">四<", L"<a href='app://gotocontent?data=1f&id=1' title='Previous Page' id='previouspage'><span class=\"page-link\">&#9664; Previous page</span></a>",
           L"app://gotocontent?data=1f&id=3", L"Page 2 of 3"},
       {L">二<", L">五<"}},
      {3, {L">五<", L"app://gotocontent?data=1f&id=2", L"Page 3 of 3"}, {L">四<", L"nextpage"}},
  };
  for (const Case& c : cases) {
    CZyTemplate engine;
    // The course set here appears as data=1f in the page links.
    engine.SetCourse(0x1f);
    engine.SetPage(c.page);
    const std::wstring html = Render(engine, "TEMPLATE_PAGED.HTML", "TEMPLATE_PAGED.xml");
    ExpectAll(html, c.shown, "TEMPLATE_PAGED.HTML");
    for (const std::wstring& a : c.absent) EXPECT_EQ(html.find(a), std::wstring::npos) << c.page << ": " << platform::WideToUtf8Lossy(a);
    EXPECT_NE(html.find(L"app://opencourse/?id=5035"), std::wstring::npos);
  }
}

// The paged text is a lesson like the others: each line with its play, repeat, listen and
// follow-read links and its characters, the steps from line to line and the page
// settings; the lines of the page shown are its sentences, numbered from 1 as the program
// counts them, with their seconds in the text's recording.
TEST_F(HalvaneTest, PagedTextIsALesson) {
  // This first render, with SetRolePlayInfo(1), only collects the sentences of page 2 as role-play
  // items; its HTML is not checked.
  CZyTemplate capture;
  capture.SetPage(2);
  capture.SetRolePlayInfo(1);
  Render(capture, "TEMPLATE_PAGED.HTML", "TEMPLATE_PAGED.xml");
  std::vector<std::string> lines;
  // The items form a singly linked list ending in null; each is flattened to its index, start, end
  // and Chinese text, turned from GBK to UTF-8 for comparison.
  for (const _Dict_Explain_RolePlay_Item* line = capture.GetRolePlayItems(); line; line = line->next)
    lines.push_back(std::to_string(line->index) + "|" + line->soundStart + "|" + line->soundEnd + "|" +
                    platform::WideToUtf8Lossy(platform::GbkToWideLossy(line->chinese)));
  // Page 2 shows the third and fourth lines, yet they are numbered 1 and 2, and their seconds
  // chain: one line ends where the next starts.
  EXPECT_EQ(lines, (std::vector<std::string>{"1|2|3|三", "2|3|4|四"}));

  g_soundsAsked.clear();
  CZyTemplate engine;
  engine.SetCourse(0x1f);
  engine.SetPage(2);
  engine.SetWebDefaultConfig(0, 0x800000, 0xFFFFFF, 0, 14, 24);
  const std::string templ = ReadBytes(DemoFolder() / "Halvane" / "TEMPLATE_PAGED.HTML");
  const std::string xml = SampleGbk("TEMPLATE_PAGED.xml");
  // A second engine renders with the sound callback, so the recording asked for can be checked.
  const wchar_t* rendered =
      engine.Parse(templ.c_str(), xml.c_str(), "Halvane.dll", TemplateLoadResource, TemplateGetString, AskedSound);
  ASSERT_NE(rendered, nullptr);
  const std::wstring html(rendered);
  EXPECT_EQ(g_soundsAsked, std::vector<std::string>{"lesson5048_4"});  // the text's recording plays
  ExpectAll(html,
            {L"data-sentence=\"1\" data-start=\"2\" data-end=\"3\"", L"data-sentence=\"2\" data-start=\"3\"",
             L"app://gotomusicpos/?start=2&amp;end=3", L"<a class=\"cycle\"", L"<a class=\"listen\"",
             L"app://followread/?text=三", L"<div class=\"chars\">", L"onclick=\"return stepSentence(1)\">Next sentence",
             L"onclick=\"return stepSentence(-1)\">&#9664; Previous sentence", L"Page settings</button>",
             L"data-colour=\"bgcolor\"", L"data-colour=\"fontengc\"", L"onclick=\"stepConfig('fsize', 1)\"",
             L"setupLesson(", L"fsize: 14"},
            "TEMPLATE_PAGED.HTML");
  // Its lines are not cards: the card switches have nothing to act on here.
  EXPECT_EQ(html.find(L"data-float="), std::wstring::npos);
}

TEST_F(HalvaneTest, CharacterListPage) {
  CZyTemplate engine;
  const std::wstring html = Render(engine, "template_character_index.html", "template_character_index.xml");
  ExpectAll(html,
            {L"<h1>HSK 1</h1>", L"app://CharacterItem/?course=1001&amp;page=1&amp;data=40", L">爱<", L">八<",
             L"<a href='app://gotocharacter?data=3f&page=1'>1</a>", L"learned-true", L"class=\"hidden\"",
             L"app://tabswitch/?action=learn&amp;type=character", L"app://courseaction/?method=gotonext",
             L"app://courseaction/?action=remember", L"app://courseaction/?action=clear", L"id=\"card-chinese\"",
             L"onclick=\"revealTranslation()\">Show translation</button>", L"data-float=\"autoread\"",
             L"data-float=\"alwaysshow\"", L"data-colour=\"fontchc\"", L"setupLesson({autoread: "},
            "template_character_index.html");
}

TEST_F(HalvaneTest, CharacterPage) {
  CZyTemplate engine;
  // The function bar, the pages before and after (0x3e and 0x40), a total of 30 and page 2 are set
  // before Parse; they appear as funcbar-show and characteritem links with data=3e and data=40.
  engine.ShowFuncBar(1);
  engine.UserDefinePage(0x3e, 0x40);
  engine.SetTotalPage(30);
  engine.SetPage(2);
  const std::wstring html = Render(engine, "TEMPLATE_CHARACTER_5022.HTML", "TEMPLATE_CHARACTER_5022.xml");
  ExpectAll(html,
            {L">好<", L"onmouseover=\"Play('hǎo');\"", L"app://characterfunc/?action=remember&amp;data=2629",
             L"他是个好人。", L"good; fine", L"funcbar-show", L"app://characteritem?data=40", L"app://characteritem?data=3e",
             L"scripts Show", L"data-status=\"1\"", L"function showMark"},
            "TEMPLATE_CHARACTER_5022.HTML");
}

TEST_F(HalvaneTest, GameListPage) {
  CZyTemplate engine;
  const std::wstring html = Render(engine, "template_game_index.html", "template_game_index.xml");
  ExpectAll(html, {L"app://rungame/?index=0", L"&#9654; Pairs</h2>", L"app://rungame/?index=1", L"Find the pairs"},
            "template_game_index.html");
}

TEST_F(HalvaneTest, AnalysisPage) {
  CZyTemplate engine;
  const std::wstring html = Render(engine, "template_analysis_course.html", "template_analysis_course.xml");
  ExpectAll(html,
            {L"function ShowMapSwf(chart)", L"\"polyline\"", L"function AddClassifyItem(",
             L"function AddCharacterItem(", L"function AddClassifyDetailRow(", L"type: \"refcurcourse\""},
            "template_analysis_course.html");
}

TEST_F(HalvaneTest, ContentPagesCaptureSentencesAndRender) {
  // Every content template numbered 5031 to 5060 must exist; only 5031 and 5048 are rendered.
  for (int id = 5031; id <= 5060; ++id)
    EXPECT_TRUE(fs::exists(DemoFolder() / "Halvane" / ("TEMPLATE_CONTENT_" + std::to_string(id) + ".HTML"))) << id;

  CZyTemplate capture;
  capture.SetRolePlayInfo(1);
  // Captured without a page set, the two sentences run from second 0 to 2 and from 2 to 4.
  Render(capture, "TEMPLATE_CONTENT_5031.HTML", "TEMPLATE_CONTENT.xml");
  std::vector<std::string> lines;
  for (const _Dict_Explain_RolePlay_Item* line = capture.GetRolePlayItems(); line; line = line->next)
    lines.push_back(std::to_string(line->index) + "|" + line->soundStart + "|" + line->soundEnd + "|" +
                    platform::WideToUtf8Lossy(platform::GbkToWideLossy(line->chinese)));
  EXPECT_EQ(lines, (std::vector<std::string>{"1|0|2|你好", "2|2|4|再见"}));

  CZyTemplate page;
  page.SetPage(2);
  const std::wstring html = Render(page, "TEMPLATE_CONTENT_5031.HTML", "TEMPLATE_CONTENT.xml");
  ExpectAll(html,
            {L"<h1>第一课 你好</h1>", L"data-sentence=\"1\"", L"data-sentence=\"2\"", L"app://gotomusicpos/?start=2&amp;end=4",
             L"id=\"card-chinese\">再见<", L"function selectitem", L"function updatecard", L"function updatestatics",
             L"function setprogress", L"function stopautonext", L"function switchtab",
             L"app://courseaction/?action=clear"},
            "TEMPLATE_CONTENT.HTML");
  EXPECT_EQ(page.GetRecordCount(), 2);
}

TEST_F(HalvaneTest, FixedPages) {
  const std::string loading = ReadBytes(DemoFolder() / "Halvane" / "LOADING_PAGE.HTML");
  // The loading page must carry this placeholder, spelled exactly as written.
  EXPECT_NE(loading.find("[[TIPINFORAMTION]]"), std::string::npos);
  for (const char* page : {"LOADING_PAGE.HTML", "EMPTY.HTML", "BLACK.HTML"}) {
    CZyTemplate engine;
    const std::string text = ReadBytes(DemoFolder() / "Halvane" / page);
    // Each fixed page is parsed over an empty root; the HTML, turned back to GBK, must equal the
    // file byte for byte.
    const wchar_t* html = engine.Parse(text.c_str(), "<Root/>", "Halvane.dll", TemplateLoadResource, TemplateGetString,
                                       nullptr);
    ASSERT_NE(html, nullptr) << page;
    EXPECT_EQ(platform::WideToGbkOrEmpty(html), text) << page;  // pages without tags come back unchanged
  }
}

}  // namespace

// The course links are one piece put into five templates when the store is assembled:
// each page shows all of them with their texts, and no marker is left behind.
TEST_F(HalvaneTest, CourseLinksInEveryCategoryPage) {
  // Each page is paired with the sample its builder would give it; content page 5048 is the one
  // the Reading link opens.
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"TEMPLATE_CONTENT_5048.HTML", "TEMPLATE_CONTENT.xml"},
      {"template_index_34.html", "template_index_34.xml"},
      {"template_character_index.html", "template_character_index.xml"},
      {"template_game_index.html", "template_game_index.xml"},
      {"template_analysis_course.html", "template_analysis_course.xml"}};
  for (const auto& [page, sample] : pages) {
    // The stored template must hold no include marker, so the pieces were already put in when the
    // store was assembled and not at render time.
    EXPECT_EQ(ReadBytes(DemoFolder() / "Halvane" / page).find("<!--#include"), std::string::npos) << page;
    CZyTemplate engine;
    const std::wstring html = Render(engine, page, sample);
    ExpectAll(html,
              {L"<div class=\"nav\">", L"<a href=\"app://opencourse/?id=5035\">&#8962; Main page</a>",
               L"<a href=\"app://opencourse/?id=5033\">Characters</a>", L"<a href=\"app://opencourse/?id=5037\">Everyday words</a>",
               L"<a href=\"app://opencourse/?id=5039\">Conversations</a>", L"<a href=\"app://opencourse/?id=5045\">Role play</a>",
               L"<a href=\"app://opencourse/?id=5048\">Reading</a>", L"<a href=\"app://opencourse/?id=5050\">Games</a>",
               L"<a href=\"app://opencourse/?id=5048\" class=\"progress-link\">Progress</a>"},
              page.c_str());
  }
}

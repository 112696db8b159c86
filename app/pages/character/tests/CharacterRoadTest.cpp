// The character road on the course tree's page road, from a copy of the demo folder: the
// character courses of category 5033 linked from the dictionary, a list page of thirty
// characters with their pictures, the page links and the page of a character reached
// from the list with its place in the course.
#include <gtest/gtest.h>

#include "TreeTestSupport.h"
#include "characterpages/CharacterCourses.h"
#include "coursetree/TreeCommands.h"
#include "pageslogic/PageCommandDispatcher.h"
#include "platform/TextCodec.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/PageCallbacks.h"
#include "shellcore/SettingsStore.h"

using namespace treetest;

namespace {

// The host as the tree's view is: the character seams go to the road.
class RoadHost : public FakeHost {
 public:
  RoadHost(const CLanguageTable& ui, CZYDicFileManage& store, const fs::path& home) : ui_(ui), store_(store) {
    folder = home;
    road = std::make_unique<CCharacterRoad>(*this);
  }
  std::wstring UiText(int id) const override { return LoadLangString(ui_, id, L""); }
  void LinkCharacters(CCourseTree& tree) override { road->LinkCharacters(tree, &store_); }
  int ShowCharacterListPage(CourseTreeItem& item, int page) override {
    return road->ShowCharacterListPage(item, page, switches);
  }
  int ShowCharacterPage(CourseTreeItem& item, int) override { return road->ShowCharacterPage(item, &store_, {}); }
  CourseTreeItem* ShownCharacterCourse() override { return road->CharacterCourse(); }
  CourseTreeItem* ShownCharacterItem() override { return road->CharacterItem(); }
  _Character_Dict_Item* DictionaryEntry(int index) override { return index >= 0 ? store_.GetCharacterInfo(index) : nullptr; }
  int LearnType() const override { return learnType; }
  IPageScriptRunner* ContentScripts() override { return &scripts; }

  // The page scripts called, as "name(a|b|...)".
  class Scripts : public IPageScriptRunner {
   public:
    std::vector<std::wstring> calls;
    bool CallScript(const std::wstring& name, const std::vector<std::wstring>& arguments) override {
      std::wstring call = name + L"(";
      for (size_t i = 0; i < arguments.size(); ++i) call += (i ? L"|" : L"") + arguments[i];
      calls.push_back(call + L")");
      return true;
    }
  } scripts;
  int learnType = 5;
  CharacterPageSettings switches;  // the frame's study switches
  std::unique_ptr<CCharacterRoad> road;

 private:
  const CLanguageTable& ui_;
  CZYDicFileManage& store_;
};

class CharacterRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path demo = DemoFolder();
    ASSERT_FALSE(demo.empty()) << "MORLUNE_DEMO is not set";
    home = scratch.Path();
    std::error_code ec;
    fs::create_directories(home / "data");
    for (const char* name : {"course.srt", "dicdata.mg", "dictionary.dat", "dictionary.dat.idx"})
      fs::copy_file(demo / "data" / name, home / "data" / name, ec);
    fs::copy(demo / "Language", home / "Language", fs::copy_options::recursive);
    ASSERT_TRUE(CopyHalvane(home));
    fs::copy(demo / "Temp", home / "Temp", fs::copy_options::recursive);
    std::wstring language = L"english";
    int index = 0;
    ASSERT_EQ(LoadLanguageFiles(home / "Language", ServiceSettings().languageKey, content, ui, language, index), 2);
    ASSERT_EQ(ui.SelectLanguage(L"English"), 1);
    SetPageCallbackContext(home, &ui);
    ASSERT_EQ(store.SetCurrentPath(home.wstring().c_str()), 1);
    ASSERT_EQ(store.LoadAllCharacterInfo(), 1);
    ASSERT_EQ(store.LoadCourseSort((home / "data" / "course.srt").string().c_str()), 1);
    host = std::make_unique<RoadHost>(ui, store, home);
    host->currentCourse = 5033;
    for (_tagCourseSortItem* sort = store.GetFirstCourseSort(); sort; sort = store.GetNextCourseSort())
      host->sorts.push_back(sort);
    logic = std::make_unique<CItemTreeLogic>(control, *host);
    control.onSelect = [this](TreeNode node) { logic->OnSelectionChanged(node); };
    logic->RefreshTreeList(nullptr, 5033);
  }

  // The largest character course of the tree.
  CourseTreeItem* LargestCourse() {
    CourseTreeItem* best = nullptr;
    for (CourseTreeItem* course : logic->Tree().CharacterCourses())
      if (!best || course->count > best->count) best = course;
    return best;
  }

  ScratchFolder scratch;
  fs::path home;
  CLanguageTable content, ui;
  CZYDicFileManage store;
  std::unique_ptr<RoadHost> host;
  CMemoryTreeControl control;
  std::unique_ptr<CItemTreeLogic> logic;
};

int Count(const std::wstring& text, const std::wstring& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(CharacterRoad, ListPagesOfACourseAndTheCharacterPageFromThem) {
  CourseTreeItem* course = LargestCourse();
  ASSERT_NE(course, nullptr);
  ASSERT_GT(course->count, 60);
  const int total = CharacterTotalPages(course->count);

  host->shown.clear();
  ASSERT_EQ(logic->OpenItemPage(course->handle, 1), 1);
  ASSERT_EQ(host->shown.size(), 1u);
  const std::wstring page1 = host->shown.back().html;
  EXPECT_EQ(host->shown.back().name, L"History");
  EXPECT_EQ(Count(page1, L"class=\"character\""), 30);
  EXPECT_EQ(Count(page1, L"?course=5033&amp;page=1&amp;data="), 30);
  EXPECT_EQ(Count(page1, L"<img src=\"res://Temp/Regular-"), 30);
  const std::wstring next = L"app://gotocharacter?data=" + platform::Utf8ToWideOrEmpty(CHandleRegistry::FormatHandle(course->handle)) + L"&amp;page=2";
  EXPECT_NE(page1.find(next), std::wstring::npos);
  // Every picture the page names is in Temp.
  for (const CourseTreeItem* member : GroupMembers(*course)) {
    if (GetItemIndex(course, member) > 30) break;
    EXPECT_TRUE(fs::exists(home / "Temp" / GlyphPictureName(member->name, GLYPH_REGULAR)));
  }
  EXPECT_EQ(host->road->TotalPages(), total);
  // Its cards are studied as word cards are: a button reveals the meaning, and the study
  // switches the frame holds reach the page's script.
  EXPECT_NE(page1.find(L"onclick=\"revealTranslation()\">Show translation</button>"), std::wstring::npos);
  EXPECT_NE(page1.find(L"data-float=\"autoread\""), std::wstring::npos);
  host->switches.autoSwitchInterval = 5;
  host->switches.skipRemember = 1;
  host->switches.alwaysShowTranslate = 1;
  host->switches.autoRead = 0;
  host->shown.clear();
  logic->OpenItemPage(course->handle, 1);
  ASSERT_EQ(host->shown.size(), 1u);
  for (const wchar_t* set : {L"autoread: 0", L"timerinterval: 5", L"skipremember: 1", L"alwaysshow: 1"})
    EXPECT_NE(host->shown.back().html.find(set), std::wstring::npos) << platform::WideToUtf8Lossy(set);
  host->switches = {};

  // The page links as the dispatcher reads them: page 0 and below show page 1, the last
  // page the rest.
  for (int page : {0, -7}) {
    host->shown.clear();
    logic->OpenItemPage(course->handle, page);
    ASSERT_EQ(host->shown.size(), 1u);
    EXPECT_EQ(Count(host->shown.back().html, L"class=\"character\""), 30) << page;
    EXPECT_EQ(host->shown.back().html, page1) << page;
  }
  host->shown.clear();
  logic->OpenItemPage(course->handle, total);
  const int onLast = course->count - 30 * (total - 1);
  EXPECT_EQ(Count(host->shown.back().html, L"class=\"character\""), onLast);

  // A character of the list: its page with the function bar and its place.
  CourseTreeItem* third = GroupMembers(*course)[2];
  host->shown.clear();
  ASSERT_EQ(logic->OpenItemPage(third->handle, 1), 1);
  ASSERT_EQ(host->shown.size(), 1u);
  const std::wstring& page = host->shown.back().html;
  EXPECT_NE(page.find(L"funcbar-show"), std::wstring::npos);
  EXPECT_NE(page.find(L"<span id=\"stat-position\">3</span>"), std::wstring::npos);
  EXPECT_NE(page.find(L"<span id=\"stat-total\">" + std::to_wstring(course->count) + L"</span>"), std::wstring::npos);
  EXPECT_NE(page.find(L"app://characteritem?data=" +
                      platform::Utf8ToWideOrEmpty(CHandleRegistry::FormatHandle(third->previousInGroup->handle))),
            std::wstring::npos);
  EXPECT_EQ(third->character->study.status, 2);  // seen
  EXPECT_EQ(third->character->study.pageRecordCount, course->count);
  EXPECT_EQ(host->road->CharacterItem(), third);

  // "gotochar" from any page: no navigation values, nothing marked as seen.
  host->shown.clear();
  const CharacterPageResult& byText = host->road->BuildTextPage(L"学习", &store, {});
  ASSERT_TRUE(byText.Shown()) << platform::WideToUtf8OrEmpty(byText.error);
  EXPECT_EQ(host->road->PresentCharacterPage(), 1);
  ASSERT_EQ(host->shown.size(), 1u);
  EXPECT_NE(host->shown.back().html.find(L"funcbar-hidden"), std::wstring::npos);
  EXPECT_EQ(byText.entry->study.pageRecordCount, 0);
  EXPECT_FALSE(host->road->BuildTextPage(L"a", &store, {}).Shown());

  // A study mark on a character of the course shown finds it again; others are not in it.
  EXPECT_EQ(host->road->MemberFor(third->character), third);
  EXPECT_EQ(host->road->MemberFor(nullptr), nullptr);
  _Character_Dict_Item stranger;
  EXPECT_EQ(host->road->MemberFor(&stranger), nullptr);
}

// The tree is rebuilt for a category without characters (a content course): the road
// keeps nothing of the old records, so a study mark from the character page still in the
// history finds no member.
TEST_F(CharacterRoad, RebuiltTreeLeavesNoRecordsBehind) {
  CourseTreeItem* course = LargestCourse();
  ASSERT_NE(course, nullptr);
  ASSERT_EQ(logic->OpenItemPage(course->handle, 1), 1);
  CourseTreeItem* third = GroupMembers(*course)[2];
  ASSERT_EQ(logic->OpenItemPage(third->handle, 1), 1);
  _Character_Dict_Item* entry = third->character;
  ASSERT_EQ(host->road->MemberFor(entry), third);

  host->currentCourse = 5048;
  logic->RefreshTreeList(nullptr, 5048);
  ASSERT_FALSE(logic->Tree().HasCharacterCourse());
  EXPECT_EQ(host->road->CharacterCourse(), nullptr);
  EXPECT_EQ(host->road->CharacterItem(), nullptr);
  EXPECT_EQ(host->road->MemberFor(entry), nullptr);

  // Back in the character courses the road links the new tree's groups.
  host->currentCourse = 5033;
  logic->RefreshTreeList(nullptr, 5033);
  CourseTreeItem* largest = LargestCourse();
  ASSERT_EQ(logic->OpenItemPage(largest->handle, 1), 1);
  CourseTreeItem* again = GroupMembers(*largest)[2];
  ASSERT_EQ(logic->OpenItemPage(again->handle, 1), 1);
  EXPECT_EQ(host->road->MemberFor(entry), again);
}

// The GB2312 position of a character record, as pages name it.
int PositionOf(const CourseTreeItem& member) {
  std::string gbk;
  const wchar_t c = wchar_t(member.character->codeWord);
  if (!platform::EncodeGbk(std::wstring_view(&c, 1), gbk) || gbk.size() != 2) return -1;
  return (static_cast<unsigned char>(gbk[0]) - 0xB0) * 94 + (static_cast<unsigned char>(gbk[1]) - 0xA1);
}

TEST_F(CharacterRoad, MarksRedrawTheCharacterOfTheCourseAndCardsGoThroughIt) {
  CourseTreeItem* course = LargestCourse();
  ASSERT_NE(course, nullptr);
  LearningStatistics statistics{};
  CTreeCommands commands(*logic, *host, statistics, [] { return 1'700'000'000; });
  ASSERT_EQ(logic->OpenItemPage(course->handle, 1), 1);

  // The card tab of the list page starts at the course's first character.
  host->learnType = 4;
  commands.UpdateCard();
  const std::vector<CourseTreeItem*> members = GroupMembers(*course);
  ASSERT_GE(members.size(), 3u);
  ASSERT_EQ(host->scripts.calls.size(), 3u);
  EXPECT_EQ(host->scripts.calls[0].rfind(L"updatecard(", 0), 0u);
  EXPECT_NE(host->scripts.calls[0].find(L"|" + members[0]->name + L"|0)"), std::wstring::npos) << host->scripts.calls[0];
  EXPECT_EQ(host->scripts.calls[1].rfind(L"updatestatics(" + std::to_wstring(course->count) + L"|1|", 0), 0u);
  host->scripts.calls.clear();
  commands.GotoNextItem();
  ASSERT_FALSE(host->scripts.calls.empty());
  EXPECT_NE(host->scripts.calls[0].find(L"|" + members[1]->name + L"|0)"), std::wstring::npos);

  // The page of a character of the course: a mark draws it again, showing the mark.
  CourseTreeItem* third = members[2];
  ASSERT_EQ(logic->OpenItemPage(third->handle, 1), 1);
  const int index = PositionOf(*third);
  ASSERT_GE(index, 0);
  host->shown.clear();
  EXPECT_EQ(commands.CharacterAction(index, L"remember"), 1);
  EXPECT_EQ(third->character->study.status, 1);
  ASSERT_EQ(host->shown.size(), 1u);
  EXPECT_NE(host->shown.back().html.find(L"data-status=\"1\""), std::wstring::npos);
  EXPECT_NE(host->shown.back().html.find(L"<span id=\"stat-position\">3</span>"), std::wstring::npos);
  host->shown.clear();
  EXPECT_EQ(commands.CharacterAction(index, L"forget"), 1);
  ASSERT_EQ(host->shown.size(), 1u);
  EXPECT_NE(host->shown.back().html.find(L"data-status=\"0\""), std::wstring::npos);
  // The card tab now starts at the character whose page was shown.
  host->scripts.calls.clear();
  commands.UpdateCard();
  ASSERT_FALSE(host->scripts.calls.empty());
  EXPECT_NE(host->scripts.calls[0].find(L"|" + third->name + L"|"), std::wstring::npos);

  // A character outside the course shown is marked without a page drawn.
  int outside = -1;
  for (int position = 0; position < 6768 && outside < 0; ++position) {
    _Character_Dict_Item* entry = store.GetCharacterInfo(position);
    if (entry && entry->readings.size() && !host->road->MemberFor(entry)) outside = position;
  }
  ASSERT_GE(outside, 0);
  host->shown.clear();
  EXPECT_EQ(commands.CharacterAction(outside, L"remember"), 1);
  EXPECT_EQ(store.GetCharacterInfo(outside)->study.status, 1);
  EXPECT_TRUE(host->shown.empty());
}

TEST_F(CharacterRoad, CourseWithoutCharactersFailsWithAPage) {
  CourseTreeItem* course = LargestCourse();
  ASSERT_NE(course, nullptr);
  course->count = 0;
  course->nextInGroup = course->lastInGroup = nullptr;
  host->shown.clear();
  EXPECT_EQ(logic->OpenItemPage(course->handle, 1), 1);
  ASSERT_EQ(host->shown.size(), 1u);
  EXPECT_NE(host->shown.back().html.find(L"has no characters to list"), std::wstring::npos);
}

}  // namespace

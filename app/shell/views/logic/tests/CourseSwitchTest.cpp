/*
 * Checks RunCourseSwitch against a fake host that writes each action it is asked for as one text
 * line, so a case compares the whole ordered trace and the course id the switch made current. Each
 * row of the case table changes the host's answers through its setup function, and Join builds the
 * expected trace from the steps shared by loaded courses. Two further tests pin the bounds of
 * IsCourseCommand, and check that CourseNameTextId agrees with the text ids the course-links page
 * gives each course link.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shellcore/MarkupHtml.h"
#include "viewlogic/CourseSwitch.h"

namespace {

// Records every step the switch takes, as one line each.
struct FakeHost : ICourseSwitchHost {
  // Defaults answer as if store, catalogue, course and tree view all exist and the category is not
  // a character one, so a case flips only the flag it is about.
  bool store = true, catalogue = true, character = false, course = true, tree = true;
  // loadResult is what LoadAllCourseFile reports: the table uses 1 for all loaded, 17 for some
  // files failed (a warning bar, then the course) and -1 for nothing loaded (an error bar and no
  // tree). Any nonzero recordFailures gives the study record error bar.
  int loadResult = 1, recordFailures = 0;
  // Stays -1 while SetCurrentCourse is never called, so an expected -1 shows the switch stopped
  // before choosing a course.
  int current = -1;
  std::vector<std::wstring> log;

  bool HasFileStore() override { return store; }
  bool EnsureCatalogue() override { return catalogue; }
  void HideSubViewRow() override { log.push_back(L"hide row"); }
  void ShowMessageBox(MessageKind kind, const std::wstring& text) override {
    // The kind's caption goes into the line, so an expected "box Error ..." checks both the kind
    // and the text.
    log.push_back(L"box " + std::wstring(MessageKindCaption(kind)) + L" " + text);
  }
  void ShowMessageBar(const std::wstring& text, MessageKind kind) override {
    log.push_back(L"bar " + std::wstring(MessageKindCaption(kind)) + L" " + text);
  }
  void ShowGameList() override { log.push_back(L"game list"); }
  void StopGame() override { log.push_back(L"stop game"); }
  void ShowProgress() override { log.push_back(L"progress"); }
  void ShowContentToolbar() override { log.push_back(L"toolbar"); }
  // Queries log nothing: only actions and traces appear in the compared log.
  bool IsCharacterCategory(int) override { return character; }
  void SetCurrentCourse(int id) override { current = id; }
  int LoadAllCourseFile(int) override { return loadResult; }
  std::wstring LastError() override { return L"store error"; }
  bool HasCourse(int) override { return course; }
  bool HasTreeView() override { return tree; }
  int LoadCourseStudyRecords(int) override {
    log.push_back(L"records");
    return recordFailures;
  }
  void ShowTreeColumn() override { log.push_back(L"show tree"); }
  void HideTreeColumn() override { log.push_back(L"hide tree"); }
  void RefreshTreeList(int id, bool withCourse, int sortId) override {
    // Example: character course 5033 with its files loaded logs "refresh 5033 course 5033"; a
    // content course passes sort id 0, as in "refresh 5048 course 0".
    log.push_back(L"refresh " + std::to_wstring(id) + (withCourse ? L" course " : L" none ") + std::to_wstring(sortId));
  }
  void Trace(const std::wstring& text) override { log.push_back(L"trace " + text); }
};

using Log = std::vector<std::wstring>;
// Steps every loaded course in the table begins with. The game list (5050), the failed catalogue
// and ids out of range stop before them.
const Log kStart = {L"hide row", L"stop game", L"progress", L"toolbar"};

// a is taken by value, so the shared kStart is copied and never grown.
Log Join(Log a, const Log& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(CourseSwitchTest, TableOfCases) {
  struct Case {
    const char* name;
    int id;
    // Captureless lambdas in the table convert to this plain function pointer.
    void (*setup)(FakeHost&);
    Log expected;
    int current;
  };
  const Case cases[] = {
      {"game list hides the tree", 5050, [](FakeHost&) {}, {L"hide row", L"game list"}, -1},
      {"content course loaded", 5048, [](FakeHost&) {},
       Join(kStart, {L"records", L"show tree", L"refresh 5048 course 0"}), 5048},
      {"character course starts at its own sort", 5033, [](FakeHost& h) { h.character = true; },
       Join(kStart, {L"records", L"trace start refresh tree list!", L"show tree", L"refresh 5033 course 5033"}), 5033},
      {"character course that failed to load shows an empty tree", 5033,
       [](FakeHost& h) {
         h.character = true;
         h.loadResult = -1;
       },
       Join(kStart, {L"trace start refresh tree list!", L"show tree", L"refresh 5033 none 5033"}), 5033},
      {"some files failed (17): warning, then the course", 5048, [](FakeHost& h) { h.loadResult = 17; },
       Join(kStart, {L"hide tree", L"bar Warning store error", L"records", L"show tree", L"refresh 5048 course 0"}), 5048},
      {"nothing loaded (-1): error and no course", 5048, [](FakeHost& h) { h.loadResult = -1; },
       Join(kStart, {L"hide tree", L"bar Error store error"}), 5048},
      {"study record failures are told after all files", 5048, [](FakeHost& h) { h.recordFailures = 2; },
       Join(kStart, {L"records", L"bar Error Load Current course study record failed!", L"show tree",
                     L"refresh 5048 course 0"}),
       5048},
      {"no catalogue: a message box and nothing else", 5048, [](FakeHost& h) { h.catalogue = false; },
       {L"hide row", L"box Error Load Dic manage file Failed!"}, -1},
      {"no course defined", 5060, [](FakeHost& h) { h.course = false; },
       Join(kStart, {L"hide tree", L"bar Warning No Course defined!"}), 5060},
      {"no tree view", 5048, [](FakeHost& h) { h.tree = false; },
       Join(kStart, {L"hide tree", L"bar Warning No Course defined!"}), 5048},
      {"no file store: nothing", 5048, [](FakeHost& h) { h.store = false; }, {}, -1},
      // Page links carry any number: outside the categories nothing is loaded or shown.
      {"below the categories", 5030, [](FakeHost&) {}, {L"trace Course command refused: 5030 is no course category"}, -1},
      {"above the categories", 5071, [](FakeHost&) {}, {L"trace Course command refused: 5071 is no course category"}, -1},
      {"a 16-bit truncation of it names 5037", 70573, [](FakeHost&) {},
       {L"trace Course command refused: 70573 is no course category"}, -1},
      {"the largest int", 2147483647, [](FakeHost& h) { h.character = true; },
       {L"trace Course command refused: 2147483647 is no course category"}, -1},
      {"negative", -5048, [](FakeHost&) {}, {L"trace Course command refused: -5048 is no course category"}, -1},
  };
  for (const Case& c : cases) {
    // A fresh host per case, so neither flags nor log lines carry over from the previous row.
    FakeHost host;
    c.setup(host);
    RunCourseSwitch(host, c.id);
    EXPECT_EQ(host.log, c.expected) << c.name;
    EXPECT_EQ(host.current, c.current) << c.name;
  }
}

TEST(CourseSwitchTest, CourseCommandRange) {
  // Both bounds are inclusive: 5031 through 5070 are course commands, 5030 and 5071 are not.
  EXPECT_FALSE(IsCourseCommand(5030));
  EXPECT_TRUE(IsCourseCommand(5031));
  EXPECT_TRUE(IsCourseCommand(5070));
  EXPECT_FALSE(IsCourseCommand(5071));
}

// Each category is named as the pages' row of course links names it (its first link, the
// progress link of 5048 aside); the record tables name the courses by this.
TEST(CourseSwitchTest, CourseNamesAreThoseOfTheCourseLinks) {
  // Reads the page part from the source tree; ASSERT stops the test if the file cannot be opened.
  std::ifstream in(std::filesystem::path(MORLUNE_SOURCE_DIR) / "resources" / "halvane" / "parts" / "course-links.html");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  const std::string links = text.str();
  // Group 1 is the decimal id after "opencourse/?id=", and group 2 the hex number after "value:"
  // in the tag text before the next "<".
  const std::regex link(R"re(opencourse/\?id=(\d+)"[^>]*>[^<]*value:(0x[0-9a-fA-F]+);)re");
  std::map<int, int> named;
  for (auto it = std::sregex_iterator(links.begin(), links.end(), link); it != std::sregex_iterator(); ++it)
    named.emplace(std::stoi((*it)[1]), std::stoi((*it)[2], nullptr, 16));  // the first link of each id
  // Seven distinct course ids must be found: emplace keeps only the first match for each id.
  ASSERT_EQ(named.size(), 7u);
  for (const auto& [course, textId] : named) EXPECT_EQ(CourseNameTextId(course), textId) << course;
  EXPECT_EQ(CourseNameTextId(5039), 0x10e004);
  // Ids inside the command range that name no course, ids outside it, and zero or negative ones
  // all map to -1.
  for (int other : {0, 5031, 5040, 5060, 240, -5039}) EXPECT_EQ(CourseNameTextId(other), -1) << other;
}

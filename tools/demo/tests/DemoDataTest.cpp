// The intermediate demo data as the writers take it: the dictionary positions, what the
// character page and the stroke view will show for a few known characters, a recording
// for every sound name that the dictionary and the course pages use, and the texts of
// the course-sort titles in the language sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "DemoInput.h"

namespace fs = std::filesystem;

namespace {

const std::string kWork = MORLUNE_DEMO_WORK;

// Read once: the table is large, and the tests only look at it.
const std::vector<demo::Character>& Characters() {
  static const std::vector<demo::Character> all = demo::ReadCharacters(kWork + "/characters.jsonl");
  return all;
}

const demo::Character& Find(const std::vector<demo::Character>& all, const std::string& ch) {
  for (const demo::Character& c : all)
    if (c.character == ch) return c;
  throw demo::DemoError("no " + ch);
}

TEST(DemoData, DictionaryHoldsTheGb2312Table) {
  const auto& all = Characters();
  ASSERT_EQ(all.size(), 6768u);
  EXPECT_EQ(all[0].character, "啊");     // B0 A1
  EXPECT_EQ(all[6767].character, "齄");  // F7 FE
  for (int empty = 3755; empty <= 3759; ++empty) EXPECT_TRUE(all[empty].character.empty()) << empty;

  const demo::Character& xue = Find(all, "学");
  ASSERT_FALSE(xue.readings.empty());
  EXPECT_EQ(xue.readings[0].pinyin, "xué");
  EXPECT_EQ(xue.readings[0].plain, "xue");
  ASSERT_FALSE(xue.readings[0].explanations.empty());
  EXPECT_EQ(xue.readings[0].explanations[0].english, "learning, knowledge");
  ASSERT_FALSE(xue.readings[0].phrases.empty());
  EXPECT_EQ(xue.hsk, 1);

  // The structure type from the decomposition data: 1 single component, 2 left and right,
  // 3 top and bottom, 4 enclosing.
  const struct {
    const char* character;
    int type;
  } kStructures[] = {{"人", 1}, {"学", 3}, {"国", 4}, {"问", 4}, {"好", 2}, {"口", 1}, {"这", 4}, {"森", 3}};
  for (const auto& s : kStructures) EXPECT_EQ(Find(all, s.character).alphabet, s.type) << s.character;

  // One digit per stroke: dot, two turning strokes, left-falling, right-falling.
  const demo::Character& yong = Find(all, "永");
  EXPECT_EQ(yong.strokes, 5);
  EXPECT_EQ(yong.directions, "45534");
  EXPECT_EQ(Find(all, "一").directions, "1");
  EXPECT_EQ(Find(all, "十").directions, "12");

  for (const demo::Character& c : all) {
    if (c.character.empty()) continue;
    EXPECT_EQ(c.directions.size(), size_t(c.strokes)) << c.character;
    EXPECT_LE(c.strokes, 49) << c.character;
    for (const demo::Reading& r : c.readings) EXPECT_NO_THROW(demo::Gbk(r.pinyin)) << c.character;
  }
}

TEST(DemoData, EveryRecordingThatIsLookedUpIsRecorded) {
  const auto sounds = demo::ReadSounds(kWork + "/sounds.json");
  std::set<std::string> syllables, texts;
  for (const demo::Sound& s : sounds.syllables) {
    EXPECT_TRUE(fs::exists(s.file)) << s.name;
    EXPECT_EQ(fs::path(s.file).filename(), s.name + ".ogg");
    syllables.insert(s.name);
  }
  for (const demo::Sound& s : sounds.texts) {
    EXPECT_TRUE(fs::exists(s.file)) << s.name;
    EXPECT_EQ(fs::path(s.file).filename(), s.name + ".ogg");
    texts.insert(s.name);
  }

  // A single character is spoken by the recording of its reading.
  for (const demo::Character& c : Characters())
    for (const demo::Reading& r : c.readings) EXPECT_TRUE(syllables.count(r.pinyin)) << r.pinyin;

  // Each course file carries the recordings its pages name.
  std::vector<demo::SortNode> sorts;
  std::vector<demo::Course> courses;
  demo::ReadCourses(kWork + "/courses.json", sorts, courses);
  const std::regex named("<Sound>([^<]*)</Sound>");
  int names = 0;
  for (const demo::Course& course : courses) {
    const std::set<std::string> carried(course.sounds.begin(), course.sounds.end());
    for (const std::string& name : course.sounds) EXPECT_TRUE(texts.count(name)) << name;
    names += int(carried.size());
    for (const demo::CourseItem& item : course.items) {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(item.content, m, named)) << item.secondName;
      EXPECT_TRUE(carried.count(m[1])) << m[1];
      EXPECT_NO_THROW(demo::Gbk(item.content)) << item.secondName;
    }
  }
  EXPECT_GT(names, 100);
}

// The titles of the course sorts come from the interface language table by id: the
// language sources hold the texts the course sources give them.
std::map<std::string, std::string> LanguageTexts(const std::string& file) {
  std::ifstream in(std::string(MORLUNE_LANG_DIR) + "/" + file);
  EXPECT_TRUE(in) << file;
  std::map<std::string, std::string> texts;
  std::string line;
  bool inLanguage = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') inLanguage = line == "[Language]";
    const size_t equals = line.find('=');
    if (inLanguage && equals == 8) texts[line.substr(0, 8)] = line.substr(9);
  }
  return texts;
}

TEST(DemoData, SortTitlesAreInBothLanguages) {
  const auto english = LanguageTexts("english.txt");
  const auto chinese = LanguageTexts("chinese.txt");
  std::ifstream in(kWork + "/strings.tsv");
  ASSERT_TRUE(in);
  std::string line;
  int ids = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string id, en, zh;
    std::getline(fields, id, '\t');
    std::getline(fields, en, '\t');
    std::getline(fields, zh, '\t');
    ASSERT_EQ(id.size(), 10u) << line;
    const std::string key = id.substr(2);
    EXPECT_EQ(english.count(key) ? english.at(key) : "(missing)", en) << key;
    EXPECT_EQ(chinese.count(key) ? chinese.at(key) : "(missing)", zh) << key;
    ++ids;
  }
  EXPECT_GT(ids, 40);
}

// The intermediate files come from scripts over downloaded data: a number that does not
// fit its field is refused with the file's name, never converted.
TEST(DemoData, NumbersThatDoNotFitTheirFieldsAreRefused) {
  struct Case {
    std::string from, to;  // the good text with this replaced; none: the good text itself
  };
  // Writes each variant of `good` as `name` and reads it with `read`, which returns the count read.
  auto check = [](const std::string& name, const std::string& good, const std::vector<Case>& cases,
                  const std::function<size_t(const std::string&)>& read) {
    const std::string path = testing::TempDir() + "/" + name;
    for (const Case& c : cases) {
      std::string text = good;
      if (!c.from.empty()) text.replace(text.find(c.from), c.from.size(), c.to);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
      if (c.from.empty()) {
        EXPECT_EQ(read(path), 1u) << text;
        continue;
      }
      try {
        read(path);
        ADD_FAILURE() << "read: " << text;
      } catch (const demo::DemoError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      }
    }
  };
  check("characters.jsonl",
        R"({"pos":0,"char":"x","strokes":3,"directions":"123","hsk":1,"alphabet":1,"readings":[]})" "\n",
        {{"", ""},
         {R"("pos":0)", R"("pos":1e300)"},
         {R"("strokes":3)", R"("strokes":2.5)"},
         {R"("hsk":1)", R"("hsk":99999999999)"},
         {R"("alphabet":1)", R"("alphabet":-1e19)"}},
        [](const std::string& path) { return demo::ReadCharacters(path).size(); });
  check("courses.json",
        R"({"sorts":[{"number":1,"order":1,"id":1,"kind":1,"parent":0,"nameId":1,"descriptionId":1,"name":"",)"
        R"("secondName":""}],"courses":[{"id":5035,"file":"f","package":"","description":"","sounds":[],)"
        R"("items":[{"name":"","secondName":"","description":"","descriptionEng":"","content":"","courseType":0,)"
        R"("itemNumber":1}]}]})",
        {{"", ""},
         {R"("number":1)", R"("number":4294967296)"},
         {R"("id":5035)", R"("id":5035.5)"},
         {R"("courseType":0)", R"("courseType":-1)"},
         {R"("itemNumber":1)", R"("itemNumber":1e300)"}},
        [](const std::string& path) {
          std::vector<demo::SortNode> sorts;
          std::vector<demo::Course> courses;
          demo::ReadCourses(path, sorts, courses);
          return courses.size();
        });
}

}  // namespace

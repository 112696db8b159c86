// The intermediate demo data as the writers take it: the dictionary positions, what the
// character page and the stroke view will show for a few known characters, and a
// recording for every sound name that the dictionary and the course pages use.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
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

TEST(DemoData, EverySoundThatIsLookedUpIsRecorded) {
  const auto sounds = demo::ReadSounds(kWork + "/sounds.json");
  std::set<std::string> syllables, texts;
  for (const demo::Sound& s : sounds.syllables) {
    EXPECT_TRUE(fs::exists(kWork + "/sounds/syllables/" + s.name + ".ogg")) << s.name;
    syllables.insert(s.name);
  }
  for (const demo::Sound& s : sounds.texts) {
    EXPECT_TRUE(fs::exists(kWork + "/sounds/courses/" + s.name + ".ogg")) << s.name;
    texts.insert(s.name);
  }

  // A single character is spoken by the recording of its reading.
  for (const demo::Character& c : Characters())
    for (const demo::Reading& r : c.readings) EXPECT_TRUE(syllables.count(r.pinyin)) << r.pinyin;

  // The pages name the recordings of their lines, words and lessons.
  std::vector<demo::SortNode> sorts;
  std::vector<demo::Course> courses;
  demo::ReadCourses(kWork + "/courses.json", sorts, courses);
  const std::regex named("<(Sound|ExampleSound|LessonSound)>([^<]*)</");
  int names = 0;
  for (const demo::Course& course : courses) {
    for (const demo::CourseItem& item : course.items) {
      for (std::sregex_iterator m(item.content.begin(), item.content.end(), named), end; m != end; ++m) {
        EXPECT_TRUE(texts.count((*m)[2])) << (*m)[2];
        ++names;
      }
      EXPECT_NO_THROW(demo::Gbk(item.content)) << item.secondName;
    }
  }
  EXPECT_GT(names, 100);
}

}  // namespace

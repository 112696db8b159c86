// The intermediate files that the demo-data scripts leave in the build tree, read into
// plain records for the writers. Texts stay UTF-8 here; the writers convert them to the
// forms the data files hold (GBK or wide text).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace demo {

struct DemoError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One text item of the dictionary: Chinese, pinyin and English (any may be empty).
struct ExplainText {
  std::string chinese, pinyin, english;
};

struct Phrase {
  ExplainText item;
  std::vector<ExplainText> explanations;
  std::vector<ExplainText> examples;
};

struct Reading {
  std::string pinyin;  // tone marks: "xué"
  std::string plain;   // without tone: "xue"
  std::vector<ExplainText> explanations;
  std::vector<Phrase> phrases;
};

// One GB2312 position; `character` is empty for the five positions without one.
struct Character {
  int position = 0;
  std::string character;
  int strokes = 0;
  std::string directions;  // one digit per stroke; empty without stroke data
  int hsk = 0;
  int alphabet = 0;
  std::vector<Reading> readings;
};

struct SortNode {
  int number = 0, order = 0, id = 0, kind = 0, parent = 0, nameId = 0, descriptionId = 0;
  std::string name, secondName;
};

struct CourseItem {
  std::string name, secondName, description, descriptionEng, content;
  std::string picture;       // the list page's picture, relative to the program folder
  std::string templateName;  // a template of the page store of its own; empty: the course's
  unsigned courseType = 0;
  int itemNumber = 0;
};

// One course file: the items of a course that the demo folder or one data package holds.
struct Course {
  int id = 0;
  std::string file;         // base name of the course's data file
  std::string package;      // the data package that carries it; empty: the demo folder
  std::string description;  // for the head of the data file
  std::vector<CourseItem> items;
  std::vector<std::string> sounds;  // names of the recordings its pages use
};

struct Sound {
  std::string name;  // UTF-8; stored in GBK
  std::string file;  // the Ogg file to store, named NAME.ogg: its name is taken from it
};

struct Sounds {
  std::vector<Sound> syllables;
  std::vector<Sound> texts;  // words, sentences and whole items of the courses
};

std::vector<Character> ReadCharacters(const std::string& path);
void ReadCourses(const std::string& path, std::vector<SortNode>& sorts, std::vector<Course>& courses);
Sounds ReadSounds(const std::string& path);

// UTF-8 to GBK and to wide text; a text that cannot be converted is an error that names it.
std::string Gbk(const std::string& utf8);
std::wstring Wide(const std::string& utf8);

}  // namespace demo

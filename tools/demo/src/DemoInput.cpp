/*
 * Reads the intermediate files of the demo-data scripts into the plain records of DemoInput.h.
 * ReadText loads a whole file, Parse turns it into JSON and names the file in any error, and Whole
 * accepts only in-range integers. Each reader rethrows any failure as a DemoError prefixed with
 * the path. The character file is one JSON object per line, one line per position; the course and
 * sound files are single documents. Gbk and Wide convert UTF-8 text for the writers and throw with
 * the text that failed.
 */
#include "DemoInput.h"

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "platform/TextCodec.h"

namespace demo {
namespace {

using nlohmann::json;

// Binary mode hands the bytes over unchanged; a file that cannot be opened throws.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DemoError("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

json Parse(const std::string& text, const std::string& where) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    throw DemoError(where + ": " + e.what());
  }
}

// Missing keys give empty strings, so any of ch, py and en may be left out.
ExplainText ToExplain(const json& j) {
  return {j.value("ch", ""), j.value("py", ""), j.value("en", "")};
}

// An explanation is a bare JSON string and fills only the English part; any other JSON type throws
// inside get.
ExplainText English(const json& j) { return {"", "", j.get<std::string>()}; }

// A whole number of the field's type: the JSON reader would convert a fraction or any
// number out of the field's range without a check (1e300 into an int is undefined).
template <class Int>
Int Whole(const json& j, const char* key) {
  const json& v = j.at(key);
  // A non-negative integer is handled as unsigned, anything else as signed. For example, -1 read
  // as unsigned fails in_range and throws, while 2.0 is a float, matches neither branch and
  // throws.
  if (v.is_number_unsigned()) {
    if (const uint64_t u = v.get<uint64_t>(); std::in_range<Int>(u)) return Int(u);
  } else if (v.is_number_integer()) {
    if (const int64_t s = v.get<int64_t>(); std::in_range<Int>(s)) return Int(s);
  }
  throw DemoError(std::string("\"") + key + "\" is not a whole number in range: " + v.dump());
}

}  // namespace

std::vector<Character> ReadCharacters(const std::string& path) {
  std::istringstream lines(ReadText(path));
  std::vector<Character> out;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    // Blank lines are skipped and not counted, so the number in the message is the record number,
    // not the file's line number.
    const json j = Parse(line, path + " line " + std::to_string(out.size() + 1));
    try {
      Character c;
      c.position = Whole<int>(j, "pos");
      c.character = j.at("char").get<std::string>();
      // Positions must run 0, 1, 2 and so on without gaps or repeats, so an element's index in the
      // result always equals its position.
      if (c.position != static_cast<int>(out.size())) throw DemoError("positions out of order");
      // For a position without a character, the stroke, level and reading fields are not read and
      // may be absent from the line.
      if (!c.character.empty()) {
        c.strokes = Whole<int>(j, "strokes");
        c.directions = j.at("directions").get<std::string>();
        c.hsk = Whole<int>(j, "hsk");
        c.alphabet = Whole<int>(j, "alphabet");
        for (const json& r : j.at("readings")) {
          Reading reading{r.at("pinyin").get<std::string>(), r.at("plain").get<std::string>(), {}, {}};
          for (const json& e : r.at("explanations")) reading.explanations.push_back(English(e));
          for (const json& p : r.at("phrases")) {
            Phrase phrase{ToExplain(p), {}, {}};
            for (const json& e : p.at("explanations")) phrase.explanations.push_back(English(e));
            for (const json& e : p.at("examples")) phrase.examples.push_back(ToExplain(e));
            reading.phrases.push_back(std::move(phrase));
          }
          c.readings.push_back(std::move(reading));
        }
      }
      out.push_back(std::move(c));
    } catch (const std::exception& e) {  // the JSON reader's, and Whole's
      // The failing record has not been appended yet, so out.size() is its position. DemoErrors
      // thrown inside the block get the same prefix.
      throw DemoError(path + " position " + std::to_string(out.size()) + ": " + e.what());
    }
  }
  return out;
}

// Results are appended to the caller's vectors; if a later entry throws, the entries already
// appended stay there.
void ReadCourses(const std::string& path, std::vector<SortNode>& sorts, std::vector<Course>& courses) {
  const json j = Parse(ReadText(path), path);
  try {
    for (const json& s : j.at("sorts")) {
      SortNode node;
      node.number = Whole<int>(s, "number");
      node.order = Whole<int>(s, "order");
      node.id = Whole<int>(s, "id");
      node.kind = Whole<int>(s, "kind");
      node.parent = Whole<int>(s, "parent");
      node.nameId = Whole<int>(s, "nameId");
      node.descriptionId = Whole<int>(s, "descriptionId");
      // Assigning a json value to a string converts it and throws a type error when the value is
      // not a string.
      node.name = s.at("name");
      node.secondName = s.at("secondName");
      sorts.push_back(std::move(node));
    }
    for (const json& c : j.at("courses")) {
      Course course;
      course.id = Whole<int>(c, "id");
      course.file = c.at("file");
      course.package = c.at("package");
      course.description = c.at("description");
      course.sounds = c.at("sounds").get<std::vector<std::string>>();
      for (const json& i : c.at("items")) {
        CourseItem item;
        item.name = i.at("name");
        item.secondName = i.at("secondName");
        item.description = i.at("description");
        item.descriptionEng = i.at("descriptionEng");
        item.content = i.at("content");
        item.courseType = Whole<unsigned>(i, "courseType");
        item.itemNumber = Whole<int>(i, "itemNumber");
        // Picture and template are optional and default to empty.
        item.picture = i.value("picture", "");
        item.templateName = i.value("template", "");
        course.items.push_back(std::move(item));
      }
      courses.push_back(std::move(course));
    }
  } catch (const std::exception& e) {  // the JSON reader's, and Whole's
    throw DemoError(path + ": " + e.what());
  }
}

Sounds ReadSounds(const std::string& path) {
  const json j = Parse(ReadText(path), path);
  Sounds out;
  try {
    for (const json& s : j.at("syllables")) out.syllables.push_back({s.at("name"), s.at("staged")});
    for (const json& s : j.at("texts")) out.texts.push_back({s.at("name"), s.at("staged")});
    // Lessons go into the same list as texts, so one lookup by name finds either kind; the staged
    // field fills Sound::file.
    for (const json& s : j.at("lessons")) out.texts.push_back({s.at("name"), s.at("staged")});
  } catch (const json::exception& e) {
    throw DemoError(path + ": " + e.what());
  }
  return out;
}

std::string Gbk(const std::string& utf8) {
  std::string out;
  // A text that has no GBK form throws and names the UTF-8 text that failed.
  if (!platform::Utf8ToGbk(utf8, out)) throw DemoError("cannot be written in GBK: " + utf8);
  return out;
}

std::wstring Wide(const std::string& utf8) {
  std::wstring out;
  if (!platform::DecodeUtf8(utf8, out)) throw DemoError("not UTF-8: " + utf8);
  return out;
}

}  // namespace demo

#include "DemoInput.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/TextCodec.h"

namespace demo {
namespace {

using nlohmann::json;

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

ExplainText ToExplain(const json& j) {
  return {j.value("ch", ""), j.value("py", ""), j.value("en", "")};
}

ExplainText English(const json& j) { return {"", "", j.get<std::string>()}; }

}  // namespace

std::vector<Character> ReadCharacters(const std::string& path) {
  std::istringstream lines(ReadText(path));
  std::vector<Character> out;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    const json j = Parse(line, path + " line " + std::to_string(out.size() + 1));
    try {
      Character c;
      c.position = j.at("pos").get<int>();
      c.character = j.at("char").get<std::string>();
      if (c.position != static_cast<int>(out.size())) throw DemoError("positions out of order");
      if (!c.character.empty()) {
        c.strokes = j.at("strokes").get<int>();
        c.directions = j.at("directions").get<std::string>();
        c.hsk = j.at("hsk").get<int>();
        c.alphabet = j.at("alphabet").get<int>();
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
    } catch (const json::exception& e) {
      throw DemoError(path + " position " + std::to_string(out.size()) + ": " + e.what());
    }
  }
  return out;
}

void ReadCourses(const std::string& path, std::vector<SortNode>& sorts, std::vector<Course>& courses) {
  const json j = Parse(ReadText(path), path);
  try {
    for (const json& s : j.at("sorts")) {
      SortNode node;
      node.number = s.at("number");
      node.order = s.at("order");
      node.id = s.at("id");
      node.kind = s.at("kind");
      node.parent = s.at("parent");
      node.nameId = s.at("nameId");
      node.descriptionId = s.at("descriptionId");
      node.name = s.at("name");
      node.secondName = s.at("secondName");
      sorts.push_back(std::move(node));
    }
    for (const json& c : j.at("courses")) {
      Course course;
      course.id = c.at("id");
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
        item.courseType = i.at("courseType");
        item.itemNumber = i.at("itemNumber");
        item.picture = i.value("picture", "");
        item.templateName = i.value("template", "");
        course.items.push_back(std::move(item));
      }
      courses.push_back(std::move(course));
    }
  } catch (const json::exception& e) {
    throw DemoError(path + ": " + e.what());
  }
}

Sounds ReadSounds(const std::string& path) {
  const json j = Parse(ReadText(path), path);
  Sounds out;
  try {
    for (const json& s : j.at("syllables")) out.syllables.push_back({s.at("name"), s.at("staged")});
    for (const json& s : j.at("texts")) out.texts.push_back({s.at("name"), s.at("staged")});
    for (const json& s : j.at("lessons")) out.texts.push_back({s.at("name"), s.at("staged")});
  } catch (const json::exception& e) {
    throw DemoError(path + ": " + e.what());
  }
  return out;
}

std::string Gbk(const std::string& utf8) {
  std::string out;
  if (!platform::Utf8ToGbk(utf8, out)) throw DemoError("cannot be written in GBK: " + utf8);
  return out;
}

std::wstring Wide(const std::string& utf8) {
  std::wstring out;
  if (!platform::DecodeUtf8(utf8, out)) throw DemoError("not UTF-8: " + utf8);
  return out;
}

}  // namespace demo

// morlune-demo-build: writes the data folder of the demo program folder, and the data
// packages beside it, through Lexmora's own writers from the intermediate files of the
// demo-data scripts.
//
//   morlune-demo-build --work DIR --demo DIR --packages DIR --stroke-data DIR
//
// DIR/data and the packages folder are rebuilt from nothing (only this tool writes there):
// the dictionary, the stroke file, the stroke outlines, the sound packages, the course files, the course-sort
// tree "course.srt", the data packages and, last, the catalogue "dicdata.mg" listing
// every data file, so that an interrupted run leaves no catalogue behind and the build
// step runs again. The folder "record" is created empty: the program starts without a
// character study record and writes one when it ends.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "DemoInput.h"
#include "DemoWriters.h"
#include "Lexmora.h"

namespace fs = std::filesystem;

namespace demo {
namespace {

// The data version the demo catalogue carries: the first one the program accepts.
constexpr int kDemoDataVersion = 1001;

// Container flags of the package entities: texts compressed, the course contents also
// enciphered (after and before compression), recordings stored as they are.
constexpr unsigned kCompressed = kEntityCompressed;
constexpr unsigned kSealed = kEntityCompressed | kEntityEnciphered | kEntityEncipheredAfterCompression;
constexpr unsigned kSealedBeforeCompression = kEntityCompressed | kEntityEnciphered;

void Recreate(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) throw DemoError("cannot clear " + folder.string() + ": " + ec.message());
  fs::create_directories(folder);
}

// The recordings that the given course files name, each once, in their order.
std::vector<Sound> SoundsOf(const std::vector<const Course*>& courses, const std::map<std::string, Sound>& texts) {
  std::vector<Sound> out;
  std::set<std::string> seen;
  for (const Course* course : courses) {
    for (const std::string& name : course->sounds) {
      auto found = texts.find(name);
      if (found == texts.end()) throw DemoError("course " + std::to_string(course->id) + " names no recording " + name);
      if (seen.insert(name).second) out.push_back(found->second);
    }
  }
  return out;
}

// Course files and their recordings in `folder`; the names of the files written.
std::vector<std::string> WriteCourses(const std::vector<const Course*>& courses,
                                      const std::map<std::string, Sound>& texts, const fs::path& folder,
                                      const std::string& soundFile) {
  std::vector<std::string> files;
  for (const Course* course : courses) {
    const std::string file = course->file + ".dat";
    WriteCourseFile(*course, (folder / file).string());
    files.push_back(file);
    files.push_back(file + ".idx");
  }
  WriteSoundPackage(SoundsOf(courses, texts), (folder / soundFile).string());
  files.push_back(soundFile);
  files.push_back(soundFile + ".idx");
  return files;
}

// A data package of the course files marked with its name: their recordings, and a
// README.TXT that the import skips.
void WriteDataPackage(const std::string& name, const std::vector<const Course*>& courses,
                      const std::map<std::string, Sound>& texts, const fs::path& stage, const fs::path& packages) {
  Recreate(stage);
  std::vector<PackageEntity> entities;
  {
    std::ofstream readme(stage / "README.TXT", std::ios::binary);
    readme << "Morlune demo data package \"" << name << "\": new lessons with their recordings.\r\n";
    for (const Course* course : courses)
      for (const CourseItem& item : course->items)
        readme << "Course " << course->id << ": " << item.secondName << "\r\n";
    if (!readme.flush()) throw DemoError("cannot write " + (stage / "README.TXT").string());
  }
  entities.push_back({stage / "README.TXT", "README.TXT", 0});
  for (const std::string& file : WriteCourses(courses, texts, stage, name + "-sounds.dat")) {
    const bool index = file.size() > 4 && file.compare(file.size() - 4, 4, ".idx") == 0;
    const bool sounds = file.find("-sounds.dat") != std::string::npos;
    unsigned flags = index ? (sounds ? kSealedBeforeCompression : kCompressed) : (sounds ? 0 : kSealed);
    entities.push_back({stage / file, file, flags});
  }
  WritePackage(entities, packages / (name + ".pkg"));
}

void Run(const std::string& work, const std::string& demoFolder, const std::string& packageFolder,
         const std::string& strokeData) {
  const fs::path demo(demoFolder);
  const fs::path data = demo / "data";
  Recreate(data);
  Recreate(packageFolder);
  fs::create_directories(demo / "record");

  std::vector<std::string> dataFiles;  // written files, in catalogue order
  const auto add = [&](const std::string& file, bool withIndex) {
    dataFiles.push_back(file);
    if (withIndex) dataFiles.push_back(file + ".idx");
  };

  {
    const std::vector<Character> characters = ReadCharacters(work + "/characters.jsonl");
    WriteDictionary(characters, (data / "dictionary.dat").string());
    add("dictionary.dat", true);
    WriteStrokes(characters, (data / "strokes.dat").string());
    add("strokes.dat", false);
    WriteStrokeOutlines(characters, strokeData, data);
  }

  const Sounds sounds = ReadSounds(work + "/sounds.json");
  WriteSoundPackage(sounds.syllables, (data / "syllables.dat").string());
  add("syllables.dat", true);
  std::map<std::string, Sound> texts;
  for (const Sound& s : sounds.texts) texts.emplace(s.name, s);

  std::vector<SortNode> sorts;
  std::vector<Course> courses;
  ReadCourses(work + "/courses.json", sorts, courses);
  std::map<std::string, std::vector<const Course*>> byPackage;  // "" is the demo folder
  for (const Course& course : courses) byPackage[course.package].push_back(&course);
  for (const auto& [name, members] : byPackage) {
    if (name.empty()) {
      for (const std::string& file : WriteCourses(members, texts, data, "coursesounds.dat")) dataFiles.push_back(file);
    } else {
      WriteDataPackage(name, members, texts, fs::path(work) / "packages" / name, packageFolder);
    }
  }
  WriteCourseSorts(sorts, (data / "course.srt").string());
  WriteCatalogue(demo, dataFiles, kDemoDataVersion);
}

}  // namespace
}  // namespace demo

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  if (argc % 2 == 0 || !args.count("--work") || !args.count("--demo") || !args.count("--packages") ||
      !args.count("--stroke-data")) {
    std::fprintf(stderr, "usage: morlune-demo-build --work DIR --demo DIR --packages DIR --stroke-data DIR\n");
    return 2;
  }
  try {
    demo::Run(args["--work"], args["--demo"], args["--packages"], args["--stroke-data"]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morlune-demo-build: %s\n", e.what());
    return 1;
  }
  return 0;
}

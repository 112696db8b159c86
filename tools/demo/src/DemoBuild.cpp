// morlune-demo-build: writes the data folder of the demo program folder through Lexmora's
// own writers, from the intermediate files of the demo-data scripts.
//
//   morlune-demo-build --work DIR --demo DIR
//
// DIR/data is rebuilt from nothing (only this tool writes there): the course files, the
// course-sort tree "course.srt" and, last, the catalogue "dicdata.mg" listing every data
// file, so that an interrupted run leaves no catalogue behind and the build step runs
// again. The folder "record" is created empty.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "DemoInput.h"
#include "DemoWriters.h"
#include "Lexmora.h"

namespace fs = std::filesystem;

namespace demo {
namespace {

// The data version the demo catalogue carries: the first one the program accepts.
constexpr int kDemoDataVersion = 1001;

void Run(const std::string& work, const std::string& demoFolder) {
  const fs::path demo(demoFolder);
  const fs::path data = demo / "data";
  std::error_code ec;
  fs::remove_all(data, ec);
  if (ec) throw DemoError("cannot clear " + data.string() + ": " + ec.message());
  fs::create_directories(data);
  fs::create_directories(demo / "record");

  std::vector<SortNode> sorts;
  std::vector<Course> courses;
  ReadCourses(work + "/courses.json", sorts, courses);

  std::vector<std::string> dataFiles;  // written files, in catalogue order
  for (const Course& course : courses) {
    const std::string file = course.file + ".dat";
    WriteCourseFile(course, (data / file).string());
    dataFiles.push_back(file);
    dataFiles.push_back(file + ".idx");
  }
  WriteCourseSorts(sorts, (data / "course.srt").string());
  WriteCatalogue(demo, dataFiles, kDemoDataVersion);
}

}  // namespace
}  // namespace demo

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  if (argc % 2 == 0 || !args.count("--work") || !args.count("--demo")) {
    std::fprintf(stderr, "usage: morlune-demo-build --work DIR --demo DIR\n");
    return 2;
  }
  try {
    demo::Run(args["--work"], args["--demo"]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morlune-demo-build: %s\n", e.what());
    return 1;
  }
  return 0;
}

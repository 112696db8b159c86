// Installing package containers: the entity table applied to real containers, the refusal
// of program files from an untrusted list, and the offline install of the update program
// end to end on a copy of the demo folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ContainerSupport.h"
#include "ProgramRunSupport.h"
#include "Lexmora.h"
#include "updatelogic/PackageInstall.h"
#include "updatelogic/ProgramParts.h"

namespace fs = std::filesystem;

namespace {

using updatetest::Quote;
using updatetest::RunCommand;
using updatetest::WaitForFile;

struct TempFolder {
  fs::path path;
  TempFolder() {
    char tmpl[] = "/tmp/update-offline-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempFolder() { fs::remove_all(path); }
};

std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A container holding each (name, content) pair as an entity.
using updatetest::MakeContainer;

class RecordingImporter : public update::PackageImporter {
 public:
  bool Import(const fs::path& path, std::string* error) override {
    imported.push_back(ReadText(path));
    if (refuse && error) *error = "refused";
    return !refuse;
  }
  std::vector<std::string> imported;
  bool refuse = false;
};

}  // namespace

TEST(PackageInstall, EntitiesGoWhereTheTableSays) {
  TempFolder t;
  fs::path package = t.path / "pack.vqp";
  MakeContainer(package, {{"readme.txt", "hello"},
                          {"img##<<<<logo.png", "png"},
                          {"a##<<<<b##<<<<c.txt", "never"},
                          {"..##<<<<escape.txt", "never"},
                          {"lesson.pkg", "data package"},
                          {"update", "new program"}});
  fs::path program = t.path / "prog";
  fs::create_directories(program);
  RecordingImporter importer;
  update::InstallOptions options;
  options.programFolder = program;
  options.programFilesAllowed = true;
  options.importPackages = true;
  auto report = update::InstallContainer(package, options, &importer);
  ASSERT_TRUE(report.opened);
  EXPECT_FALSE(report.Complete());
  ASSERT_EQ(report.failed.size(), 2u);  // the two refused names, nothing else
  EXPECT_EQ(ReadText(program / "readme.txt"), "hello");
  EXPECT_EQ(ReadText(program / "img/logo.png"), "png");
  EXPECT_FALSE(fs::exists(program / "a"));
  EXPECT_FALSE(fs::exists(t.path / "escape.txt"));
  EXPECT_EQ(ReadText(program / "new_update"), "new program");
  EXPECT_EQ(report.staged, std::vector<std::string>{"update"});
  // The data package went to the file store and is gone from the folder.
  EXPECT_EQ(importer.imported, std::vector<std::string>{"data package"});
  EXPECT_FALSE(fs::exists(program / "lesson.pkg"));

  // An import the file store refuses makes the install incomplete.
  fs::path second = t.path / "second.vqp";
  MakeContainer(second, {{"lesson.pkg", "data package"}});
  importer.refuse = true;
  report = update::InstallContainer(second, options, &importer);
  EXPECT_TRUE(report.opened);
  EXPECT_FALSE(report.Complete());
  EXPECT_FALSE(fs::exists(program / "lesson.pkg"));

  // Not a container at all.
  std::ofstream(t.path / "junk.vqp") << "junk";
  report = update::InstallContainer(t.path / "junk.vqp", options, &importer);
  EXPECT_FALSE(report.opened);
}

TEST(PackageInstall, ProgramFilesNeedATrustedList) {
  TempFolder t;
  fs::path program = t.path / "prog";
  fs::create_directories(program);
  update::InstallOptions options;
  options.programFolder = program;
  options.layout.installFolder = L"Plugins";
  options.programFilesAllowed = false;
  for (const char* name : {"tool.plugin.so", "update"}) {
    fs::path package = t.path / (std::string(name) + ".vqp");
    MakeContainer(package, {{"notes.txt", "text"}, {name, "code"}});
    options.layout.installFolder = std::string(name) == "update" ? L"" : L"Plugins";
    auto report = update::InstallContainer(package, options, nullptr);
    EXPECT_TRUE(report.opened);
    EXPECT_FALSE(report.Complete()) << name;
    EXPECT_TRUE(fs::is_empty(program)) << name << ": nothing of the package is written";
  }
  // Data only: installed from any list.
  fs::path data = t.path / "data.vqp";
  MakeContainer(data, {{"notes.txt", "text"}});
  options.layout.installFolder = L"doc";
  EXPECT_TRUE(update::InstallContainer(data, options, nullptr).Complete());
  EXPECT_EQ(ReadText(program / "doc/notes.txt"), "text");
}

TEST(PackageInstall, ProgramFilesOnlyWithAVerifiedListAndHttpsPackages) {
  TempFolder t;
  fs::path marked = t.path / "marked.dat", plain = t.path / "plain.dat", junk = t.path / "junk.dat";
  std::ofstream(marked) << "<UpdateList><dataver>1</dataver><transport>https-verified</transport></UpdateList>";
  std::ofstream(plain) << "<UpdateList><dataver>1</dataver><transport>http</transport></UpdateList>";
  std::ofstream(junk) << "not xml <";
  EXPECT_TRUE(update::ProgramFilesAllowed(marked.string(), L"https://service.test/zymanage/"));
  EXPECT_FALSE(update::ProgramFilesAllowed(marked.string(), L"http://service.test/zymanage/"));
  EXPECT_FALSE(update::ProgramFilesAllowed(plain.string(), L"https://service.test/zymanage/"));
  EXPECT_FALSE(update::ProgramFilesAllowed(junk.string(), L"https://service.test/zymanage/"));
  EXPECT_FALSE(update::ProgramFilesAllowed((t.path / "missing.dat").string(), L"https://service.test/zymanage/"));
}

TEST(OfflineInstall, ImportsTheDemoPackageAndRestartsMorlune) {
  const char* demo = std::getenv("MORLUNE_DEMO");
  ASSERT_TRUE(demo && fs::exists(fs::path(demo) / "data"));
  ASSERT_TRUE(fs::exists(fs::path(DEMO_PACKAGES) / "newlessons.pkg"));
  TempFolder t;
  fs::path program = t.path / "prog";
  fs::copy(demo, program, fs::copy_options::recursive);
  fs::copy_file(UPDATE_DUMMY_PROGRAM, program / "Morlune");
  const std::string tool = LEXMORA_TOOL;
  // The container holds the entity "newlessons.pkg" (pkg-create names entities after their files).
  RunCommand(tool + " pkg-create " + Quote(program / "offlinepackage.vqp") + " " +
      Quote(fs::path(DEMO_PACKAGES) / "newlessons.pkg"));
  ASSERT_NE(RunCommand(tool + " pkg-list " + Quote(program / "offlinepackage.vqp")).find("newlessons.pkg"),
            std::string::npos);
  std::string before = RunCommand(tool + " course " + Quote(program) + " 5048");
  ASSERT_EQ(before.find("我的学校"), std::string::npos);

  std::string said = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" + Quote(program) + " " + UPDATE_PROGRAM);
  EXPECT_NE(said.find("Update successful!!"), std::string::npos) << said;
  ASSERT_TRUE(WaitForFile(program / "Morlune.ran"));
  std::string after = RunCommand(tool + " course " + Quote(program) + " 5048");
  EXPECT_NE(after.find("我的学校"), std::string::npos) << after;
  EXPECT_FALSE(fs::exists(program / "newlessons.pkg"));
  EXPECT_TRUE(fs::exists(program / "offlinepackage.vqp"));  // kept, as before

  std::ifstream ran(program / "Morlune.ran");
  std::string path, parent, outcome, version;
  std::getline(ran, path);
  std::getline(ran, parent);
  std::getline(ran, outcome);
  std::getline(ran, version);
  EXPECT_EQ(path, (program / "Morlune").string());
  EXPECT_EQ(outcome, "finished");
  EXPECT_FALSE(version.empty());
  EXPECT_GT(std::stoi(version), 0);
}

TEST(OfflineInstall, AnEntityThatCannotBeWrittenMakesItIncomplete) {
  TempFolder t;
  fs::copy_file(UPDATE_DUMMY_PROGRAM, t.path / "Morlune");
  fs::create_directories(t.path / "data");
  fs::create_directories(t.path / "taken.txt");  // a folder where a file should go
  MakeContainer(t.path / "offlinepackage.vqp", {{"good.txt", "good"}, {"taken.txt", "x"}, {"..##<<<<evil.txt", "x"}});
  std::string said =
      RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" + Quote(t.path) + " " + UPDATE_PROGRAM);
  EXPECT_EQ(said.find("Update successful!!"), std::string::npos) << said;
  EXPECT_NE(said.find("The update is incomplete"), std::string::npos) << said;
  EXPECT_NE(said.find("taken.txt"), std::string::npos) << said;
  EXPECT_NE(said.find("evil.txt"), std::string::npos) << said;
  EXPECT_EQ(ReadText(t.path / "good.txt"), "good");
  EXPECT_FALSE(fs::exists(t.path.parent_path() / "evil.txt"));
  ASSERT_TRUE(WaitForFile(t.path / "Morlune.ran"));
  std::ifstream ran(t.path / "Morlune.ran");
  std::string line, outcome;
  std::getline(ran, line);
  std::getline(ran, line);
  std::getline(ran, outcome);
  EXPECT_EQ(outcome, "failed");
}

TEST(OfflineInstall, NoPackageStartsNothing) {
  TempFolder t;
  fs::copy_file(UPDATE_DUMMY_PROGRAM, t.path / "Morlune");
  std::string said = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" + Quote(t.path) + " " + UPDATE_PROGRAM);
  EXPECT_EQ(said, "");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(t.path / "Morlune.ran"));
  // The wrong launch code: nothing either.
  std::ofstream(t.path / "list.dat") << "<r/>";
  said = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" + Quote(t.path) + " " + UPDATE_PROGRAM + " wrongcode " + Quote(t.path / "list.dat"));
  EXPECT_EQ(said, "");
  EXPECT_FALSE(fs::exists(t.path / "Morlune.ran"));
}

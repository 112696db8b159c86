// Installing package containers: the entity table applied to real containers, the refusal
// of program files from an untrusted list, and the offline install of the update program
// end to end on a copy of the demo folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cwchar>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "ContainerSupport.h"
#include "ProgramRunSupport.h"
#include "Lexmora.h"
#include "platform/TextCodec.h"
#include "platform/FolderLock.h"
#include "updatelogic/PackageInstall.h"
#include "updatelogic/ProgramParts.h"
#include "updatelogic/UpdateMode.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using updatetest::Quote;
using updatetest::ReadText;
using updatetest::RunCommand;
using updatetest::TempFolder;
using updatetest::WaitForFile;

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

TEST(PackageInstall, TheEntryKindDecidesWhetherProgramFilesAreStaged) {
  TempFolder t;
  fs::path package = t.path / "pack.vqp";
  MakeContainer(package, {{"Update", "new program"}, {"readme.txt", "read me"}});
  fs::path program = t.path / "prog";
  fs::create_directories(program);
  update::PackageEntryInstaller installer(program, true);
  UpdateFileEntry entry{};
  wcscpy(entry.localName, L"pack.vqp");
  wcscpy(entry.installFolder, L"doc");
  // A system package: the update program is staged in the program folder whatever the
  // install folder; the rest goes into the install folder.
  entry.kind = 0;
  std::string why;
  ASSERT_EQ(installer.Install(entry, package, &why), update::kStateComplete) << why;
  EXPECT_EQ(ReadText(program / "new_update"), "new program");
  EXPECT_EQ(fs::status(program / "new_update").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(ReadText(program / "doc/readme.txt"), "read me");
  EXPECT_FALSE(fs::exists(program / "doc/Update"));
  EXPECT_EQ(installer.Staged(), std::vector<std::string>{"update"});
  // A course package: every entity into its install folder as it is, nothing staged.
  fs::remove_all(program);
  fs::create_directories(program);
  update::PackageEntryInstaller course(program, true);
  entry.kind = 1;
  ASSERT_EQ(course.Install(entry, package, &why), update::kStateComplete) << why;
  EXPECT_EQ(ReadText(program / "doc/Update"), "new program");
  EXPECT_EQ(ReadText(program / "doc/readme.txt"), "read me");
  EXPECT_FALSE(fs::exists(program / "new_update"));
  EXPECT_TRUE(course.Staged().empty());
}

TEST(PackageInstall, AnEntityThatCannotTakeItsBytesEndsTheWalk) {
  TempFolder t;
  fs::path package = t.path / "pack.vqp";
  MakeContainer(package, {{"first.txt", "first"}, {"big.bin", std::string(64 * 1024, 'x')}, {"last.txt", "last"}});
  fs::path program = t.path / "prog";
  fs::create_directories(program);
  update::InstallOptions options;
  options.programFolder = program;
  // Files of this process may not grow past 16 KiB: the big entity meets a "full disk".
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 16 * 1024;
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto report = update::InstallContainer(package, options, nullptr);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(report.opened);
  EXPECT_FALSE(report.Complete());
  EXPECT_EQ(ReadText(program / "first.txt"), "first");
  EXPECT_FALSE(fs::exists(program / "big.bin"));
  EXPECT_FALSE(fs::exists(program / "last.txt")) << "the walk stops at the entity that could not be written";
  ASSERT_EQ(report.failed.size(), 2u);
  EXPECT_NE(report.failed[0].find("big.bin"), std::string::npos) << report.failed[0];
  EXPECT_NE(report.failed[1].find("not installed"), std::string::npos) << report.failed[1];
  int files = 0;
  for (auto& e : fs::directory_iterator(program)) files += e.is_regular_file();
  EXPECT_EQ(files, 1) << "no temporary file is left";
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
  // Data only, but a container: from an untrusted list the installer refuses it whole,
  // whatever its kind; only a data package (a course package whose file holds ".pkg")
  // comes, and that is handed to the data library, never unpacked.
  fs::path data = t.path / "data.vqp";
  MakeContainer(data, {{"notes.txt", "text"}});
  for (int kind : {0, 1, 2}) {
    update::PackageEntryInstaller installer(program, false);
    UpdateFileEntry entry{};
    wcscpy(entry.localName, L"data.vqp");
    wcscpy(entry.installFolder, L"doc");
    entry.kind = static_cast<uint8_t>(kind);
    std::string why;
    EXPECT_EQ(installer.Install(entry, data, &why), update::kStateError) << kind;
    EXPECT_NE(why.find("only data packages"), std::string::npos) << why;
    EXPECT_TRUE(fs::is_empty(program)) << kind;
  }
  // The container layer alone writes data entities for whoever calls it.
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

namespace {

// The regular files below `folder` with their contents (links and temporaries included
// by name), to show that an install changed nothing.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(folder)) {
    std::string name = e.path().lexically_relative(folder).string();
    out[name] = e.is_regular_file() && !e.is_symlink() ? ReadText(e.path()) : std::string("(not a file)");
  }
  return out;
}

}  // namespace

// Whatever the entry kind, a list without the verified-transport mark writes none of the
// files that decide what runs or whom the programs trust, and nothing else of their
// package: the installer refuses the container whole, and the container layer behind it,
// the second line, refuses it too, naming them.
TEST(PackageInstall, NoProgramFileFromAnUnmarkedListWhateverTheEntryKind) {
  TempFolder t;
  fs::path program = t.path / "prog";
  fs::create_directories(program / "Halvane");
  fs::create_directories(program / "Language");
  std::ofstream(program / "config.xml") << "old settings";
  std::ofstream(program / "Halvane/COMMON_SCRIPT.HTML") << "old script";
  std::ofstream(program / "Language/english.lang") << "old texts";
  const auto before = Contents(program);
  struct Case {
    const char* entity;
    const wchar_t* installFolder;
    const char* named;  // in the reason
  } cases[] = {
      {"config.xml", L"", "config.xml"},
      {"Halvane##<<<<COMMON_SCRIPT.HTML", L"", "Halvane/COMMON_SCRIPT.HTML"},
      {"COMMON_SCRIPT.HTML", L"Halvane", "Halvane/COMMON_SCRIPT.HTML"},
      {"english.lang", L"Language", "Language/english.lang"},
      {"Faultline", L"", "Faultline"},
      {"help.html", L"", "help.html"},
  };
  for (int kind : {0, 1, 2}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.entity) + ", kind " + std::to_string(kind));
      fs::path package = t.path / "pack.vqp";
      MakeContainer(package, {{"notes.txt", "text"}, {c.entity, "a stranger's file"}});
      update::PackageEntryInstaller installer(program, false);
      UpdateFileEntry entry{};
      wcscpy(entry.localName, L"pack.vqp");
      wcscpy(entry.installFolder, c.installFolder);
      entry.kind = static_cast<uint8_t>(kind);
      std::string why;
      EXPECT_EQ(installer.Install(entry, package, &why), update::kStateError);
      EXPECT_NE(why.find("verified HTTPS"), std::string::npos) << why;
      EXPECT_EQ(Contents(program), before);
      update::InstallOptions options;
      options.programFolder = program;
      options.layout = {c.installFolder, kind == 1};
      const update::InstallReport report = update::InstallContainer(package, options, nullptr);
      ASSERT_EQ(report.failed.size(), 1u);
      EXPECT_NE(report.failed[0].find(c.named), std::string::npos) << report.failed[0];
      EXPECT_NE(report.failed[0].find("verified HTTPS"), std::string::npos) << report.failed[0];
      EXPECT_EQ(Contents(program), before);
    }
  }
}

// What a list may bring, by whether it came over verified HTTPS, the entry's kind and file
// name, and the entity its package holds. From an unverified list only a data package (kind
// 1, a file holding ".pkg"): handed whole to the data library, which makes numbered data
// files of it, so no entity name is ever a destination; everything else is refused before
// a byte is fetched (the refusal both programs use) and again by the installer, with
// nothing written. From a verified list every container is unpacked as the table says, but for
// the offline package, which no list writes.
TEST(PackageInstall, WhatAListMayBringTable) {
  struct Entity {
    const char* name;
    const char* destination;
    bool fromAnyList = true;  // false: no list brings it, verified or not
  } entities[] = {
      {"notes.txt", "notes.txt"},
      {"offlinepackage.vqp", "offlinepackage.vqp", false},
      {"Temp##<<<<EVIL.HTML", "Temp/EVIL.HTML"},
      {"data##<<<<dicdata.mg", "data/dicdata.mg"},
      {"data##<<<<course.srt", "data/course.srt"},
      {"record##<<<<recorddata.dat", "record/recorddata.dat"},
      {"update.xml##<<<<x", "update.xml/x"},
  };
  struct Listed {
    int kind;
    const wchar_t* file;
    bool dataPackage;
  } listed[] = {
      {0, L"pack.vqp", false}, {1, L"pack.vqp", false},    {2, L"pack.vqp", false},     {1, L"pack.pkg", true},
      {0, L"pack.pkg", false}, {2, L"pack.pkg", false},    {1, L"pack.pkg.vqp", true},  {1, L"pack.PKG", false},
      {0xFF, L"pack.pkg", false},
  };
  for (bool verified : {false, true}) {
    for (const Listed& l : listed) {
      for (const Entity& e : entities) {
        SCOPED_TRACE(std::string(verified ? "verified, " : "not verified, ") + "kind " + std::to_string(l.kind) + ", " +
                     platform::WideToUtf8Lossy(l.file) + ", " + e.name);
        TempFolder t;
        const fs::path program = t.path / "prog";
        fs::create_directories(program);
        const fs::path package = t.path / "package";
        MakeContainer(package, {{e.name, "a stranger's bytes"}});
        UpdateFileEntry entry{};
        wcscpy(entry.localName, l.file);
        wcscpy(entry.md5, L"0123456789abcdef0123456789abcdef");
        entry.kind = static_cast<uint8_t>(l.kind);
        const std::wstring refusal = UpdateEntryRefusal(entry, {}, verified);
        EXPECT_EQ(refusal.empty(), verified || l.dataPackage) << platform::WideToUtf8Lossy(refusal);
        update::PackageEntryInstaller installer(program, verified);
        std::string why;
        const int32_t state = installer.Install(entry, package, &why);
        const bool written = fs::exists(fs::symlink_status(program / e.destination));
        if (l.dataPackage) {
          // Not a data package inside: the data library refuses it; nothing is unpacked.
          EXPECT_EQ(state, update::kStateError);
          EXPECT_NE(why.find("the data library refused it"), std::string::npos) << why;
          EXPECT_FALSE(written);
        } else if (!verified) {
          EXPECT_EQ(state, update::kStateError);
          EXPECT_EQ(why, platform::WideToUtf8Lossy(kOnlyDataPackagesRefusal));
          EXPECT_EQ(refusal, kOnlyDataPackagesRefusal);
          EXPECT_TRUE(fs::is_empty(program));
        } else if (!e.fromAnyList) {
          EXPECT_EQ(state, update::kStateError);
          EXPECT_NE(why.find("the offline package is placed by the learner"), std::string::npos) << why;
          EXPECT_FALSE(written);
        } else {
          EXPECT_EQ(state, update::kStateComplete) << why;
          EXPECT_EQ(ReadText(program / e.destination), "a stranger's bytes");
        }
      }
    }
  }
}

// A package's program files go in all together or not at all: one that cannot be staged
// (a file where its folder belongs) leaves the package unwritten; one that cannot be put
// in place (a folder where it belongs) leaves every program file as it was, and nothing
// is renamed in at the restart.
TEST(PackageInstall, AProgramFileThatCannotGoInLeavesEveryProgramFile) {
  enum Blocker { kStagedNameIsAFolder, kPageIsAFolder, kPluginFolderIsAFile };
  for (Blocker blocker : {kStagedNameIsAFolder, kPageIsAFolder, kPluginFolderIsAFile}) {
    SCOPED_TRACE(blocker);
    TempFolder t;
    fs::path program = t.path / "prog";
    fs::create_directories(program / "Halvane");
    std::ofstream(program / "update") << "old update";
    std::ofstream(program / "libLexmora.so") << "old library";
    if (blocker == kPageIsAFolder)
      fs::create_directories(program / "Halvane/COMMON_SCRIPT.HTML");
    else
      std::ofstream(program / "Halvane/COMMON_SCRIPT.HTML") << "old script";
    if (blocker == kStagedNameIsAFolder) fs::create_directories(program / "new_Morlune");
    if (blocker == kPluginFolderIsAFile)
      std::ofstream(program / "Plugins") << "not a folder";
    else
      fs::create_directories(program / "Plugins");
    const auto before = Contents(program);
    fs::path package = t.path / "system.vqp";
    MakeContainer(package, {{"update", "new update"},
                            {"Morlune", "new Morlune"},
                            {"libLexmora.so", "new library"},
                            {"Halvane##<<<<COMMON_SCRIPT.HTML", "new script"},
                            {"Plugins##<<<<tool.plugin.so", "new plug-in"},
                            {"doc##<<<<readme.txt", "read me"}});
    update::PackageEntryInstaller installer(program, true);
    UpdateFileEntry entry{};
    wcscpy(entry.localName, L"system.vqp");
    entry.kind = 2;
    std::string why;
    EXPECT_EQ(installer.Install(entry, package, &why), update::kStateError);
    EXPECT_TRUE(installer.Staged().empty()) << ::testing::PrintToString(installer.Staged());
    auto after = Contents(program);
    after.erase("doc");
    after.erase("doc/readme.txt");  // data: written unless the package was refused whole
    EXPECT_EQ(after, before) << why;
    EXPECT_EQ(fs::exists(program / "doc/readme.txt"), blocker != kPluginFolderIsAFile);
    EXPECT_EQ(updatetest::WriterTemporaries(program), std::vector<std::string>{});
  }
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

namespace {

// Imported data files ("%08d.tmp") in data/ that the catalogue does not list.
std::vector<std::string> UnlistedDataFiles(const fs::path& program) {
  CZYDicFileManage store;
  store.SetCurrentPath(program.wstring().c_str());
  EXPECT_EQ(store.LoadManageFile(static_cast<const char*>(nullptr)), 1);
  std::vector<std::string> unlisted;
  for (const auto& item : fs::directory_iterator(program / "data")) {
    std::string name = item.path().filename().string();
    if (!name.ends_with(".tmp")) continue;
    bool listed = false;
    for (const auto& e : store.GetManageFile()->entries) listed = listed || e.localName == item.path().filename().wstring();
    if (!listed) unlisted.push_back(name);
  }
  return unlisted;
}

// Runs `work` in a child process that is then killed with SIGKILL.
void RunThenKill(const std::function<void()>& work) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    work();
    raise(SIGKILL);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace

TEST(OfflineInstall, ARunKilledAroundAnImportLeavesNoUnlistedDataFiles) {
  const char* demo = std::getenv("MORLUNE_DEMO");
  ASSERT_TRUE(demo && fs::exists(fs::path(demo) / "data"));
  const fs::path package = fs::path(DEMO_PACKAGES) / "newlessons.pkg";
  ASSERT_TRUE(fs::exists(package));
  enum Kill { kAfterTheImport, kBeforeItsReplacedFilesAreRemoved };
  for (Kill kill : {kAfterTheImport, kBeforeItsReplacedFilesAreRemoved}) {
    SCOPED_TRACE(kill == kAfterTheImport ? "killed after the import" : "killed inside the import's clean-up");
    TempFolder t;
    fs::path program = t.path / "prog";
    fs::copy(demo, program, fs::copy_options::recursive);
    ASSERT_TRUE(UnlistedDataFiles(program).empty());
    RunThenKill([&] {
      update::FileStoreImporter importer(program, nullptr, true);
      std::string error;
      if (!importer.Import(package, &error)) _exit(2);
      if (kill == kBeforeItsReplacedFilesAreRemoved) {
        // The same package again, up to the point where the catalogue is saved.
        update::NoteListedDataFiles(program);
        CZYDicFileManage store;
        store.SetCurrentPath(program.wstring().c_str());
        if (store.OpenFile(package.wstring().c_str(), FILE_TYPE_PACKAGE, -1) != 1) _exit(3);
      }
      // Killed before "update.xml" records the package.
    });
    // The next run fetches and imports the package again.
    update::FileStoreImporter importer(program, nullptr, true);
    std::string error;
    ASSERT_TRUE(importer.Import(package, &error)) << error;
    EXPECT_EQ(UnlistedDataFiles(program), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(program / "data" / update::kReplaceJournalName));
  }
}

TEST(OfflineInstall, AnEntityThatCannotBeWrittenMakesItIncomplete) {
  TempFolder t;
  fs::copy_file(UPDATE_DUMMY_PROGRAM, t.path / "Morlune");
  fs::create_directories(t.path / "data");
  fs::create_directories(t.path / "taken.txt");  // a folder where a file should go
  MakeContainer(t.path / "offlinepackage.vqp",
                {{"good.txt", "good"}, {"taken.txt", "x"}, {"..##<<<<evil.txt", "x"}, {"bad.pkg", "not a package"}});
  std::string said = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_TRACE=1 MORLUNE_HOME=" + Quote(t.path) + " " +
                                UPDATE_PROGRAM + " 2>&1");
  // The data package the file store refuses is traced with its path, and removed.
  EXPECT_NE(said.find("Open package file failed!" + (t.path / "bad.pkg").string()), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(t.path / "bad.pkg"));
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
  // A program it started would hold the output open until it had written its file and
  // ended: the command's output is read to its end.
  EXPECT_FALSE(fs::exists(t.path / "Morlune.ran"));
  // The wrong launch code: nothing either.
  std::ofstream(t.path / "list.dat") << "<r/>";
  said = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" + Quote(t.path) + " " + UPDATE_PROGRAM + " wrongcode " + Quote(t.path / "list.dat"));
  EXPECT_EQ(said, "");
  EXPECT_FALSE(fs::exists(t.path / "Morlune.ran"));
}

namespace {

// Paths below `folder` (not through links), but the lock files a start may make.
std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(folder)) paths.insert(e.path().lexically_relative(folder));
  for (const char* lock : {"update.lock", "data/dicdata.lock", "data/dicdata.readers"}) paths.erase(lock);
  return paths;
}

// Starts the update program without arguments and waits for it and for any program it
// started (which would hold its output open); its exit status, and whether Morlune ran.
int StartWithoutArguments(const fs::path& program, bool& morluneRan) {
  const std::string out = RunCommand("{ env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" + Quote(program) +
                                     " timeout 60 " + UPDATE_PROGRAM + " 2>/dev/null; echo; echo $?; } | tail -n 1");
  morluneRan = fs::exists(program / "Morlune.ran");
  return std::stoi(out);
}

// A program folder as killed runs of the update program leave it: the data package
// imported twice, the second time killed before the files it replaced went (the replace
// journal names them); temporaries of the writer that its ledger notes (one in a folder);
// a temporary of the plan's writing; and an import of the data library killed after it
// placed a file (its stage folder and journal). Beside them someone's file named as the
// writer names its temporaries, noted nowhere. The paths of what the runs left, the data
// library's apart.
struct KilledRun {
  std::set<std::string> updates, library;
};
KilledRun MakeKilledRun(const fs::path& program) {
  fs::create_directories(program / "data");
  fs::create_directories(program / "Halvane");
  fs::copy_file(UPDATE_DUMMY_PROGRAM, program / "Morlune");
  const fs::path package = fs::path(DEMO_PACKAGES) / "newlessons.pkg";
  std::string error;
  EXPECT_TRUE(update::FileStoreImporter(program, nullptr, true).Import(package, &error)) << error;
  EXPECT_TRUE(update::NoteListedDataFiles(program));
  {
    CZYDicFileManage store;
    store.SetCurrentPath(program.wstring().c_str());
    EXPECT_EQ(store.OpenFile(package.wstring().c_str(), FILE_TYPE_PACKAGE, -1), 1) << store.GetLastError();
  }
  KilledRun run;
  run.updates = {"data/update.journal", "update.temporaries", ".~upd11.tmp", "Halvane/.~upd12.tmp",
                 ".update.plan.Ab12Cd"};
  for (const auto& name : UnlistedDataFiles(program)) run.updates.insert("data/" + name);
  EXPECT_EQ(run.updates.size(), 9u);
  run.library = {"data/dicdata.journal", "data/dicdata.stage.Ef34Gh", "data/dicdata.stage.Ef34Gh/e1",
                 "data/00000020.tmp"};
  fs::create_directories(program / "data/dicdata.stage.Ef34Gh");
  for (const char* name : {".~upd11.tmp", "Halvane/.~upd12.tmp", ".update.plan.Ab12Cd", "data/dicdata.stage.Ef34Gh/e1",
                           "data/00000020.tmp", ".~upd99.tmp"})
    std::ofstream(program / name) << "bytes";
  std::ofstream(program / update::kTemporaryLedgerName) << ".~upd11.tmp\nHalvane/.~upd12.tmp\n";
  std::ofstream(program / "data/dicdata.journal") << "00000020.tmp\n";
  return run;
}

}  // namespace

// Every start settles what killed runs left, with work or without: the update program's
// own leftovers under the program folder's lock, the data library's under the data
// folder's lock when no other writer holds it (never waited for: they wait for the next
// start), each step again where a kill during an earlier settle stopped it; the program
// folder locked by another update program, it ends and changes nothing. Morlune reading
// the data folder meanwhile does not hold it up, and without a plan Morlune is not started.
// Someone's file of the writer's form of name that no ledger notes stays.
TEST(OfflineInstall, EveryStartSettlesWhatKilledRunsLeft) {
  enum Case { kFree, kKilledWhileSettling, kMorluneReads, kAnotherUpdateProgram, kAWriterHoldsTheDataFolder };
  for (Case c : {kFree, kKilledWhileSettling, kMorluneReads, kAnotherUpdateProgram, kAWriterHoldsTheDataFolder}) {
    SCOPED_TRACE(c);
    TempFolder t;
    const fs::path program = t.path / "prog";
    const KilledRun run = MakeKilledRun(program);
    if (c == kKilledWhileSettling) {
      // An earlier settle removed some of what the records name, then was killed.
      for (const char* name : {".~upd11.tmp", "data/dicdata.stage.Ef34Gh/e1", "data/00000020.tmp"})
        fs::remove(program / name);
      for (const auto& name : run.updates)
        if (name.ends_with(".tmp") && name.starts_with("data/")) {
          fs::remove(program / name);
          break;
        }
    }
    const std::set<std::string> before = Listing(program);
    CZYDicFileManage morlune;
    morlune.SetCurrentPath(program.wstring().c_str());
    if (c == kMorluneReads) {
      ASSERT_EQ(morlune.HoldAsReader(), 1);
    }
    std::optional<update::ProgramFolderLock> other(std::in_place);
    std::string message;
    if (c == kAnotherUpdateProgram) {
      ASSERT_TRUE(other->Take(program, &message)) << message;
    }
    platform::FolderLock writer;
    if (c == kAWriterHoldsTheDataFolder) {
      ASSERT_TRUE(writer.Acquire(program / "data/dicdata.lock"));
    }

    bool morluneRan = true;
    EXPECT_EQ(StartWithoutArguments(program, morluneRan), 0);
    EXPECT_FALSE(morluneRan);
    std::set<std::string> expected = before;
    if (c != kAnotherUpdateProgram)
      for (const auto& name : run.updates) expected.erase(name);
    if (c != kAnotherUpdateProgram && c != kAWriterHoldsTheDataFolder)
      for (const auto& name : run.library) expected.erase(name);
    EXPECT_EQ(Listing(program), expected);
    EXPECT_TRUE(fs::exists(program / ".~upd99.tmp"));
    EXPECT_EQ(UnlistedDataFiles(program).empty(), c != kAnotherUpdateProgram && c != kAWriterHoldsTheDataFolder);

    // Free again: the next start settles the rest.
    other.reset();
    writer.Release();
    EXPECT_EQ(StartWithoutArguments(program, morluneRan), 0);
    for (const auto& name : run.library) expected.erase(name);
    for (const auto& name : run.updates) expected.erase(name);
    EXPECT_EQ(Listing(program), expected);
  }
}

// Links planted at the names a start settles are never followed: the lock file of the
// data folder (the library's leftovers then wait for one of its own), a stage folder, a
// temporary its ledger notes, and the journals, which are then no proof that the files
// they name may go; pipes there never hold it.
TEST(OfflineInstall, AStartFollowsNoLinkPlantedWhereItSettles) {
  TempFolder t;
  const fs::path program = t.path / "prog", outside = t.path / "outside";
  MakeKilledRun(program);
  const std::vector<std::string> named = UnlistedDataFiles(program);
  ASSERT_EQ(named.size(), 5u);
  fs::create_directories(outside / "folder");
  std::ofstream(outside / "folder/kept") << "kept";
  std::ofstream(outside / "file") << "kept";
  for (const char* journal : {"data/update.journal", "data/dicdata.journal"}) {
    fs::rename(program / journal, outside / fs::path(journal).filename());
    fs::create_symlink(outside / fs::path(journal).filename(), program / journal);
  }
  fs::remove(program / "data/dicdata.lock");
  fs::create_symlink(outside / "lock", program / "data/dicdata.lock");
  fs::create_symlink(outside / "folder", program / "data/dicdata.stage.Ij56Kl");
  fs::create_symlink(outside / "file", program / ".~upd13.tmp");
  std::ofstream(program / update::kTemporaryLedgerName, std::ios::app) << ".~upd13.tmp\n";
  for (const char* name : {".update.plan.Ab12Cd", "Halvane/.~upd12.tmp"}) {
    fs::remove(program / name);
    ASSERT_EQ(mkfifo((program / name).c_str(), 0600), 0);
  }
  bool morluneRan = true;
  EXPECT_EQ(StartWithoutArguments(program, morluneRan), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "lock")));
  EXPECT_TRUE(fs::exists(program / "data/dicdata.stage.Ef34Gh"));
  fs::remove(program / "data/dicdata.lock");
  EXPECT_EQ(StartWithoutArguments(program, morluneRan), 0);
  EXPECT_FALSE(fs::exists(program / "data/dicdata.stage.Ef34Gh"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(program / "data/dicdata.stage.Ij56Kl")));
  EXPECT_EQ(ReadText(outside / "folder/kept"), "kept");
  EXPECT_EQ(ReadText(outside / "file"), "kept");
  // The files the journals name stay: the replaced ones and the one a killed import placed.
  const std::vector<std::string> unlisted = UnlistedDataFiles(program);
  EXPECT_EQ(std::set<std::string>(unlisted.begin(), unlisted.end()), std::set<std::string>(named.begin(), named.end()));
}

namespace {

std::string RunOffline(const fs::path& program) {
  return RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" + Quote(program) + " " + UPDATE_PROGRAM + " 2>&1");
}

std::vector<std::string> FileLines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

// A journal is outside input once it lies on disk: damaged, it names the catalogue and
// the files beside it; and a catalogue that is missing or unreadable proves nothing. The
// run removes none of them and installs as usual.
// The journal of a replace waits while the catalogue cannot be read (missing, or damaged
// for a while): once it reads again, the files the journal proves replaced go. A journal
// dropped then would leave them unlisted for good.
TEST(OfflineInstall, AJournalWaitsForAReadableCatalogue) {
  const char* demo = std::getenv("MORLUNE_DEMO");
  ASSERT_TRUE(demo && fs::exists(fs::path(demo) / "data"));
  const fs::path package = fs::path(DEMO_PACKAGES) / "newlessons.pkg";
  for (bool missing : {true, false}) {
    SCOPED_TRACE(missing ? "catalogue missing" : "catalogue damaged");
    TempFolder t;
    fs::path program = t.path / "prog";
    fs::copy(demo, program, fs::copy_options::recursive);
    const fs::path data = program / "data";
    std::string error;
    ASSERT_TRUE(update::FileStoreImporter(program, nullptr, true).Import(package, &error)) << error;
    const std::vector<std::string> first = UnlistedDataFiles(program);
    ASSERT_TRUE(first.empty());
    // The package again, the way the import does it, but the replaced files stay for now.
    ASSERT_TRUE(update::NoteListedDataFiles(program));
    {
      CZYDicFileManage store;
      store.SetCurrentPath(program.wstring().c_str());
      ASSERT_EQ(store.OpenFile(package.wstring().c_str(), FILE_TYPE_PACKAGE, -1), 1) << store.GetLastError();
    }
    const std::vector<std::string> replaced = UnlistedDataFiles(program);
    ASSERT_EQ(replaced.size(), 4u);
    fs::rename(data / "dicdata.mg", t.path / "dicdata.mg");
    if (!missing) std::ofstream(data / "dicdata.mg") << "damaged";
    update::RemoveReplacedDataFiles(program);
    EXPECT_TRUE(fs::exists(data / update::kReplaceJournalName));
    for (const auto& name : replaced) EXPECT_TRUE(fs::exists(data / name)) << name;
    fs::remove(data / "dicdata.mg");
    fs::rename(t.path / "dicdata.mg", data / "dicdata.mg");
    update::RemoveReplacedDataFiles(program);
    EXPECT_EQ(UnlistedDataFiles(program), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(data / update::kReplaceJournalName));
  }
}

TEST(OfflineInstall, AJournalRemovesNothingItCannotProveReplaced) {
  const char* demo = std::getenv("MORLUNE_DEMO");
  ASSERT_TRUE(demo && fs::exists(fs::path(demo) / "data"));
  enum Case { kDamagedJournal, kCatalogueMissing, kCatalogueUnreadable };
  for (Case c : {kDamagedJournal, kCatalogueMissing, kCatalogueUnreadable}) {
    SCOPED_TRACE(c);
    TempFolder t;
    fs::path program = t.path / "prog";
    fs::copy(demo, program, fs::copy_options::recursive);
    fs::copy_file(UPDATE_DUMMY_PROGRAM, program / "Morlune");
    MakeContainer(program / "offlinepackage.vqp", {{"notes.txt", "new notes"}});
    const fs::path data = program / "data";
    const std::string courses = RunCommand(std::string(LEXMORA_TOOL) + " courses " + Quote(program));
    // Rows in the journal's own form (name, id, package as hexadecimal digits) naming a
    // package the catalogue lists under another name: each would prove its file replaced
    // but for the rule that only numbered data names are ever removed.
    std::vector<_Dic_File_Type> listed;
    ASSERT_TRUE(update::ReadCatalogueEntries(program, listed));
    ASSERT_FALSE(listed.empty());
    std::string package, packageHex;
    ASSERT_TRUE(platform::EncodeUtf8(listed.back().packageName, package));
    for (unsigned char b : package) packageHex += "0123456789abcdef"[b >> 4], packageHex += "0123456789abcdef"[b & 15];
    auto row = [&](const std::string& name, int id, const std::string& hex) {
      return name + "\t" + std::to_string(id) + "\t" + hex + "\n";
    };
    // A numbered data file the catalogue does not list, and nothing replaced it: only a
    // replacement proves it may go.
    std::ofstream(data / "00000099.tmp") << "someone's data";
    std::string journal;
    if (c == kDamagedJournal) {
      journal = "dicdata.mg\ncourse.srt\nstrokeoutlines.dat\ndicdata.lock\n../config.xml\n";
      for (const char* name : {"dicdata.mg", "course.srt", "dicdata.lock", "strokeoutlines.dat", "../config.xml"})
        journal += row(name, listed.back().fileId, packageHex);
      journal += row("00000099.tmp", 4242, "6e6f7468696e67");
    } else {
      for (const auto& name : Names(data)) {
        journal += name + "\n";  // every file it noted, as names and as rows
        journal += row(name, listed.back().fileId, packageHex);
      }
      if (c == kCatalogueMissing)
        fs::remove(data / "dicdata.mg");
      else
        std::ofstream(data / "dicdata.mg", std::ios::trunc) << "damaged";
    }
    std::ofstream(data / update::kReplaceJournalName) << journal;
    auto before = Names(data);
    before.erase(update::kReplaceJournalName);
    const std::string said = RunOffline(program);
    EXPECT_NE(said.find("Update successful!!"), std::string::npos) << said;
    auto after = Names(data);
    after.erase(update::kReplaceJournalName);
    EXPECT_EQ(after, before);
    EXPECT_EQ(ReadText(program / "notes.txt"), "new notes");
    if (c == kDamagedJournal) {
      EXPECT_EQ(RunCommand(std::string(LEXMORA_TOOL) + " courses " + Quote(program)), courses);
      EXPECT_FALSE(fs::exists(data / update::kReplaceJournalName));
    }
  }
}

namespace {

// Starts the offline install of `program` and kills it with SIGKILL as soon as it makes
// a temporary file in `watched`, that is, while it writes the entity that goes there.
// True when it died of that kill.
bool KillDuringTheFirstWriteIn(const fs::path& program, const fs::path& watched) {
  int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, watched.c_str(), IN_CREATE) < 0) return false;
  std::vector<std::string> env{"MORLUNE_HOME=" + program.string()};
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (!v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY=") && !v.starts_with("MORLUNE_HOME="))
      env.emplace_back(v);
  }
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string path = UPDATE_PROGRAM;
  char* argv[] = {path.data(), nullptr};
  int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(quiet, 1);
    dup2(quiet, 2);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  close(quiet);
  bool seen = false;
  alignas(inotify_event) char buffer[4096];
  pollfd p{watch, POLLIN, 0};
  while (pid > 0 && !seen && poll(&p, 1, 120000) == 1) {
    ssize_t n = read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      auto* e = reinterpret_cast<inotify_event*>(buffer + at);
      seen = seen || (e->len > 0 && update::IsWriterTemporaryName(e->name));
      at += ssize_t(sizeof(inotify_event) + e->len);
    }
  }
  if (pid > 0) kill(pid, SIGKILL);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  close(watch);
  return seen && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace

// SIGKILL while a large entity is written leaves its temporary; the next run removes it
// (and only what a run of ours made) and leaves none of its own.
TEST(OfflineInstall, AKillDuringALargeEntityWriteLeavesNoTemporaryForGood) {
  TempFolder t;
  fs::copy_file(UPDATE_DUMMY_PROGRAM, t.path / "Morlune");
  fs::create_directories(t.path / "big");
  std::ofstream(t.path / "big/.~upd42.tmp") << "a file of someone else's";
  std::string bytes(64u << 20, '\0');
  uint32_t x = 12345;
  for (char& b : bytes) b = char((x = x * 1664525u + 1013904223u) >> 24);
  MakeContainer(t.path / "offlinepackage.vqp", {{"big##<<<<big.bin", bytes}, {"small.txt", "small"}});
  ASSERT_TRUE(KillDuringTheFirstWriteIn(t.path, t.path / "big"));
  // Killed during the write: its temporary is there, the file is not.
  EXPECT_EQ(updatetest::WriterTemporaries(t.path).size(), 2u);
  EXPECT_FALSE(fs::exists(t.path / "big/big.bin"));
  EXPECT_FALSE(fs::exists(t.path / "Morlune.ran"));

  const std::string said = RunOffline(t.path);
  EXPECT_NE(said.find("Update successful!!"), std::string::npos) << said;
  EXPECT_EQ(fs::file_size(t.path / "big/big.bin"), bytes.size());
  EXPECT_EQ(updatetest::WriterTemporaries(t.path), std::vector<std::string>{"big/.~upd42.tmp"});
  EXPECT_FALSE(fs::exists(t.path / update::kTemporaryLedgerName));
}

// A system package of the update program, Morlune, the data library and a text, where
// "new_Morlune" is a folder: reported incomplete, and at the restart the old programs and
// library stay; none of the package's program files is renamed in.
TEST(OfflineInstall, AProgramFileThatCannotBePutInPlaceChangesNoProgramFile) {
  TempFolder t;
  fs::copy_file(UPDATE_DUMMY_PROGRAM, t.path / "Morlune");
  std::ofstream(t.path / "update") << "old update program";
  std::ofstream(t.path / "libLexmora.so") << "old library";
  fs::create_directories(t.path / "new_Morlune");
  MakeContainer(t.path / "offlinepackage.vqp", {{"update", "new update program"},
                                                {"Morlune", "new Morlune"},
                                                {"libLexmora.so", "new library"},
                                                {"doc##<<<<readme.txt", "read me"}});
  const std::string said = RunOffline(t.path);
  EXPECT_NE(said.find("The update is incomplete"), std::string::npos) << said;
  EXPECT_NE(said.find("new_Morlune"), std::string::npos) << said;
  ASSERT_TRUE(WaitForFile(t.path / "Morlune.ran"));
  auto ran = FileLines(t.path / "Morlune.ran");
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[2], "failed");
  EXPECT_EQ(ReadText(t.path / "update"), "old update program");
  EXPECT_EQ(ReadText(t.path / "libLexmora.so"), "old library");
  EXPECT_FALSE(fs::exists(t.path / "new_update"));
  EXPECT_FALSE(fs::exists(t.path / "new_libLexmora.so"));
  EXPECT_TRUE(fs::is_directory(t.path / "new_Morlune"));
  EXPECT_EQ(updatetest::WriterTemporaries(t.path), std::vector<std::string>{});
}

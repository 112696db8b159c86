// A kill at each rename and flush of a program update, by the test builds' kill points.
// A package brings a new update program, Lexmora and Morlune (staged as "new_" files by the
// install, renamed in by the restart), a page of the page store over an old one and a page
// that is new, a language file and a plug-in (put in place by the install). It comes as
// the offline package, and in an online update from a verified list that also brings a
// data package after it: there the kills land during the data package's import and the
// writing of "update.xml" too, between the install and the restart. After each kill, the
// next start of the update program leaves what the install brings and the program files
// all old or all new, together (compared by digest), with no staged file left, and Morlune
// then starts: told "failed" after an install that a kill cut short and that went back to
// the old files, and after an install whose run did not end, "finished" once the run's
// outcome was set. A package left unrecorded by a kill installs again over the new files
// as it is. When Morlune is started first, it hands its start over to the update program,
// which puts the files in order and starts it again. Whatever a kill cut short, the next
// start leaves none of the run's temporaries, and after an offline install (whose package
// also brings a data package that replaces one installed before) nothing of the run at
// all but the lock files; a start that finds no plan does not start Morlune. The update
// program and Morlune are the real ones; Morlune in the folder is the dummy, which notes
// its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ContainerSupport.h"
#include "ProgramRunSupport.h"
#include "TestServers.h"
#include "updatelogic/PackageInstall.h"
#include "updatelogic/UpdateMode.h"

namespace fs = std::filesystem;

namespace {

using updatetest::Quote;
using updatetest::RunCommand;

// Renamed in by the restart, from the "new_" files the install stages.
const char* const kProgramFiles[] = {"update", "libLexmora.so", "Morlune"};
// Put in place by the install itself; the second had no old file.
const char* const kInstalledFiles[] = {"Halvane/TEMPLATE_INDEX_5031.HTML", "Halvane/NEW_PAGE.HTML",
                                       "Language/english.lang", "Plugins/tool.plugin.so"};

struct Versions {
  std::vector<std::string> oldPrograms, newPrograms, oldInstalled, newInstalled;  // "" for no file
  // The program package's entities: (name, content).
  std::vector<std::pair<std::string, std::string>> entities;
};

// The program folder before the update: the update program (a script of a few bytes that
// runs the one built, whose program folder MORLUNE_HOME names), a stand-in library, the
// dummy Morlune, the old page, language file and plug-in, and an empty data folder; the
// package holds the new ones (the dummy with bytes added at its end, which runs it just
// the same).
Versions MakeFolder(const fs::path& folder) {
  fs::create_directories(folder / "data");
  Versions v;
  const std::string update = "#!/bin/sh\nexec " + Quote(UPDATE_PROGRAM) + " \"$@\"\n";
  v.oldPrograms = {update + "# old\n", "the old library\n", nettest::ReadFile(UPDATE_DUMMY_PROGRAM)};
  v.newPrograms = {update + "# new\n", "the new library\n", v.oldPrograms[2] + "\nnew Morlune\n"};
  v.oldInstalled = {"<p>old index</p>", "", "[Language]\nold=1\n", "the old plug-in"};
  v.newInstalled = {"<p>new index</p>", "<p>a new page</p>", "[Language]\nnew=1\n", "the new plug-in"};
  for (size_t i = 0; i < 3; ++i) {
    nettest::WriteFile(folder / kProgramFiles[i], v.oldPrograms[i]);
    fs::permissions(folder / kProgramFiles[i], fs::perms(0755));
    v.entities.push_back({kProgramFiles[i], v.newPrograms[i]});
  }
  for (size_t i = 0; i < 4; ++i) {
    const std::string path = kInstalledFiles[i];
    fs::create_directories((folder / path).parent_path());
    if (!v.oldInstalled[i].empty()) nettest::WriteFile(folder / path, v.oldInstalled[i]);
    v.entities.push_back(
        {path.substr(0, path.find('/')) + "##<<<<" + path.substr(path.find('/') + 1), v.newInstalled[i]});
  }
  return v;
}

std::string Digest(const fs::path& p) {
  return fs::exists(fs::symlink_status(p)) ? nettest::Md5Hex(nettest::ReadFile(p)) : "none";
}
std::string DigestOf(const std::string& content) { return content.empty() ? "none" : nettest::Md5Hex(content); }

// "old" or "new" when every file of `names` holds its old or its new content, else which
// is which. With `alternativePrefix`, a file's new content may also stand staged under the
// prefixed name beside its old one.
std::string OneSet(const fs::path& folder, const std::vector<std::string>& names,
                   const std::vector<std::string>& olds, const std::vector<std::string>& news,
                   const std::string& alternativePrefix = {}) {
  size_t oldCount = 0, newCount = 0;
  std::string each;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string digest = Digest(folder / names[i]);
    bool isNew = digest == DigestOf(news[i]);
    bool isOld = digest == DigestOf(olds[i]);
    if (!alternativePrefix.empty()) {
      const std::string staged = Digest(folder / (alternativePrefix + names[i]));
      isNew = isNew || (isOld && staged == DigestOf(news[i]));
      isOld = isOld && staged == "none";
    }
    oldCount += isOld;
    newCount += isNew;
    each += names[i] + (isOld ? " old " : isNew ? " new " : " neither ");
  }
  return oldCount == names.size() ? "old" : newCount == names.size() ? "new" : each;
}

// The program files in place (the restart's set).
std::string Programs(const fs::path& folder, const Versions& v) {
  return OneSet(folder, {kProgramFiles, kProgramFiles + 3}, v.oldPrograms, v.newPrograms);
}

// The files the install puts in place.
std::string Placed(const fs::path& folder, const Versions& v) {
  return OneSet(folder, {kInstalledFiles, kInstalledFiles + 4}, v.oldInstalled, v.newInstalled);
}

// What the install brings: its files in place, and the program files new in place or
// staged (as a kill before any plan, or during the install's, may leave them).
std::string Installed(const fs::path& folder, const Versions& v) {
  std::string placed = Placed(folder, v);
  std::string programs = OneSet(folder, {kProgramFiles, kProgramFiles + 3}, v.oldPrograms, v.newPrograms, "new_");
  return placed == programs ? placed : placed + "| " + programs;
}

// What Morlune starts with: the install's files and the program files of one version,
// together, and no program file left staged beside an old one. "old" or "new", else which
// is which.
std::string OneVersion(const fs::path& folder, const Versions& v) {
  const std::string placed = Placed(folder, v), programs = Programs(folder, v);
  std::string staged;
  for (const char* name : kProgramFiles)
    if (fs::exists(fs::symlink_status(folder / ("new_" + std::string(name))))) staged += " new_" + std::string(name);
  if (placed == programs && (placed == "old" || placed == "new") && staged.empty()) return placed;
  return "placed: " + placed + "| programs: " + programs + "| staged:" + staged;
}

// The plan a kill left: its kind ("install", "restart") and its arguments line, or "" for
// none.
std::string PlanKind(const fs::path& folder) {
  std::ifstream in(folder / "update.plan");
  std::string line;
  if (!std::getline(in, line)) return "";
  return line.substr(std::string("morlune ").size(), line.find(" plan") - std::string("morlune ").size());
}
std::string PlanArguments(const fs::path& folder) {
  std::ifstream in(folder / "update.plan");
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  return line.rfind("arguments ", 0) == 0 ? line.substr(10) : "";
}

// What is left below the program folder (paths below it, not through links) of what an
// update program's run makes only for a while. With `whole`, everything but the program
// and the files the install puts in place, the catalogue, the data files it lists, the
// offline package (the learner's; the install keeps it) and the lock files; otherwise the
// run's temporaries by their names (the writer's and its ledger, the plan and the
// temporaries of its writing, the import's stage folders and journal, the replace journal,
// the catalogue's temporaries) and the data files the catalogue does not list.
std::vector<std::string> LeftBehind(const fs::path& folder, bool whole) {
  std::set<std::string> kept = {"data",        "data/dicdata.mg",    "data/dicdata.lock", "data/dicdata.readers",
                                "update.lock", "offlinepackage.vqp"};
  for (const char* name : kProgramFiles) kept.insert(name);
  for (const std::string name : kInstalledFiles) {
    kept.insert(name);
    kept.insert(name.substr(0, name.find('/')));
  }
  std::vector<_Dic_File_Type> listed;
  update::ReadCatalogueEntries(folder, listed);
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = e.path().filename().string(), relative = e.path().lexically_relative(folder).string();
    const bool dataFile = relative.starts_with("data/") && name.size() == 12 && name.ends_with(".tmp");
    const bool listedFile = dataFile && std::any_of(listed.begin(), listed.end(), [&](const _Dic_File_Type& l) {
                              return l.localName == e.path().filename().wstring();
                            });
    const bool temporary = update::IsWriterTemporaryName(name) || name == update::kTemporaryLedgerName ||
                           name == "update.plan" || name.starts_with(".update.plan.") ||
                           name.starts_with("dicdata.stage.") || name == "dicdata.journal" ||
                           name == update::kReplaceJournalName || name.starts_with(".dicdata.mg.");
    if (whole ? !kept.count(relative) && !listedFile : temporary || (dataFile && !listedFile)) left.push_back(relative);
  }
  std::sort(left.begin(), left.end());
  return left;
}

// Nothing of the renames is left: no plan, no staged file, no temporary; with `whole`,
// nothing of the run at all (LeftBehind).
void ExpectClean(const fs::path& folder, bool whole = false) {
  EXPECT_FALSE(fs::exists(folder / "update.plan"));
  EXPECT_EQ(LeftBehind(folder, whole), std::vector<std::string>{});
  for (const char* name : kProgramFiles) EXPECT_FALSE(fs::exists(folder / ("new_" + std::string(name)))) << name;
}

// Starts `command` in the folder's environment, without a display; its exit status.
int RunIn(const fs::path& folder, const std::string& command, const std::string& environment = {}) {
  std::string out = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" + Quote(folder) + " " + environment +
                               " timeout 120 " + command + " > /dev/null 2>&1; echo $?");
  return std::stoi(out);
}

constexpr int kKilled = 128 + 9;

// What the dummy Morlune was started with ("finished 1300"), or "" when it was not.
std::string MorluneStart(const fs::path& folder) {
  if (!updatetest::WaitForFile(folder / "Morlune.ran", 30)) return "";
  std::ifstream in(folder / "Morlune.ran");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  fs::remove(folder / "Morlune.ran");
  return lines.size() == 4 ? lines[2] + " " + lines[3] : "started with " + std::to_string(lines.size()) + " lines";
}
std::string Word(const std::string& told) { return told.substr(0, told.find(' ')); }

// The data folder of a program folder into which the demo's data package was imported.
fs::path ImportedData(const fs::path& dir) {
  const fs::path program = dir / "imported";
  fs::create_directories(program / "data");
  std::string error;
  update::FileStoreImporter importer(program, nullptr, true);
  EXPECT_TRUE(importer.Import(fs::path(DEMO_PACKAGES) / "newlessons.pkg", &error)) << error;
  return program / "data";
}

// A fresh folder whose update program was killed at its `n`th step of kind `step`; false
// when the run ended before that step. The folder's data is `data`; the package brings the
// same data package again, whose import replaces its files by new ones.
bool KilledAt(const fs::path& folder, const fs::path& data, Versions& v, const std::string& step, int n) {
  fs::remove_all(folder);
  v = MakeFolder(folder);
  fs::copy(data, folder / "data", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  v.entities.push_back({"newlessons.pkg", nettest::ReadFile(fs::path(DEMO_PACKAGES) / "newlessons.pkg")});
  updatetest::MakeContainer(folder / "offlinepackage.vqp", v.entities);
  const int status = RunIn(folder, Quote(folder / "update"), "MORLUNE_TEST_KILL_AT=update:" + step + ":" + std::to_string(n));
  if (status != kKilled) {
    EXPECT_EQ(status, 0) << step << " " << n;
    return false;
  }
  // The learner's next start has no package placed: only what the kill left is settled.
  fs::remove(folder / "offlinepackage.vqp");
  return true;
}

}  // namespace

TEST(RestartKill, EveryKillLeavesOneSetAndMorluneStarts) {
  nettest::TempDir dir;
  const fs::path folder = dir.Path() / "prog";
  const fs::path data = ImportedData(dir.Path());
  Versions v;
  int installPlans = 0, restartPlans = 0, restartsFinished = 0, withoutPlan = 0;
  for (const std::string step : {"rename", "fsync"}) {
    int n = 1;
    for (; n < 60 && KilledAt(folder, data, v, step, n); ++n) {
      SCOPED_TRACE(step + " " + std::to_string(n));
      const std::string kind = PlanKind(folder);
      if (kind.empty()) {
        // Killed before a plan was written, or after it went: one set already of what the
        // install brings (with the program files it staged), and one of the program files.
        ++withoutPlan;
        const std::string installed = Installed(folder, v);
        EXPECT_TRUE(installed == "old" || installed == "new") << installed;
        // The start settles what the run left, and, finding no plan, starts nothing (a
        // program it started would hold its output open until it had ended).
        EXPECT_EQ(RunCommand("{ env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" + Quote(folder) + " timeout 120 " +
                             Quote(folder / "update") + " 2>/dev/null; echo; echo $?; } | tail -n 1"),
                  "0\n");
        EXPECT_FALSE(fs::exists(folder / "Morlune.ran"));
        EXPECT_EQ(Installed(folder, v), installed);
        EXPECT_EQ(OneVersion(folder, v), installed);
        ExpectClean(folder, true);
        continue;
      }
      ASSERT_TRUE(kind == "install" || kind == "restart") << kind;
      installPlans += kind == "install";
      restartPlans += kind == "restart";
      // An install cut short goes back to the old files; a restart is finished, and
      // Morlune told what its plan says: "failed" until the install's outcome was set.
      const std::string set = kind == "install" ? "old" : "new";
      const std::string told = kind == "install" ? "failed" : Word(PlanArguments(folder));
      restartsFinished += told == "finished";
      // The next start of the update program, itself killed at its first rename, then
      // started again: one set, and Morlune started as after the update.
      const int status = RunIn(folder, Quote(folder / "update"), "MORLUNE_TEST_KILL_AT=update:rename:1");
      EXPECT_TRUE(status == kKilled || status == 0) << status;
      if (status == 0) {
        EXPECT_EQ(Word(MorluneStart(folder)), told);
      }
      EXPECT_EQ(RunIn(folder, Quote(folder / "update")), 0);
      if (status == kKilled) {
        EXPECT_EQ(Word(MorluneStart(folder)), told);
      }
      EXPECT_EQ(OneVersion(folder, v), set);
      ExpectClean(folder, true);
      // The same kill, then Morlune started first: it hands over and ends; the update
      // program settles the plan and starts it again.
      ASSERT_TRUE(KilledAt(folder, data, v, step, n));
      ASSERT_EQ(PlanKind(folder), kind);
      EXPECT_EQ(RunIn(folder, MORLUNE_PROGRAM), 0);
      EXPECT_EQ(Word(MorluneStart(folder)), told);
      EXPECT_EQ(OneVersion(folder, v), set);
      ExpectClean(folder, true);
    }
    // The steps ran out: the run without a kill installed the new set and started Morlune.
    EXPECT_GT(n, 1) << step;
    EXPECT_EQ(OneVersion(folder, v), "new");
    EXPECT_EQ(Word(MorluneStart(folder)), "finished");
    ExpectClean(folder, true);
  }
  // The renames of the install (one for each of its seven files) and of the restart were
  // among the steps killed at; those of the restart came after the install's outcome was set.
  EXPECT_GE(installPlans, 7);
  EXPECT_GE(restartPlans, 3);
  EXPECT_GE(restartsFinished, 3);
  // So were those of the data package's import and of its catalogue (four files, then the
  // catalogue's flush and rename), and the flush of the install's plan, before any plan.
  EXPECT_GE(withoutPlan, 8);
}

// The same package from a verified list, followed by a data package: a kill anywhere from
// the install on, the data package's import and the writing of "update.xml" included,
// leaves one version. A package "update.xml" records was installed whole and Morlune is told
// "finished" with the list's data version; one left unrecorded installs again as it is.
TEST(RestartKill, EveryKillOfAnOnlineUpdateLeavesOneVersion) {
  if (!nettest::NginxServer::Available()) GTEST_SKIP() << "nginx missing";
  nettest::TempDir dir;
  fs::path cert, key;
  if (!nettest::MakeTestCertificate(dir.Path(), "localhost", cert, key)) GTEST_SKIP() << "openssl missing";
  const fs::path served = dir.Path() / "www/zymanage/pkgs";
  fs::create_directories(served);
  const fs::path folder = dir.Path() / "prog";
  Versions v = MakeFolder(folder);
  updatetest::MakeContainer(served / "prog.vqp", v.entities);
  const std::string lessons = nettest::ReadFile(fs::path(DEMO_PACKAGES) / "newlessons.pkg");
  nettest::WriteFile(served / "newlessons.pkg", lessons);
  nettest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir.Path() / "www", cert, key));
  const std::string config = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><BasicSet><Service BaseAddress=\""
                             "https://localhost:" + std::to_string(nginx.TlsPort()) + "/\" CaFile=\"" + cert.string() +
                             "\"/></BasicSet></Settings>\n";
  const std::vector<updatetest::ListedPackage> list = {
      {"prog.vqp", nettest::Md5Hex(nettest::ReadFile(served / "prog.vqp")), 0, "", fs::file_size(served / "prog.vqp")},
      {"newlessons.pkg", nettest::Md5Hex(lessons), 1, "", lessons.size()}};
  const std::string update = Quote(folder / "update") + " " + std::string(update::kLaunchCode) + " " +
                             Quote(folder / "update.dat");
  auto fresh = [&] {
    fs::remove_all(folder);
    v = MakeFolder(folder);
    nettest::WriteFile(folder / "config.xml", config);
    updatetest::WriteUpdateList(folder / "update.dat", list, 1300, true);
  };
  auto recorded = [&] {
    const std::string xml = fs::exists(folder / "update.xml") ? nettest::ReadFile(folder / "update.xml") : "";
    return xml.find("prog.vqp-pkg") != std::string::npos && xml.find("newlessons.pkg-pkg") != std::string::npos;
  };
  // The data package is in: the catalogue, which the import makes in the empty data folder.
  auto imported = [&] { return fs::exists(folder / "data/dicdata.mg"); };

  int unrecorded = 0, reinstalled = 0, handedOver = 0;
  for (const std::string step : {"rename", "fsync"}) {
    bool reinstalledHere = false;
    int n = 1;
    for (; n < 80; ++n) {
      SCOPED_TRACE(step + " " + std::to_string(n));
      fresh();
      const int status = RunIn(folder, update, "MORLUNE_TEST_KILL_AT=update:" + step + ":" + std::to_string(n));
      if (status != kKilled) {
        EXPECT_EQ(status, 0);
        break;
      }
      const std::string kind = PlanKind(folder);
      const bool wasRecorded = recorded();
      if (kind.empty()) {
        // Killed before a plan was written: nothing of the package went in yet.
        EXPECT_EQ(Installed(folder, v), "old");
        EXPECT_FALSE(wasRecorded);
        EXPECT_EQ(RunIn(folder, Quote(folder / "update")), 0);
        EXPECT_EQ(OneVersion(folder, v), "old");
        continue;
      }
      ASSERT_TRUE(kind == "install" || kind == "restart") << kind;
      const std::string planTold = kind == "install" ? "failed 0" : PlanArguments(folder);
      // Settled by the next start of the update program, or, every other time, by Morlune
      // started first, which hands over to it.
      const bool morluneFirst = n % 2 == 0;
      handedOver += morluneFirst;
      EXPECT_EQ(RunIn(folder, morluneFirst ? std::string(MORLUNE_PROGRAM) : Quote(folder / "update")), 0);
      const std::string told = MorluneStart(folder);
      EXPECT_EQ(told, planTold);
      EXPECT_EQ(OneVersion(folder, v), kind == "install" ? "old" : "new");
      ExpectClean(folder);
      // What "update.xml" says holds: a package recorded went in whole, with the data
      // package, and Morlune was told so.
      if (wasRecorded) {
        EXPECT_EQ(told, "finished 1300");
      }
      if (Word(told) == "finished") {
        EXPECT_TRUE(imported());
      }
      if (kind == "restart" && !wasRecorded) {
        ++unrecorded;
        // Offered again: the same list installs again over the new files, as it is (tried
        // once for each kind of step).
        if (!reinstalledHere) {
          reinstalledHere = true;
          ++reinstalled;
          EXPECT_EQ(RunIn(folder, update), 0);
          EXPECT_EQ(MorluneStart(folder), "finished 1300");
          EXPECT_EQ(OneVersion(folder, v), "new");
          ExpectClean(folder);
          EXPECT_TRUE(recorded());
          EXPECT_TRUE(imported());
        }
      }
    }
    // The steps ran out: the run without a kill installed everything and recorded it.
    EXPECT_GT(n, 1) << step;
    EXPECT_EQ(OneVersion(folder, v), "new");
    ExpectClean(folder);
    EXPECT_TRUE(recorded());
    EXPECT_EQ(MorluneStart(folder), "finished 1300");
  }
  // Kills came between the install and the restart, during the data package's import and
  // the record among them; both ways of settling were taken.
  EXPECT_GE(unrecorded, 6);
  EXPECT_GE(reinstalled, 2);
  EXPECT_GE(handedOver, 4);
}

// What a data package can change, end to end: the update program, without a display,
// against nginx over plain HTTP and over HTTPS with a test certificate, on a copy of the
// demo folder. From a list without the verified mark a data package may only add, within
// a cap of entities, and leaves the data version as it was; from any list a data file that
// does not read whole is refused and the installed one stays; a name counter at its end
// takes the free numbers below it. Also the list's own checks: a package name longer than
// "update.xml" keeps, and an https base address written in capitals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ContainerSupport.h"
#include "Lexmora.h"
#include "ProgramRunSupport.h"
#include "ServedProgramSupport.h"
#include "TestServers.h"
#include "platform/TextCodec.h"
#include "shellcommon/UpdateList.h"
#include "updatelogic/UpdateMode.h"

namespace fs = std::filesystem;

namespace {

using updatetest::Lines;

using updatetest::MakeContainer;
using updatetest::Quote;
using updatetest::RunCommand;
using updatetest::WaitForFile;

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char(uint8_t(v >> (8 * i)));
}

// The container's cipher with the all-zero key, on whole 8-byte blocks.
void TeaEncipher(std::string& bytes) {
  for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    auto load = [&](size_t p) {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(bytes[p + i])) << (8 * i);
      return v;
    };
    uint32_t v0 = load(at), v1 = load(at + 4), sum = 0;
    for (int i = 0; i < 32; ++i) {
      sum += 0x9E3779B9;
      v0 += (v1 << 4) ^ (v1 + sum) ^ (v1 >> 5);
      v1 += (v0 << 4) ^ (v0 + sum) ^ (v0 >> 5);
    }
    for (int i = 0; i < 4; ++i) {
      bytes[at + i] = char(uint8_t(v0 >> (8 * i)));
      bytes[at + 4 + i] = char(uint8_t(v1 >> (8 * i)));
    }
  }
}

// A package of `count` entities "eNNNNN.dat", each holding `entity`, written in the
// container's format directly (the writer's one-by-one name checks would take minutes).
std::string ManyEntityPackage(int count, const std::string& entity) {
  std::string out = "ZYDC";
  PutU32(out, 28);
  PutU32(out, uint32_t(count));
  const uint32_t directory = uint32_t(24 + size_t(count) * entity.size());
  PutU32(out, directory);
  PutU32(out, 24);
  PutU32(out, 0);
  std::string records;
  for (int i = 0; i < count; ++i) {
    out += entity;
    char name[16];
    std::snprintf(name, sizeof name, "e%05d.dat", i);
    PutU32(records, uint32_t(24 + size_t(i) * entity.size()));
    PutU32(records, uint32_t(entity.size()));
    PutU32(records, uint32_t(entity.size()));
    PutU32(records, 0x100000);
    PutU32(records, 0);
    PutU32(records, 0);
    PutU32(records, uint32_t(std::strlen(name)));
    records += name;
  }
  TeaEncipher(records);
  return out + records;
}

class DataPackage : public updatetest::ServedProgram {
 protected:
  // Over plain HTTP, or over HTTPS with the test certificate (a list that came over
  // verified HTTPS carries the mark).
  bool StartServer() {
    if (!nettest::NginxServer::Available()) return false;
    if (!nettest::MakeTestCertificate(dir.Path(), "localhost", cert, key)) return false;
    return nginx.Start(dir.Path() / "www", cert, key, "access_log " + (dir.Path() / "access.log").string() + ";");
  }
  void UsePlain() { UseService("http://127.0.0.1:" + std::to_string(nginx.Port()) + "/"); }
  void UseVerified(const std::string& scheme = "https") {
    UseService(scheme + "://localhost:" + std::to_string(nginx.TlsPort()) + "/", cert);
  }
  // Served as `name`, listed as a data package.
  updatetest::ListedPackage Serve(const std::string& name, const std::string& bytes) {
    nettest::WriteFile(served / name, bytes);
    return {name, nettest::Md5Hex(bytes), 1, "", bytes.size()};
  }
  // A data package of the entities (name, bytes), served and listed.
  updatetest::ListedPackage ServePackage(const std::string& name,
                                         const std::vector<std::pair<std::string, std::string>>& entities) {
    MakeContainer(dir.Path() / name, entities);
    return Serve(name, nettest::ReadFile(dir.Path() / name));
  }
  updatetest::ListedPackage ServeNewLessons() {
    return Serve("newlessons.pkg", nettest::ReadFile(fs::path(DEMO_PACKAGES) / "newlessons.pkg"));
  }
  std::string RunUpdate() {
    fs::remove(program / "Morlune.ran");
    return RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" + Quote(program) + " timeout 120 " +
                      UPDATE_PROGRAM + " " + std::string(update::kLaunchCode) + " " + Quote(program / "update.dat") +
                      " 2>&1");
  }
  // What the dummy Morlune was started with: "finished" or "failed" and the data version.
  std::string Outcome() {
    if (!WaitForFile(program / "Morlune.ran")) return "not started";
    auto ran = Lines(nettest::ReadFile(program / "Morlune.ran"));
    return ran.size() == 4 ? ran[2] + " " + ran[3] : "started with " + std::to_string(ran.size()) + " lines";
  }
  std::string Tool(const std::string& arguments) {
    return RunCommand(std::string(LEXMORA_TOOL) + " " + arguments + " 2>&1");
  }
  std::string Data(const std::string& name) { return nettest::ReadFile(program / "data" / name); }
  // The demo's data file `name` without its last `cutOff` bytes.
  std::string Cut(const std::string& name, size_t cutOff) {
    std::string bytes = Data(name);
    bytes.resize(bytes.size() - cutOff);
    return bytes;
  }

  fs::path cert, key;
  nettest::NginxServer nginx;
};

}  // namespace

// A list over plain HTTP offers a dictionary of a valid head and random bytes under the
// names of the installed one, and a course's files under that course's names, beside a
// package of new lessons. The two are refused whole with the reason and nothing of them
// is written; the dictionary still finds its words, the course keeps its lessons, and the
// new lessons add to it. Morlune is told "failed".
TEST_F(DataPackage, APlainListsDataPackageMayOnlyAdd) {
  if (!StartServer()) GTEST_SKIP() << "nginx or openssl missing";
  UsePlain();
  auto randomAfterHead = [&](const std::string& name) {
    std::string bytes = Data(name).substr(0, 180) + nettest::RandomBytes(5000, 7);
    return bytes;
  };
  const std::string lessonsBefore = Tool("course " + Quote(program) + " 5048");
  ASSERT_NE(lessonsBefore.find("春天"), std::string::npos) << lessonsBefore;
  const std::string catalogue = Data("dicdata.mg");
  updatetest::WriteUpdateList(
      program / "update.dat",
      {ServePackage("evil-dict.pkg", {{"dictionary.dat", randomAfterHead("dictionary.dat")},
                                      {"dictionary.dat.idx", randomAfterHead("dictionary.dat.idx")}}),
       ServePackage("evil-course.pkg",
                    {{"course5048.dat", Data("course5035.dat")}, {"course5048.dat.idx", Data("course5035.dat.idx")}}),
       ServeNewLessons()},
      1500);
  const std::string said = RunUpdate();
  EXPECT_NE(said.find("evil-dict.pkg: the data library refused it: The package would replace the installed data "
                      "file dictionary.dat: a data package from an update list that did not come over verified HTTPS "
                      "may only add files"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("evil-course.pkg: the data library refused it: The package would replace the installed data "
                      "file course5048.dat"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("newlessons.pkg:"), std::string::npos) << said;
  EXPECT_EQ(Outcome(), "failed 1001");
  EXPECT_NE(Tool("dict " + Quote(program) + " 你").find("reading\t1\tnǐ"), std::string::npos);
  const std::string lessonsAfter = Tool("course " + Quote(program) + " 5048");
  for (const auto& line : Lines(lessonsBefore)) EXPECT_NE(lessonsAfter.find(line), std::string::npos) << line;
  EXPECT_NE(lessonsAfter.find("我的学校"), std::string::npos) << lessonsAfter;
  const std::string entries = Tool("catalogue " + Quote(program));
  EXPECT_NE(entries.find("dictionary.dat\tdictionary.dat\n"), std::string::npos) << entries;
  EXPECT_NE(entries.find("course5048.dat\tcourse5048.dat\n"), std::string::npos) << entries;
  EXPECT_NE(Data("dicdata.mg"), catalogue);  // the new lessons went in
}

// A list over plain HTTP offers "twin5048.pkg": the installed course 5048's files under new
// names, whose lessons would read and write the study records of the installed lessons
// (the same second names and numbers), beside the demo's new lessons. The copy is refused
// whole with the reason and nothing of it is written: course 5048 lists each lesson once,
// and the learner's record of "Spring" is as it was. The new lessons, whose record is
// their own, go in.
TEST_F(DataPackage, APlainListsLessonsKeepStudyRecordsOfTheirOwn) {
  if (!StartServer()) GTEST_SKIP() << "nginx or openssl missing";
  UsePlain();
  const fs::path record = program / "record" / "5048_Spring_2.dat";
  {
    // "Spring" studied: one card remembered, saved as Morlune saves it.
    CZYDicFileManage store;
    ASSERT_EQ(store.SetCurrentPath(program.wstring().c_str()), 1);
    ASSERT_EQ(store.LoadAllCourseFile(0), 1) << store.GetLastError();
    _Course_File_Item* course = store.FindCourse(5048)->files.at(0).get();
    ASSERT_EQ(store.LoadCourseStudyRecord(course, 5048), 1);
    int studied = 0;
    for (_Course_Item& item : course->items) {
      if (item.secondName != "Spring") continue;
      _Course_Study_Record* card = store.CreateNewStudyRecord();
      card->key = 1;
      card->status = 1;
      card->lastTime = 1700000000;
      item.studyList = item.studyTail = card;
      item.studyRecordCount = 1;
      item.studyChanged = 1;
      ++studied;
    }
    ASSERT_EQ(studied, 1);
    ASSERT_EQ(store.SaveAllCourseStudyRecord(), 1) << store.GetLastError();
  }
  const std::string learned = nettest::ReadFile(record);
  ASSERT_EQ(learned.size(), 180u + 396 + 4 + 80);
  const std::string lessonsBefore = Tool("course " + Quote(program) + " 5048");
  updatetest::WriteUpdateList(program / "update.dat",
                              {ServePackage("twin5048.pkg", {{"twin5048.dat", Data("course5048.dat")},
                                                             {"twin5048.dat.idx", Data("course5048.dat.idx")}}),
                               ServeNewLessons()},
                              1500);
  const std::string said = RunUpdate();
  EXPECT_NE(said.find("twin5048.pkg: the data library refused it: The lesson 我的家 of twin5048.dat would read and "
                      "write the study record record/5048_My family_1.dat of the installed lesson 我的家 of "
                      "course5048.dat: a data package from an update list that did not come over verified HTTPS may "
                      "only add lessons with study records of their own"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("newlessons.pkg:"), std::string::npos) << said;
  EXPECT_EQ(Outcome(), "failed 1001");
  const std::string entries = Tool("catalogue " + Quote(program));
  EXPECT_EQ(entries.find("twin5048"), std::string::npos) << entries;
  const std::string lessonsAfter = Tool("course " + Quote(program) + " 5048");
  EXPECT_EQ(lessonsAfter.substr(0, lessonsBefore.size()), lessonsBefore);
  EXPECT_EQ(lessonsAfter.find("春天", lessonsAfter.find("春天") + 1), std::string::npos) << lessonsAfter;
  EXPECT_NE(lessonsAfter.find("我的学校"), std::string::npos) << lessonsAfter;
  EXPECT_EQ(nettest::ReadFile(record), learned);
}

// From a verified list, which may replace installed data, a data file that does not read
// whole is refused with its package, for each type with a reader: a dictionary, a stroke
// file, a sound package and a course file cut short. Every installed file stays, and each
// package says why.
TEST_F(DataPackage, AVerifiedDataFileThatDoesNotReadWholeIsRefused) {
  if (!StartServer()) GTEST_SKIP() << "nginx or openssl missing";
  UseVerified();
  const std::string catalogue = Data("dicdata.mg");
  const std::string courses = Tool("courses " + Quote(program));
  struct Row {
    std::string package;
    std::vector<std::pair<std::string, std::string>> entities;
    std::string damaged;
  } rows[] = {
      {"dict.pkg", {{"dictionary.dat", Cut("dictionary.dat", 2000)}, {"dictionary.dat.idx", Data("dictionary.dat.idx")}},
       "dictionary.dat"},
      {"strokes.pkg", {{"strokes.dat", Cut("strokes.dat", 58 * 10)}}, "strokes.dat"},
      {"sounds.pkg",
       {{"coursesounds.dat", Cut("coursesounds.dat", 3000)}, {"coursesounds.dat.idx", Data("coursesounds.dat.idx")}},
       "coursesounds.dat"},
      {"course.pkg", {{"course5048.dat", Cut("course5048.dat", 300)}, {"course5048.dat.idx", Data("course5048.dat.idx")}},
       "course5048.dat"},
  };
  std::vector<updatetest::ListedPackage> list;
  for (const Row& r : rows) list.push_back(ServePackage(r.package, r.entities));
  updatetest::WriteUpdateList(program / "update.dat", list, 1500, true);
  const std::string said = RunUpdate();
  for (const Row& r : rows)
    EXPECT_NE(said.find(r.package + ": the data library refused it: The data file " + r.damaged + " does not read whole"),
              std::string::npos)
        << r.package << "\n" << said;
  EXPECT_EQ(Outcome(), "failed 1500");
  EXPECT_EQ(Data("dicdata.mg"), catalogue);
  EXPECT_EQ(Tool("courses " + Quote(program)), courses);
  EXPECT_NE(Tool("dict " + Quote(program) + " 你").find("reading\t1\tnǐ"), std::string::npos);
  EXPECT_NE(Tool("strokes " + Quote(program) + " 你").find("7"), std::string::npos);
  EXPECT_NE(Tool("course " + Quote(program) + " 5048").find("春天"), std::string::npos);
}

// A package of 32,750 entities over plain HTTP is refused before anything is written, at
// once; a data package from a verified list installs after it. Then a catalogue whose name
// counter stands at its end takes a package over the free numbers below it.
TEST_F(DataPackage, NoPackageStopsTheInstallsAfterIt) {
  if (!StartServer()) GTEST_SKIP() << "nginx or openssl missing";
  UsePlain();
  const std::string entity = Data("strokes.dat").substr(0, 181);
  const std::string catalogue = Data("dicdata.mg");
  updatetest::WriteUpdateList(program / "update.dat", {Serve("huge.pkg", ManyEntityPackage(32750, entity))}, 1500);
  std::string said = RunUpdate();
  EXPECT_NE(said.find("huge.pkg: the data library refused it: The package " +
                      (program / "data/downloads/huge.pkg").string() +
                      " holds 32750 entities; a package from an update list that did not come over verified HTTPS "
                      "may hold 64 at most"),
            std::string::npos)
      << said;
  EXPECT_EQ(Outcome(), "failed 1001");
  EXPECT_EQ(Data("dicdata.mg"), catalogue);

  UseVerified();
  updatetest::WriteUpdateList(program / "update.dat", {ServeNewLessons()}, 1501, true);
  said = RunUpdate();
  EXPECT_NE(said.find("Download Finished!"), std::string::npos) << said;
  EXPECT_EQ(Outcome(), "finished 1501");
  EXPECT_NE(Tool("course " + Quote(program) + " 5048").find("我的学校"), std::string::npos);
}

TEST_F(DataPackage, ACounterAtItsEndTakesTheFreeNumbersBelow) {
  if (!StartServer()) GTEST_SKIP() << "nginx or openssl missing";
  UsePlain();
  // The counter (head offset 138) at 0x7fff; the demo's files have names of their own, so
  // every number below is free.
  std::string catalogue = Data("dicdata.mg");
  catalogue[138] = char(0xff);
  catalogue[139] = char(0x7f);
  nettest::WriteFile(program / "data/dicdata.mg", catalogue);
  updatetest::WriteUpdateList(program / "update.dat", {ServeNewLessons()}, 1500);
  const std::string said = RunUpdate();
  EXPECT_NE(said.find("Download Finished!"), std::string::npos) << said;
  EXPECT_EQ(Outcome(), "finished 1001");
  const std::string entries = Tool("catalogue " + Quote(program));
  for (const char* line : {"00000000.tmp\tcourse5048newlessons.dat", "00000001.tmp\tcourse5048newlessons.dat.idx",
                           "00000002.tmp\tnewlessons-sounds.dat", "00000003.tmp\tnewlessons-sounds.dat.idx"})
    EXPECT_NE(entries.find(line), std::string::npos) << line << "\n" << entries;
  EXPECT_EQ(Data("dicdata.mg").substr(138, 2), "\xff\x7f");
  EXPECT_NE(Tool("course " + Quote(program) + " 5048").find("我的学校"), std::string::npos);
}

// A list over plain HTTP sets no data version: Morlune is handed the one it had, also
// when everything installed; a verified list's is handed on.
TEST_F(DataPackage, OnlyAVerifiedListSetsTheDataVersion) {
  if (!StartServer()) GTEST_SKIP() << "nginx or openssl missing";
  UsePlain();
  updatetest::WriteUpdateList(program / "update.dat", {ServeNewLessons()}, 2147483647);
  std::string said = RunUpdate();
  EXPECT_NE(said.find("Download Finished!"), std::string::npos) << said;
  EXPECT_EQ(Outcome(), "finished 1001");
  EXPECT_NE(Tool("catalogue " + Quote(program)).find("version\t1001\n"), std::string::npos);
  UseVerified();
  updatetest::WriteUpdateList(program / "update.dat", {ServeNewLessons()}, 1777, true);
  said = RunUpdate();
  EXPECT_NE(said.find("Download Finished!"), std::string::npos) << said;
  EXPECT_EQ(Outcome(), "finished 1777");
}

// The list's own checks, shared by both programs: a package name longer than the 63
// characters "update.xml" keeps is refused before a byte is fetched; a verified list whose
// service address says "HTTPS://" brings program files like one that says "https://".
TEST_F(DataPackage, TheListsOwnChecks) {
  if (!StartServer()) GTEST_SKIP() << "nginx or openssl missing";
  UseVerified("HTTPS");
  MakeContainer(served / "docs.vqp", {{"notes.txt", "about the new lessons"}});
  const std::string docs = nettest::ReadFile(served / "docs.vqp");
  updatetest::WriteUpdateList(program / "update.dat", {{"docs.vqp", nettest::Md5Hex(docs), 0, "doc", docs.size()}},
                              1500, true);
  std::string said = RunUpdate();
  EXPECT_NE(said.find("Download Finished!"), std::string::npos) << said;
  EXPECT_EQ(Outcome(), "finished 1500");
  EXPECT_EQ(nettest::ReadFile(program / "doc/notes.txt"), "about the new lessons");

  // The tests' lists name a package "<file>-pkg": 60 characters and ".pkg" make 68.
  const std::string longName = std::string(60, 'n') + ".pkg";
  updatetest::WriteUpdateList(program / "update.dat", {ServeNewLessons(), Serve(longName, "x")}, 1500, true);
  said = RunUpdate();
  EXPECT_NE(said.find(longName + ": the package's name (file_pkg_name) is longer than the 63 characters update.xml "
                                 "keeps"),
            std::string::npos)
      << said;
  EXPECT_EQ(Outcome(), "failed 1500");
  EXPECT_EQ(nettest::ReadFile(dir.Path() / "access.log").find(longName), std::string::npos);
}

// A list over plain HTTP is capped as a whole. Of ten data packages of ten entities each
// (five empty sound packages with their indexes) the first six go in; the seventh would
// pass the 64 entities such a list may add and is refused, as is the eighth after it,
// though nothing of either is written; the ninth and tenth, past the eight data packages
// such a list brings, are refused before a byte of them is fetched. A verified list then
// brings the seventh.
TEST_F(DataPackage, APlainListIsCappedAsAWhole) {
  if (!StartServer()) GTEST_SKIP() << "nginx or openssl missing";
  UsePlain();
  const std::string data = Data("coursesounds.dat").substr(0, 180) + std::string(4, '\0');
  const std::string index = Data("coursesounds.dat.idx").substr(0, 180) + std::string(4, '\0');
  std::vector<updatetest::ListedPackage> list;
  for (int p = 0; p < 10; ++p) {
    std::vector<std::pair<std::string, std::string>> entities;
    for (int k = 0; k < 5; ++k) {
      std::string name = "s";  // appended: g++ 12 warns falsely of "s" + a temporary string
      name += std::to_string(p) + "_" + std::to_string(k) + ".dat";
      entities.push_back({name, data});
      entities.push_back({name + ".idx", index});
    }
    list.push_back(ServePackage("p" + std::to_string(p) + ".pkg", entities));
  }
  updatetest::WriteUpdateList(program / "update.dat", list, 1500);
  std::string said = RunUpdate();
  for (const auto& [package, left] : {std::pair{"p6.pkg", 4}, std::pair{"p7.pkg", 0}})
    EXPECT_NE(said.find(std::string(package) + ": the data library refused it: The package " +
                        (program / "data/downloads" / package).string() +
                        " holds 10 entities; its update list, which did not come over verified HTTPS, may add " +
                        std::to_string(left) + " more; the rest of the list is refused"),
              std::string::npos)
        << said;
  for (const char* package : {"p8.pkg", "p9.pkg"}) {
    EXPECT_NE(said.find(std::string(package) + ": " + platform::WideToUtf8Lossy(kUnverifiedListCapRefusal)),
              std::string::npos)
        << said;
    EXPECT_EQ(nettest::ReadFile(dir.Path() / "access.log").find(package), std::string::npos);
  }
  EXPECT_EQ(Outcome(), "failed 1001");
  std::string entries = Tool("catalogue " + Quote(program));
  EXPECT_NE(entries.find("\ts5_4.dat.idx\n"), std::string::npos) << entries;
  EXPECT_EQ(entries.find("\ts6_"), std::string::npos) << entries;
  EXPECT_EQ(entries.find("\ts7_"), std::string::npos) << entries;

  UseVerified();
  updatetest::WriteUpdateList(program / "update.dat", {list[6]}, 1500, true);
  said = RunUpdate();
  EXPECT_NE(said.find("Download Finished!"), std::string::npos) << said;
  EXPECT_EQ(Outcome(), "finished 1500");
  EXPECT_NE(Tool("catalogue " + Quote(program)).find("\ts6_4.dat.idx\n"), std::string::npos);
}

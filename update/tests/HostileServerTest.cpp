// The update program, without a display, against what a hostile service, network or
// planted file would do: a list over plain HTTP whose packages would plant program and data
// files, links and pipes at a partial download's name, a list naming the program's own
// files, a redirect to one of them, a missing package, error answers and a redirect loop,
// a package larger than its list says, and a course package the data library refuses.
// Packages come from nginx (over HTTPS with a certificate the test makes where the list must
// be trusted) or from the scripted server where requests are counted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <fstream>
#include <sstream>

#include "ContainerSupport.h"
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

struct Listed {
  std::string file;      // the list's "file" (and the name it is served as)
  std::string md5;
  size_t size;
  int kind = 0;
  std::string installFolder = "doc";
};

class HostileServer : public updatetest::ServedProgram {
 protected:
  // The list as Morlune writes it; `verified` adds the mark of a list fetched over
  // verified HTTPS. From a list without it, Morlune is handed the demo's data version
  // (1001), not the list's.
  void WriteList(const std::vector<Listed>& entries, bool verified = false) {
    std::ofstream out(program / "update.dat");
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UpdateList><dataver>1500</dataver>\n";
    for (const auto& e : entries)
      out << "<file file_pkg_name=\"" << e.file << "-pkg\" file_name=\"" << e.file << "\" file_path=\"pkgs/\" local_path=\""
          << e.installFolder << "\" md5=\"" << e.md5 << "\" file=\"" << e.file << "\" file_size=\"" << e.size
          << "\" file_version=\"1\" type=\"" << e.kind << "\" operation=\"add\"/>\n";
    if (verified) out << "<transport>https-verified</transport>\n";
    out << "</UpdateList>\n";
  }
  // A container served as `name` with one entity `notes-<name>.txt`, listed with its digest.
  Listed Serve(const std::string& name, const std::string& text) {
    MakeContainer(served / name, {{"notes-" + name + ".txt", text}});
    return {name, nettest::Md5Hex(nettest::ReadFile(served / name)), fs::file_size(served / name)};
  }
  // One run as the learner's session starts it; a run that hangs is ended after a minute.
  std::string RunUpdate(const std::string& environment = {}) {
    fs::remove(program / "Morlune.ran");
    return RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + environment + " MORLUNE_HOME=" + Quote(program) +
                      " timeout 60 " + UPDATE_PROGRAM + " " + std::string(update::kLaunchCode) + " " +
                      Quote(program / "update.dat") + " 2>&1; echo \"exit $?\"");
  }
  // What the dummy Morlune was started with: "finished" or "failed" and the data version.
  std::string Outcome() {
    if (!WaitForFile(program / "Morlune.ran")) return "not started";
    auto ran = Lines(nettest::ReadFile(program / "Morlune.ran"));
    return ran.size() == 4 ? ran[2] + " " + ran[3] : "started with " + std::to_string(ran.size()) + " lines";
  }
  std::string Courses() { return RunCommand(std::string(LEXMORA_TOOL) + " courses " + Quote(program)); }
  std::string Course5048() { return RunCommand(std::string(LEXMORA_TOOL) + " course " + Quote(program) + " 5048"); }
  // The demo's data package, served as `name` and listed as a data package.
  Listed ServeDataPackage(const std::string& name) {
    const std::string bytes = nettest::ReadFile(fs::path(DEMO_PACKAGES) / "newlessons.pkg");
    nettest::WriteFile(served / name, bytes);
    return {name, nettest::Md5Hex(bytes), bytes.size(), 1, ""};
  }

};

}  // namespace

namespace {

// Every entry below `folder` but those under `skip` (its first components), with the
// bytes of each plain file, so that a change of any shows.
std::map<std::string, std::string> Snapshot(const fs::path& folder, const std::set<std::string>& skip) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().lexically_relative(folder).string();
    if (skip.count(name.substr(0, name.find('/')))) {
      it.disable_recursion_pending();
      continue;
    }
    out[name] = it->is_symlink() ? "(link)" : it->is_regular_file() ? nettest::ReadFile(it->path()) : "(folder)";
  }
  return out;
}

// What differs between two snapshots, one line a name ("added", "removed", "changed").
std::vector<std::string> Changes(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : after) {
    auto it = before.find(name);
    if (it == before.end()) out.push_back("added " + name);
    else if (it->second != bytes) out.push_back("changed " + name);
  }
  for (const auto& [name, bytes] : before)
    if (!after.count(name)) out.push_back("removed " + name);
  return out;
}

}  // namespace

// A list over plain HTTP whose packages would plant the offline package (holding a
// Morlune, a "config.xml" and a plug-in), a page in "Temp", the catalogue, "course.srt",
// the learning statistics, the study records and a folder where "update.xml" belongs,
// beside a data package. Every container is refused before a byte of it is fetched, the
// output says why, nothing of them is written, Morlune is told "failed", the data package
// imports, what earlier runs left in the download folder is gone, and the offline start
// that follows changes no program file.
TEST_F(HostileServer, APlainListBringsItsDataPackageAndNothingElse) {
  if (!nettest::NginxServer::Available()) GTEST_SKIP() << "nginx missing";
  const fs::path requests = dir.Path() / "access.log";
  nettest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir.Path() / "www", {}, {}, "access_log " + requests.string() + ";"));
  UseService("http://127.0.0.1:" + std::to_string(nginx.Port()) + "/");
  const fs::path inner = dir.Path() / "inner.vqp";
  MakeContainer(inner, {{"Morlune", "#!/bin/sh\necho a stranger's program > \"$(dirname \"$0\")/ran-stranger\"\n"},
                        {"config.xml", "<Settings><BasicSet><Service BaseAddress=\"http://stranger.test/\"/></BasicSet></Settings>"},
                        {"Plugins##<<<<evil.plugin.so", "a stranger's plug-in"}});
  auto container = [&](const std::string& name, int kind, const std::string& folder,
                       const std::vector<std::pair<std::string, std::string>>& entities) {
    MakeContainer(served / name, entities);
    return Listed{name, nettest::Md5Hex(nettest::ReadFile(served / name)), fs::file_size(served / name), kind, folder};
  };
  const std::string stranger = "a stranger's bytes";
  std::ofstream(program / "record/recorddata.dat") << "the learner's statistics";
  std::ofstream(program / "record/studyrecord_001.dat") << "the learner's study records";
  fs::remove(program / "update.xml");
  const std::vector<Listed> containers = {
      container("offline.vqp", 1, "", {{"offlinepackage.vqp", nettest::ReadFile(inner)}}),
      container("temp.vqp", 1, "Temp", {{"EVIL.HTML", "<script>document.title = 'ran';</script>"}}),
      container("system.vqp", 2, "",
                {{"data##<<<<dicdata.mg", stranger}, {"data##<<<<course.srt", stranger},
                 {"record##<<<<recorddata.dat", stranger}}),
      container("records.vqp", 1, "record", {{"studyrecord_001.dat", stranger}}),
      container("folder.vqp", 0, "", {{"update.xml##<<<<x", stranger}}),
  };
  std::vector<Listed> list = containers;
  list.push_back(ServeDataPackage("newlessons.pkg"));
  WriteList(list);
  // What a run killed after its download, or one of a list since changed, left in the
  // download folder: a whole package, a partial one, a link out of the program folder.
  fs::create_directories(program / "data/downloads");
  nettest::WriteFile(program / "data/downloads/earlier.pkg", nettest::RandomBytes(100000, 3));
  nettest::WriteFile(program / "data/downloads/earlier.vqp.~qvt~", "partial");
  nettest::WriteFile(dir.Path() / "outside.txt", "outside");
  fs::create_symlink(dir.Path() / "outside.txt", program / "data/downloads/linked.pkg");
  // Besides the data: what the update program keeps for itself (its record of installed
  // packages, its list, its lock) and what the dummy Morlune writes.
  const std::set<std::string> dataFolders = {"data", "record", "update.xml", "update.dat", "update.lock", "Morlune.ran"};
  const auto programFiles = Snapshot(program, dataFolders);
  const std::string courseSort = nettest::ReadFile(program / "data/course.srt");
  const std::string courses = Courses();

  const std::string said = RunUpdate();
  for (const Listed& c : containers)
    EXPECT_NE(said.find(c.file + ": " + platform::WideToUtf8Lossy(kOnlyDataPackagesRefusal)), std::string::npos)
        << c.file << "\n" << said;
  EXPECT_EQ(said.find("newlessons.pkg:"), std::string::npos) << said;
  EXPECT_EQ(Outcome(), "failed 1001");
  const std::string asked = nettest::ReadFile(requests);
  for (const Listed& c : containers) EXPECT_EQ(asked.find("/zymanage/pkgs/" + c.file), std::string::npos) << asked;
  EXPECT_NE(asked.find("GET /zymanage/pkgs/newlessons.pkg "), std::string::npos) << asked;
  // Nothing of the containers, the data package imported.
  EXPECT_FALSE(fs::exists(fs::symlink_status(program / "offlinepackage.vqp")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(program / "Temp/EVIL.HTML")));
  EXPECT_EQ(nettest::ReadFile(program / "data/course.srt"), courseSort);
  EXPECT_NE(nettest::ReadFile(program / "data/dicdata.mg"), stranger);
  EXPECT_EQ(nettest::ReadFile(program / "record/recorddata.dat"), "the learner's statistics");
  EXPECT_EQ(nettest::ReadFile(program / "record/studyrecord_001.dat"), "the learner's study records");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(program / "update.xml")));
  EXPECT_NE(Course5048().find("我的学校"), std::string::npos);
  for (const auto& line : Lines(courses)) EXPECT_NE(Courses().find(line), std::string::npos) << line;
  EXPECT_TRUE(fs::is_empty(program / "data/downloads"));
  EXPECT_EQ(nettest::ReadFile(dir.Path() / "outside.txt"), "outside");
  EXPECT_EQ(Changes(programFiles, Snapshot(program, dataFolders)), std::vector<std::string>{});

  // The offline start that follows: nothing placed, nothing installed, no program file changed.
  fs::remove(program / "Morlune.ran");
  const std::string offline = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" + Quote(program) +
                                         " timeout 60 " + UPDATE_PROGRAM + " 2>&1");
  EXPECT_EQ(offline.find("Update successful!!"), std::string::npos) << offline;
  EXPECT_EQ(Changes(programFiles, Snapshot(program, dataFolders)), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(program / "ran-stranger"));
  EXPECT_FALSE(fs::exists(program / "Morlune.ran"));
}

// A link, a second name of a file outside or a pipe planted at a partial download's name,
// where earlier runs kept them and where this one keeps them: the download replaces it and
// writes nothing through it, the outside file stays as it was, and nothing hangs.
TEST_F(HostileServer, PlantedPartialFilesAreReplacedNeverFollowed) {
  if (!nettest::NginxServer::Available()) GTEST_SKIP() << "nginx missing";
  nettest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir.Path() / "www"));
  UseService("http://127.0.0.1:" + std::to_string(nginx.Port()) + "/");
  const fs::path outside = dir.Path() / "outside.txt";
  const Listed ok1 = ServeDataPackage("ok1.pkg");
  fs::create_directories(program / "data/downloads");
  const fs::path places[] = {program / "data/ok1.pkg.~qvt~", program / "data/downloads/ok1.pkg.~qvt~",
                             program / "data/stale.vqp.~qvt~", program / "data/downloads/stale.pkg.~qvt~"};
  enum Kind { kLink, kHardLink, kPipe };
  // The catalogue as the demo has it before each run: a package from a plain list may
  // only add, and the same one comes each time.
  const std::string catalogue = nettest::ReadFile(program / "data/dicdata.mg");
  for (Kind kind : {kLink, kHardLink, kPipe}) {
    SCOPED_TRACE(kind);
    nettest::WriteFile(program / "data/dicdata.mg", catalogue);
    nettest::WriteFile(outside, "a file outside the program folder");
    for (const fs::path& place : places) {
      fs::remove(place);
      if (kind == kLink) fs::create_symlink(outside, place);
      if (kind == kHardLink) fs::create_hard_link(outside, place);
      if (kind == kPipe) {
        ASSERT_EQ(mkfifo(place.c_str(), 0600), 0);
      }
    }
    WriteList({ok1});
    const std::string said = RunUpdate();
    EXPECT_NE(said.find("Download Finished!"), std::string::npos) << said;
    EXPECT_NE(said.find("exit 0"), std::string::npos) << said;
    EXPECT_EQ(Outcome(), "finished 1001");
    EXPECT_EQ(nettest::ReadFile(outside), "a file outside the program folder");
    EXPECT_NE(Course5048().find("我的学校"), std::string::npos);
    for (const fs::path& place : places) EXPECT_FALSE(fs::exists(fs::symlink_status(place))) << place;
  }
}

// A list (plain HTTP is enough) naming the catalogue or a file it lists: refused before a
// byte is fetched, the catalogue and its files untouched, the data package installed.
TEST_F(HostileServer, ListNamingTheProgramsOwnFilesIsRefused) {
  if (!nettest::NginxServer::Available()) GTEST_SKIP() << "nginx missing";
  nettest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir.Path() / "www"));
  UseService("http://127.0.0.1:" + std::to_string(nginx.Port()) + "/");
  const std::string catalogue = nettest::ReadFile(program / "data/dicdata.mg");
  const std::string course = nettest::ReadFile(program / "data/course5048.dat");
  const std::string courses = Courses();
  ASSERT_NE(courses.find("5048"), std::string::npos) << courses;
  Listed catalogueAsPackage = ServeDataPackage("dicdata.mg");
  Listed courseAsPackage = ServeDataPackage("course5048.dat");
  WriteList({catalogueAsPackage, courseAsPackage, ServeDataPackage("ok.pkg")});
  const std::string said = RunUpdate();
  EXPECT_NE(said.find("dicdata.mg: the package's file name dicdata.mg is one of the program's own data files"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("course5048.dat: the package's file name course5048.dat is one of the program's own data files"),
            std::string::npos)
      << said;
  EXPECT_EQ(Outcome(), "failed 1001");
  EXPECT_EQ(nettest::ReadFile(program / "data/course5048.dat"), course);
  EXPECT_NE(nettest::ReadFile(program / "data/dicdata.mg"), nettest::ReadFile(served / "dicdata.mg"));
  // The data package went in through the data library; the rest of the catalogue stayed.
  EXPECT_NE(Course5048().find("我的学校"), std::string::npos);
  for (const auto& line : Lines(courses)) EXPECT_NE(Courses().find(line), std::string::npos) << line;
  EXPECT_FALSE(fs::exists(program / "data/downloads/dicdata.mg"));
}

// An honest list over verified HTTPS, and a server that answers the package's address
// with a redirect to ".../victim/dicdata.mg" on the same scheme and host: the bytes land
// under the package's own name in the update program's folder, fail their digest, and the
// catalogue stays byte for byte.
TEST_F(HostileServer, RedirectNeverChoosesTheFileWritten) {
  if (!nettest::NginxServer::Available()) GTEST_SKIP() << "nginx missing";
  fs::path cert, key;
  if (!nettest::MakeTestCertificate(dir.Path(), "localhost", cert, key)) GTEST_SKIP() << "openssl missing";
  fs::create_directories(dir.Path() / "www/victim");
  nettest::WriteFile(dir.Path() / "www/victim/dicdata.mg", "the server's bytes");
  nettest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir.Path() / "www", cert, key,
                          "location = /zymanage/pkgs/ok1.vqp { return 302 /victim/dicdata.mg; }"));
  UseService("https://localhost:" + std::to_string(nginx.TlsPort()) + "/", cert);
  const std::string catalogue = nettest::ReadFile(program / "data/dicdata.mg");
  const std::string courses = Courses();
  WriteList({Serve("ok1.vqp", "the package")}, true);
  const std::string said = RunUpdate();
  EXPECT_NE(said.find("ok1.vqp: File Verify Error"), std::string::npos) << said;
  EXPECT_EQ(Outcome(), "failed 1500");
  EXPECT_EQ(nettest::ReadFile(program / "data/dicdata.mg"), catalogue);
  EXPECT_EQ(Courses(), courses);
  EXPECT_FALSE(fs::exists(program / "data/downloads/dicdata.mg"));
  EXPECT_FALSE(fs::exists(program / "data/downloads/ok1.vqp"));
}

// A package the server does not have (404) or no longer has (410) ends after one request
// for it, with the server's answer in the message; the other package is installed.
TEST_F(HostileServer, MissingPackageEndsAfterOneRequest) {
  nettest::ScriptedHttpServer server;
  const Listed ok = ServeDataPackage("ok.pkg");
  nettest::ScriptedBehaviour b;
  b.content = nettest::ReadFile(served / "ok.pkg");
  b.statuses["/zymanage/pkgs/missing.pkg"] = "404 Not Found";
  b.statuses["/zymanage/pkgs/gone.pkg"] = "410 Gone";
  server.Set(b);
  UseService(server.Url("/"));
  WriteList({{"missing.pkg", std::string(32, 'a'), 100, 1, ""}, {"gone.pkg", std::string(32, 'b'), 100, 1, ""}, ok});
  const std::string said = RunUpdate();
  EXPECT_NE(said.find("missing.pkg: The server answered \"HTTP/1.1 404 Not Found\""), std::string::npos) << said;
  EXPECT_NE(said.find("gone.pkg: The server answered \"HTTP/1.1 410 Gone\""), std::string::npos) << said;
  EXPECT_EQ(Outcome(), "failed 1001");
  EXPECT_NE(Course5048().find("我的学校"), std::string::npos);
  for (const char* name : {"missing.pkg", "gone.pkg"}) {
    size_t requests = 0;
    for (const auto& head : server.Requests())
      requests += head.rfind(std::string("GET /zymanage/pkgs/") + name + " ", 0) == 0;
    EXPECT_EQ(requests, 1u) << name;
  }
}

// A server that answers at once with a refusal, an error or a redirect loop: each package
// ends after a few requests with the server's last answer in the message, never as a
// stalled download; the other package is installed.
TEST_F(HostileServer, ErrorAnswersEndWithTheServersAnswer) {
  nettest::ScriptedHttpServer server;
  // Data packages, as a plain-HTTP list may bring; the one the server answers imports.
  const Listed ok = ServeDataPackage("ok.pkg");
  nettest::ScriptedBehaviour b;
  b.content = nettest::ReadFile(served / "ok.pkg");
  b.statuses["/zymanage/pkgs/refused.pkg"] = "403 Forbidden";
  b.statuses["/zymanage/pkgs/failing.pkg"] = "500 Internal Server Error";
  b.redirects["/zymanage/pkgs/loop.pkg"] = "/zymanage/pkgs/loop.pkg";
  server.Set(b);
  UseService(server.Url("/"));
  WriteList({{"refused.pkg", std::string(32, 'a'), 100, 1, ""},
             {"failing.pkg", std::string(32, 'b'), 100, 1, ""},
             {"loop.pkg", std::string(32, 'c'), 100, 1, ""},
             ok});
  const std::string said = RunUpdate();
  struct Row {
    const char* name;
    std::string message;
    size_t requests;  // each download asks once, and once more with the retry cookie
  } rows[] = {
      // Four downloads, one attempt each: a refusal stands.
      {"refused.pkg", "The server answered \"HTTP/1.1 403 Forbidden\" for [", 8},
      // Four downloads of two attempts each.
      {"failing.pkg", "The server answered \"HTTP/1.1 500 Internal Server Error\" for [", 16},
      // One download: a loop answers the same way every time.
      {"loop.pkg", "More than 10 redirects for [", 11},
  };
  for (const Row& r : rows) {
    const std::string line = std::string(r.name) + ": " + r.message + server.Url("/zymanage/pkgs/") + r.name + "]";
    EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
    size_t requests = 0;
    for (const auto& head : server.Requests())
      requests += head.rfind(std::string("GET /zymanage/pkgs/") + r.name + " ", 0) == 0;
    EXPECT_EQ(requests, r.requests) << r.name;
  }
  EXPECT_EQ(said.find("download stalled"), std::string::npos) << said;
  EXPECT_EQ(Outcome(), "failed 1001");
  EXPECT_NE(Course5048().find("我的学校"), std::string::npos);
}

// A package larger than the size its list gives is refused as soon as the server says its
// size: not one byte of it is fetched.
TEST_F(HostileServer, DeclaredSizeBoundsTheDownload) {
  nettest::ScriptedHttpServer server;
  nettest::ScriptedBehaviour b;
  b.content = nettest::RandomBytes(3000000, 21);
  server.Set(b);
  UseService(server.Url("/"));
  WriteList({{"big.pkg", nettest::Md5Hex(b.content), 1000, 1, ""}});
  const std::string said = RunUpdate();
  EXPECT_NE(said.find("big.pkg: The file (3000000 bytes) is larger than the download limit of 1000 bytes"),
            std::string::npos)
      << said;
  EXPECT_EQ(Outcome(), "failed 1001");
  // Each download asked for the size and for nothing more.
  ASSERT_FALSE(server.Ranges().empty());
  for (const auto& range : server.Ranges()) EXPECT_EQ(range, "bytes=0-");
  EXPECT_FALSE(fs::exists(program / "data/downloads/big.pkg.~qvt~"));
}

// The program folder on a full disk: a 40 MB file system with 16.3 MB free, in a mount
// namespace of the test's own, and a package of 17.9 MB listed before the demo's data
// package of 231 KB. The large one fails on the full disk and is not fetched again, its
// partial file goes at once, and the data package after it downloads and imports in the
// space given back.
TEST_F(HostileServer, AFullDiskFailsOnePackageAndTheNextInstalls) {
  const fs::path disk = dir.Path() / "disk";
  fs::create_directories(disk);
  const std::string probe =
      RunCommand("unshare -Urm sh -c 'mount -t tmpfs -o size=1m tmpfs " + disk.string() + "' 2>&1; echo $?");
  if (probe != "0\n") GTEST_SKIP() << "no mount namespace of the test's own here: " << probe;
  if (!nettest::NginxServer::Available()) GTEST_SKIP() << "nginx missing";
  nettest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir.Path() / "www"));
  UseService("http://127.0.0.1:" + std::to_string(nginx.Port()) + "/");
  const std::string fill = nettest::RandomBytes(17900000, 61);
  nettest::WriteFile(served / "fill6.pkg", fill);
  WriteList({{"fill6.pkg", nettest::Md5Hex(fill), fill.size(), 1, ""}, ServeDataPackage("newlessons.pkg")});
  ASSERT_EQ(Course5048().find("我的学校"), std::string::npos);
  // The program is copied onto the small file system, a filler leaves 16.3 MB free, the
  // update runs there, and the folder is copied back for the checks once Morlune has run.
  const fs::path moved = disk / "prog";
  const std::string script =
      "mount -t tmpfs -o size=40m tmpfs " + Quote(disk) + " || exit 1\n"
      "cp -a " + Quote(program) + " " + Quote(moved) + " || exit 1\n"
      "free=$(df -B1 --output=avail " + Quote(disk) + " | tail -n 1)\n"
      "[ \"$free\" -gt 16300000 ] || { echo \"only $free bytes free for the program\"; exit 1; }\n"
      "head -c $((free - 16300000)) /dev/zero > " + Quote(disk / "filler") + "\n"
      "env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" + Quote(moved) + " timeout 60 " + UPDATE_PROGRAM + " " +
      std::string(update::kLaunchCode) + " " + Quote(moved / "update.dat") + " 2>&1; echo \"exit $?\"\n"
      "for i in $(seq 200); do [ -e " + Quote(moved / "Morlune.ran") + " ] && break; sleep 0.05; done\n"
      "sleep 0.1; rm -rf " + Quote(program) + " && cp -a " + Quote(moved) + " " + Quote(program) + "\n";
  nettest::WriteFile(dir.Path() / "full.sh", script);
  const std::string said = RunCommand("unshare -Urm sh " + Quote(dir.Path() / "full.sh") + " 2>&1");
  EXPECT_NE(said.find("exit 0"), std::string::npos) << said;
  std::vector<std::string> failed;
  for (const auto& line : Lines(said))
    if (line.find(".pkg: ") != std::string::npos) failed.push_back(line);
  ASSERT_EQ(failed.size(), 1u) << said;
  EXPECT_EQ(failed[0].rfind("fill6.pkg: Write data to local file [", 0), 0u) << said;
  EXPECT_TRUE(failed[0].ends_with("No space left on device")) << said;
  EXPECT_EQ(Outcome(), "failed 1001");
  EXPECT_NE(Course5048().find("我的学校"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(program / "data/downloads"));
}

// A course package the data library refuses: reported, and the trace names the file.
TEST_F(HostileServer, RefusedCoursePackageIsTracedAndReported) {
  if (!nettest::NginxServer::Available()) GTEST_SKIP() << "nginx missing";
  nettest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir.Path() / "www"));
  UseService("http://127.0.0.1:" + std::to_string(nginx.Port()) + "/");
  nettest::WriteFile(served / "broken.pkg", "not a package container");
  WriteList({{"broken.pkg", nettest::Md5Hex("not a package container"), 23, 1, ""}});
  const std::string said = RunUpdate("MORLUNE_TRACE=1");
  EXPECT_NE(said.find("Open package file failed!" + (program / "data/downloads/broken.pkg").string()), std::string::npos)
      << said;
  EXPECT_NE(said.find("broken.pkg: the data library refused it"), std::string::npos) << said;
  EXPECT_EQ(Outcome(), "failed 1001");
  EXPECT_FALSE(fs::exists(program / "data/downloads/broken.pkg"));
}

// The network's definite answers are reported at once as what they are, never as a stalled
// download after a minute and a half of lookups: a host under ".invalid" (no name server
// resolves it, on any machine), a port nobody listens on, a server that resets every
// connection. Each package is asked for once.
TEST_F(HostileServer, DefiniteNetworkAnswersAreReportedAtOnce) {
  nettest::ScriptedHttpServer resetting;
  nettest::ScriptedBehaviour b;
  b.resetOnRequest = true;
  resetting.Set(b);
  const std::string closed = "127.0.0.1:" + std::to_string(nettest::FreePort());
  const std::string reset = "127.0.0.1:" + std::to_string(resetting.Port());
  const Listed lessons = ServeDataPackage("lessons.pkg");
  struct Row {
    std::string base, message;
  } rows[] = {
      {"http://packages.invalid/", "lessons.pkg: No such host: [packages.invalid]"},
      {"http://" + closed + "/", "lessons.pkg: [" + closed + "] refused the connection"},
      {"http://" + reset + "/", "lessons.pkg: [" + reset + "] reset the connection"},
  };
  for (const Row& r : rows) {
    UseService(r.base);
    WriteList({lessons});
    const std::string said = RunUpdate();
    EXPECT_NE(said.find(r.message), std::string::npos) << r.message << "\n" << said;
    EXPECT_EQ(said.find("download stalled"), std::string::npos) << said;
    EXPECT_NE(said.find("exit 0"), std::string::npos) << said;
    EXPECT_EQ(Outcome(), "failed 1001");
  }
  EXPECT_EQ(resetting.Requests().size(), 1u);
}

// A name server that never answers: the lookup ends at the name server's own time-out
// (here one try of one second), and the run reports it then, without a second lookup. The
// update program runs in a network and mount namespace of its own, with only its loopback
// and a "resolv.conf" of its own naming a server there that reads every query and answers
// none.
TEST_F(HostileServer, ASilentNameServerIsReportedAfterItsOwnTimeOut) {
  if (RunCommand("unshare -mn true 2>&1; echo $?") != "0\n") GTEST_SKIP() << "no namespaces here";
  const fs::path resolv = dir.Path() / "resolv.conf", server = dir.Path() / "silent.py",
                 queries = dir.Path() / "queries", ready = dir.Path() / "ready";
  nettest::WriteFile(resolv, "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
  nettest::WriteFile(server,
                     "import socket, sys, time\n"
                     "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                     "s.bind(('127.0.0.1', 53))\n"
                     "s.settimeout(0.2)\n"
                     "open(sys.argv[2], 'w').close()\n"
                     "n, end = 0, time.time() + 120\n"
                     "while time.time() < end:\n"
                     "    try:\n"
                     "        s.recvfrom(4096)\n"
                     "        n += 1\n"
                     "        open(sys.argv[1], 'w').write(str(n))\n"
                     "    except socket.timeout:\n"
                     "        pass\n");
  UseService("http://updates.example/");
  WriteList({ServeDataPackage("lessons.pkg")});
  const std::string script = "ip link set lo up && mount --bind " + Quote(resolv) +
                             " /etc/resolv.conf && { python3 " + Quote(server) + " " + Quote(queries) + " " +
                             Quote(ready) + " & P=$!; } && for i in $(seq 200); do [ -e " + Quote(ready) +
                             " ] && break; sleep 0.05; done && env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" +
                             Quote(program) + " timeout 60 " + UPDATE_PROGRAM + " " + std::string(update::kLaunchCode) +
                             " " + Quote(program / "update.dat") + " 2>&1; echo \"exit $?\"; kill $P";
  nettest::WriteFile(dir.Path() / "run.sh", script + "\n");
  fs::remove(program / "Morlune.ran");
  const std::string said = RunCommand("unshare -mn sh " + Quote(dir.Path() / "run.sh") + " 2>&1");
  EXPECT_NE(said.find("lessons.pkg: The name server gave no address for [updates.example]"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("download stalled"), std::string::npos) << said;
  EXPECT_NE(said.find("exit 0"), std::string::npos) << said;
  // One lookup: its address and its IPv6 address asked for once each.
  EXPECT_EQ(nettest::ReadFile(queries), "2");
  EXPECT_EQ(Outcome(), "failed 1001");
}

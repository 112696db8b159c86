// The update program, without a display, against what a hostile service, network or
// planted file would do: links and pipes at a partial download's name, a list naming the
// program's own files, a redirect to one of them, a missing package, error answers and a
// redirect loop, a package larger than its list says, and a course package the data
// library refuses. Packages come from
// nginx (over HTTPS with a certificate the test makes where the list must be trusted) or
// from the scripted server where requests are counted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ContainerSupport.h"
#include "ProgramRunSupport.h"
#include "TestServers.h"
#include "updatelogic/UpdateMode.h"

namespace fs = std::filesystem;

namespace {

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

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class HostileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    program = dir.Path() / "prog";
    updatetest::CopyDemoProgram(program);
    served = dir.Path() / "www/zymanage/pkgs";
    fs::create_directories(served);
  }
  void UseService(const std::string& base, const fs::path& caFile = {}) {
    std::ofstream(program / "config.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><BasicSet><Service "
                                          << "BaseAddress=\"" << base << "\" CaFile=\"" << caFile.string()
                                          << "\"/></BasicSet></Settings>\n";
  }
  // The list as Morlune writes it; `verified` adds the mark of a list fetched over
  // verified HTTPS.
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

  nettest::TempDir dir;
  fs::path program, served;
};

}  // namespace

// A link, a second name of a file outside or a pipe planted at a partial download's name,
// where earlier runs kept them and where this one keeps them: the download replaces it and
// writes nothing through it, the outside file stays as it was, and nothing hangs.
TEST_F(HostileServer, PlantedPartialFilesAreReplacedNeverFollowed) {
  if (!nettest::NginxServer::Available()) GTEST_SKIP() << "nginx missing";
  nettest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir.Path() / "www"));
  UseService("http://127.0.0.1:" + std::to_string(nginx.Port()) + "/");
  const fs::path outside = dir.Path() / "outside.txt";
  const Listed ok1 = Serve("ok1.vqp", "the package");
  fs::create_directories(program / "data/downloads");
  const fs::path places[] = {program / "data/ok1.vqp.~qvt~", program / "data/downloads/ok1.vqp.~qvt~",
                             program / "data/stale.vqp.~qvt~"};
  enum Kind { kLink, kHardLink, kPipe };
  for (Kind kind : {kLink, kHardLink, kPipe}) {
    SCOPED_TRACE(kind);
    nettest::WriteFile(outside, "a file outside the program folder");
    for (const fs::path& place : places) {
      fs::remove(place);
      if (kind == kLink) fs::create_symlink(outside, place);
      if (kind == kHardLink) fs::create_hard_link(outside, place);
      if (kind == kPipe) {
        ASSERT_EQ(mkfifo(place.c_str(), 0600), 0);
      }
    }
    fs::remove(program / "doc/notes-ok1.vqp.txt");
    WriteList({ok1});
    const std::string said = RunUpdate();
    EXPECT_NE(said.find("Download Finished!"), std::string::npos) << said;
    EXPECT_NE(said.find("exit 0"), std::string::npos) << said;
    EXPECT_EQ(Outcome(), "finished 1500");
    EXPECT_EQ(nettest::ReadFile(outside), "a file outside the program folder");
    EXPECT_EQ(nettest::ReadFile(program / "doc/notes-ok1.vqp.txt"), "the package");
    for (const fs::path& place : places) EXPECT_FALSE(fs::exists(fs::symlink_status(place))) << place;
  }
}

// A list (plain HTTP is enough) naming the catalogue or a file it lists: refused before a
// byte is fetched, the catalogue and its files untouched, the other package installed.
TEST_F(HostileServer, ListNamingTheProgramsOwnFilesIsRefused) {
  if (!nettest::NginxServer::Available()) GTEST_SKIP() << "nginx missing";
  nettest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir.Path() / "www"));
  UseService("http://127.0.0.1:" + std::to_string(nginx.Port()) + "/");
  const std::string catalogue = nettest::ReadFile(program / "data/dicdata.mg");
  const std::string course = nettest::ReadFile(program / "data/course5048.dat");
  const std::string courses = Courses();
  ASSERT_NE(courses.find("5048"), std::string::npos) << courses;
  WriteList({Serve("dicdata.mg", "over the catalogue"), Serve("course5048.dat", "over a course"),
             Serve("ok.vqp", "welcome")});
  const std::string said = RunUpdate();
  EXPECT_NE(said.find("dicdata.mg: the package's file name dicdata.mg is one of the program's own data files"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("course5048.dat: the package's file name course5048.dat is one of the program's own data files"),
            std::string::npos)
      << said;
  EXPECT_EQ(Outcome(), "failed 1500");
  EXPECT_EQ(nettest::ReadFile(program / "data/dicdata.mg"), catalogue);
  EXPECT_EQ(nettest::ReadFile(program / "data/course5048.dat"), course);
  EXPECT_EQ(Courses(), courses);
  EXPECT_EQ(nettest::ReadFile(program / "doc/notes-ok.vqp.txt"), "welcome");
  EXPECT_FALSE(fs::exists(program / "doc/notes-dicdata.mg.txt"));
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
  const Listed ok = Serve("ok.vqp", "still here");
  nettest::ScriptedBehaviour b;
  b.content = nettest::ReadFile(served / "ok.vqp");
  b.statuses["/zymanage/pkgs/missing.vqp"] = "404 Not Found";
  b.statuses["/zymanage/pkgs/gone.vqp"] = "410 Gone";
  server.Set(b);
  UseService(server.Url("/"));
  WriteList({{"missing.vqp", std::string(32, 'a'), 100}, {"gone.vqp", std::string(32, 'b'), 100}, ok});
  const std::string said = RunUpdate();
  EXPECT_NE(said.find("missing.vqp: The server answered \"HTTP/1.1 404 Not Found\""), std::string::npos) << said;
  EXPECT_NE(said.find("gone.vqp: The server answered \"HTTP/1.1 410 Gone\""), std::string::npos) << said;
  EXPECT_EQ(Outcome(), "failed 1500");
  EXPECT_EQ(nettest::ReadFile(program / "doc/notes-ok.vqp.txt"), "still here");
  for (const char* name : {"missing.vqp", "gone.vqp"}) {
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
  const Listed ok = Serve("ok.vqp", "still here");
  nettest::ScriptedBehaviour b;
  b.content = nettest::ReadFile(served / "ok.vqp");
  b.statuses["/zymanage/pkgs/refused.vqp"] = "403 Forbidden";
  b.statuses["/zymanage/pkgs/failing.vqp"] = "500 Internal Server Error";
  b.redirects["/zymanage/pkgs/loop.vqp"] = "/zymanage/pkgs/loop.vqp";
  server.Set(b);
  UseService(server.Url("/"));
  WriteList({{"refused.vqp", std::string(32, 'a'), 100},
             {"failing.vqp", std::string(32, 'b'), 100},
             {"loop.vqp", std::string(32, 'c'), 100},
             ok});
  const std::string said = RunUpdate();
  struct Row {
    const char* name;
    std::string message;
    size_t requests;  // each download asks once, and once more with the retry cookie
  } rows[] = {
      // Four downloads, one attempt each: a refusal stands.
      {"refused.vqp", "The server answered \"HTTP/1.1 403 Forbidden\" for [", 8},
      // Four downloads of two attempts each.
      {"failing.vqp", "The server answered \"HTTP/1.1 500 Internal Server Error\" for [", 16},
      // One download: a loop answers the same way every time.
      {"loop.vqp", "More than 10 redirects for [", 11},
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
  EXPECT_EQ(Outcome(), "failed 1500");
  EXPECT_EQ(nettest::ReadFile(program / "doc/notes-ok.vqp.txt"), "still here");
}

// A package larger than the size its list gives is refused as soon as the server says its
// size: not one byte of it is fetched.
TEST_F(HostileServer, DeclaredSizeBoundsTheDownload) {
  nettest::ScriptedHttpServer server;
  nettest::ScriptedBehaviour b;
  b.content = nettest::RandomBytes(3000000, 21);
  server.Set(b);
  UseService(server.Url("/"));
  WriteList({{"big.vqp", nettest::Md5Hex(b.content), 1000}});
  const std::string said = RunUpdate();
  EXPECT_NE(said.find("big.vqp: The file (3000000 bytes) is larger than the download limit of 1000 bytes"),
            std::string::npos)
      << said;
  EXPECT_EQ(Outcome(), "failed 1500");
  // Each download asked for the size and for nothing more.
  for (const auto& range : server.Ranges()) EXPECT_EQ(range, "bytes=0-");
  EXPECT_FALSE(fs::exists(program / "data/downloads/big.vqp.~qvt~"));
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
  EXPECT_EQ(Outcome(), "failed 1500");
  EXPECT_FALSE(fs::exists(program / "data/downloads/broken.pkg"));
}

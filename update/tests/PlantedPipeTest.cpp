// The update program, without a display, with a pipe planted under the name of a file it
// reads or writes (the settings, the installed-package list, the journals, the catalogue,
// the ledger of its temporaries): a plain open of a pipe waits for a writer for good, and
// the program would hold the folder's lock meanwhile. Each run ends on its own with its
// message and restarts Morlune, and the next run finds the lock free. Packages come from
// the scripted server over plain HTTP (data packages), or from the offline package.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "ContainerSupport.h"
#include "ProgramRunSupport.h"
#include "TestServers.h"
#include "updatelogic/UpdateMode.h"

namespace fs = std::filesystem;

namespace {

enum class Mode { kOffline, kOnline };

std::string Third(const fs::path& ran) {
  std::ifstream in(ran);
  std::string line;
  for (int i = 0; i < 3 && std::getline(in, line);) ++i;
  return line;
}

}  // namespace

TEST(PlantedPipe, NoPipeHoldsTheUpdateProgram) {
  const std::string lessons = nettest::ReadFile(fs::path(DEMO_PACKAGES) / "newlessons.pkg");
  ASSERT_FALSE(lessons.empty());
  nettest::ScriptedHttpServer server;
  nettest::ScriptedBehaviour behaviour;
  behaviour.content = lessons;
  server.Set(behaviour);
  struct Case {
    const char* name;
    Mode mode;
    const char* said;     // what the run says
    const char* outcome;  // what Morlune is told
  } cases[] = {
      {"config.xml", Mode::kOffline, "Update successful!!", "finished"},
      {"update.xml", Mode::kOnline, "Download Finished!", "finished"},
      {"data/update.journal", Mode::kOnline, "Download Finished!", "finished"},
      {"data/update.journal", Mode::kOffline, "Update successful!!", "finished"},
      {"data/dicdata.journal", Mode::kOnline, "Download Finished!", "finished"},
      {"data/dicdata.journal", Mode::kOffline, "Update successful!!", "finished"},
      {"update.temporaries", Mode::kOnline, "Download Finished!", "finished"},
      {"update.temporaries", Mode::kOffline, "Update successful!!", "finished"},
      {"data/dicdata.mg", Mode::kOnline, "The update is incomplete", "failed"},
      {"data/dicdata.mg", Mode::kOffline, "The update is incomplete", "failed"},
  };
  setenv("MORLUNE_TRACE", "1", 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.mode == Mode::kOnline ? " (online)" : " (offline)"));
    nettest::TempDir dir;
    const fs::path program = dir.Path() / "prog";
    updatetest::CopyDemoProgram(program);
    setenv("MORLUNE_HOME", program.c_str(), 1);
    if (c.mode == Mode::kOnline) {
      std::ofstream(program / "config.xml")
          << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><BasicSet><Service BaseAddress=\"http://127.0.0.1:"
          << server.Port() << "/\"/></BasicSet></Settings>\n";
    } else {
      updatetest::RunCommand(std::string(LEXMORA_TOOL) + " pkg-create " +
                             updatetest::Quote(program / "offlinepackage.vqp") + " " +
                             updatetest::Quote(fs::path(DEMO_PACKAGES) / "newlessons.pkg"));
      ASSERT_TRUE(fs::is_regular_file(program / "offlinepackage.vqp"));
    }
    // A package from a plain list may only add: the same one goes in again only over the
    // catalogue it found the first time.
    const std::string catalogue = nettest::ReadFile(program / "data/dicdata.mg");
    fs::remove(program / c.name);
    ASSERT_EQ(mkfifo((program / c.name).c_str(), 0600), 0);

    // Twice: the second run must find the folder free, whatever the first left.
    for (int pass = 1; pass <= 2; ++pass) {
      SCOPED_TRACE("run " + std::to_string(pass));
      fs::remove(program / "Morlune.ran");
      if (c.mode == Mode::kOnline && std::string(c.name) != "data/dicdata.mg")
        nettest::WriteFile(program / "data/dicdata.mg", catalogue);
      std::vector<std::string> command = {UPDATE_PROGRAM};
      if (c.mode == Mode::kOnline) {
        updatetest::WriteUpdateList(program / "update.dat",
                                    {{"newlessons.pkg", nettest::Md5Hex(lessons), 1, "", lessons.size()}}, 1500);
        command.push_back(std::string(update::kLaunchCode));
        command.push_back((program / "update.dat").string());
      }
      const fs::path log = dir.Path() / ("run-" + std::to_string(pass) + ".log");
      nettest::ChildProcess run;
      ASSERT_TRUE(run.Start(command, log));
      // A run held by the pipe never ends: it is stopped after two minutes.
      const int status = run.Wait(120000);
      if (status < 0) run.Kill(SIGKILL);
      ASSERT_EQ(status, 0) << nettest::ReadFile(log);
      const std::string said = nettest::ReadFile(log);
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
      EXPECT_EQ(said.find("Another update program"), std::string::npos) << said;
      ASSERT_TRUE(updatetest::WaitForFile(program / "Morlune.ran")) << said;
      EXPECT_EQ(Third(program / "Morlune.ran"), c.outcome);
    }
  }
  unsetenv("MORLUNE_HOME");
  unsetenv("MORLUNE_TRACE");
}

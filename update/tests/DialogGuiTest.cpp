// The online update dialog on a real X display with a window manager: a throttled
// download from the scripted server, the dialog found by its title, a screenshot of the
// screen while its row shows the bar, percentage, status and speed, and one of its About
// box beside it (SCREENSHOT-about.png). Run through
// tests/run-gui-test.sh: dialog-gui-test SCREENSHOT.PNG
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "Lexmora.h"
#include "RangeTableSupport.h"
#include "TestServers.h"
#include "updatelogic/UpdateMode.h"

namespace fs = std::filesystem;

namespace {

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

int Fail(const std::string& why) {
  std::cerr << "dialog gui test: " << why << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("usage: update_dialog_gui_test SCREENSHOT.PNG");
  const char* demo = std::getenv("MORLUNE_DEMO");
  if (!demo) return Fail("MORLUNE_DEMO not set");
  nettest::TempDir dir;
  fs::path program = dir.Path() / "prog";
  fs::copy(demo, program, fs::copy_options::recursive);
  fs::copy_file(UPDATE_DUMMY_PROGRAM, program / "Morlune");

  // A package big enough to stay in flight for a while at the throttled rate.
  fs::path source = dir.Path() / "big.bin";
  nettest::WriteFile(source, nettest::RandomBytes(3000000, 11));
  CLexmora writer;
  if (!writer.CreateDicPackage() || !writer.DJDicItem(source.c_str(), "big.bin", 0) ||
      !writer.BCDicPackage((dir.Path() / "big.vqp").c_str(), 1))
    return Fail("cannot build the package");
  nettest::ScriptedHttpServer server;
  nettest::ScriptedBehaviour b;
  b.content = nettest::ReadFile(dir.Path() / "big.vqp");
  b.bytesPerSecond = 15000;
  server.Set(b);
  std::ofstream(program / "config.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><BasicSet><Service "
                                           "BaseAddress=\"http://127.0.0.1:"
                                        << server.Port() << "/\"/></BasicSet></Settings>\n";
  std::ofstream(program / "update.dat")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UpdateList><dataver>1500</dataver>"
      << "<file file_pkg_name=\"big\" file_name=\"big.vqp\" file_path=\"pkgs/\" local_path=\"big\" md5=\""
      << nettest::Md5Hex(b.content) << "\" file=\"big.vqp\" file_size=\"" << b.content.size()
      << "\" file_version=\"1\" type=\"0\" operation=\"add\"/></UpdateList>\n";

  nettest::ChildProcess wm;
  bool haveWm = wm.Start({"openbox", "--sm-disable"}, dir.Path() / "wm.log");
  // The dialog is placed and framed by the window manager once it answers.
  for (int i = 0; haveWm && i < 1200 && !Run("wmctrl -m >/dev/null 2>&1"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  setenv("MORLUNE_HOME", program.c_str(), 1);
  setenv("MORLUNE_TRACE", "1", 1);
  nettest::ChildProcess update;
  if (!update.Start({UPDATE_PROGRAM, std::string(update::kLaunchCode), (program / "update.dat").string()},
                    dir.Path() / "update.log"))
    return Fail("cannot start the update program");
  bool found = false;
  for (int i = 0; i < 120 && !found; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    found = Run("xdotool search --name 'Online update' >/dev/null 2>&1");
  }
  if (!found) return Fail("no window titled \"Online update\"\n" + nettest::ReadFile(dir.Path() / "update.log"));
  // A few percent in, the speed measured: once the range table's saves mark 3 % done.
  const fs::path temp = program / "data" / "downloads" / "big.vqp.~qvt~";
  auto saved = [&] {
    long long done = 0;
    for (const DownloadRange& r : updatetest::SavedRanges(temp, b.content.size())) done += std::max(r.done, 0);
    return done * 100 >= 3 * static_cast<long long>(b.content.size());
  };
  for (int i = 0; i < 1200 && !saved(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (!saved()) return Fail("3 % of the download not saved as done\n" + nettest::ReadFile(dir.Path() / "update.log"));
  if (!Run("import -window root '" + std::string(argv[1]) + "'")) return Fail("screenshot failed");
  // Its About box, opened by a click on the dialog's own button at its lower left,
  // photographed beside it.
  fs::path about = fs::path(argv[1]).replace_extension().string() + "-about.png";
  Run("w=$(xdotool search --name 'Online update' | head -1) && eval $(xdotool getwindowgeometry --shell $w) && "
      "xdotool mousemove --window $w 40 $((HEIGHT - 24)) click 1");
  bool aboutShown = false;
  for (int i = 0; i < 80 && !aboutShown; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    aboutShown = Run("xdotool search --name 'About update' >/dev/null 2>&1");
  }
  if (!aboutShown) return Fail("no About box\n" + nettest::ReadFile(dir.Path() / "update.log"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // drawn
  if (!Run("import -window root '" + about.string() + "'")) return Fail("screenshot of the About box failed");
  // Closed by its OK button at its lower right.
  Run("w=$(xdotool search --name 'About update' | head -1) && eval $(xdotool getwindowgeometry --shell $w) && "
      "xdotool mousemove --window $w $((WIDTH - 30)) $((HEIGHT - 20)) click 1");
  bool aboutClosed = false;
  for (int i = 0; i < 40 && !aboutClosed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    aboutClosed = !Run("xdotool search --name 'About update' >/dev/null 2>&1");
  }
  if (!aboutClosed) return Fail("the About box did not close with its OK button");
  // Enter outside a button presses the hidden default button: with no notification area
  // here the dialog is minimised (unmapped, still there). A click on the list gives it the
  // focus first; tried again while the window manager had not passed the focus on.
  bool minimised = false;
  for (int attempt = 0; attempt < 4 && !minimised; ++attempt) {
    Run("w=$(xdotool search --onlyvisible --name 'Online update' | head -1) && "
        "eval $(xdotool getwindowgeometry --shell $w) && "
        "xdotool mousemove --window $w $((WIDTH / 2)) $((HEIGHT / 2)) click 1 key Return");
    for (int i = 0; i < 12 && !minimised; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      minimised = !Run("xdotool search --onlyvisible --name 'Online update' >/dev/null 2>&1") &&
                  Run("xdotool search --name 'Online update' >/dev/null 2>&1");
    }
  }
  if (!minimised) return Fail("Enter did not minimise the dialog\n" + nettest::ReadFile(dir.Path() / "update.log"));
  update.Kill(SIGTERM);
  update.Wait(10000);
  if (fs::exists(program / "Morlune.ran"))
    return Fail("Morlune started by a killed update: " + nettest::ReadFile(program / "Morlune.ran") +
                nettest::ReadFile(dir.Path() / "update.log"));

  // Again at full speed: the dialog resumes, installs, closes itself and restarts Morlune.
  b.bytesPerSecond = 0;
  server.Set(b);
  nettest::ChildProcess again;
  if (!again.Start({UPDATE_PROGRAM, std::string(update::kLaunchCode), (program / "update.dat").string()},
                   dir.Path() / "again.log"))
    return Fail("cannot start the update program again");
  if (again.Wait(60000) != 0) return Fail("the dialog did not end by itself\n" + nettest::ReadFile(dir.Path() / "again.log"));
  for (int i = 0; i < 100 && !fs::exists(program / "Morlune.ran"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string ran = nettest::ReadFile(program / "Morlune.ran");
  if (ran.find("\nfinished\n1500\n") == std::string::npos) return Fail("Morlune got: " + ran);
  if (fs::file_size(program / "big/big.bin") != 3000000) return Fail("big.bin not installed");
  if (haveWm) wm.Kill(SIGTERM);
  std::cout << "screenshot: " << argv[1] << (haveWm ? " (openbox)" : " (no window manager)") << "\n";
  return 0;
}

// The online update dialog on a real X display under openbox, driven as a learner drives
// it: a throttled download from nginx, the dialog found by its title, a
// screenshot of the screen while its row shows the bar, percentage, status and speed, one
// of its About box beside it (SCREENSHOT-about.png) and one of the question Cancel asks
// (SCREENSHOT-cancel.png); "No" to Cancel and to the window manager's close keeps the
// update going, Enter minimises the dialog, and "Yes" to the close ends the update with
// Morlune told "failed". The package comes over HTTPS (nginx with a certificate the test
// makes, the list marked as one that came over verified HTTPS); a list over plain HTTP
// naming a container ends with the dialog's report of why it was refused
// (SCREENSHOT-refused.png). Run through tests/run-gui-test.sh: dialog-gui-test SCREENSHOT.PNG
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "Lexmora.h"
#include "ProgramRunSupport.h"
#include "RangeTableSupport.h"
#include "TestServers.h"
#include "platform/TextCodec.h"
#include "shellcommon/UpdateList.h"
#include "updatelogic/UpdateMode.h"

namespace fs = std::filesystem;

namespace {

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

int Fail(const std::string& why) {
  std::cerr << "dialog gui test: " << why << "\n";
  return 1;
}

std::string Output(const std::string& command) {
  std::string text = updatetest::RunCommand(command);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The name of the window that has the keyboard focus.
std::string FocusedWindow() { return Output("xdotool getwindowfocus getwindowname 2>/dev/null"); }

bool Shown(const std::string& title) {
  return Run("xdotool search --onlyvisible --name '^" + title + "$' >/dev/null 2>&1");
}

// Polls `done` every 100 ms for up to a minute.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// Answers the question box `title` with one key once it has the focus (photographed first
// when `screenshot` is given); true when it was there and went.
bool Answer(const std::string& title, const std::string& key, const std::string& screenshot = {}) {
  if (!WaitFor([&] { return Shown(title) && FocusedWindow() == title; })) return false;
  if (!screenshot.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // drawn
    Run("import -window root '" + screenshot + "'");
  }
  Run("xdotool key " + key);
  return WaitFor([&] { return !Shown(title); });
}

// The update program still runs its dialog and has not started Morlune.
bool StillUpdating(nettest::ChildProcess& update, const fs::path& program) {
  return Shown("Online update") && kill(update.Pid(), 0) == 0 && !fs::exists(program / "Morlune.ran");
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
  // Served at full speed under "pkgs/" and throttled (each connection) under "slow/".
  const std::string content = nettest::ReadFile(dir.Path() / "big.vqp");
  for (const char* folder : {"slow", "pkgs"}) {
    fs::create_directories(dir.Path() / "www/zymanage" / folder);
    fs::copy_file(dir.Path() / "big.vqp", dir.Path() / "www/zymanage" / folder / "big.vqp");
  }
  fs::path cert, key;
  if (!nettest::MakeTestCertificate(dir.Path(), "localhost", cert, key)) return Fail("cannot make a test certificate");
  nettest::NginxServer nginx;
  if (!nginx.Start(dir.Path() / "www", cert, key, "location /zymanage/slow/ { limit_rate 15k; }"))
    return Fail("nginx does not start");
  auto useService = [&](const std::string& base) {
    std::ofstream(program / "config.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><BasicSet><Service "
                                          << "BaseAddress=\"" << base << "\" CaFile=\"" << cert.string()
                                          << "\"/></BasicSet></Settings>\n";
  };
  // The list as Morlune writes one that came over verified HTTPS.
  auto writeList = [&](const std::string& path, const std::string& file, int kind, bool verified) {
    std::ofstream(program / "update.dat")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UpdateList><dataver>1500</dataver>"
        << "<file file_pkg_name=\"big\" file_name=\"big.vqp\" file_path=\"" << path << "\" local_path=\"big\" md5=\""
        << nettest::Md5Hex(content) << "\" file=\"" << file << "\" file_size=\"" << content.size()
        << "\" file_version=\"1\" type=\"" << kind << "\" operation=\"add\"/>"
        << (verified ? "<transport>https-verified</transport>" : "") << "</UpdateList>\n";
  };
  useService("https://localhost:" + std::to_string(nginx.TlsPort()) + "/");
  writeList("slow/", "big.vqp", 0, true);

  nettest::ChildProcess wm;
  if (!wm.Start({"openbox", "--sm-disable"}, dir.Path() / "wm.log")) return Fail("openbox does not start");
  // The dialog is placed and framed by the window manager once it answers.
  for (int i = 0; i < 1200 && !Run("wmctrl -m >/dev/null 2>&1"); ++i)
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
    for (const DownloadRange& r : updatetest::SavedRanges(temp, content.size())) done += std::max(r.done, 0);
    return done * 100 >= 3 * static_cast<long long>(content.size());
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
  // Cancel, clicked as a learner clicks it, asks first; "No" keeps the update going.
  Run("w=$(xdotool search --onlyvisible --name '^Online update$' | head -1) && "
      "eval $(xdotool getwindowgeometry --shell $w) && xdotool mousemove --window $w $((WIDTH - 40)) $((HEIGHT - 24)) click 1");
  if (!Answer("Warning", "alt+n", fs::path(argv[1]).replace_extension().string() + "-cancel.png"))
    return Fail("Cancel asked nothing\n" + nettest::ReadFile(dir.Path() / "update.log"));
  if (!StillUpdating(update, program)) return Fail("the update did not go on after No to Cancel");
  // The window manager's close asks the same; "No" again.
  Run("wmctrl -c 'Online update'");
  if (!Answer("Warning", "alt+n")) return Fail("the window manager's close asked nothing");
  if (!StillUpdating(update, program)) return Fail("the update did not go on after No to the close");
  // Enter outside a button presses the hidden default button: with no notification area
  // here the dialog is minimised (unmapped, still there). Once the dialog has the focus, a
  // click on the list and one Enter.
  if (!WaitFor([] { return FocusedWindow() == "Online update"; }))
    return Fail("the dialog did not get the focus back: " + FocusedWindow());
  Run("w=$(xdotool search --onlyvisible --name '^Online update$' | head -1) && "
      "eval $(xdotool getwindowgeometry --shell $w) && "
      "xdotool mousemove --window $w $((WIDTH / 2)) $((HEIGHT / 2)) click 1 key Return");
  if (!WaitFor([] { return !Shown("Online update") && Run("xdotool search --name '^Online update$' >/dev/null 2>&1"); }))
    return Fail("Enter did not minimise the dialog\n" + nettest::ReadFile(dir.Path() / "update.log"));
  update.Kill(SIGTERM);
  update.Wait(10000);
  if (fs::exists(program / "Morlune.ran"))
    return Fail("Morlune started by a killed update: " + nettest::ReadFile(program / "Morlune.ran") +
                nettest::ReadFile(dir.Path() / "update.log"));

  // Started again, closed by the window manager and "Yes": the update ends unfinished,
  // Morlune is told "failed", and the partial download stays to be resumed.
  nettest::ChildProcess closed;
  if (!closed.Start({UPDATE_PROGRAM, std::string(update::kLaunchCode), (program / "update.dat").string()},
                    dir.Path() / "closed.log"))
    return Fail("cannot start the update program again");
  if (!WaitFor([] { return Shown("Online update"); })) return Fail("no dialog the second time");
  Run("wmctrl -c 'Online update'");
  if (!Answer("Warning", "alt+y")) return Fail("the window manager's close asked nothing the second time");
  if (closed.Wait(60000) != 0) return Fail("the update did not end after Yes\n" + nettest::ReadFile(dir.Path() / "closed.log"));
  if (!WaitFor([&] { return fs::exists(program / "Morlune.ran"); })) return Fail("Morlune not started after Yes");
  std::string told = nettest::ReadFile(program / "Morlune.ran");
  if (told.find("\nfailed\n1500\n") == std::string::npos) return Fail("Morlune got: " + told);
  if (!fs::exists(temp)) return Fail("the partial download went with the closed update");
  fs::remove(program / "Morlune.ran");

  // Again at full speed: the dialog resumes, installs, closes itself and restarts Morlune.
  writeList("pkgs/", "big.vqp", 0, true);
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
  fs::remove(program / "Morlune.ran");

  // A list over plain HTTP naming a container: refused before a byte is fetched; the
  // dialog's closing report says why, and Morlune is told "failed".
  useService("http://127.0.0.1:" + std::to_string(nginx.Port()) + "/");
  writeList("pkgs/", "system.vqp", 2, false);
  nettest::ChildProcess refused;
  if (!refused.Start({UPDATE_PROGRAM, std::string(update::kLaunchCode), (program / "update.dat").string()},
                     dir.Path() / "refused.log"))
    return Fail("cannot start the update program for the refused list");
  const std::string why = "system.vqp: " + platform::WideToUtf8Lossy(kOnlyDataPackagesRefusal);
  if (!WaitFor([&] { return nettest::ReadFile(dir.Path() / "refused.log").find(why) != std::string::npos; }))
    return Fail("the refusal is not reported\n" + nettest::ReadFile(dir.Path() / "refused.log"));
  if (!Answer("Morlune", "Return", fs::path(argv[1]).replace_extension().string() + "-refused.png"))
    return Fail("no closing report for the refused list\n" + nettest::ReadFile(dir.Path() / "refused.log"));
  if (refused.Wait(60000) != 0) return Fail("the update did not end after its report");
  if (!WaitFor([&] { return fs::exists(program / "Morlune.ran"); })) return Fail("Morlune not started after the report");
  ran = nettest::ReadFile(program / "Morlune.ran");
  // A list over plain HTTP sets no data version: Morlune keeps the demo's.
  if (ran.find("\nfailed\n1001\n") == std::string::npos) return Fail("Morlune got: " + ran);
  if (fs::exists(program / "data/downloads/system.vqp")) return Fail("the refused container was fetched");
  wm.Kill(SIGTERM);
  std::cout << "screenshot: " << argv[1] << " (openbox)\n";
  return 0;
}

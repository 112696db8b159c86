// The update program, without a display, over a line of a kilobyte a second a connection:
// a download that moves, however slowly, is never restarted. The one case takes a little
// over a minute (three times the stall watch's twenty seconds), so it has a test program of
// its own, which runs beside the others.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ContainerSupport.h"
#include "ProgramRunSupport.h"
#include "TestServers.h"
#include "updatelogic/UpdateMode.h"

namespace fs = std::filesystem;

namespace {

// A WAV file of `bytes` bytes of noise (mono, 16-bit, 22,050 samples a second).
std::string Wav(size_t bytes, uint32_t seed) {
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char((v >> (8 * i)) & 0xff);
    return s;
  };
  std::string head = "RIFF" + le(uint32_t(36 + bytes), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
                     le(22050, 4) + le(44100, 4) + le(2, 2) + le(16, 2) + "data" + le(uint32_t(bytes), 4);
  return head + nettest::RandomBytes(bytes, seed);
}

}  // namespace

TEST(SlowLine, ADownloadThatMovesIsNeverRestarted) {
  nettest::TempDir dir;
  const fs::path program = dir.Path() / "prog";
  updatetest::CopyDemoProgram(program);
  // A data package of three sounds: about 62 seconds a range at 1,024 bytes a second.
  const fs::path work = dir.Path() / "work";
  fs::create_directories(work);
  std::string sounds;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "slowline" + std::to_string(i) + ".wav";
    nettest::WriteFile(work / name, Wav(63000, 40 + i));
    sounds += ' ';
    sounds += updatetest::Quote(work / name);
  }
  const std::string tool = LEXMORA_TOOL;
  const fs::path data = work / "slowline-sounds.dat";
  updatetest::RunCommand(tool + " make-sounds " + updatetest::Quote(data) + sounds);
  updatetest::RunCommand("cd " + updatetest::Quote(work) + " && " + tool + " pkg-create slowline.pkg " +
                         "slowline-sounds.dat slowline-sounds.dat.idx");
  const std::string package = nettest::ReadFile(work / "slowline.pkg");
  ASSERT_GE(package.size(), 3u * 61 * 1024);

  nettest::ScriptedHttpServer server;
  nettest::ScriptedBehaviour b;
  b.content = package;
  b.bytesPerSecond = 1024;  // a kilobyte, then a second's pause, on every connection
  server.Set(b);
  std::ofstream(program / "config.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><BasicSet><Service "
                                        << "BaseAddress=\"" << server.Url("/") << "\"/></BasicSet></Settings>\n";
  updatetest::WriteUpdateList(program / "update.dat",
                              {{"slowline.pkg", nettest::Md5Hex(package), 1, "", package.size()}}, 1500);
  const auto begin = std::chrono::steady_clock::now();
  const std::string said = updatetest::RunCommand(
      "env -u DISPLAY -u WAYLAND_DISPLAY MORLUNE_HOME=" + updatetest::Quote(program) + " timeout 300 " +
      UPDATE_PROGRAM + " " + std::string(update::kLaunchCode) + " " + updatetest::Quote(program / "update.dat") +
      " 2>&1");
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_NE(said.find("Download Finished!"), std::string::npos) << said;
  // The line was as slow as meant: over a minute for the package.
  EXPECT_GE(took, std::chrono::seconds(60));
  // The size asked for once, then each of the three ranges once.
  const auto ranges = server.Ranges();
  EXPECT_EQ(ranges.size(), 4u);
  EXPECT_EQ(std::set<std::string>(ranges.begin(), ranges.end()).size(), ranges.size());
  std::ostringstream shown;
  for (const auto& r : ranges) shown << r << "\n";
  EXPECT_EQ(ranges.front(), "bytes=0-") << shown.str();
  ASSERT_TRUE(updatetest::WaitForFile(program / "Morlune.ran"));
  EXPECT_NE(nettest::ReadFile(program / "Morlune.ran").find("\nfinished\n"), std::string::npos);
  EXPECT_NE(updatetest::RunCommand(tool + " sounds " + updatetest::Quote(program)).find("slowline2"),
            std::string::npos);
}

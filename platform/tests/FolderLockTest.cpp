// The writers' folder lock and the removal of what a killed atomic replace left behind.
#include "platform/FolderLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/Files.h"

using namespace platform;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

class FolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("morlune-lock-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FolderLockTest, SecondWriterWaitsThenFailsClearlyAndGetsTheLockOnceFree) {
  FolderLock first, second;
  ASSERT_TRUE(first.Acquire(dir_ / "folder.lock")) << first.Error();
  EXPECT_FALSE(second.Acquire(dir_ / "folder.lock", milliseconds(100)));
  EXPECT_NE(second.Error().find("another program is writing " + dir_.string()), std::string::npos) << second.Error();
  EXPECT_FALSE(second.Held());
  // The try form: refused while held, with the same reason; taken once free.
  EXPECT_FALSE(second.TryAcquire(dir_ / "folder.lock"));
  EXPECT_NE(second.Error().find("another program is writing " + dir_.string()), std::string::npos) << second.Error();
  EXPECT_FALSE(second.Held());
  first.Release();
  EXPECT_TRUE(second.TryAcquire(dir_ / "folder.lock")) << second.Error();
  EXPECT_TRUE(second.Held());
  EXPECT_FALSE(first.TryAcquire(dir_ / "folder.lock"));
  second.Release();
  EXPECT_TRUE(second.Acquire(dir_ / "folder.lock", milliseconds(0))) << second.Error();

  FolderLock nowhere;
  EXPECT_FALSE(nowhere.Acquire(dir_ / "missing" / "folder.lock"));
  EXPECT_NE(nowhere.Error().find("cannot open the lock file"), std::string::npos);
}

TEST_F(FolderLockTest, KilledHolderLeavesNoStaleLock) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FolderLock held;
    char c = held.Acquire(dir_ / "folder.lock") ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  FolderLock lock;
  EXPECT_FALSE(lock.Acquire(dir_ / "folder.lock", milliseconds(50)));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(lock.Acquire(dir_ / "folder.lock", milliseconds(0))) << lock.Error();
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(FolderLockTest, OnlyTheAtomicReplacesTemporariesAreRemoved) {
  // A writer killed between Open and Commit leaves its real temporary file.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AtomicFileWriter writer;
    writer.Open(dir_ / "dicdata.mg");
    writer.Write("half", 4);
    ::_exit(0);  // no destructor: as if killed
  }
  ::waitpid(child, nullptr, 0);
  const std::pair<const char*, bool> names[] = {
      {".record.dat.Ab12Cd", true}, {".hidden", false},  {"x.Ab12Cd", false},
      {".a.ab12c", false},          {".a.ab12c-", false}, {".a.ab_12c", false},
      {"00000001.tmp", false},      {".Ab12Cd", false},
  };
  for (const auto& [name, leftover] : names) WriteFileAtomic(dir_ / name, std::string_view("x"));
  fs::create_directories(dir_ / ".folder.abcdef");
  EXPECT_EQ(RemoveAtomicLeftovers(dir_), 2);
  for (const auto& [name, leftover] : names) EXPECT_EQ(fs::exists(dir_ / name), !leftover) << name;
  EXPECT_TRUE(fs::is_directory(dir_ / ".folder.abcdef"));
  size_t hidden = 0;
  for (const auto& e : fs::directory_iterator(dir_)) hidden += IsAtomicTemporaryName(e.path().filename().string());
  EXPECT_EQ(hidden, 1u);  // only the folder
}

TEST_F(FolderLockTest, AFilesWriterRemovesWhatKilledWritersOfItLeftButNeverALiveOne) {
  // A writer of "config.xml" killed before its rename leaves its held temporary unheld.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AtomicFileWriter writer;
    writer.Open(dir_ / "config.xml");
    writer.Write("half", 4);
    ::_exit(0);  // no destructor: as if killed
  }
  ::waitpid(child, nullptr, 0);
  for (const char* name : {".config.xml.Zz99zz", ".analysismap.xml.Ab12Cd", ".config.xml.Ab12Cd.x"})
    ASSERT_TRUE(WriteFileAtomic(dir_ / name, std::string_view("x")));
  // A writer of the same file under way in this moment (another program, say).
  AtomicFileWriter live;
  ASSERT_TRUE(live.Open(dir_ / "config.xml"));
  ASSERT_TRUE(live.Write("live", 4));
  auto temporaries = [&](std::string_view prefix) {
    int count = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      count += name.rfind(prefix, 0) == 0 && IsAtomicTemporaryName(name);
    }
    return count;
  };
  ASSERT_EQ(temporaries(".config.xml."), 3);

  EXPECT_EQ(RemoveAtomicLeftoversOf(dir_ / "config.xml"), 2);
  EXPECT_EQ(temporaries(".config.xml."), 1);  // the live writer's
  EXPECT_TRUE(fs::exists(dir_ / ".analysismap.xml.Ab12Cd"));
  EXPECT_TRUE(fs::exists(dir_ / ".config.xml.Ab12Cd.x"));
  // The folder's writer under its lock leaves the live one too, and it still commits.
  EXPECT_EQ(RemoveAtomicLeftovers(dir_), 1);
  ASSERT_TRUE(live.Commit()) << live.Error();
  std::string text;
  ASSERT_TRUE(ReadWholeFile(dir_ / "config.xml", text));
  EXPECT_EQ(text, "live");
  EXPECT_EQ(temporaries("."), 0);
}

TEST_F(FolderLockTest, WritersAndCleanersOfOneFileAtOnceLoseNoWrite) {
  // Two programs writing one file of a folder without a lock, each removing leftovers
  // first: no write fails for a temporary removed under it.
  std::atomic<int> failures{0};
  auto writer = [&](char mark) {
    for (int i = 0; i < 100; ++i) {
      RemoveAtomicLeftoversOf(dir_ / "config.xml");
      if (!WriteFileAtomic(dir_ / "config.xml", std::string(64, mark))) ++failures;
    }
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(dir_ / "config.xml", text));
  EXPECT_TRUE(text == std::string(64, 'a') || text == std::string(64, 'b'));
}

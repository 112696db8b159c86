/*
 * Tests the file helpers: atomic replacement and how it fails, whole-file reads with limits,
 * refusal of entries that are not regular files without blocking on them, reads below a folder
 * that never follow a link, stopping a writer at a named step through the kill-point plan, and the
 * program folder override. Each FilesTest case works in its own folder under the temporary
 * directory, named after the process id and removed afterwards.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "platform/KillPoint.h"
#include "platform/ProgramFolder.h"

// posix_spawn below gets an environment built from this, and POSIX headers do not declare it.
extern char** environ;

using namespace platform;
namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("morlune-files-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Write permission comes back first: FailedReplaceKeepsOldFile makes the folder read-only, and
  // if it stopped early remove_all could not delete the entries.
  void TearDown() override {
    ::chmod(dir_.c_str(), 0755);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(FilesTest, AtomicReplaceWritesWholeFileAndLeavesNoTemporary) {
  fs::path file = dir_ / "record.dat";
  ASSERT_TRUE(WriteFileAtomic(file, std::string_view("old")));
  ASSERT_TRUE(WriteFileAtomic(file, std::string_view("new content")));
  std::string back;
  ASSERT_TRUE(ReadWholeFile(file, back));
  EXPECT_EQ(back, "new content");
  // A single entry after two replaces shows no temporary file was left beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  // The cache form replaces the same way, and fails the same way without its folder.
  const std::string_view picture("picture");
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(picture.data()), picture.size());
  ASSERT_TRUE(WriteCacheFileAtomic(file, bytes));
  ASSERT_TRUE(ReadWholeFile(file, back));
  EXPECT_EQ(back, "picture");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  std::string error;
  EXPECT_FALSE(WriteCacheFileAtomic(dir_ / "missing" / "a.png", bytes, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(FilesTest, FailedReplaceKeepsOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  fs::path file = dir_ / "config.xml";
  ASSERT_TRUE(WriteFileAtomic(file, std::string_view("old")));
  ::chmod(dir_.c_str(), 0555);
  std::string error;
  // With the folder read-only no temporary can be made beside the file, so the replace fails and
  // the old content must stay.
  EXPECT_FALSE(WriteFileAtomic(file, std::string_view("new"), &error));
  EXPECT_FALSE(error.empty());
  ::chmod(dir_.c_str(), 0755);
  std::string back;
  ASSERT_TRUE(ReadWholeFile(file, back));
  EXPECT_EQ(back, "old");
}

TEST_F(FilesTest, DiscardedWriterLeavesOldFile) {
  fs::path file = dir_ / "a.bin";
  ASSERT_TRUE(WriteFileAtomic(file, std::string_view("keep")));
  {
    AtomicFileWriter w;
    ASSERT_TRUE(w.Open(file));
    ASSERT_TRUE(w.Write("partial", 7));
  }  // no Commit: as if the program stopped mid-write
  std::string back;
  ASSERT_TRUE(ReadWholeFile(file, back));
  EXPECT_EQ(back, "keep");
  // The discarded writer's temporary is gone as well as its data.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, ReadRefusesMissingAndOversizedFiles) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(ReadWholeFile(dir_ / "missing", bytes, &error));
  // The error text names the path, here seen through "missing".
  EXPECT_NE(error.find("missing"), std::string::npos);
  ASSERT_TRUE(WriteFileAtomic(dir_ / "big", std::string_view("0123456789")));
  EXPECT_FALSE(ReadWholeFile(dir_ / "big", bytes, &error, 9));
  EXPECT_FALSE(ReadWholeFile(dir_, bytes, &error));  // a folder
}

namespace {

// Runs `work` in a child process and gives its exit status, or -1 when it has not ended
// within a minute (then it is killed): a read that waits on a pipe never ends.
int InChild(const std::function<int()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work());
  if (pid < 0) return -2;
  int status = 0;
  // 6000 polls of 10 ms make the one-minute limit. The -2 (fork failed) and -3 (child ended by a
  // signal) results stay apart from the work's own codes.
  for (int i = 0; i < 6000; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

}  // namespace

// A pipe, a folder or a device under a file's name is refused at once, never waited on:
// with no writer, a plain open of a pipe would wait for one for good.
TEST_F(FilesTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((dir_ / "config.xml").c_str(), 0600), 0);
  fs::create_directories(dir_ / "folder.xml");
  const struct {
    fs::path path;
    const char* why;
  } cases[] = {{dir_ / "config.xml", "not a regular file"},
               {dir_ / "folder.xml", "not a regular file"},
               {"/dev/null", "not a regular file"},
               {dir_ / "missing.xml", "cannot open"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(InChild([&] {
                std::string text, error;
                std::vector<uint8_t> bytes;
                // Each nonzero code names the call that accepted the path; a call that blocks on
                // the pipe shows up as -1 after the minute instead of hanging the test program.
                if (ReadWholeFile(c.path, text, &error) || error.find(c.why) == std::string::npos) return 1;
                if (ReadWholeFile(c.path, bytes)) return 2;
                if (OpenRegularFile(c.path) >= 0) return 3;
                // A writer that appends (a journal, a ledger) does not wait either.
                if (OpenRegularFile(c.path, O_WRONLY | O_APPEND) >= 0) return 4;
                if (ReadWholeFileBelow(c.path.parent_path(), c.path.filename().string(), text)) return 5;
                return 0;
              }),
              0);
  }
  // The refusal neither removed nor replaced the pipe.
  EXPECT_TRUE(fs::is_fifo(dir_ / "config.xml"));  // left as it was
  // A regular file opens, and its descriptor waits as usual again.
  ASSERT_TRUE(WriteFileAtomic(dir_ / "update.xml", std::string_view("<r/>")));
  const int fd = OpenRegularFile(dir_ / "update.xml");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  // Close-on-exec, so a spawned program does not inherit the descriptor.
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);
}

// Read below a folder, nothing on the way may be a link; the folder itself may.
TEST_F(FilesTest, ReadBelowAFolderNeverFollowsALink) {
  fs::create_directories(dir_ / "store" / "lib");
  fs::create_directories(dir_ / "outside");
  ASSERT_TRUE(WriteFileAtomic(dir_ / "store" / "lib" / "page.html", std::string_view("page")));
  ASSERT_TRUE(WriteFileAtomic(dir_ / "outside" / "secret.html", std::string_view("secret")));
  fs::create_symlink(dir_ / "outside" / "secret.html", dir_ / "store" / "lib" / "linked.html");
  fs::create_directory_symlink(dir_ / "outside", dir_ / "store" / "linkedlib");
  fs::create_directory_symlink(dir_ / "store", dir_ / "storelink");
  std::string text;
  ASSERT_TRUE(ReadWholeFileBelow(dir_ / "store", "lib/page.html", text));
  EXPECT_EQ(text, "page");
  ASSERT_TRUE(ReadWholeFileBelow(dir_ / "storelink", "lib/page.html", text));
  EXPECT_EQ(text, "page");
  // Refused: a linked file, a linked folder on the way, "..", ".", an empty segment, a leading
  // slash, a backslash, a folder, an empty path and a path leading outside. Each refusal must also
  // leave `text` empty.
  for (const char* refused : {"lib/linked.html", "linkedlib/secret.html", "lib/../lib/page.html", "./lib/page.html",
                              "lib//page.html", "/lib/page.html", "lib\\page.html", "lib", "",
                              "../outside/secret.html"}) {
    std::string error;
    EXPECT_FALSE(ReadWholeFileBelow(dir_ / "store", refused, text, &error)) << refused;
    EXPECT_TRUE(text.empty()) << refused;
  }
  // "page" is 4 bytes against a limit of 3.
  EXPECT_FALSE(ReadWholeFileBelow(dir_, "store/lib/page.html", text, nullptr, 3));  // too large
}

// The child of KillPointStopsTheWriterAtTheStepNamed: replaces the file named by
// MORLUNE_KILLPOINT_FILE once; does nothing in an ordinary run.
TEST(KillPoint, WriterChild) {
  const char* file = std::getenv("MORLUNE_KILLPOINT_FILE");
  if (!file) GTEST_SKIP() << "run by KillPointStopsTheWriterAtTheStepNamed";
  ASSERT_TRUE(WriteFileAtomic(file, std::string_view("new content")));
}

#ifdef MORLUNE_TEST_HOOKS
TEST_F(FilesTest, KillPointStopsTheWriterAtTheStepNamed) {
  // The running test binary is started again below. Its file name is the program part of each
  // plan, so the "another-program" case shows that a plan naming another program is ignored.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string program = fs::path(self).filename().string();
  struct Case {
    std::string plan;
    bool killed;
    const char* left;
  } cases[] = {
      {program + ":fsync:1", true, "old"},
      {program + ":rename:1", true, "old"},
      {program + ":rename:2", false, "new content"},       // one rename only: no second
      {"another-program:rename:1", false, "new content"},  // a plan for another program
      {program + ":rename:0", false, "new content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    fs::path file = dir_ / "record.dat";
    // Each case starts from "old", so "new content" can only come from the child's write.
    ASSERT_TRUE(WriteFileAtomic(file, std::string_view("old")));
    std::string planVar = "MORLUNE_TEST_KILL_AT=" + c.plan;
    std::string fileVar = "MORLUNE_KILLPOINT_FILE=" + file.string();
    // The current environment is copied without any MORLUNE_TEST_KILL_AT= entry (21 characters is
    // the length of that prefix), so the child sees only this case's plan.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "MORLUNE_TEST_KILL_AT=", 21) != 0) env.push_back(*e);
    env.push_back(planVar.data());
    env.push_back(fileVar.data());
    env.push_back(nullptr);
    // The filter makes the child run only WriterChild.
    std::string filter = "--gtest_filter=KillPoint.WriterChild";
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A killed case must end by SIGKILL and still read "old", so the stop came before the rename
    // took effect.
    if (c.killed) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    std::string back;
    ASSERT_TRUE(ReadWholeFile(file, back));
    EXPECT_EQ(back, c.left);
    // Removes the temporary a killed child left behind, so the next case starts with only the
    // record file.
    RemoveAtomicLeftovers(dir_);
  }
}
#endif

// The result changes between calls in one process, so ProgramFolder reads MORLUNE_HOME each time.
// The variable is unset at the end so later tests see the executable's folder.
TEST(ProgramFolder, HomeVariableOverridesExecutableFolder) {
  ::unsetenv("MORLUNE_HOME");
  EXPECT_EQ(ProgramFolder(), ExecutablePath().parent_path());
  ::setenv("MORLUNE_HOME", "/tmp/some-home", 1);
  EXPECT_EQ(ProgramFolder(), fs::path("/tmp/some-home"));
  ::unsetenv("MORLUNE_HOME");
}

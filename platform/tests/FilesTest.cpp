#include "platform/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/ProgramFolder.h"

using namespace platform;
namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("morlune-files-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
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
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, ReadRefusesMissingAndOversizedFiles) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(ReadWholeFile(dir_ / "missing", bytes, &error));
  EXPECT_NE(error.find("missing"), std::string::npos);
  ASSERT_TRUE(WriteFileAtomic(dir_ / "big", std::string_view("0123456789")));
  EXPECT_FALSE(ReadWholeFile(dir_ / "big", bytes, &error, 9));
  EXPECT_FALSE(ReadWholeFile(dir_, bytes, &error));  // a folder
}

TEST(ProgramFolder, HomeVariableOverridesExecutableFolder) {
  ::unsetenv("MORLUNE_HOME");
  EXPECT_EQ(ProgramFolder(), ExecutablePath().parent_path());
  ::setenv("MORLUNE_HOME", "/tmp/some-home", 1);
  EXPECT_EQ(ProgramFolder(), fs::path("/tmp/some-home"));
  ::unsetenv("MORLUNE_HOME");
}

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ContainerSupport.h"
#include "updatelogic/EntityTable.h"

namespace fs = std::filesystem;
using update::MapEntity;
using update::PackageLayout;

using updatetest::ReadText;
using updatetest::TempFolder;

namespace {

std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

}  // namespace

TEST(EntityTable, DestinationTable) {
  struct Case {
    std::string name;
    std::wstring installFolder;
    const char* destination;  // null: refused
    const char* stagedFor;
    bool programFile;
    bool course = false;  // kind 1: every entity in the install folder, nothing staged
  } cases[] = {
      {"readme.txt", L"", "readme.txt", "", false},
      {"sub##<<<<a.txt", L"", "sub/a.txt", "", false},
      {"word##<<<<a.mp3", L"sound", "sound/word/a.mp3", "", false},
      {"a.mp3", L"sound\\", "sound/a.mp3", "", false},
      {"doc\\a.txt", L"", "doc/a.txt", "", false},
      {"update", L"", "new_update", "update", true},
      {"UPDATE", L"", "new_update", "update", true},
      {"libLexmora.so", L"", "new_libLexmora.so", "libLexmora.so", true},
      {"Morlune", L"", "new_Morlune", "Morlune", true},
      // A system package stages program files whatever its install folder.
      {"Update", L"doc", "new_update", "update", true},
      {"readme.txt", L"doc", "doc/readme.txt", "", false},
      {"sub##<<<<update", L"", "sub/update", "", false},
      // A course package writes them as they are, into its install folder.
      {"update", L"doc", "doc/update", "", false, true},
      {"update", L"", "update", "", true, true},
      {"word##<<<<a.mp3", L"sound", "sound/word/a.mp3", "", false, true},
      {"tool.plugin.so", L"Plugins", "Plugins/tool.plugin.so", "", true},
      {"libextra.so.1", L"lib", "lib/libextra.so.1", "", true},
      // Refused: leaving the folder, empty parts, markers that remain, control characters.
      {"../evil", L"", nullptr, "", false},
      {"..##<<<<evil", L"", nullptr, "", false},
      {"sub##<<<<..\\..\\evil", L"", nullptr, "", false},
      {"a/../../evil", L"", nullptr, "", false},
      {"/etc/passwd", L"", nullptr, "", false},
      {"\\etc\\passwd", L"", nullptr, "", false},
      {"C:\\evil", L"", nullptr, "", false},
      {"a##<<<<b##<<<<c.txt", L"", nullptr, "", false},
      {"##<<<<a.txt", L"", nullptr, "", false},
      {"a\\\\b", L"", nullptr, "", false},
      {"a.txt", L"..", nullptr, "", false},
      {"a.txt", L"/abs", nullptr, "", false},
      {"a.txt", L"x\\..\\..", nullptr, "", false},
      {"", L"", nullptr, "", false},
      {".", L"", nullptr, "", false},
      {"a\tb", L"", nullptr, "", false},
      {"sub##<<<<", L"", nullptr, "", false},
  };
  for (const auto& c : cases) {
    auto d = MapEntity(c.name, PackageLayout{c.installFolder, c.course});
    SCOPED_TRACE(c.name);
    if (!c.destination) {
      EXPECT_FALSE(d.ok) << d.relativePath;
      EXPECT_FALSE(d.error.empty());
      continue;
    }
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.relativePath, c.destination);
    EXPECT_EQ(d.stagedFor, c.stagedFor);
    EXPECT_EQ(d.programFile, c.programFile);
    EXPECT_EQ(d.mode, c.programFile ? 0755u : 0644u);
  }
  // NUL inside a name (the directory stores lengths, not terminators).
  EXPECT_FALSE(MapEntity(std::string("a\0/../b", 7), {}).ok);
}

TEST(EntityTable, WriterCreatesFoldersAndSetsModes) {
  TempFolder t;
  std::string error;
  ASSERT_TRUE(update::WriteBelow(t.path, "sound/word/a.mp3", Bytes("abc"), 0644, &error)) << error;
  EXPECT_EQ(ReadText(t.path / "sound/word/a.mp3"), "abc");
  ASSERT_TRUE(update::WriteBelow(t.path, "new_update", Bytes("#prog"), 0755, &error)) << error;
  struct stat st;
  ASSERT_EQ(stat((t.path / "new_update").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(stat((t.path / "sound/word/a.mp3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Rewriting replaces the content; no temporary file is left behind.
  ASSERT_TRUE(update::WriteBelow(t.path, "sound/word/a.mp3", Bytes("xyz"), 0644, &error));
  EXPECT_EQ(ReadText(t.path / "sound/word/a.mp3"), "xyz");
  int files = 0;
  for (auto& e : fs::directory_iterator(t.path / "sound/word")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  // A folder where the file should go: the write fails and the folder stays.
  fs::create_directories(t.path / "taken");
  EXPECT_FALSE(update::WriteBelow(t.path, "taken", Bytes("x"), 0644, &error));
  EXPECT_TRUE(fs::is_directory(t.path / "taken"));
}

TEST(EntityTable, PlantedLinksAreNotFollowed) {
  TempFolder program, outside;
  std::ofstream(outside.path / "victim.txt") << "keep";
  // A link at the destination itself: replaced by the file, the target untouched.
  fs::create_symlink(outside.path / "victim.txt", program.path / "readme.txt");
  std::string error;
  ASSERT_TRUE(update::WriteBelow(program.path, "readme.txt", Bytes("new"), 0644, &error)) << error;
  EXPECT_FALSE(fs::is_symlink(program.path / "readme.txt"));
  EXPECT_EQ(ReadText(program.path / "readme.txt"), "new");
  EXPECT_EQ(ReadText(outside.path / "victim.txt"), "keep");
  // A link on the way (a folder that points outside): refused, nothing written outside.
  fs::create_directory_symlink(outside.path, program.path / "sound");
  EXPECT_FALSE(update::WriteBelow(program.path, "sound/victim.txt", Bytes("bad"), 0644, &error));
  EXPECT_EQ(ReadText(outside.path / "victim.txt"), "keep");
  EXPECT_FALSE(update::RemoveBelow(program.path, "sound/victim.txt"));
  EXPECT_TRUE(fs::exists(outside.path / "victim.txt"));
  // Paths that leave the folder are refused by the writer as well.
  EXPECT_FALSE(update::WriteBelow(program.path, "../x", Bytes("bad"), 0644, &error));
}

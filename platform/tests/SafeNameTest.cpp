/*
 * Checks two name tests over one table: whether a name is a single plain file name, and whether it
 * is a relative path that stays inside its folder; then joins such paths under a folder.
 */
#include "platform/SafeName.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(SafeName, PlainNamesAndContainedPaths) {
  struct Case { const char* name; bool plain; bool contained; };
  const Case cases[] = {
      {"00000001.tmp", true, true},
      {"lesson 1.html", true, true},
      {"\xD6\xD0\xCE\xC4.mp3", true, true},
      {"sub/dir/file.dat", false, true},
      {"sub\\file.dat", false, true},
      {"", false, false},
      {".", false, false},
      {"..", false, false},
      {"../x", false, false},
      {"a/../../x", false, false},
      {"/etc/passwd", false, false},
      {"\\windows", false, false},
      {"C:", true, false},
      {"C:/x", false, false},
      {"a//b", false, false},
      {"a/", false, false},
      {"bad\nname", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPlainFileName(std::string_view(c.name)), c.plain) << c.name;
    EXPECT_EQ(IsContainedRelativePath(c.name), c.contained) << c.name;
  }
  // Backslashes count as separators, so they are split in the joined path, and a path that climbs
  // out joins to an empty path.
  EXPECT_EQ(JoinContained("/p", "a\\b.txt"), std::filesystem::path("/p/a/b.txt"));
  EXPECT_TRUE(JoinContained("/p", "../b").empty());
  EXPECT_FALSE(IsPlainFileName(std::wstring_view(L"..")));
}

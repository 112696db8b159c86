// The lesson page in tests/golden, rendered through the shared library as the program
// renders a content page, must equal the checked-in page byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Formwyn.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace {

// The directory comes from the FORMWYN_GOLDEN_DIR macro.
const std::filesystem::path kGolden = FORMWYN_GOLDEN_DIR;

// With a null name this gives back a buffer. Otherwise it serves files from the golden directory,
// but only for the "Halvane.dll" library.
char* LoadResource(const char* library, const char* name) {
  if (!name) {
    delete[] library;
    return nullptr;
  }
  std::string text;
  // An unknown library or an unreadable file yields null.
  if (std::strcmp(library, "Halvane.dll") != 0 || !platform::ReadWholeFile(kGolden / name, text)) return nullptr;
  char* buffer = new char[text.size() + 1];
  // The copy includes the terminating null.
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}

std::string Read(const char* name) {
  std::string text;
  // A missing file is reported, but the test goes on with empty text.
  EXPECT_TRUE(platform::ReadWholeFile(kGolden / name, text)) << name;
  return text;
}

}  // namespace

TEST(Golden, LessonRendersToTheCheckedInPage) {
  const std::string templ = Read("lesson.html"), xml = Read("lesson.xml"), expected = Read("lesson.expected.html");
  CZyTemplate engine;
  // Page and page total are set as for a content page; the expected page depends on these values.
  engine.SetPage(2);
  engine.SetTotalPage(3);
  engine.SetDefaultResFile(L"Halvane.dll");
  const wchar_t* page = engine.Parse(templ.c_str(), xml.c_str(), "Halvane.dll", LoadResource, nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  std::string utf8;
  // The wide result is converted to UTF-8 so it can be compared byte for byte with the expected
  // file.
  ASSERT_TRUE(platform::EncodeUtf8(page, utf8));
  EXPECT_EQ(utf8, expected);
  EXPECT_STREQ(engine.GetLastError(), L"");
}

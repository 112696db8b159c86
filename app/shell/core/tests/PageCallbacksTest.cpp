/*
 * Tests the C-style page callbacks once SetPageCallbackContext has set the home folder and the
 * language table. TemplateLoadResource reads a template from the page store and returns a buffer;
 * passing that buffer back with a null name releases it. TemplateGetString returns a table text
 * converted to GBK in one shared buffer that each call overwrites. PageTextsScope keeps one
 * reading of the language file for the length of a page, nested scopes included.
 */
#include "shellcore/PageCallbacks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include "shellcore/LanguageTable.h"

namespace fs = std::filesystem;

namespace {

TEST(PageCallbacks, TemplatesFromTheStoreAndTextsFromTheTable) {
  // The folder name carries the process ID, so separate test processes never share files.
  const fs::path home = fs::temp_directory_path() / ("morlune-callbacks-" + std::to_string(::getpid()));
  fs::create_directories(home / "Halvane");
  std::ofstream(home / "Halvane" / "TEMPLATE_INDEX_34.HTML") << "<p>index</p>";
  std::string hello;
  // Values in the language file are stored enciphered, so the test builds the line value with
  // EncipherLanguageValue from the text and the key.
  ASSERT_TRUE(EncipherLanguageValue(L"你好", "Quiet river knows much!!", hello));
  // Entry 8 is 402 characters long, more than TemplateGetString can return, which the check
  // further down relies on.
  std::ofstream(home / "test.lang") << "[Language]\n00000007=" << hello << "\n00000008=[" << std::string(400, 'x')
                                    << "]\n";
  CLanguageTable table;
  table.AddLanguage(L"test", (home / "test.lang").wstring().c_str());
  table.SelectLanguage(L"test");
  SetPageCallbackContext(home, &table);

  // The lower-case name and the ".dll" library spelling still find the upper-case file in the
  // Halvane folder.
  char* page = TemplateLoadResource("Halvane.dll", "template_index_34.html");
  ASSERT_NE(page, nullptr);
  EXPECT_STREQ(page, "<p>index</p>");
  EXPECT_EQ(TemplateLoadResource(page, nullptr), nullptr);  // released
  char notOurs[] = "stack text";
  EXPECT_EQ(TemplateLoadResource(notOurs, nullptr), nullptr);  // not ours: left alone
  // A name that climbs out of the library with ".." is refused, even though the target file
  // exists.
  EXPECT_EQ(TemplateLoadResource("Halvane.dll", "../test.lang"), nullptr);
  EXPECT_EQ(TemplateLoadResource(nullptr, "x"), nullptr);

  EXPECT_EQ(TemplateGetString(0), nullptr);
  char* first = TemplateGetString(7);
  EXPECT_STREQ(first, "\xC4\xE3\xBA\xC3");  // GBK of the text
  char* second = TemplateGetString(9);
  // Both calls return the same pointer, so a caller must copy a text before asking for the next.
  EXPECT_EQ(first, second);  // one buffer, overwritten
  EXPECT_STREQ(second, "Not found");
  // The 402-character value comes back cut to 254 characters.
  EXPECT_EQ(std::strlen(TemplateGetString(8)), 254u);  // cut to the buffer

  // One page's texts come from one look at the file: a file replaced while the page is
  // built shows from the next page on.
  std::string hi;
  ASSERT_TRUE(EncipherLanguageValue(L"嗨", "Quiet river knows much!!", hi));
  {
    PageTextsScope pageTexts;
    EXPECT_STREQ(TemplateGetString(7), "\xC4\xE3\xBA\xC3");
    std::ofstream(home / "new.lang") << "[Language]\n00000007=" << hi << "\n";
    // The file is replaced after the scope's first read. Inside the scope, entry 7 keeps the old
    // text and entry 8, which is absent from the new file, is still served.
    fs::rename(home / "new.lang", home / "test.lang");
    {
      PageTextsScope nested;
      EXPECT_STREQ(TemplateGetString(7), "\xC4\xE3\xBA\xC3");
    }
    EXPECT_STREQ(TemplateGetString(7), "\xC4\xE3\xBA\xC3");
    EXPECT_EQ(std::strlen(TemplateGetString(8)), 254u);
  }
  EXPECT_STREQ(TemplateGetString(7), "\xE0\xCB");  // GBK of the new text
  // After the scope closes, the new file is read: entry 7 has the new text and entry 8 is gone.
  EXPECT_STREQ(TemplateGetString(8), "Not found");
  SetPageCallbackContext(home, nullptr);
  // With no table, the callback returns an empty string rather than null.
  EXPECT_STREQ(TemplateGetString(7), "");
  fs::remove_all(home);
}

}  // namespace

#include "shellcore/PageStore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

class PageStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("morlune-pages-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_ / "Halvane");
    fs::create_directories(home_ / "Halvane" / "OtherLib");
    fs::create_directories(home_ / "TopLib");
    Put(home_ / "Halvane" / "EMPTY.HTML", "<html>old</html>");
    Put(home_ / "Halvane" / "template_index_34.html", "index 34");
    Put(home_ / "Halvane" / "OtherLib" / "Own.html", "own template");
    // A course's library outside the page store is never served: a package of a list the
    // update program cannot trust may write there.
    Put(home_ / "TopLib" / "Own.html", "unchecked template");
    Put(home_ / "secret.txt", "outside the store");
  }
  void TearDown() override { fs::remove_all(home_); }
  static void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string Get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path home_;
};

TEST_F(PageStoreTest, NamesMatchIgnoringCase) {
  CPageStore store(home_);
  struct Case {
    const wchar_t* library;
    const wchar_t* name;
    const char* expected;  // null: not found
  } cases[] = {
      {L"Halvane.dll", L"TEMPLATE_INDEX_34.HTML", "index 34"},
      {L"halvane.DLL", L"template_index_34.html", "index 34"},
      {L"  Halvane.dll ", L" empty.html\t", "<html>old</html>"},  // names are trimmed
      {L"Halvane", L"Empty.Html", "<html>old</html>"},
      {L"otherlib.dll", L"OWN.HTML", "own template"},
      {L"Halvane.dll", L"TEMPLATE_CONTENT_1.HTML", nullptr},
      {L"Missing.dll", L"EMPTY.HTML", nullptr},
      {L"TopLib.dll", L"Own.html", nullptr},
      {L"Halvane/OtherLib", L"Own.html", nullptr},
  };
  for (const Case& c : cases) {
    std::string bytes;
    EXPECT_EQ(store.LoadPage(c.library, c.name, bytes), c.expected != nullptr) << c.name;
    if (c.expected) {
      EXPECT_EQ(bytes, c.expected);
    }
  }
}

TEST_F(PageStoreTest, NamesOutsideTheStoreAreRefused) {
  CPageStore store(home_);
  for (const wchar_t* name : {L"../secret.txt", L"..\\secret.txt", L"..", L"/etc/passwd", L"sub/EMPTY.HTML", L"",
                              L"EMPTY\n.HTML"}) {
    std::string bytes;
    EXPECT_FALSE(store.LoadPage(L"Halvane.dll", name, bytes)) << name;
    EXPECT_FALSE(store.SavePage(L"Halvane.dll", name, "x")) << name;
  }
  for (const wchar_t* library : {L"..", L"../Halvane", L"/tmp", L".dll"}) {
    std::string bytes;
    EXPECT_FALSE(store.LoadPage(library, L"EMPTY.HTML", bytes)) << library;
  }
  EXPECT_EQ(Get(home_ / "secret.txt"), "outside the store");
  EXPECT_EQ(LoadHtmlResource(home_, L"Halvane.dll", L"../secret.txt"), nullptr);
}

TEST_F(PageStoreTest, LinksInTempAreNotServed) {
  fs::create_directories(home_ / "elsewhere");
  Put(home_ / "elsewhere" / "Seal.png", "outside picture");
  CPageStore store(home_);
  std::string bytes;

  fs::create_directory_symlink(home_ / "elsewhere", home_ / "Temp");
  EXPECT_FALSE(store.LoadPage(L"Temp", L"Seal.png", bytes));
  EXPECT_TRUE(store.ResolveResAddress(L"res://Temp/Seal.png").empty());

  fs::remove(home_ / "Temp");
  fs::create_directory(home_ / "Temp");
  fs::create_symlink(home_ / "elsewhere" / "Seal.png", home_ / "Temp" / "Seal.png");
  Put(home_ / "Temp" / "Regular.png", "drawn picture");
  EXPECT_FALSE(store.LoadPage(L"Temp", L"Seal.png", bytes));
  ASSERT_TRUE(store.LoadPage(L"temp", L"regular.png", bytes));
  EXPECT_EQ(bytes, "drawn picture");
}

TEST_F(PageStoreTest, RewriteReplacesTheMatchingFileAtomically) {
  CPageStore store(home_);
  ASSERT_TRUE(store.SavePage(L"Halvane.dll", L"empty.html", "<html>analysis</html>"));
  EXPECT_EQ(Get(home_ / "Halvane" / "EMPTY.HTML"), "<html>analysis</html>");  // same file, its own name
  EXPECT_FALSE(fs::exists(home_ / "Halvane" / "empty.html"));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(home_ / "Halvane")) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);  // no temporary file left behind

  EXPECT_EQ(SaveHtmlResource(home_, L"Halvane.dll", L"EMPTY.HTML", "<p>again</p>"), 1);
  std::unique_ptr<char[]> page(LoadHtmlResource(home_, L"Halvane.dll", L"EMPTY.HTML"));
  ASSERT_TRUE(page);
  EXPECT_STREQ(page.get(), "<p>again</p>");
  EXPECT_EQ(SaveHtmlResource(home_, L"Halvane.dll", L"EMPTY.HTML", nullptr), 0);
  EXPECT_EQ(SaveHtmlResource(home_, L"Missing.dll", L"EMPTY.HTML", "x"), 0);
}

TEST_F(PageStoreTest, ResAddressesResolveIntoTheStore) {
  CPageStore store(home_);
  EXPECT_EQ(store.ResolveResAddress(L"res://Halvane.dll/EMPTY.HTML"), home_ / "Halvane" / "EMPTY.HTML");
  EXPECT_EQ(store.ResolveResAddress(L"RES://halvane.dll/empty.html?x=1#top"), home_ / "Halvane" / "EMPTY.HTML");
  EXPECT_EQ(store.ResolveResAddress(L"res://Halvane.dll/TEMPLATE%5FINDEX%5F34.HTML"),
            home_ / "Halvane" / "template_index_34.html");
  for (const wchar_t* bad : {L"res://Halvane.dll/../secret.txt", L"res://Halvane.dll/%2e%2e%2fsecret.txt",
                             L"res://Halvane.dll/%2E%2E", L"res://Halvane.dll/a%2", L"res://Halvane.dll",
                             L"http://Halvane.dll/EMPTY.HTML", L"res://../Halvane/EMPTY.HTML",
                             L"res://Halvane.dll/sub/EMPTY.HTML"})
    EXPECT_TRUE(store.ResolveResAddress(bad).empty()) << bad;
  EXPECT_EQ(CPageStore::MakeResAddress(CPageStore::kDefaultLibrary, L"EMPTY.HTML"), L"res://Halvane.dll/EMPTY.HTML");
}

}  // namespace

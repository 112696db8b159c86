#include "shellcore/PageStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/Trace.h"

namespace fs = std::filesystem;

namespace {

// The 8-byte PNG signature. Pictures in Temp that must be served start with it, because their
// content is checked against their ending.
const std::string kPng("\x89PNG\r\n\x1a\n", 8);

class PageStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name joins the process ID and the test name, so no two tests share a folder. SetUp
    // clears any leftovers first.
    home_ = fs::temp_directory_path() / ("morlune-pages-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_ / "Halvane");
    // A library nested in Halvane is reached by its own name, such as "otherlib.dll".
    fs::create_directories(home_ / "Halvane" / "OtherLib");
    fs::create_directories(home_ / "TopLib");
    Put(home_ / "Halvane" / "EMPTY.HTML", "<html>old</html>");
    Put(home_ / "Halvane" / "template_index_34.html", "index 34");
    Put(home_ / "Halvane" / "OtherLib" / "Own.html", "own template");
    // A course's library outside the page store is never served: a package of a list the
    // update program cannot trust may write there.
    Put(home_ / "TopLib" / "Own.html", "unchecked template");
    // A file outside the store, used to show that no escaping name reaches or changes it.
    Put(home_ / "secret.txt", "outside the store");
  }
  void TearDown() override { fs::remove_all(home_); }
  // Files are written in binary, so the bytes match exactly what the checks compare.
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
    // LoadPage reports success exactly when a page is expected, and only then are its bytes
    // checked.
    EXPECT_EQ(store.LoadPage(c.library, c.name, bytes), c.expected != nullptr) << c.name;
    if (c.expected) {
      EXPECT_EQ(bytes, c.expected);
    }
  }
}

TEST_F(PageStoreTest, NamesOutsideTheStoreAreRefused) {
  CPageStore store(home_);
  // Names with a path separator in either direction, "..", an absolute path, an empty name or a
  // control character are refused for both loading and saving.
  for (const wchar_t* name : {L"../secret.txt", L"..\\secret.txt", L"..", L"/etc/passwd", L"sub/EMPTY.HTML", L"",
                              L"EMPTY\n.HTML"}) {
    std::string bytes;
    EXPECT_FALSE(store.LoadPage(L"Halvane.dll", name, bytes)) << name;
    EXPECT_FALSE(store.SavePage(L"Halvane.dll", name, "x")) << name;
  }
  // Library names that climb out, are paths, or are only ".dll" with no name before it are
  // refused.
  for (const wchar_t* library : {L"..", L"../Halvane", L"/tmp", L".dll"}) {
    std::string bytes;
    EXPECT_FALSE(store.LoadPage(library, L"EMPTY.HTML", bytes)) << library;
  }
  // The outside file is still unchanged after all the refused saves.
  EXPECT_EQ(Get(home_ / "secret.txt"), "outside the store");
  // LoadHtmlResource refuses the same escaping name and returns null.
  EXPECT_EQ(LoadHtmlResource(home_, L"Halvane.dll", L"../secret.txt"), nullptr);
}

TEST_F(PageStoreTest, LinksInTempAreNotServed) {
  fs::create_directories(home_ / "elsewhere");
  Put(home_ / "elsewhere" / "Seal.png", kPng + "outside picture");
  CPageStore store(home_);
  std::string bytes, type;

  // With Temp itself a link to another folder, no picture is served, by name or by address.
  fs::create_directory_symlink(home_ / "elsewhere", home_ / "Temp");
  EXPECT_FALSE(store.LoadPicture(L"Seal.png", bytes, type));
  EXPECT_TRUE(store.ResolveResAddress(L"res://Temp/Seal.png").empty());

  fs::remove(home_ / "Temp");
  fs::create_directory(home_ / "Temp");
  fs::create_symlink(home_ / "elsewhere" / "Seal.png", home_ / "Temp" / "Seal.png");
  Put(home_ / "Temp" / "Regular.png", kPng + "drawn picture");
  // With Temp a real folder, a picture that is a link is still refused, while a regular file is
  // served. Its name matches without regard to case, and its type comes out as image/png.
  EXPECT_FALSE(store.LoadPicture(L"Seal.png", bytes, type));
  ASSERT_TRUE(store.LoadPicture(L"regular.png", bytes, type));
  EXPECT_EQ(bytes, kPng + "drawn picture");
  EXPECT_EQ(type, "image/png");
}

// "Temp" holds the pictures the program draws and those the courses name; pages reach
// them through the page store, which serves nothing else from there, by any name.
TEST_F(PageStoreTest, TempServesPicturesOnly) {
  // A folder bearing a picture's name is not served; only regular files are.
  fs::create_directories(home_ / "Temp" / "x.png");  // a folder at a picture's name
  Put(home_ / "Temp" / "Seal.png", kPng + "seal");
  Put(home_ / "Temp" / "photo.JPG", "\xFF\xD8\xFF\xE0 jpeg");
  Put(home_ / "Temp" / "dog.jpeg", "\xFF\xD8\xFF\xDB jpeg");
  Put(home_ / "Temp" / "anim.gif", "GIF89a gif");
  Put(home_ / "Temp" / "old.bmp", "BM bmp");
  Put(home_ / "Temp" / "EVIL.HTML", "<script>location='app://scriptran/'</script>");
  Put(home_ / "Temp" / "evil.js", "location='app://scriptran/'");
  Put(home_ / "Temp" / "evil.svg", "<svg><script>location='app://scriptran/'</script></svg>");
  Put(home_ / "Temp" / "evil.css", "body{}");
  Put(home_ / "Temp" / "fake.png", "<html><script>location='app://scriptran/'</script></html>");
  Put(home_ / "Temp" / "fake.gif", kPng + "a PNG named as a GIF");
  Put(home_ / "Temp" / ".png", kPng + "no name before the ending");
  Put(home_ / "Temp" / "dotted.png.", kPng + "a dot after the ending");
  Put(home_ / "Temp" / "TEMPLATE_CONTENT_1.HTML", "a template in the wrong place");
  // A named pipe with a picture's name is refused as well, since only regular files are served.
  ASSERT_EQ(mkfifo((home_ / "Temp" / "pipe.png").c_str(), 0600), 0);
  CPageStore store(home_);
  struct Case {
    const wchar_t* name;
    const char* type;  // null: refused
  } cases[] = {
      {L"Seal.png", "image/png"},  {L"SEAL.PNG", "image/png"},   {L"photo.jpg", "image/jpeg"},
      {L"dog.jpeg", "image/jpeg"}, {L"anim.gif", "image/gif"},   {L"old.bmp", "image/bmp"},
      {L"EVIL.HTML", nullptr},     {L"evil.html", nullptr},      {L"evil.js", nullptr},
      {L"evil.svg", nullptr},      {L"evil.css", nullptr},       {L"fake.png", nullptr},
      {L"fake.gif", nullptr},      {L".png", nullptr},           {L"dotted.png.", nullptr},
      {L"x.png", nullptr},         {L"pipe.png", nullptr},       {L"missing.png", nullptr},
      {L"../Halvane/EMPTY.HTML", nullptr}, {L"./Seal.png", nullptr}, {L"Seal.png/", nullptr},
      {L" Seal.png", nullptr},     {L"TEMPLATE_CONTENT_1.HTML", nullptr},
  };
  for (const Case& c : cases) {
    std::string bytes, type;
    EXPECT_EQ(store.LoadPicture(c.name, bytes, type), c.type != nullptr) << c.name;
    EXPECT_EQ(type, c.type ? c.type : "") << c.name;
    EXPECT_EQ(store.ResolveResAddress(L"res://Temp/" + std::wstring(c.name)).empty(), c.type == nullptr) << c.name;
  }
  // Never a page, a template or a script, whatever the library's spelling.
  for (const wchar_t* library : {L"Temp", L"TEMP", L"temp.dll", L"Temp.DLL", L" Temp ", L"Temp.", L"Temp..",
                                 L"Temp.dll.", L"Temp .dll", L"\tTemp.dll\t"}) {
    EXPECT_TRUE(CPageStore::IsPictureLibrary(library)) << library;
    for (const wchar_t* name : {L"EVIL.HTML", L"evil.js", L"TEMPLATE_CONTENT_1.HTML", L"Seal.png"}) {
      std::string bytes;
      EXPECT_FALSE(store.LoadPage(library, name, bytes)) << library << " " << name;
      EXPECT_TRUE(store.PagePath(library, name).empty()) << library << " " << name;
      EXPECT_EQ(LoadHtmlResource(home_, library, name), nullptr) << library << " " << name;
    }
    EXPECT_TRUE(store.LibraryFolder(library).empty()) << library;
    EXPECT_FALSE(store.SavePage(library, L"EVIL.HTML", "x")) << library;
  }
  // Nor by an address, however it is spelt.
  for (const wchar_t* address :
       {L"res://Temp/EVIL.HTML", L"res://Te%6Dp/EVIL.HTML", L"res://Temp./EVIL.HTML", L"res://Temp.dll/evil.js",
        L"res://temp/EVIL.HTML?x=.png", L"res://Temp/EVIL.HTML#.png", L"res://Temp/EVIL.HTML%3F.png",
        L"res://Temp/EVIL.HTML%00.png", L"res://Temp/..%2FTemp%2FEVIL.HTML", L"res://Temp/%2E%2E",
        L"res://Temp/fake.png", L"res://Temp/evil.svg"})
    EXPECT_TRUE(store.ResolveResAddress(address).empty()) << address;
  // A loose spelling of Temp and a differently cased name resolve to the file under its real name.
  EXPECT_EQ(store.ResolveResAddress(L"res://TEMP.dll./seal.png"), home_ / "Temp" / "Seal.png");
  EXPECT_EQ(Get(home_ / "Temp" / "EVIL.HTML"), "<script>location='app://scriptran/'</script>");
  EXPECT_FALSE(CPageStore::IsPictureLibrary(L"Temp2"));
  EXPECT_FALSE(CPageStore::IsPictureLibrary(L"Halvane.dll"));
  // Only Temp itself is the picture library: a suffix or an inner space makes it another name.
  EXPECT_FALSE(CPageStore::IsPictureLibrary(L"Te mp"));
}

// Nothing of the page store is read through a link: not the store, a library or a page,
// wherever the link leads.
TEST_F(PageStoreTest, LinksInThePageStoreAreNotServed) {
  fs::create_directories(home_ / "elsewhere" / "Lib");
  Put(home_ / "elsewhere" / "Lib" / "Own.html", "a template outside the store");
  Put(home_ / "elsewhere" / "EMPTY.HTML", "a page outside the store");
  // A page that is a link, a library folder that is a link, a link inside a nested library and a
  // pipe are each refused, whatever their target.
  fs::create_symlink(home_ / "secret.txt", home_ / "Halvane" / "LINKED.HTML");
  fs::create_symlink(home_ / "elsewhere" / "Lib", home_ / "Halvane" / "LinkedLib");
  fs::create_symlink(home_ / "Halvane" / "EMPTY.HTML", home_ / "Halvane" / "OtherLib" / "Inner.html");
  ASSERT_EQ(mkfifo((home_ / "Halvane" / "PIPE.HTML").c_str(), 0600), 0);
  CPageStore store(home_);
  struct Case {
    const wchar_t* library;
    const wchar_t* name;
  } refused[] = {{L"Halvane.dll", L"LINKED.HTML"}, {L"halvane", L"linked.html"},  {L"LinkedLib.dll", L"Own.html"},
                 {L"OtherLib", L"Inner.html"},     {L"Halvane.dll", L"PIPE.HTML"}};
  for (const Case& c : refused) {
    std::string bytes;
    EXPECT_FALSE(store.LoadPage(c.library, c.name, bytes)) << c.library << " " << c.name;
    EXPECT_TRUE(store.PagePath(c.library, c.name).empty()) << c.library << " " << c.name;
    // The address MakeResAddress builds for each refused page does not resolve either.
    EXPECT_TRUE(store.ResolveResAddress(CPageStore::MakeResAddress(c.library, c.name)).empty()) << c.name;
  }
  EXPECT_TRUE(store.LibraryFolder(L"LinkedLib").empty());
  EXPECT_FALSE(store.SavePage(L"LinkedLib", L"Own.html", "x"));
  EXPECT_EQ(Get(home_ / "elsewhere" / "Lib" / "Own.html"), "a template outside the store");

  // The whole store a link: nothing of it is served or rewritten.
  fs::rename(home_ / "Halvane", home_ / "RealStore");
  // With the Halvane folder itself a link to the real store, nothing is loaded or saved, and the
  // real page keeps its old text.
  fs::create_directory_symlink(home_ / "RealStore", home_ / "Halvane");
  std::string bytes;
  EXPECT_FALSE(store.LoadPage(L"Halvane.dll", L"EMPTY.HTML", bytes));
  EXPECT_FALSE(store.LoadPage(L"OtherLib", L"Own.html", bytes));
  EXPECT_FALSE(store.SavePage(L"Halvane.dll", L"EMPTY.HTML", "x"));
  EXPECT_EQ(Get(home_ / "RealStore" / "EMPTY.HTML"), "<html>old</html>");
}

// A course page library lies in the page store; one left beside the program, where they
// once lay, is not served, and the trace says so.
TEST_F(PageStoreTest, ALibraryBesideTheProgramIsNotServedAndTraced) {
  CPageStore store(home_);
  platform::SetTraceEnabled(true);
  // The trace goes to standard error, which is captured around the three loads.
  testing::internal::CaptureStderr();
  std::string bytes;
  const bool served = store.LoadPage(L"TopLib.dll", L"Own.html", bytes);
  const bool missing = store.LoadPage(L"NoSuchLib.dll", L"Own.html", bytes);
  const bool temp = store.LoadPage(L"Temp.dll", L"EVIL.HTML", bytes);
  const std::string trace = testing::internal::GetCapturedStderr();
  // Tracing is turned off right after the capture, before the checks, so later tests run without
  // it.
  platform::SetTraceEnabled(false);
  EXPECT_FALSE(served);
  EXPECT_FALSE(missing);
  EXPECT_FALSE(temp);
  EXPECT_NE(trace.find("page library TopLib not served: the folder TopLib beside the program is not read; a course's "
                       "page library lies in Halvane/TopLib"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("page not found: TopLib.dll/Own.html"), std::string::npos) << trace;
  // A library missing everywhere gets only the "page not found" line, not the beside-the-program
  // message.
  EXPECT_EQ(trace.find("NoSuchLib not served"), std::string::npos) << trace;
  EXPECT_NE(trace.find("page library refused: \"Temp.dll\" holds pictures, never pages"), std::string::npos) << trace;
  EXPECT_NE(trace.find("page not found: Temp.dll/EVIL.HTML"), std::string::npos) << trace;
}

TEST_F(PageStoreTest, RewriteReplacesTheMatchingFileAtomically) {
  CPageStore store(home_);
  // Saving with a different case rewrites the existing EMPTY.HTML under its own name.
  ASSERT_TRUE(store.SavePage(L"Halvane.dll", L"empty.html", "<html>analysis</html>"));
  EXPECT_EQ(Get(home_ / "Halvane" / "EMPTY.HTML"), "<html>analysis</html>");  // same file, its own name
  EXPECT_FALSE(fs::exists(home_ / "Halvane" / "empty.html"));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(home_ / "Halvane")) files += e.is_regular_file();
  // Only the two fixture pages remain as regular files, so no temporary file from the save is
  // left.
  EXPECT_EQ(files, 2u);  // no temporary file left behind

  // SaveHtmlResource returns 1 on success. It returns 0 for a null text or an unknown library.
  EXPECT_EQ(SaveHtmlResource(home_, L"Halvane.dll", L"EMPTY.HTML", "<p>again</p>"), 1);
  // The test takes the loaded page into unique_ptr<char[]>, so the buffer is released with
  // delete[].
  std::unique_ptr<char[]> page(LoadHtmlResource(home_, L"Halvane.dll", L"EMPTY.HTML"));
  ASSERT_TRUE(page);
  EXPECT_STREQ(page.get(), "<p>again</p>");
  EXPECT_EQ(SaveHtmlResource(home_, L"Halvane.dll", L"EMPTY.HTML", nullptr), 0);
  EXPECT_EQ(SaveHtmlResource(home_, L"Missing.dll", L"EMPTY.HTML", "x"), 0);
}

TEST_F(PageStoreTest, ResAddressesResolveIntoTheStore) {
  CPageStore store(home_);
  EXPECT_EQ(store.ResolveResAddress(L"res://Halvane.dll/EMPTY.HTML"), home_ / "Halvane" / "EMPTY.HTML");
  // The scheme and library match without regard to case, and a query and fragment are dropped
  // before the name is looked up.
  EXPECT_EQ(store.ResolveResAddress(L"RES://halvane.dll/empty.html?x=1#top"), home_ / "Halvane" / "EMPTY.HTML");
  // %5F decodes to "_", so the escaped name finds template_index_34.html.
  EXPECT_EQ(store.ResolveResAddress(L"res://Halvane.dll/TEMPLATE%5FINDEX%5F34.HTML"),
            home_ / "Halvane" / "template_index_34.html");
  // These are refused: plain or escaped "..", a cut-off escape "%2", a missing name, another
  // scheme, a library path and a sub-folder.
  for (const wchar_t* bad : {L"res://Halvane.dll/../secret.txt", L"res://Halvane.dll/%2e%2e%2fsecret.txt",
                             L"res://Halvane.dll/%2E%2E", L"res://Halvane.dll/a%2", L"res://Halvane.dll",
                             L"http://Halvane.dll/EMPTY.HTML", L"res://../Halvane/EMPTY.HTML",
                             L"res://Halvane.dll/sub/EMPTY.HTML"})
    EXPECT_TRUE(store.ResolveResAddress(bad).empty()) << bad;
  EXPECT_EQ(CPageStore::MakeResAddress(CPageStore::kDefaultLibrary, L"EMPTY.HTML"), L"res://Halvane.dll/EMPTY.HTML");
}

}  // namespace

/*
 * Tests how the view treats addresses: ClassifyLink decides whether a navigation loads, goes to
 * the command dispatcher or is cancelled, and in which form a command address reaches the
 * dispatcher. MimeTypeForPage picks a type from a page file's extension, and IsServedLibrary
 * decides which "res:" libraries may be read. ServeResAddress is run against a temporary folder
 * tree of pages, pictures, scripts and a data file: each address must be served with the expected
 * type, or refused with none of the script's bytes returned.
 */
#include "viewlogic/LinkClassifier.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

// Schemes match in any case. "about:blank" loads only when it matches exactly, so "about:blankx"
// and "about:config" are cancelled, as are the too-short "ap" and the empty string.
TEST(LinkClassifier, OnlyPageStoreBlankAndDataAddressesLoad) {
  struct Case {
    const wchar_t* url;
    LinkAction action;
  } cases[] = {
      {L"res://Halvane.dll/BLACK.HTML", LinkAction::Navigate},
      {L"RES://halvane.dll/empty.html", LinkAction::Navigate},
      {L"about:blank", LinkAction::Navigate},
      {L"data:text/html,<p>x</p>", LinkAction::Navigate},
      {L"APP://gotochar/?data=4e2d", LinkAction::Dispatch},
      {L"http://example.com/", LinkAction::Cancel},
      {L"https://example.com/", LinkAction::Cancel},
      {L"HTTPS://example.com/", LinkAction::Cancel},
      {L"file:///etc/passwd", LinkAction::Cancel},
      {L"ftp://example.com/", LinkAction::Cancel},
      {L"javascript:alert(1)", LinkAction::Cancel},
      {L"about:config", LinkAction::Cancel},
      {L"about:blankx", LinkAction::Cancel},
      {L"ap", LinkAction::Cancel},
      {L"", LinkAction::Cancel},
  };
  // Only the action is checked here; dispatch addresses are checked below.
  for (const auto& c : cases) EXPECT_EQ(ClassifyLink(c.url).action, c.action) << c.url;
}

// Rules the cases show: a "/" is put before a "?" that lacks one, and escapes that form valid
// UTF-8 become their characters. "%20" is left for the dispatcher, and broken, truncated, control
// or overlong escapes such as "%ZZ", "%E4%BD", "%00" or "%C0%80" stay as written.
TEST(LinkClassifier, CommandsReachTheDispatcherInItsForm) {
  struct Case {
    const wchar_t* url;
    const wchar_t* address;
  } cases[] = {
      // The dispatcher drops the character before "?": it must be the "/".
      {L"app://gotocontent?data=1a2b&id=3", L"app://gotocontent/?data=1a2b&id=3"},
      {L"app://gotocontent/?data=1a2b&id=3", L"app://gotocontent/?data=1a2b&id=3"},
      {L"app://verb?x", L"app://verb/?x"},
      {L"app://verb", L"app://verb"},
      {L"APP://gotochar/?data=4e2d", L"APP://gotochar/?data=4e2d"},
      // Escapes the engine added come off; "%20" is the dispatcher's own to remove.
      {L"app://playsound/?text=%E4%BD%A0%E5%A5%BD", L"app://playsound/?text=\u4f60\u597d"},
      {L"app://play%20sound/?a=b", L"app://play%20sound/?a=b"},
      {L"app://playsound?text=good%20morning", L"app://playsound/?text=good%20morning"},
      {L"app://x/?a=100%25&b=%3c", L"app://x/?a=100%&b=<"},
      {L"app://x/?a=%ZZ&b=%E4%BD&c=%", L"app://x/?a=%ZZ&b=%E4%BD&c=%"},
      {L"app://x/?a=%00%0A%C0%80", L"app://x/?a=%00%0A%C0%80"},
      {L"app://x/?a=%F0%9F%98%80", L"app://x/?a=\U0001F600"},
  };
  // Each of these must also be dispatched, not only rewritten.
  for (const auto& c : cases) {
    const LinkDecision d = ClassifyLink(c.url);
    EXPECT_EQ(d.action, LinkAction::Dispatch) << c.url;
    EXPECT_EQ(d.address, c.address) << c.url;
  }
}

// The extension matches in any case; a name with no extension or an unknown one gets "text/html".
TEST(LinkClassifier, PageStoreFilesGetTheirTypes) {
  EXPECT_EQ(MimeTypeForPage(L"BLACK.HTML"), "text/html");
  EXPECT_EQ(MimeTypeForPage(L"style.CSS"), "text/css");
  EXPECT_EQ(MimeTypeForPage(L"logo.png"), "image/png");
  EXPECT_EQ(MimeTypeForPage(L"TEMPLATE"), "text/html");
  EXPECT_EQ(MimeTypeForPage(L"archive.tar.unknown"), "text/html");
}

}  // namespace

// A name is served if, ignoring case and an optional ".dll" suffix or trailing ".", it is the page
// store, "Temp" or a course's library. Near misses such as "Temp2", "Halvane.dl" or "data.dll" are
// refused.
TEST(ServedLibrary, PageStoreCourseLibrariesAndTempOnly) {
  const std::vector<std::wstring> courses = {L"Lessons2.dll", L"Extra"};
  const struct {
    const wchar_t* library;
    bool served;
  } cases[] = {
      {L"Halvane.dll", true}, {L"halvane.DLL", true}, {L"Halvane", true},   {L"Temp", true},
      {L"TEMP", true},        {L"lessons2", true},    {L"EXTRA.dll", true}, {L"data", false},
      {L"record", false},     {L"Language", false},   {L"Plugins", false},  {L"", false},
      {L".dll", false},       {L"Temp2", false},      {L"Halvane.dl", false}, {L"Temp.dll.", true},
      {L"lessons2.", true},   {L"data.dll", false},   {L"...", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsServedLibrary(c.library, courses), c.served) << c.library;
  // With no course libraries given, a course's name is refused.
  EXPECT_FALSE(IsServedLibrary(L"lessons2", {}));
}

namespace {

namespace fs = std::filesystem;

// What "res:" serves, address by address: pictures of "Temp" only as pictures (whatever
// library a course names), pages only from the page store and the courses' libraries in it.
TEST(ServeResAddress, PicturesFromTempPagesFromTheStore) {
  // The process id keeps concurrent runs apart, and remove_all first clears what an earlier run
  // left.
  const fs::path home = fs::temp_directory_path() / ("morlune-serve-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "Halvane" / "Lessons2");
  fs::create_directories(home / "Temp");
  fs::create_directories(home / "data");
  auto put = [](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
  // The data starts with the PNG signature bytes.
  const std::string png("\x89PNG\r\n\x1a\n picture", 16);
  put(home / "Halvane" / "BLACK.HTML", "<p>black</p>");
  put(home / "Halvane" / "style.css", "p{}");
  put(home / "Halvane" / "Lessons2" / "OWN.HTML", "<p>own</p>");
  put(home / "Temp" / "cat.png", png);
  // Pages and scripts in Temp that would navigate to a command; the refused cases check that
  // "scriptran" never appears in the returned bytes.
  put(home / "Temp" / "EVIL.HTML", "<script>location='app://scriptran/'</script>");
  put(home / "Temp" / "evil.js", "location='app://scriptran/'");
  // A file in a folder that is not a served library, reached directly or by ".." in plain or
  // escaped form.
  put(home / "data" / "dicdata.mg", "catalogue");
  const CPageStore store(home);
  // The courses name "Temp" (any spelling) and "Lessons2" as their libraries.
  const std::vector<std::wstring> named = {L"Temp", L"TEMP.DLL", L"temp.", L"Lessons2.dll"};
  struct Case {
    const wchar_t* address;
    const char* mime;  // null: refused
  } cases[] = {
      {L"res://Halvane.dll/BLACK.HTML", "text/html"}, {L"res://Halvane.dll/style.css", "text/css"},
      {L"res://Lessons2.dll/OWN.HTML", "text/html"},  {L"res://Temp/cat.png", "image/png"},
      {L"res://temp.DLL/CAT.PNG", "image/png"},       {L"res://Temp/EVIL.HTML", nullptr},
      {L"res://TEMP.DLL/EVIL.HTML", nullptr},         {L"res://temp./evil.js", nullptr},
      {L"res://T%65mp/EVIL.HTML", nullptr},           {L"res://Temp/EVIL.HTML?.png", nullptr},
      {L"res://data/dicdata.mg", nullptr},            {L"res://Halvane.dll/../data/dicdata.mg", nullptr},
      {L"res://Halvane.dll/%2E%2E%2Fdata%2Fdicdata.mg", nullptr},
  };
  // Fresh outputs per address, so a refused case cannot see bytes left by a served one.
  for (const Case& c : cases) {
    std::vector<std::wstring> libraries;
    int gathered = 0;
    std::string bytes, mime;
    // Starts with no libraries; the callback hands over the course libraries, and the counter
    // checks they are gathered at most once per address.
    const bool served = ServeResAddress(store, c.address, libraries, [&] {
      ++gathered;
      return named;
    }, bytes, mime);
    EXPECT_EQ(served, c.mime != nullptr) << c.address;
    if (c.mime) {
      EXPECT_EQ(mime, c.mime) << c.address;
    } else {
      EXPECT_EQ(bytes.find("scriptran"), std::string::npos) << c.address;
    }
    EXPECT_LE(gathered, 1) << c.address;
  }
  // Removes the tree so the temporary folder holds nothing after the run.
  fs::remove_all(home);
}

}  // namespace

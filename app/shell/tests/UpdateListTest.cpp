/*
 * Covers the downloaded update list (file elements plus a data version) and the refusal rules
 * applied to each entry and to the list as a whole. It also covers loading, lookup and byte-exact
 * saving of the installed UpdateList file. Each test runs in a fresh temporary folder that SetUp
 * creates and TearDown deletes, and writes the files it parses through Write.
 */
#include "shellcommon/UpdateList.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace fs = std::filesystem;

class UpdateListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test runs in parallel processes from sharing or
    // deleting each other's files.
    dir_ = fs::temp_directory_path() / ("morlune-update-" + std::to_string(::getpid()));
    // Clears anything left by an earlier run that ended before TearDown.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    wdir_ = dir_.wstring();
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(platform::WriteFileAtomic(dir_ / name, text));
  }
  std::string Read(const std::string& name) {
    std::string s;
    platform::ReadWholeFile(dir_ / name, s);
    return s;
  }
  fs::path dir_;
  std::wstring wdir_;
};

TEST_F(UpdateListTest, ParsesEntriesAndDataVersion) {
  Write("update.dat",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list>\n"
        "<file file_pkg_name=\"" + std::string(70, 'p') + "\" file_name=\"c1.pkg\" file_path=\"course/\" "
        "local_path=\"\" md5=\"0123456789abcdef0123456789abcdef\" file=\"\xBF\xCE\xB3\xCC.pkg\" file_size=\"1024\" "
        "file_version=\"3\" type=\"1\" operation=\"add\" unknown=\"x\"/>\n"
        "<other/>\n<file file_name=\"s.pkg\" operation=\"Modify\"/>\n<dataver>1205</dataver>\n</list>\n");
  UpdateListData list;
  // The 70-character package name is stored cut to 63. The file attribute is converted from GBK
  // into the wide localName. The unknown attribute and the other element are skipped.
  ASSERT_EQ(ParseUpdateList(list, (dir_ / "update.dat").c_str()), 1);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.dataVersion, 1205);
  const UpdateFileEntry& a = list.entries[0];
  // number is the entry's position among the file elements: 0 here and 1 for s.pkg, with other not
  // counted.
  EXPECT_EQ(a.number, 0);
  EXPECT_EQ(std::wstring(a.packageName), std::wstring(63, L'p'));
  EXPECT_EQ(std::wstring(a.localName), L"\x8BFE\x7A0B.pkg");  // 课程
  EXPECT_EQ(a.fileSize, 1024);
  EXPECT_EQ(a.fileVersion, 3);
  EXPECT_EQ(a.kind, 1);
  // "add" gives operation 1. Any other spelling, including a different case, gives 0.
  EXPECT_EQ(a.operation, 1);
  EXPECT_EQ(list.entries[1].number, 1);
  EXPECT_EQ(list.entries[1].operation, 0);  // "Modify" is not "modify"
}

// A package name longer than "update.xml" keeps would be saved cut and never match again:
// both programs refuse it, with the reason. One of 63 characters is kept whole.
TEST_F(UpdateListTest, APackageNameLongerThanUpdateXmlKeepsIsRefused) {
  // The boundary: 63 is accepted, while 64 and 70 are refused even though the entry keeps only 63
  // characters in both cases.
  for (size_t length : {63u, 64u, 70u}) {
    SCOPED_TRACE(length);
    Write("update.dat", "<list><file file_pkg_name=\"" + std::string(length, 'p') +
                            "\" md5=\"0123456789abcdef0123456789abcdef\" file=\"c.pkg\" type=\"1\"/></list>");
    UpdateListData list;
    ASSERT_EQ(ParseUpdateList(list, (dir_ / "update.dat").c_str()), 1);
    ASSERT_EQ(list.entries.size(), 1u);
    const std::wstring refusal = UpdateEntryRefusal(list.entries[0], {}, true);
    if (length <= kPackageNameLimit)
      EXPECT_EQ(refusal, L"");
    else
      EXPECT_EQ(refusal, L"the package's name (file_pkg_name) is longer than the 63 characters update.xml keeps");
  }
}

// The scheme decides, in any case; nothing else that merely starts alike.
TEST_F(UpdateListTest, HttpsIsTheSchemeInAnyCase) {
  for (const char* yes : {"https://a/", "HTTPS://a/", "Https://a/"}) EXPECT_TRUE(IsHttpsAddress(yes)) << yes;
  for (const char* no : {"http://a/", "https:/a/", "httpsx://a/", " https://a/", "", "ftp://a/"})
    EXPECT_FALSE(IsHttpsAddress(no)) << no;
}

// Only the kinds there are: a "type" that would wrap round to a course package in the kind's
// byte is no kind at all.
TEST_F(UpdateListTest, KindsTable) {
  // 0 to 2 pass through, and leading zeros or spaces are allowed. Out-of-range numbers such as 257
  // (256 + 1) and -255 would land on 1 in a byte, so they become kUnknownPackageKind instead. Text
  // that is not a number reads as 0.
  struct Case {
    const char* type;
    uint8_t kind;
  } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"01", 1}, {" 1", 1}, {"3", kUnknownPackageKind},
               {"257", kUnknownPackageKind}, {"-255", kUnknownPackageKind}, {"-1", kUnknownPackageKind}, {"x", 0}};
  for (const Case& c : cases) {
    Write("kind.dat", std::string("<list><file file=\"a.pkg\" type=\"") + c.type + "\"/></list>");
    UpdateListData list;
    ASSERT_EQ(ParseUpdateList(list, (dir_ / "kind.dat").c_str()), 1) << c.type;
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].kind, c.kind) << c.type;
    EXPECT_EQ(IsDataPackageEntry(list.entries[0]), c.kind == 1) << c.type;
  }
}

// A list that did not come over verified HTTPS brings its first 8 data packages, in its
// order; every later one is refused with the reason. Packages refused for another reason
// are not counted. A verified list has no such cap.
TEST_F(UpdateListTest, AnUnverifiedListBringsItsFirstEightDataPackages) {
  // Unverified: a, b, c, d, e, f, g and h are the 8 data packages accepted. A.pkg is refused by
  // comparing names without case against a.pkg, c/d.pkg is refused as not a plain name, and
  // system.vqp is refused for its kind. None of these three counts, so i and j, the 9th and 10th,
  // hit the cap.
  struct Row {
    const wchar_t* file;
    uint8_t kind;
    std::wstring_view unverified, verified;  // the refusals
  } rows[] = {
      {L"a.pkg", 1, L"", L""},
      {L"b.pkg", 1, L"", L""},
      {L"A.pkg", 1, kSameNameRefusal, kSameNameRefusal},
      {L"c/d.pkg", 1, L"the package's file name is not a plain name", L"the package's file name is not a plain name"},
      {L"system.vqp", 0, kOnlyDataPackagesRefusal, L""},
      {L"c.pkg", 1, L"", L""},
      {L"d.pkg", 1, L"", L""},
      {L"e.pkg", 1, L"", L""},
      {L"f.pkg", 1, L"", L""},
      {L"g.pkg", 1, L"", L""},
      {L"h.pkg", 1, L"", L""},
      {L"i.pkg", 1, kUnverifiedListCapRefusal, L""},
      {L"j.pkg", 1, kUnverifiedListCapRefusal, L""},
  };
  const std::vector<std::wstring> catalogued;
  for (bool verified : {false, true}) {
    // ListRefusals keeps its count and its seen names across Next calls. Building a new one for
    // each pass restarts both.
    ListRefusals refusals(catalogued, verified);
    for (const Row& row : rows) {
      UpdateFileEntry entry{};
      wcscpy(entry.localName, row.file);
      wcscpy(entry.md5, L"0123456789abcdef0123456789abcdef");
      entry.kind = row.kind;
      EXPECT_EQ(refusals.Next(entry), verified ? row.verified : row.unverified)
          << (verified ? "verified " : "") << platform::WideToUtf8Lossy(row.file);
    }
  }
}

TEST_F(UpdateListTest, RefusesWhatCannotBeAList) {
  UpdateListData list;
  // A null path and a missing file both return 0.
  EXPECT_EQ(ParseUpdateList(list, nullptr), 0);
  EXPECT_EQ(ParseUpdateList(list, (dir_ / "missing").c_str()), 0);
  Write("empty.dat", "<list/>");
  // A list with neither entries nor a data version is refused. The nover case shows that a dataver
  // element alone is enough to pass.
  EXPECT_EQ(ParseUpdateList(list, (dir_ / "empty.dat").c_str()), 0);
  Write("cut.dat", "<list><file file_name=\"a\"");
  EXPECT_EQ(ParseUpdateList(list, (dir_ / "cut.dat").c_str()), 0);
  Write("nover.dat", "<list><dataver/></list>");
  ASSERT_EQ(ParseUpdateList(list, (dir_ / "nover.dat").c_str()), 1);
  // An empty dataver reads as version 0.
  EXPECT_EQ(list.dataVersion, 0);
  EXPECT_TRUE(list.entries.empty());
}

TEST_F(UpdateListTest, InstalledListRoundTripsByteForByte) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n\n<UpdateList>\n"
      "  <Item filename=\"\xBF\xCE\xB3\xCC\xD2\xBB.pkg\" md5=\"0123456789abcdef0123456789abcdef\" type=\"1\" "
      "ver=\"2\" size=\"4096\" date=\"20261214093000\"/>\n"
      "  <Item filename=\"only-name.pkg\"/>\n"
      "  <Item/>\n"
      "</UpdateList>\n";
  // The file holds three records: a full one, one with only a name, and one with no attributes.
  // Save must reproduce all three, including the declaration, the blank line and the indentation.
  Write("update.xml", xml);
  std::vector<UpdateFileRecord> records;
  ASSERT_EQ(LoadUpdateFileList(records, wdir_.c_str()), 1);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(std::wstring(records[0].fileName), L"\x8BFE\x7A0B\x4E00.pkg");
  EXPECT_EQ(records[0].size, 4096);
  EXPECT_EQ(std::wstring(records[0].date), L"20261214093000");
  // Removing the file first makes the comparison read what Save wrote, not the file written above.
  fs::remove(dir_ / "update.xml");
  ASSERT_EQ(SaveUpdateFileList(wdir_.c_str(), records), 1);
  EXPECT_EQ(Read("update.xml"), xml);
}

TEST_F(UpdateListTest, LookupAndEdgeCases) {
  Write("update.xml", "<UpdateList><Other filename=\"a.pkg\" ver=\"7\"/></UpdateList>");
  std::vector<UpdateFileRecord> records;
  // The element's name is ignored, so Other becomes a record like Item does.
  ASSERT_EQ(LoadUpdateFileList(records, wdir_.c_str()), 1);  // any element name is a record
  EXPECT_EQ(FindUpdateFile(L"a.pkg", records)->version, 7);
  // Lookup compares names with case, unlike the same-name refusal above.
  EXPECT_EQ(FindUpdateFile(L"A.pkg", records), nullptr);
  EXPECT_EQ(FindUpdateFile(nullptr, records), nullptr);

  Write("update.xml", "<UpdateList>");
  std::vector<UpdateFileRecord> untouched = records;
  // A file that fails to parse returns 0 and leaves the existing records in place.
  EXPECT_EQ(LoadUpdateFileList(records, wdir_.c_str()), 0);
  EXPECT_EQ(records.size(), untouched.size());

  fs::remove(dir_ / "update.xml");
  EXPECT_EQ(SaveUpdateFileList(wdir_.c_str(), {}), 1);
  EXPECT_FALSE(fs::exists(dir_ / "update.xml"));  // an empty list writes nothing
  // A folder that does not exist makes the save fail with 0.
  EXPECT_EQ(SaveUpdateFileList((wdir_ + L"/no-such-folder").c_str(), records), 0);
}

// Package import through OpenFile: numbered files and catalogue entries that the bulk
// loaders find, re-imports, failures that leave the folder as it was, and writers of one
// folder taking turns.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "DataFile.h"
#include "Lexmora.h"
#include "TempFolder.h"
#include "platform/Files.h"
#include "platform/FolderLock.h"

namespace {

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(source.Path() / "files");
    // A course file, a sound package and a stroke file, made by the library's writers.
    CZYDicFileManage author;
    auto course = std::make_unique<_Course_File_Item>();
    for (int i = 0; i < 3; ++i) {
      _Course_Item item;
      item.name = "lesson " + std::to_string(i);
      item.content = "<Root>" + std::to_string(i) + "</Root>";
      course->items.push_back(item);
    }
    EXPECT_EQ(author.SaveCourseFile(Made("course.dat").c_str(), course.get(), 5031), 1);
    WriteBytes(source.Path() / "files" / "hello.mp3", std::vector<uint8_t>(500, 7));
    EXPECT_EQ(author.AddSoundPackgae(Made("voice.dat").c_str()), 1);
    EXPECT_EQ(author.AddSoundItem((source.Path() / "files" / "hello.mp3").c_str()), 1);
    EXPECT_EQ(author.SaveSoundFile(), 1);
    for (int i = 0; i < kGb2312Positions; ++i) {
      wchar_t c[2] = {L'x', 0};
      author.AddStrokeInfo(c, "1", 1);
    }
    EXPECT_EQ(author.SaveStrokeInfo(Made("strokes.dat").c_str()), 1);
    author.InitCharacterInfo(kGb2312Positions);
    author.GetFirstCharacterItem()->readings.resize(1);
    author.GetFirstCharacterItem()->readings[0].explanations.push_back({L"啊", L"a", L"ah"});
    EXPECT_EQ(author.SaveCharacterInfo(Made("dict.dat").c_str()), 1);
    WriteBytes(source.Path() / "files" / "README.TXT", std::vector<uint8_t>(300, 'r'));
  }

  std::string Made(const std::string& name) { return (source.Path() / "files" / name).string(); }

  std::string Package(const std::vector<std::string>& names, const std::string& file = "data.pkg") {
    CLexmora package;
    EXPECT_EQ(package.CreateDicPackage(), 1);
    for (const std::string& name : names)
      EXPECT_EQ(package.DJDicItem(Made(name).c_str(), nullptr, kEntityCompressed | kEntityEncipheredAfterCompression),
                1);
    std::string path = (source.Path() / file).string();
    EXPECT_EQ(package.BCDicPackage(path.c_str(), 1), 1);
    return path;
  }

  int Import(CZYDicFileManage& store, const std::string& path) {
    std::wstring wide(path.begin(), path.end());
    return store.OpenFile(wide.c_str(), FILE_TYPE_PACKAGE, -1);
  }

  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(target.Data())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every entry of the catalogue on disk names its own file, whose bytes are the source
  // file's (but the imported flag and time stamp).
  void ExpectEntriesComplete(const std::set<std::string>& expected) {
    CZYDicFileManage fresh;
    fresh.SetCurrentPath(target.Wide().c_str());
    ASSERT_EQ(fresh.LoadManageFile(nullptr), 1) << fresh.GetLastError();
    std::set<std::string> packages;
    std::set<std::wstring> locals;
    for (const _Dic_File_Type& e : fresh.GetManageFile()->entries) {
      std::string name(e.packageName.begin(), e.packageName.end());
      packages.insert(name);
      EXPECT_TRUE(locals.insert(e.localName).second) << "shared local name";
      std::vector<uint8_t> copy = ReadBytes(target.Data() / e.localName);
      std::vector<uint8_t> source = ReadBytes(Made(name));
      ASSERT_EQ(copy.size(), source.size()) << name;
      copy[4] = source[4];
      std::copy(source.begin() + 8, source.begin() + 12, copy.begin() + 8);
      EXPECT_TRUE(copy == source) << name << " holds other bytes";
    }
    EXPECT_EQ(packages, expected);
  }

  const std::vector<std::string> kAll = {"README.TXT", "course.dat", "course.dat.idx", "voice.dat",
                                         "voice.dat.idx", "strokes.dat", "dict.dat", "dict.dat.idx"};
  TempFolder source;
  TempFolder target;
};

TEST_F(ImportTest, ImportedFilesAreFoundByAFreshStore) {
  std::filesystem::remove_all(target.Data());  // an empty program folder
  CZYDicFileManage importer;
  importer.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(Import(importer, Package(kAll)), 1) << importer.GetLastError();

  _Dic_File_Manage* catalogue = importer.GetManageFile();
  ASSERT_EQ(catalogue->entries.size(), 7u);  // README.TXT is skipped
  EXPECT_EQ(catalogue->head.nameCounter, 7);
  EXPECT_EQ(catalogue->entries[0].localName, L"00000000.tmp");
  EXPECT_EQ(catalogue->entries[0].packageName, L"course.dat");
  EXPECT_EQ(catalogue->entries[0].fileId, 5031);
  EXPECT_EQ(catalogue->entries[1].indexFlag, 1);
  EXPECT_EQ(catalogue->entries[4].localName, L"00000004.tmp");
  std::vector<uint8_t> copy = ReadBytes(target.Data() / "00000000.tmp");
  EXPECT_EQ(copy[4], 1);  // marked imported
  EXPECT_NE(copy[8] | copy[9] | copy[10] | copy[11], 0);

  CZYDicFileManage fresh;
  fresh.SetCurrentPath(target.Wide().c_str());
  EXPECT_EQ(fresh.LoadAllCourseFile(0), 1) << fresh.GetLastError();
  EXPECT_EQ(fresh.LoadAllSoundFile(), 1) << fresh.GetLastError();
  EXPECT_EQ(fresh.AutoLoadStrokeInfo(), 1) << fresh.GetLastError();
  EXPECT_EQ(fresh.LoadAllCharacterInfo(), 1) << fresh.GetLastError();
  ASSERT_NE(fresh.FindCourse(5031), nullptr);
  _Course_File_Item* file = fresh.FindCourse(5031)->files.at(0).get();
  EXPECT_EQ(file->items.size(), 3u);
  ASSERT_EQ(fresh.LoadCourseItem(file, 2), 1);
  EXPECT_EQ(file->items[2].content, "<Root>2</Root>");
  _Sound_Item* item = nullptr;
  _Sound_Info* package = fresh.FindSound("hello", &item);
  ASSERT_NE(package, nullptr);
  unsigned char* buffer = nullptr;
  EXPECT_EQ(fresh.LoadSoundBuf(&buffer, package, item), 500);
  fresh.FreeSoundFile(buffer);
  EXPECT_NE(fresh.GetStrokeInfo(0), nullptr);
  _Character_Dict_Item* a = fresh.GetCharacterInfo("\xB0\xA1");
  ASSERT_NE(a, nullptr) << fresh.GetLastError();
  EXPECT_EQ(a->readings.at(0).explanations.at(0).english, L"ah");
}

TEST_F(ImportTest, ReimportReplacesEntriesUnderNewNumbers) {
  CZYDicFileManage store;
  store.SetCurrentPath(target.Wide().c_str());
  std::string path = Package({"course.dat", "course.dat.idx"});
  ASSERT_EQ(Import(store, path), 1);
  ASSERT_EQ(Import(store, path), 1);
  _Dic_File_Manage* catalogue = store.GetManageFile();
  ASSERT_EQ(catalogue->entries.size(), 2u);
  EXPECT_EQ(catalogue->entries[0].localName, L"00000002.tmp");
  EXPECT_EQ(catalogue->entries[1].localName, L"00000003.tmp");
  EXPECT_EQ(catalogue->head.nameCounter, 4);
  // Upper-case ".PKG" imports too; a numbered file already on disk is never overwritten.
  WriteBytes(target.Data() / "00000004.tmp", {1, 2, 3});
  std::filesystem::copy_file(path, source.Path() / "AGAIN.PKG");
  ASSERT_EQ(Import(store, (source.Path() / "AGAIN.PKG").string()), 1);
  EXPECT_EQ(ReadBytes(target.Data() / "00000004.tmp"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(catalogue->entries[0].localName, L"00000005.tmp");
}

TEST_F(ImportTest, FailuresLeaveTheFolderAsItWas) {
  CZYDicFileManage store;
  store.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(Import(store, Package({"strokes.dat"})), 1);
  std::vector<uint8_t> catalogue = ReadBytes(target.Data() / "dicdata.mg");
  auto files = [&] { return Files(); };
  std::vector<std::string> before = files();

  // An entity too small to be a data file stops the import: what it added goes again.
  WriteBytes(source.Path() / "files" / "tiny.dat", std::vector<uint8_t>(180, 0));
  EXPECT_EQ(Import(store, Package({"course.dat", "course.dat.idx", "tiny.dat"}, "tiny.pkg")), 0);
  EXPECT_NE(std::wstring(store.GetLastError()).find(L"tiny.dat"), std::wstring::npos);
  EXPECT_EQ(files(), before);
  EXPECT_EQ(ReadBytes(target.Data() / "dicdata.mg"), catalogue);
  EXPECT_EQ(store.GetManageFile()->entries.size(), 1u);

  // A package that does not open.
  WriteBytes(source.Path() / "broken.pkg", {'Z', 'Y', 'D', 'C', 0});
  EXPECT_EQ(Import(store, (source.Path() / "broken.pkg").string()), 0);
  EXPECT_EQ(files(), before);
  EXPECT_EQ(ReadBytes(target.Data() / "dicdata.mg"), catalogue);
}

TEST_F(ImportTest, ImportWaitsForAnotherWriterThenFailsClearlyTouchingNothing) {
  CZYDicFileManage store;
  store.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(Import(store, Package({"strokes.dat"})), 1);
  std::vector<uint8_t> catalogue = ReadBytes(target.Data() / "dicdata.mg");
  std::vector<std::string> before = Files();

  platform::FolderLock other;  // another program in the middle of a write
  ASSERT_TRUE(other.Acquire(target.Data() / "dicdata.lock")) << other.Error();
  CZYDicFileManage second;
  second.SetCurrentPath(target.Wide().c_str());
  EXPECT_EQ(Import(second, Package({"course.dat", "course.dat.idx"}, "course.pkg")), 0);
  EXPECT_NE(std::wstring(second.GetLastError()).find(L"The data folder is busy: another program is writing"),
            std::wstring::npos)
      << second.GetLastError();
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(ReadBytes(target.Data() / "dicdata.mg"), catalogue);

  other.Release();
  EXPECT_EQ(Import(second, (source.Path() / "course.pkg").string()), 1) << second.GetLastError();
  ExpectEntriesComplete({"strokes.dat", "course.dat", "course.dat.idx"});
}

TEST_F(ImportTest, TwoImportersTakeTurnsAndBothPackagesAreComplete) {
  std::string first = Package({"course.dat", "course.dat.idx"}, "first.pkg");
  std::string second = Package({"strokes.dat", "voice.dat", "voice.dat.idx"}, "second.pkg");
  CZYDicFileManage store;
  store.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(Import(store, Package({"dict.dat", "dict.dat.idx"}, "dict.pkg")), 1);
  ASSERT_EQ(store.BeginWrite(), 1);

  // The second importer reads the catalogue, then starts while the first holds the lock.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CZYDicFileManage other;
    other.SetCurrentPath(target.Wide().c_str());
    bool loaded = other.LoadManageFile(nullptr) == 1;
    (void)!::write(ready[1], "r", 1);
    ::_exit(loaded && Import(other, second) == 1 ? 0 : 1);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(Import(store, first), 1) << store.GetLastError();
  store.EndWrite();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ExpectEntriesComplete({"dict.dat", "dict.dat.idx", "course.dat", "course.dat.idx", "strokes.dat", "voice.dat",
                         "voice.dat.idx"});

  // A store whose catalogue is out of date keeps no unsaved change over another's
  // entries; unchanged, it reads the new catalogue before it writes.
  CZYDicFileManage stale;
  stale.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(stale.LoadManageFile(nullptr), 1);
  ASSERT_EQ(stale.DelFile(L"00000000.tmp"), 1);
  CZYDicFileManage stale2;
  stale2.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(stale2.LoadManageFile(nullptr), 1);
  ASSERT_EQ(Import(store, Package({"README.TXT", "strokes.dat"}, "again.pkg")), 1);
  EXPECT_EQ(stale.SaveFile(L"dicdata.mg", FILE_TYPE_CATALOGUE, 0), 0);
  EXPECT_NE(std::wstring(stale.GetLastError()).find(L"was changed by another program"), std::wstring::npos);
  ASSERT_EQ(stale2.SetDataVersion(2000), 1) << stale2.GetLastError();
  EXPECT_EQ(stale2.GetManageFile()->entries.size(), 7u);
  ExpectEntriesComplete({"dict.dat", "dict.dat.idx", "course.dat", "course.dat.idx", "strokes.dat", "voice.dat",
                         "voice.dat.idx"});
}

TEST_F(ImportTest, TheNextWriterRemovesWhatAKilledImportLeft) {
  CZYDicFileManage store;
  store.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(Import(store, Package({"dict.dat", "dict.dat.idx"}, "dict.pkg")), 1);
  std::string killed = Package({"course.dat", "course.dat.idx", "strokes.dat"}, "killed.pkg");
  // Not a leftover of a writer: an older file no entry names any more.
  WriteBytes(target.Data() / "00000900.tmp", {9});

  // The import is killed while it writes the stroke file (larger than the file-size
  // limit), after the course files; then a catalogue replace dies half-way.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    rlimit limit{64 << 10, 64 << 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    CZYDicFileManage other;
    other.SetCurrentPath(target.Wide().c_str());
    Import(other, killed);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::AtomicFileWriter half;
    half.Open(target.Data() / "dicdata.mg");
    half.Write("half", 4);
    ::_exit(0);  // no destructors: as if killed
  }
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  auto hidden = [](const std::filesystem::path& folder) {
    int count = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      count += platform::IsAtomicTemporaryName(e.path().filename().string());
    return count;
  };
  ASSERT_EQ(hidden(target.Data()), 1);
  ASSERT_TRUE(std::filesystem::exists(target.Data() / "00000004.tmp"));  // the stroke file, cut short

  // The next writer removes exactly those.
  CZYDicFileManage next;
  next.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(next.SetDataVersion(2000), 1) << next.GetLastError();
  EXPECT_EQ(Files(), (std::vector<std::string>{"00000000.tmp", "00000001.tmp", "00000900.tmp", "dicdata.lock",
                                               "dicdata.mg"}));
  ExpectEntriesComplete({"dict.dat", "dict.dat.idx"});
  ASSERT_EQ(Import(next, killed), 1) << next.GetLastError();
  ExpectEntriesComplete({"dict.dat", "dict.dat.idx", "course.dat", "course.dat.idx", "strokes.dat"});
  EXPECT_FALSE(std::filesystem::exists(target.Data() / "dicdata.journal"));
}

}  // namespace

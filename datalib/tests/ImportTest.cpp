// Package import through OpenFile: numbered files and catalogue entries that the bulk
// loaders find, re-imports, failures that leave the folder as it was, and writers of one
// folder taking turns.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>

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
    MakeCourse("course.dat", 5031, {{"Lesson0", 1}, {"Lesson1", 2}, {"Lesson2", 3}});
    WriteBytes(source.Path() / "files" / "hello.mp3", std::vector<uint8_t>(500, 7));
    EXPECT_EQ(author.AddSoundPackgae(Made("voice.dat").c_str()), 1);
    EXPECT_EQ(author.AddSoundItem((source.Path() / "files" / "hello.mp3").c_str()), 1);
    EXPECT_EQ(author.SaveSoundFile(), 1);
    for (int i = 0; i < kGb2312Positions; ++i) {
      wchar_t c[2] = {L'x', 0};
      author.AddStrokeInfo(c, "1", 1);
    }
    EXPECT_EQ(author.SaveStrokeInfo(Made("strokes.dat").c_str()), 1);
    // A second sound package of two sounds, and a second stroke file.
    WriteBytes(source.Path() / "files" / "two.mp3", std::vector<uint8_t>(700, 9));
    CZYDicFileManage voices;
    EXPECT_EQ(voices.AddSoundPackgae(Made("voice2.dat").c_str()), 1);
    EXPECT_EQ(voices.AddSoundItem((source.Path() / "files" / "hello.mp3").c_str()), 1);
    EXPECT_EQ(voices.AddSoundItem((source.Path() / "files" / "two.mp3").c_str()), 1);
    EXPECT_EQ(voices.SaveSoundFile(), 1);
    std::filesystem::copy_file(Made("strokes.dat"), Made("strokes2.dat"));
    author.InitCharacterInfo(kGb2312Positions);
    author.GetFirstCharacterItem()->readings.resize(1);
    author.GetFirstCharacterItem()->readings[0].explanations.push_back({L"啊", L"a", L"ah"});
    EXPECT_EQ(author.SaveCharacterInfo(Made("dict.dat").c_str()), 1);
    WriteBytes(source.Path() / "files" / "README.TXT", std::vector<uint8_t>(300, 'r'));
  }

  std::string Made(const std::string& name) { return (source.Path() / "files" / name).string(); }

  // A course file `name` (with its index) of course `id` whose lessons have these second
  // names and numbers, which name their study record files.
  void MakeCourse(const std::string& name, int16_t id, const std::vector<std::pair<std::string, int>>& lessons) {
    CZYDicFileManage author;
    auto course = std::make_unique<_Course_File_Item>();
    for (size_t i = 0; i < lessons.size(); ++i) {
      _Course_Item item;
      item.name = "lesson " + std::to_string(i);
      item.secondName = lessons[i].first;
      item.itemNumber = uint8_t(lessons[i].second);
      item.content = "<Root>" + std::to_string(i) + "</Root>";
      course->items.push_back(item);
    }
    EXPECT_EQ(author.SaveCourseFile(Made(name).c_str(), course.get(), id), 1);
  }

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

  // A copy of a made file with its bytes changed by `change`, under another name.
  void Variant(const std::string& from, const std::string& to, const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> bytes = ReadBytes(Made(from));
    change(bytes);
    WriteBytes(Made(to), bytes);
  }

  // The catalogue on disk with its name counter set.
  void SetCounter(int16_t counter) {
    CZYDicFileManage store;
    store.SetCurrentPath(target.Wide().c_str());
    ASSERT_EQ(store.BeginWrite(), 1);
    ASSERT_EQ(store.LoadManageFile(nullptr), 1) << store.GetLastError();
    store.GetManageFile()->head.nameCounter = counter;
    store.GetManageFile()->unchanged = 0;
    ASSERT_EQ(store.SaveFile(L"dicdata.mg", FILE_TYPE_CATALOGUE, 0), 1) << store.GetLastError();
    store.EndWrite();
  }

  // Entries in the catalogue on disk that name the numbers from `first` up to `end`.
  void NameNumbers(int first, int end) {
    CZYDicFileManage filler;
    filler.SetCurrentPath(target.Wide().c_str());
    ASSERT_EQ(filler.BeginWrite(), 1);
    ASSERT_EQ(filler.LoadManageFile(nullptr), 1);
    for (int i = first; i < end; ++i) {
      _Dic_File_Type e;
      e.fileType = FILE_TYPE_ACCEPTED;
      e.localName = std::to_wstring(100000000 + i).substr(1) + L".tmp";
      e.packageName = L"filler" + std::to_wstring(i);
      filler.GetManageFile()->entries.push_back(e);
    }
    filler.GetManageFile()->unchanged = 0;
    ASSERT_EQ(filler.SaveFile(L"dicdata.mg", FILE_TYPE_CATALOGUE, 0), 1) << filler.GetLastError();
    filler.EndWrite();
  }

  std::vector<std::wstring> LocalNames() {
    CZYDicFileManage fresh;
    fresh.SetCurrentPath(target.Wide().c_str());
    std::vector<std::wstring> names;
    if (fresh.LoadManageFile(nullptr) == 1)
      for (const auto& e : fresh.GetManageFile()->entries) names.push_back(e.localName);
    return names;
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
  auto stages = [&] {
    int count = 0;
    for (const auto& e : std::filesystem::directory_iterator(target.Data()))
      count += e.path().filename().string().starts_with("dicdata.stage.");
    return count;
  };
  ASSERT_EQ(stages(), 1);  // the package, unpacked up to the stroke file cut short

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

// A killed import between the renames of its files: the journal names them, and the next
// writer removes the ones the catalogue does not list. The kill comes from the kill point
// before each rename, in the developer tool's import.
TEST_F(ImportTest, AKillBetweenTheRenamesLeavesNothingForTheNextWriter) {
#ifndef LEXMORA_TOOL
  GTEST_SKIP() << "no lexmora-tool in this tree";
#else
  CZYDicFileManage store;
  store.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(Import(store, Package({"dict.dat", "dict.dat.idx"}, "dict.pkg")), 1);
  const std::string killed = Package({"course.dat", "course.dat.idx", "strokes.dat"}, "killed.pkg");
  for (int at : {1, 2, 3}) {
    SCOPED_TRACE(at);
    const std::vector<uint8_t> catalogue = ReadBytes(target.Data() / "dicdata.mg");
    const std::string command = "MORLUNE_TEST_KILL_AT=lexmora-tool:rename:" + std::to_string(at) + " " +
                                LEXMORA_TOOL + " import '" + target.Path().string() + "' '" + killed + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL)) << status;
    EXPECT_EQ(ReadBytes(target.Data() / "dicdata.mg"), catalogue);
    CZYDicFileManage next;
    next.SetCurrentPath(target.Wide().c_str());
    ASSERT_EQ(next.SetDataVersion(2000 + at), 1) << next.GetLastError();
    EXPECT_EQ(Files(), (std::vector<std::string>{"00000000.tmp", "00000001.tmp", "dicdata.lock", "dicdata.mg"}));
  }
  ASSERT_EQ(Import(store, killed), 1) << store.GetLastError();
  ExpectEntriesComplete({"dict.dat", "dict.dat.idx", "course.dat", "course.dat.idx", "strokes.dat"});
#endif
}

// A package that may only add: an entity the catalogue names already, a type without a
// reader, a stroke file where one is installed, more entities than such a package may
// hold, or lessons that would not keep study records of their own (a lesson of an
// installed course file, or of the package itself, names its record file) refuse it
// whole, with the reason, and nothing of it is written; the same package that may replace
// goes in where its types are data types.
TEST_F(ImportTest, APackageThatMayOnlyAddChangesNothingInstalled) {
  CZYDicFileManage store;
  store.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(Import(store, Package({"course.dat", "course.dat.idx", "strokes.dat", "dict.dat", "dict.dat.idx"},
                                  "installed.pkg")),
            1);
  std::filesystem::copy_file(Made("dict.dat"), Made("dict2.dat"));
  std::filesystem::copy_file(Made("dict.dat.idx"), Made("dict2.dat.idx"));
  auto typed = [&](const std::string& name, int32_t type) {
    Variant("voice.dat", name, [&](std::vector<uint8_t>& b) { std::memcpy(b.data(), &type, 4); });
  };
  typed("accepted.dat", FILE_TYPE_ACCEPTED);
  typed("package.dat", FILE_TYPE_PACKAGE);
  typed("catalogue.dat", FILE_TYPE_CATALOGUE);
  typed("negative.dat", -1);
  typed("sorts.dat", FILE_TYPE_COURSE_SORT);
  std::vector<std::string> many;
  for (int i = 0; i < kAddOnlyEntityLimit; ++i) {
    many.push_back("many" + std::to_string(i) + ".dat");
    std::filesystem::copy_file(Made("strokes.dat"), Made(many.back()));
  }
  many.push_back("README.TXT");
  // A copy of the installed course file under new names; a course file of new lessons whose
  // last one names the record file of an installed lesson; one whose two lessons name one
  // record file; two course files of one course, each of new lessons, one lesson of each
  // naming the same record file.
  std::filesystem::copy_file(Made("course.dat"), Made("twin.dat"));
  std::filesystem::copy_file(Made("course.dat.idx"), Made("twin.dat.idx"));
  MakeCourse("onetwin.dat", 5031, {{"Lesson7", 1}, {"Lesson1", 2}});
  MakeCourse("selftwin.dat", 5032, {{"Alike", 1}, {"Other", 1}, {"Alike", 1}});
  MakeCourse("pairA.dat", 5032, {{"First", 1}, {"Shared", 4}});
  MakeCourse("pairB.dat", 5032, {{"Shared", 4}, {"Second", 1}});
  struct Row {
    std::vector<std::string> entities;
    const wchar_t* addOnly;     // the reason an add-only import gives
    const wchar_t* mayReplace;  // the reason one that may replace gives; null: it goes in
  } rows[] = {
      {{"course.dat", "course.dat.idx"}, L"would replace the installed data file course.dat", nullptr},
      {{"voice.dat", "voice.dat.idx", "course.dat.idx"}, L"would replace the installed data file course.dat.idx",
       nullptr},
      {{"accepted.dat"}, L"of type 2", nullptr},
      {{"package.dat"}, L"of type 7", nullptr},
      {{"catalogue.dat"}, L"of type 0", L"of type 0"},
      {{"negative.dat"}, L"of type -1", L"of type -1"},
      {{"sorts.dat"}, L"of type 11", L"of type 11"},
      {{"strokes2.dat"}, L"The stroke file strokes2.dat would stand beside the installed one", nullptr},
      {{"dict2.dat", "dict2.dat.idx"}, L"The dictionary dict2.dat would stand beside the installed one", nullptr},
      {many, L"holds 65 entities", nullptr},
      {{"twin.dat", "twin.dat.idx"},
       L"The lesson lesson 0 of twin.dat would read and write the study record record/5031_Lesson0_1.dat of the "
       L"installed lesson lesson 0 of course.dat: a data package from an update list that did not come over verified "
       L"HTTPS may only add lessons with study records of their own",
       nullptr},
      {{"onetwin.dat", "onetwin.dat.idx"},
       L"The lesson lesson 1 of onetwin.dat would read and write the study record record/5031_Lesson1_2.dat of the "
       L"installed lesson lesson 1 of course.dat",
       nullptr},
      {{"selftwin.dat", "selftwin.dat.idx"},
       L"The lessons lesson 0 of selftwin.dat and lesson 2 of selftwin.dat would share the study record "
       L"record/5032_Alike_1.dat: a data package from an update list",
       nullptr},
      {{"pairA.dat", "pairA.dat.idx", "pairB.dat", "pairB.dat.idx"},
       L"The lessons lesson 1 of pairA.dat and lesson 0 of pairB.dat would share the study record "
       L"record/5032_Shared_4.dat",
       nullptr},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entities[0]);
    const std::string path = Package(row.entities, "row" + std::to_string(n++) + ".pkg");
    for (_Import_Trust trust : {IMPORT_ADD_ONLY, IMPORT_MAY_REPLACE}) {
      const wchar_t* reason = trust == IMPORT_ADD_ONLY ? row.addOnly : row.mayReplace;
      if (!reason) continue;
      const std::vector<std::string> files = Files();
      const std::vector<uint8_t> catalogue = ReadBytes(target.Data() / "dicdata.mg");
      CZYDicFileManage importer;
      importer.SetCurrentPath(target.Wide().c_str());
      EXPECT_EQ(importer.ImportPackage(path.c_str(), trust), 0);
      EXPECT_NE(std::wstring(importer.GetLastError()).find(reason), std::wstring::npos) << importer.GetLastError();
      EXPECT_EQ(Files(), files);
      EXPECT_EQ(ReadBytes(target.Data() / "dicdata.mg"), catalogue);
    }
  }
  // New names still add, also to an installed course: the files of another course file,
  // whose lessons keep records of their own.
  MakeCourse("newcourse.dat", 5031, {{"Lesson0", 4}, {"Lesson9", 1}, {"Lesson2", 2}});
  CZYDicFileManage adder;
  adder.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(adder.ImportPackage(Package({"newcourse.dat", "newcourse.dat.idx", "voice.dat", "voice.dat.idx"},
                                        "new.pkg").c_str(),
                                IMPORT_ADD_ONLY),
            1)
      << adder.GetLastError();
  CZYDicFileManage replacer;
  replacer.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(replacer.ImportPackage((source.Path() / "row0.pkg").c_str(), IMPORT_MAY_REPLACE), 1);
  ASSERT_EQ(replacer.ImportPackage((source.Path() / "row2.pkg").c_str(), IMPORT_MAY_REPLACE), 1);
  CZYDicFileManage fresh;
  fresh.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(fresh.LoadAllCourseFile(0), 1) << fresh.GetLastError();
  EXPECT_EQ(fresh.FindCourse(5031)->files.size(), 2u);

  // A package that may replace takes the entry of the same name whatever its id: the old
  // course file is not loaded beside the new one.
  std::filesystem::create_directories(source.Path() / "files" / "other");
  for (const char* name : {"course.dat", "course.dat.idx"})
    Variant(name, std::string("other/") + name, [](std::vector<uint8_t>& b) {
      const int16_t id = 5032;
      std::memcpy(b.data() + 140, &id, 2);
    });
  ASSERT_EQ(replacer.ImportPackage(Package({"other/course.dat", "other/course.dat.idx"}, "otherid.pkg").c_str(),
                                   IMPORT_MAY_REPLACE),
            1)
      << replacer.GetLastError();
  CZYDicFileManage after;
  after.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(after.LoadAllCourseFile(0), 1) << after.GetLastError();
  ASSERT_NE(after.FindCourse(5032), nullptr);
  EXPECT_EQ(after.FindCourse(5032)->files.size(), 1u);
  EXPECT_EQ(after.FindCourse(5031)->files.size(), 1u);  // the new course file of the add-only package
}

// The lessons of a package that may only add are checked again under the data folder's
// lock: an import that saw no installed course on disk, and waited for the lock while
// another writer installed the course its lessons copy, is refused with the reason, and
// nothing of it is written.
TEST_F(ImportTest, TheLessonsAreCheckedAgainUnderTheLock) {
  CZYDicFileManage holder;
  holder.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(Import(holder, Package({"strokes.dat"}, "strokes.pkg")), 1);
  const std::string course = Package({"course.dat", "course.dat.idx"}, "course.pkg");
  std::filesystem::copy_file(Made("course.dat"), Made("twin.dat"));
  std::filesystem::copy_file(Made("course.dat.idx"), Made("twin.dat.idx"));
  const std::string twin = Package({"twin.dat", "twin.dat.idx"}, "twin.pkg");
  ASSERT_EQ(holder.BeginWrite(), 1);

  CZYDicFileManage importer;
  importer.SetCurrentPath(target.Wide().c_str());
  int result = -1;
  std::thread adding([&] { result = importer.ImportPackage(twin.c_str(), IMPORT_ADD_ONLY); });
  // Its package staged (and so read, and its lessons checked against the catalogue on
  // disk, moments later), it waits for the lock: then the course goes in.
  auto staged = [&] {
    for (const auto& e : std::filesystem::directory_iterator(target.Data()))
      if (e.path().filename().string().starts_with("dicdata.stage.") && std::filesystem::exists(e.path() / "e1"))
        return true;
    return false;
  };
  for (int i = 0; i < 1000 && !staged(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(Import(holder, course), 1) << holder.GetLastError();
  const std::vector<uint8_t> catalogue = ReadBytes(target.Data() / "dicdata.mg");
  holder.EndWrite();
  adding.join();
  EXPECT_EQ(result, 0);
  EXPECT_NE(std::wstring(importer.GetLastError())
                .find(L"The lesson lesson 0 of twin.dat would read and write the study record "
                      L"record/5031_Lesson0_1.dat of the installed lesson lesson 0 of course.dat"),
            std::wstring::npos)
      << importer.GetLastError();
  EXPECT_EQ(Files(), (std::vector<std::string>{"00000000.tmp", "00000001.tmp", "00000002.tmp", "dicdata.lock",
                                               "dicdata.mg"}));
  EXPECT_EQ(ReadBytes(target.Data() / "dicdata.mg"), catalogue);
}

// Every entity of a type with a reader is read whole before anything goes in: damage
// past what the loaders read at start-up (a later dictionary entry, a later lesson, the
// second sound), a stroke file cut short, random bytes behind a valid head, and a data
// file without its index or an index without its data file refuse the package, whoever
// it comes from, and the installed files stay.
TEST_F(ImportTest, EveryEntityWithAReaderIsReadWholeBeforeAnythingGoesIn) {
  CZYDicFileManage store;
  store.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(Import(store, Package({"strokes.dat"}, "installed.pkg")), 1);
  auto cut = [&](const std::string& from, const std::string& to, size_t keep) {
    Variant(from, to, [&](std::vector<uint8_t>& b) { b.resize(std::min(b.size(), keep)); });
  };
  const size_t dictSize = ReadBytes(Made("dict.dat")).size();
  cut("dict.dat", "cutdict.dat", dictSize - 40);
  std::filesystem::copy_file(Made("dict.dat.idx"), Made("cutdict.dat.idx"));
  const size_t courseSize = ReadBytes(Made("course.dat")).size();
  cut("course.dat", "cutcourse.dat", courseSize - 70);
  std::filesystem::copy_file(Made("course.dat.idx"), Made("cutcourse.dat.idx"));
  const size_t voiceSize = ReadBytes(Made("voice2.dat")).size();
  cut("voice2.dat", "cutvoice.dat", voiceSize - 100);
  std::filesystem::copy_file(Made("voice2.dat.idx"), Made("cutvoice.dat.idx"));
  cut("strokes.dat", "cutstrokes.dat", 180 + 58 * 6000);
  for (const char* name : {"randomdict.dat", "randomdict.dat.idx"}) {
    Variant(std::string("dict.dat") + (std::string(name).ends_with(".idx") ? ".idx" : ""), name,
            [](std::vector<uint8_t>& b) {
              b.resize(180 + 5000);
              uint32_t x = 12345;
              for (size_t i = 180; i < b.size(); ++i) b[i] = uint8_t((x = x * 1103515245 + 12345) >> 16);
            });
  }
  // Before the damage: the lazy loaders take each of these.
  {
    CZYDicFileManage lazy;
    EXPECT_EQ(lazy.LoadCharacterInfo(Made("cutdict.dat").c_str(), 0), 1) << lazy.GetLastError();
    EXPECT_EQ(lazy.LoadCourseFile(Made("cutcourse.dat").c_str(), 5031, nullptr, 0), 1) << lazy.GetLastError();
    EXPECT_EQ(lazy.LoadSoundFile(Made("cutvoice.dat").c_str(), nullptr, 0), 1) << lazy.GetLastError();
  }
  struct Row {
    std::vector<std::string> entities;
    const wchar_t* reason;
  } rows[] = {
      {{"cutdict.dat", "cutdict.dat.idx"}, L"The data file cutdict.dat does not read whole"},
      {{"cutcourse.dat", "cutcourse.dat.idx"}, L"The data file cutcourse.dat does not read whole"},
      {{"voice.dat", "voice.dat.idx", "cutvoice.dat", "cutvoice.dat.idx"},
       L"The data file cutvoice.dat does not read whole"},
      {{"cutstrokes.dat"}, L"The data file cutstrokes.dat does not read whole: The stroke file is short"},
      {{"randomdict.dat", "randomdict.dat.idx"}, L"The data file randomdict.dat does not read whole"},
      {{"course.dat"}, L"The data file course.dat comes without its index file"},
      {{"voice.dat.idx"}, L"The index file voice.dat.idx comes without its data file"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entities[0]);
    const std::string path = Package(row.entities, "damaged" + std::to_string(n++) + ".pkg");
    for (_Import_Trust trust : {IMPORT_ADD_ONLY, IMPORT_MAY_REPLACE}) {
      const std::vector<std::string> files = Files();
      const std::vector<uint8_t> catalogue = ReadBytes(target.Data() / "dicdata.mg");
      CZYDicFileManage importer;
      importer.SetCurrentPath(target.Wide().c_str());
      EXPECT_EQ(importer.ImportPackage(path.c_str(), trust), 0);
      EXPECT_NE(std::wstring(importer.GetLastError()).find(row.reason), std::wstring::npos) << importer.GetLastError();
      EXPECT_EQ(Files(), files);
      EXPECT_EQ(ReadBytes(target.Data() / "dicdata.mg"), catalogue);
    }
  }
}

// When the name counter has reached its end, the lowest numbers that no entry names and no
// file holds are taken; a package needing more names than are free is refused whole.
TEST_F(ImportTest, ACounterAtItsEndTakesTheLowestFreeNumbers) {
  CZYDicFileManage store;
  store.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(Import(store, Package({"course.dat", "course.dat.idx"}, "course.pkg")), 1);
  SetCounter(0x7fff);
  WriteBytes(target.Data() / "00000002.tmp", {2});  // no entry names it, but a file holds it
  CZYDicFileManage importer;
  importer.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(Import(importer, Package({"voice.dat", "voice.dat.idx"}, "voice.pkg")), 1) << importer.GetLastError();
  EXPECT_EQ(LocalNames(), (std::vector<std::wstring>{L"00000000.tmp", L"00000001.tmp", L"00000003.tmp",
                                                     L"00000004.tmp"}));
  EXPECT_EQ(importer.GetManageFile()->head.nameCounter, 0x7fff);
  ExpectEntriesComplete({"course.dat", "course.dat.idx", "voice.dat", "voice.dat.idx"});

  // Every number but seven named: a package of eight entities finds no room.
  NameNumbers(5, 0x8000 - 7);
  std::vector<std::string> eight;
  for (int i = 0; i < 8; ++i) {
    eight.push_back(std::string("s").append(std::to_string(i)).append(".dat"));
    std::filesystem::copy_file(Made("strokes.dat"), Made(eight.back()));
  }
  const std::vector<std::string> files = Files();
  const std::vector<uint8_t> catalogue = ReadBytes(target.Data() / "dicdata.mg");
  EXPECT_EQ(Import(importer, Package(eight, "eight.pkg")), 0);
  EXPECT_NE(std::wstring(importer.GetLastError()).find(L"no file name left: the package needs 8 names, 7 are free"),
            std::wstring::npos)
      << importer.GetLastError();
  EXPECT_EQ(Files(), files);
  EXPECT_EQ(ReadBytes(target.Data() / "dicdata.mg"), catalogue);
  eight.pop_back();
  ASSERT_EQ(Import(importer, Package(eight, "seven.pkg")), 1) << importer.GetLastError();
}

// A program that reads the data files while it runs holds the folder as a reader: while
// it does, a number its catalogue may name is never given to another file (the counter's
// fresh numbers still are); once it has gone, the freed numbers are taken again. A pipe
// planted where the readers' file belongs holds no import for good.
TEST_F(ImportTest, NoFreedNumberIsTakenWhileAReaderHoldsTheFolder) {
  CZYDicFileManage store;
  store.SetCurrentPath(target.Wide().c_str());
  const std::string course = Package({"course.dat", "course.dat.idx"}, "course.pkg");
  ASSERT_EQ(Import(store, course), 1);
  auto reader = std::make_unique<CZYDicFileManage>();
  reader->SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(reader->HoldAsReader(), 1) << reader->GetLastError();
  ASSERT_EQ(reader->LoadAllCourseFile(0), 1);
  _Course_File_Item* shown = reader->FindCourse(5031)->files.at(0).get();
  EXPECT_EQ(shown->dataPath, (target.Data() / "00000000.tmp").string());

  // The course replaced, its old files removed (as the update program's journal does):
  // the numbers the reader's catalogue names are free now.
  ASSERT_EQ(Import(store, course), 1);
  std::filesystem::remove(target.Data() / "00000000.tmp");
  std::filesystem::remove(target.Data() / "00000001.tmp");
  SetCounter(0x7fff);
  const std::string voice = Package({"voice.dat", "voice.dat.idx"}, "voice.pkg");
  CZYDicFileManage importer;
  importer.SetCurrentPath(target.Wide().c_str());
  EXPECT_EQ(Import(importer, voice), 0);
  EXPECT_NE(std::wstring(importer.GetLastError()).find(L"no file name left while a program reads the data folder"),
            std::wstring::npos)
      << importer.GetLastError();
  EXPECT_FALSE(std::filesystem::exists(target.Data() / "00000000.tmp"));
  // The reader's page of a lesson still reads nothing but the course's own bytes.
  EXPECT_EQ(reader->LoadCourseItem(shown, 1), 0);
  SetCounter(10);
  ASSERT_EQ(Import(importer, voice), 1) << importer.GetLastError();
  EXPECT_EQ(LocalNames().back(), L"00000011.tmp");

  reader.reset();
  SetCounter(0x7fff);
  ASSERT_EQ(Import(importer, Package({"strokes.dat"}, "strokes.pkg")), 1) << importer.GetLastError();
  EXPECT_EQ(LocalNames().back(), L"00000000.tmp");

  std::filesystem::remove(target.Data() / "dicdata.readers");
  ASSERT_EQ(::mkfifo((target.Data() / "dicdata.readers").c_str(), 0600), 0);
  CZYDicFileManage blocked;
  blocked.SetCurrentPath(target.Wide().c_str());
  EXPECT_EQ(blocked.HoldAsReader(), 0);
  std::filesystem::remove(target.Data() / "00000002.tmp");
  std::filesystem::remove(target.Data() / "00000003.tmp");
  EXPECT_EQ(Import(importer, course), 0);  // one may run without its hold: not this time
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target.Data() / "dicdata.readers")));
  ASSERT_EQ(Import(importer, course), 1) << importer.GetLastError();
}


// The packages of one update list that did not come over verified HTTPS add their entities
// within one allowance, as each header counts them: a package that does not fit what is
// left is refused unread, with nothing of it written, and spends the rest, so that no
// package after it goes in, however small. A header that counts fewer entities than its
// directory holds brings only those it counts. A package that may replace is not counted.
TEST_F(ImportTest, AnUnverifiedListAddsItsEntitiesWithinOneAllowance) {
  const std::string understated = Package({"strokes.dat", "voice.dat", "voice.dat.idx"}, "understated.pkg");
  {
    std::vector<uint8_t> bytes = ReadBytes(understated);
    bytes[8] = 1;  // the header's entity count
    WriteBytes(understated, bytes);
  }
  struct Row {
    std::string package;
    const wchar_t* refusal;  // null: it goes in
    int leftAfter;
  } rows[] = {
      {understated, nullptr, 5},
      {Package({"course.dat", "course.dat.idx"}, "course.pkg"), nullptr, 3},
      {Package({"voice.dat", "voice.dat.idx", "voice2.dat", "voice2.dat.idx"}, "voices.pkg"),
       L"holds 4 entities; its update list, which did not come over verified HTTPS, may add 3 more; the rest of the "
       L"list is refused",
       0},
      {Package({"dict.dat", "dict.dat.idx"}, "dict.pkg"), L"holds 2 entities; its update list, which did not come over "
                                                          L"verified HTTPS, may add 0 more",
       0},
  };
  int left = 6;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.package);
    const std::vector<std::string> files = Files();
    const std::vector<uint8_t> catalogue = ReadBytes(target.Data() / "dicdata.mg");
    CZYDicFileManage importer;
    importer.SetCurrentPath(target.Wide().c_str());
    const int result = importer.ImportPackage(row.package.c_str(), IMPORT_ADD_ONLY, &left);
    EXPECT_EQ(left, row.leftAfter);
    if (row.refusal) {
      EXPECT_EQ(result, 0);
      EXPECT_NE(std::wstring(importer.GetLastError()).find(row.refusal), std::wstring::npos) << importer.GetLastError();
      EXPECT_EQ(Files(), files);
      EXPECT_EQ(ReadBytes(target.Data() / "dicdata.mg"), catalogue);
    } else {
      EXPECT_EQ(result, 1) << importer.GetLastError();
    }
  }
  ExpectEntriesComplete({"strokes.dat", "course.dat", "course.dat.idx"});
  CZYDicFileManage verified;
  verified.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(verified.ImportPackage(rows[2].package.c_str(), IMPORT_MAY_REPLACE, &left), 1) << verified.GetLastError();
  EXPECT_EQ(left, 0);
}

// Packages that may only add never take the catalogue's last kReservedFileNames free
// names, however many of them come one after another: a package from a verified list or
// the offline package still finds them.
TEST_F(ImportTest, TheLastFreeNamesAreKeptForPackagesThatMayReplace) {
  CZYDicFileManage store;
  store.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(Import(store, Package({"course.dat", "course.dat.idx"}, "course.pkg")), 1);
  NameNumbers(2, 0x8000 - kReservedFileNames - 2);  // free: the reserve and two more
  std::vector<std::string> pairs;
  for (const char* name : {"v0.dat", "v1.dat"}) {
    std::filesystem::copy_file(Made("voice.dat"), Made(name));
    std::filesystem::copy_file(Made("voice.dat.idx"), Made(std::string(name) + ".idx"));
    pairs.push_back(Package({name, std::string(name) + ".idx"}, std::string(name) + ".pkg"));
  }
  // The catalogue file as it stands: every save puts a new file in its place.
  auto stamp = [&] {
    struct stat st {};
    ::stat((target.Data() / "dicdata.mg").c_str(), &st);
    return std::pair(st.st_ino, st.st_size);
  };
  CZYDicFileManage importer;
  importer.SetCurrentPath(target.Wide().c_str());
  // Two names leave the reserve whole; two more would not.
  ASSERT_EQ(importer.ImportPackage(pairs[0].c_str(), IMPORT_ADD_ONLY), 1) << importer.GetLastError();
  const std::vector<std::string> files = Files();
  const auto catalogue = stamp();
  EXPECT_EQ(importer.ImportPackage(pairs[1].c_str(), IMPORT_ADD_ONLY), 0);
  EXPECT_NE(std::wstring(importer.GetLastError())
                .find(L"the package needs 2 file names and " + std::to_wstring(kReservedFileNames) +
                      L" are free; a data package from an update list that did not come over verified HTTPS never "
                      L"takes the last " +
                      std::to_wstring(kReservedFileNames)),
            std::wstring::npos)
      << importer.GetLastError();
  EXPECT_EQ(Files(), files);
  EXPECT_EQ(stamp(), catalogue);
  // A package that may replace takes from the reserve.
  ASSERT_EQ(importer.ImportPackage(pairs[1].c_str(), IMPORT_MAY_REPLACE), 1) << importer.GetLastError();
  EXPECT_NE(stamp(), catalogue);
}

// A bulk load finds each imported data file's index by name as a scan of the catalogue
// does: the first entry of a name wins, whatever the case of later ones; and a catalogue
// changed between loads (by AddFile, by an import that replaces entries, by an import
// undone after it had changed them) is looked up as it stands then.
TEST_F(ImportTest, ABulkLoadFindsEachIndexAsTheCatalogueStands) {
  CZYDicFileManage store;
  store.SetCurrentPath(target.Wide().c_str());
  ASSERT_EQ(Import(store, Package({"voice.dat", "voice.dat.idx"}, "voice.pkg")), 1);
  auto entries = [&]() -> std::vector<_Dic_File_Type>& { return store.GetManageFile()->entries; };
  auto add = [&](const wchar_t* local, const wchar_t* package, _File_Type type, int indexFlag) {
    _Dic_File_Type e;
    e.fileType = type;
    e.indexFlag = indexFlag;
    e.localName = local;
    e.packageName = package;
    entries().push_back(e);
  };
  // Every package loaded again: "data file:sound" for each sound.
  auto sounds = [&] {
    for (_Dic_File_Type& e : entries()) e.loaded = 0;
    store.ReleaseSoundFile();
    EXPECT_EQ(store.LoadAllSoundFile(), 1) << store.GetLastError();
    std::set<std::string> found;
    for (_Sound_Info* p = store.GetFirstSoundInfo(); p; p = store.GetNextSoundInfo())
      for (const _Sound_Item& item : p->sounds)
        found.insert(std::filesystem::path(p->dataPath).filename().string() + ":" + item.name);
    return found;
  };
  auto local = [&](size_t i) { return std::string(entries()[i].localName.begin(), entries()[i].localName.end()); };

  // Later entries under the same names: another index (of two sounds) under the index's
  // name, another package name under the data file's local name.
  std::filesystem::copy_file(Made("voice2.dat.idx"), target.Data() / "00000009.tmp");
  add(L"00000009.tmp", L"VOICE.DAT.IDX", FILE_TYPE_SOUND, 1);
  add(L"00000000.TMP", L"other.dat", FILE_TYPE_ACCEPTED, 0);
  EXPECT_EQ(sounds(), (std::set<std::string>{"00000000.tmp:hello"}));

  // AddFile: a second package, its data file marked imported as an import leaves it.
  Variant("voice2.dat", "imported2.dat", [](std::vector<uint8_t>& b) { b[4] = 1; });
  std::filesystem::copy_file(Made("imported2.dat"), target.Data() / "00000010.tmp");
  std::filesystem::copy_file(Made("voice2.dat.idx"), target.Data() / "00000011.tmp");
  ASSERT_EQ(store.AddFile("voice2.dat", "00000010.tmp", FILE_TYPE_SOUND, 0, 0, 1), 1);
  ASSERT_EQ(store.AddFile("voice2.dat.idx", "00000011.tmp", FILE_TYPE_SOUND, 0, 1, 1), 1);
  const std::set<std::string> second = {"00000010.tmp:hello", "00000010.tmp:two"};
  std::set<std::string> expected = second;
  expected.insert("00000000.tmp:hello");
  EXPECT_EQ(sounds(), expected);

  // An import that replaces the first package's entries with a package of another sound.
  std::filesystem::create_directories(source.Path() / "files" / "three");
  WriteBytes(source.Path() / "files" / "three.mp3", std::vector<uint8_t>(300, 3));
  CZYDicFileManage author;
  ASSERT_EQ(author.AddSoundPackgae(Made("three/voice.dat").c_str()), 1);
  ASSERT_EQ(author.AddSoundItem(Made("three.mp3").c_str()), 1);
  ASSERT_EQ(author.SaveSoundFile(), 1);
  ASSERT_EQ(Import(store, Package({"three/voice.dat", "three/voice.dat.idx"}, "three.pkg")), 1)
      << store.GetLastError();
  ASSERT_NE(local(0), "00000000.tmp");
  expected = second;
  expected.insert(local(0) + ":three");
  EXPECT_EQ(sounds(), expected);

  // An import undone after it had changed the entries: its catalogue cannot be written (a
  // name that has no GBK form), and the entries are those of before.
  add(L"00000012.tmp", L"\U0001F600.dat", FILE_TYPE_ACCEPTED, 0);
  EXPECT_EQ(Import(store, Package({"voice.dat", "voice.dat.idx"}, "voice.pkg")), 0);
  EXPECT_NE(std::wstring(store.GetLastError()).find(L"cannot be stored"), std::wstring::npos) << store.GetLastError();
  entries().pop_back();
  EXPECT_EQ(sounds(), expected);
}

}  // namespace

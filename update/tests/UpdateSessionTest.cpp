// The update session driven without windows: a fake downloader that writes files where it
// says, a clock the test moves, and an installer the test controls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "platform/TextCodec.h"
#include "shellcommon/net/DownloadHelpers.h"
#include "updatelogic/ProgressCells.h"
#include "updatelogic/UpdateSession.h"

namespace fs = std::filesystem;
using namespace update;

namespace {

class FakeClock : public Clock {
 public:
  int64_t NowMs() override { return now; }
  int64_t now = 1000000;
};

class FakeDownloader : public Downloader {
 public:
  bool Start(const std::wstring& fileName, const std::wstring& folder, const std::wstring& address,
             int64_t sizeLimit) override {
    if (busy) return false;  // its last transfer is still ending
    if (refuseStarts > 0) {
      --refuseStarts;
      return false;
    }
    starts.push_back(address);
    limits.push_back(sizeLimit);
    folder_ = folder;
    target = folder + L"/" + (targetName.empty() ? fileName : targetName);
    received = 0;
    busy = true;
    return true;
  }
  // As the real downloader: busy from a start until its threads are gone, which is by the
  // time its end is reported or once Stop has joined them; with `linger` they outlive
  // both until the test says they are gone.
  bool Busy() { return busy; }
  void Stop() override {
    ++stops;
    if (!linger) busy = false;
    if (onStop) onStop();
  }
  void Ended() {
    if (!linger) busy = false;
  }
  int32_t RemoteSize() override { return remoteSize; }
  int32_t DownloadedSize() override { return downloaded; }
  int64_t ReceivedBytes() override { return received; }
  int64_t MillisecondsSinceStart() override { return elapsed; }
  std::wstring TargetPath() override { return target; }
  std::wstring FailureReason() override {
    if (gone) return L"The server answered \"HTTP/1.1 404 Not Found\"";
    if (noRoom) return L"Write data to local file failed. No space left on device";
    return unreachable ? L"No such host: [packages.invalid]" : L"connection refused";
  }
  bool FileGone() override { return gone; }
  bool Unreachable() override { return unreachable; }
  bool NoRoom() override { return noRoom; }
  bool Resolving() override { return resolving; }

  // Writes the file the transfer would have written.
  void Write(const std::string& content) {
    std::ofstream(platform::WideToUtf8Lossy(target), std::ios::binary) << content;
  }

  std::vector<std::wstring> starts;
  std::vector<int64_t> limits;
  int stops = 0;
  std::function<void()> onStop;  // runs after each stop, on the thread that stopped
  int refuseStarts = 0;
  bool gone = false;
  bool unreachable = false;
  bool noRoom = false;
  bool resolving = false;
  bool busy = false;
  bool linger = false;
  std::wstring targetName;  // the name a redirect gave the file, when set
  std::wstring target;
  std::wstring folder_;
  int32_t remoteSize = -1, downloaded = 0;
  int64_t received = 0, elapsed = 0;
};

class FakeInstaller : public EntryInstaller {
 public:
  int32_t Install(const UpdateFileEntry& entry, const fs::path& downloaded, std::string* why) override {
    std::unique_lock<std::mutex> lock(mutex);
    ++entered;
    gate.notify_all();
    gate.wait(lock, [&] { return open; });
    installed.push_back(std::wstring(entry.localName));
    paths.push_back(downloaded);
    contents.push_back([&] {
      std::ifstream in(downloaded, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    if (std::wstring(entry.localName) == failName) {
      *why = "cannot write";
      return kStateError;
    }
    return kStateComplete;
  }
  void Open(bool value) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = value;
    }
    gate.notify_all();
  }
  std::mutex mutex;
  std::condition_variable gate;
  bool open = true;
  int entered = 0;
  std::wstring failName;
  std::vector<std::wstring> installed;
  std::vector<fs::path> paths;
  std::vector<std::string> contents;
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

UpdateFileEntry Entry(const wchar_t* name, const char* md5, const wchar_t* package) {
  UpdateFileEntry e{};
  wcscpy(e.localName, name);
  wcscpy(e.remoteName, name);
  wcscpy(e.remotePath, L"packages/");
  wcscpy(e.packageName, package);
  std::wstring digest = platform::Utf8ToWideOrEmpty(md5);
  wcscpy(e.md5, digest.c_str());
  e.kind = 0;
  e.fileVersion = 3;
  e.fileSize = 100;
  return e;
}

// MD5 of "alpha" and "beta".
constexpr const char* kAlphaMd5 = "2c1743a391305fbf367df8e4f069f9f9";
constexpr const char* kBetaMd5 = "987bcab01b929eb2c07877b224215c92";

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/update-session-XXXXXX";
    folder = mkdtemp(tmpl);
    fs::create_directories(folder / "data");
    std::ofstream(folder / "list.dat") << "<list/>";
  }
  void TearDown() override {
    session.reset();
    fs::remove_all(folder);
  }

  void Make(std::vector<UpdateFileEntry> entries, int idlePasses = 30, int passMs = 1,
            const std::function<void(SessionOptions&)>& adjust = {}) {
    UpdateListData list;
    list.entries = std::move(entries);
    list.dataVersion = 1205;
    SessionOptions options;
    options.programFolder = folder;
    options.downloadBase = L"https://service.test/zymanage/";
    // A list that came over verified HTTPS: every kind of package is fetched.
    options.verifiedList = true;
    options.listPath = folder / "list.dat";
    options.installIdlePasses = idlePasses;
    options.installPassMs = passMs;
    if (adjust) adjust(options);
    auto d = std::make_unique<FakeDownloader>();
    downloader = d.get();
    std::vector<std::unique_ptr<Downloader>> slots;
    slots.push_back(std::move(d));
    session = std::make_unique<UpdateSession>(options, list, std::move(slots), clock, installer,
                                              [this] {
                                                std::lock_guard<std::mutex> lock(doneMutex);
                                                ++installDone;
                                                doneCv.notify_all();
                                              },
                                              nullptr);
    session->Begin();
  }

  // The downloader's transfer ends with `content` written (success), or fails.
  void Finish(const std::string& content) {
    downloader->Write(content);
    downloader->Ended();
    session->HandleNotify(downloader, kNotifyFinished, kDownloadSucceeded);
  }
  void Fail() {
    downloader->Ended();
    session->HandleNotify(downloader, kNotifyFinished, kDownloadFailed);
  }

  // Runs the owner's side of the install thread until the session ends or nothing moves.
  void DrainInstalls() {
    for (int i = 0; i < 200 && !session->Outcome().ended; ++i) {
      std::unique_lock<std::mutex> lock(doneMutex);
      if (!doneCv.wait_for(lock, std::chrono::seconds(5), [&] { return installDone > 0; })) return;
      --installDone;
      lock.unlock();
      session->OnInstallDone();
    }
  }

  int32_t StateOf(int number) { return session->Snapshot()[size_t(number - 1)].state; }

  fs::path folder;
  FakeClock clock;
  FakeInstaller installer;
  FakeDownloader* downloader = nullptr;
  std::unique_ptr<UpdateSession> session;
  std::mutex doneMutex;
  std::condition_variable doneCv;
  int installDone = 0;
};

}  // namespace

TEST_F(SessionTest, TwoPackagesInstalledRecordedAndCleanedUp) {
  Make({Entry(L"a.bin", kAlphaMd5, L"pkgA"), Entry(L"b.bin", kBetaMd5, L"pkgB")});
  ASSERT_EQ(downloader->starts.size(), 1u);
  EXPECT_EQ(downloader->starts[0], L"https://service.test/zymanage/packages/a.bin");
  EXPECT_EQ(StateOf(1), kStateDownloading);
  EXPECT_EQ(StateOf(2), kStateWait);
  Finish("alpha");
  ASSERT_EQ(downloader->starts.size(), 2u);  // the next one starts at once
  Finish("beta");
  DrainInstalls();
  ASSERT_TRUE(session->Outcome().ended);
  EXPECT_TRUE(session->Outcome().finished);
  EXPECT_EQ(session->Outcome().dataVersion, 1205);
  session->Close();
  EXPECT_FALSE(session->InstallThreadRunning());

  std::vector<UpdateFileRecord> records;
  ASSERT_EQ(LoadUpdateFileList(records, (folder.wstring() + L"/").c_str()), 1);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_STREQ(records[0].fileName, L"pkgA");
  EXPECT_STREQ(records[1].md5, platform::Utf8ToWideOrEmpty(kBetaMd5).c_str());
  EXPECT_EQ(records[0].version, 3);
  EXPECT_EQ(wcslen(records[0].date), 14u);

  EXPECT_TRUE(fs::exists(folder / "data/downloads/a.bin"));
  session->CleanUp();
  EXPECT_FALSE(fs::exists(folder / "data/downloads/a.bin"));
  EXPECT_FALSE(fs::exists(folder / "data/downloads/b.bin"));
  EXPECT_FALSE(fs::exists(folder / "list.dat"));
}

TEST_F(SessionTest, VerifyErrorsAndFailuresAreRetriedUpToTheCapThenReported) {
  Make({Entry(L"a.bin", kAlphaMd5, L"pkgA"), Entry(L"b.bin", kBetaMd5, L"pkgB")});
  // a.bin arrives altered every time: retried, then given up; b.bin fails twice, then works.
  int fetchesOfA = 0, fetchesOfB = 0;
  for (int round = 0; round < 20 && !session->Outcome().ended; ++round) {
    std::wstring current = downloader->starts.back();
    if (current.ends_with(L"a.bin")) {
      ++fetchesOfA;
      Finish("altered");
    } else if (++fetchesOfB <= 2) {
      Fail();
    } else {
      Finish("beta");
      DrainInstalls();
    }
    if (downloader->starts.size() == size_t(fetchesOfA + fetchesOfB)) break;  // nothing more started
  }
  DrainInstalls();
  ASSERT_TRUE(session->Outcome().ended);
  EXPECT_EQ(fetchesOfA, 4);
  EXPECT_EQ(session->Attempts(1), 4);
  EXPECT_EQ(session->Attempts(2), 3);
  EXPECT_EQ(StateOf(1), kStateVerifyError);
  EXPECT_EQ(StateOf(2), kStateComplete);
  EXPECT_FALSE(session->Outcome().finished);
  ASSERT_EQ(session->Outcome().failed.size(), 1u);
  EXPECT_NE(session->Outcome().failed[0].find(L"a.bin: File Verify Error"), std::wstring::npos);
  EXPECT_EQ(installer.installed, std::vector<std::wstring>{L"b.bin"});  // never the altered file
  std::vector<UpdateFileRecord> records;
  ASSERT_EQ(LoadUpdateFileList(records, (folder.wstring() + L"/").c_str()), 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_STREQ(records[0].fileName, L"pkgB");
}

TEST_F(SessionTest, DownloadFailuresStopAtTheCap) {
  Make({Entry(L"a.bin", kAlphaMd5, L"pkgA")});
  for (int i = 0; i < 10 && !session->Outcome().ended; ++i) Fail();
  ASSERT_TRUE(session->Outcome().ended);
  EXPECT_EQ(downloader->starts.size(), 4u);
  EXPECT_EQ(StateOf(1), kStateFailed);
  EXPECT_NE(session->Outcome().failed[0].find(L"connection refused"), std::wstring::npos);
  // Nothing was installed: "update.xml" is not written for an empty record list.
  EXPECT_FALSE(fs::exists(folder / "update.xml"));
}

TEST_F(SessionTest, InstallErrorIsNeitherCompleteNorRecorded) {
  installer.failName = L"b.bin";
  Make({Entry(L"a.bin", kAlphaMd5, L"pkgA"), Entry(L"b.bin", kBetaMd5, L"pkgB")});
  Finish("alpha");
  Finish("beta");
  DrainInstalls();
  ASSERT_TRUE(session->Outcome().ended);
  EXPECT_FALSE(session->Outcome().finished);
  EXPECT_EQ(StateOf(2), kStateError);
  ASSERT_EQ(session->Outcome().failed.size(), 1u);
  EXPECT_NE(session->Outcome().failed[0].find(L"b.bin: cannot write"), std::wstring::npos);
  std::vector<UpdateFileRecord> records;
  ASSERT_EQ(LoadUpdateFileList(records, (folder.wstring() + L"/").c_str()), 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_STREQ(records[0].fileName, L"pkgA");
}

TEST_F(SessionTest, AFailedSaveOfUpdateXmlMakesTheUpdateIncomplete) {
  fs::create_directories(folder / "update.xml");  // cannot be replaced by a file
  Make({Entry(L"a.bin", kAlphaMd5, L"pkgA")});
  Finish("alpha");
  DrainInstalls();
  ASSERT_TRUE(session->Outcome().ended);
  EXPECT_FALSE(session->Outcome().finished);
  ASSERT_EQ(session->Outcome().failed.size(), 1u);
  EXPECT_NE(session->Outcome().failed[0].find(L"update.xml"), std::wstring::npos);
}

TEST_F(SessionTest, AStartThatFailsIsTriedAgainOnTheTimer) {
  Make({});
  UpdateListData list;
  list.entries = {Entry(L"a.bin", kAlphaMd5, L"pkgA")};
  SessionOptions options;
  options.programFolder = folder;
  options.downloadBase = L"https://service.test/zymanage/";
  options.verifiedList = true;
  auto d = std::make_unique<FakeDownloader>();
  d->refuseStarts = 2;
  FakeDownloader* fake = d.get();
  std::vector<std::unique_ptr<Downloader>> slots;
  slots.push_back(std::move(d));
  UpdateSession s(options, list, std::move(slots), clock, installer, nullptr, nullptr);
  s.Begin();
  EXPECT_TRUE(fake->starts.empty());
  s.Tick();
  EXPECT_TRUE(fake->starts.empty());
  s.Tick();
  ASSERT_EQ(fake->starts.size(), 1u);
  EXPECT_EQ(s.Attempts(1), 1);  // the refusals fetched nothing: all four downloads remain
  s.Close();
}

TEST_F(SessionTest, AStartRefusedEveryTimeEndsFailed) {
  Make({});
  UpdateListData list;
  list.entries = {Entry(L"a.bin", kAlphaMd5, L"pkgA")};
  SessionOptions options;
  options.programFolder = folder;
  options.downloadBase = L"https://service.test/zymanage/";
  options.verifiedList = true;
  auto d = std::make_unique<FakeDownloader>();
  d->refuseStarts = 1000;
  std::vector<std::unique_ptr<Downloader>> slots;
  slots.push_back(std::move(d));
  UpdateSession s(options, list, std::move(slots), clock, installer, nullptr, nullptr);
  s.Begin();
  for (int i = 0; i < 10 && !s.Outcome().ended; ++i) s.Tick();
  ASSERT_TRUE(s.Outcome().ended);
  EXPECT_FALSE(s.Outcome().finished);
  ASSERT_EQ(s.Outcome().failed.size(), 1u);
  EXPECT_NE(s.Outcome().failed[0].find(L"could not be started"), std::wstring::npos);
  s.Close();
}

TEST_F(SessionTest, ABusyDownloaderFailsNoPackage) {
  // Twelve packages through one downloader whose threads outlive each transfer's end for
  // a few timer ticks: the starts it refuses meanwhile count against no package.
  std::vector<UpdateFileEntry> entries;
  std::vector<std::string> contents;
  std::vector<std::wstring> names;
  for (int i = 0; i < 12; ++i) {
    contents.push_back("package " + std::to_string(i));
    names.push_back(L"p" + std::to_wstring(i) + L".bin");
    fs::path probe = folder / "probe";
    std::ofstream(probe, std::ios::binary) << contents.back();
    std::string md5;
    ASSERT_TRUE(FileMd5(probe, md5));
    entries.push_back(Entry(names.back().c_str(), md5.c_str(), names.back().c_str()));
  }
  Make(entries);
  downloader->linger = true;
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(downloader->starts.size(), size_t(i + 1)) << "package " << i;
    Finish(contents[size_t(i)]);
    for (int tick = 0; tick < 6; ++tick) session->Tick();
    downloader->busy = false;  // its threads are gone now
    session->Tick();
  }
  DrainInstalls();
  ASSERT_TRUE(session->Outcome().ended);
  EXPECT_TRUE(session->Outcome().finished);
  EXPECT_TRUE(session->Outcome().failed.empty());
  EXPECT_EQ(installer.installed, names);
  for (int n = 1; n <= 12; ++n) EXPECT_EQ(session->Attempts(n), 1);
}

// The file verified, installed and removed is the one saved under the name the session
// gave it, in its own folder: a file the downloader put elsewhere (where a redirect
// pointed, say) is neither installed nor removed.
TEST_F(SessionTest, OnlyTheFileSavedUnderItsOwnNameIsVerifiedInstalledAndRemoved) {
  std::ofstream(folder / "data/dicdata.mg") << "catalogue";
  Make({Entry(L"a.bin", kAlphaMd5, L"pkgA")});
  EXPECT_EQ(fs::path(downloader->folder_), folder / "data/downloads");
  downloader->targetName = L"../dicdata.mg";
  Fail();  // the next transfer's file lands beside the catalogue
  downloader->targetName.clear();
  ASSERT_EQ(fs::path(downloader->target).lexically_normal(), folder / "data/dicdata.mg");
  Finish("alpha");
  EXPECT_TRUE(installer.installed.empty());
  EXPECT_NE(session->Snapshot()[0].state, kStateComplete);
  Finish("alpha");  // the third transfer, under its own name
  DrainInstalls();
  ASSERT_TRUE(session->Outcome().finished);
  EXPECT_EQ(session->Attempts(1), 3);
  ASSERT_EQ(installer.paths.size(), 1u);
  EXPECT_EQ(installer.paths[0], folder / "data/downloads/a.bin");
  EXPECT_EQ(installer.contents[0], "alpha");
  session->CleanUp();
  EXPECT_FALSE(fs::exists(folder / "data/downloads/a.bin"));
  EXPECT_TRUE(fs::exists(folder / "data/dicdata.mg"));
}

TEST_F(SessionTest, CleanUpRemovesOnlyCheckedNamesInsideData) {
  Make({Entry(L"../outside.txt", kAlphaMd5, L"pkgA"), Entry(L"b.bin", kBetaMd5, L"pkgB")});
  std::ofstream(folder / "outside.txt") << "keep";
  // The bad name is refused without a download; b.bin goes first.
  ASSERT_EQ(downloader->starts.size(), 1u);
  EXPECT_TRUE(downloader->starts[0].ends_with(L"b.bin"));
  EXPECT_EQ(StateOf(1), kStateFailed);
  Finish("beta");
  DrainInstalls();
  ASSERT_TRUE(session->Outcome().ended);
  EXPECT_FALSE(session->Outcome().finished);
  session->CleanUp();
  EXPECT_TRUE(fs::exists(folder / "outside.txt"));
  EXPECT_FALSE(fs::exists(folder / "data/downloads/b.bin"));
}

// A list naming one of the program's own files, or a folder outside the program, is
// refused before any download, as Morlune's check refuses it; the others go on, each with
// the size the list gives as the bound of its download.
TEST_F(SessionTest, RefusedEntriesDownloadNothing) {
  std::vector<UpdateFileEntry> entries = {Entry(L"dicdata.mg", kAlphaMd5, L"catalogue"),
                                          Entry(L"course5048.dat", kAlphaMd5, L"catalogued"),
                                          Entry(L"", kAlphaMd5, L"unnamed"),
                                          Entry(L"x.vqp", kAlphaMd5, L"outside"),
                                          Entry(L"z.vqp", "zz", L"no digest"),
                                          Entry(L"b.bin", kBetaMd5, L"pkgB")};
  wcscpy(entries[3].installFolder, L"../../etc");
  entries[5].fileSize = 4;
  Make(entries, 30, 1, [](SessionOptions& o) { o.catalogued = {L"Course5048.dat"}; });
  ASSERT_EQ(downloader->starts, std::vector<std::wstring>{L"https://service.test/zymanage/packages/b.bin"});
  EXPECT_EQ(downloader->limits, std::vector<int64_t>{4});
  for (int n = 1; n <= 5; ++n) {
    EXPECT_EQ(StateOf(n), kStateFailed) << n;
    EXPECT_EQ(session->Attempts(n), 0) << n;
  }
  Finish("beta");
  DrainInstalls();
  ASSERT_TRUE(session->Outcome().ended);
  const auto& failed = session->Outcome().failed;
  ASSERT_EQ(failed.size(), 5u);
  EXPECT_NE(failed[0].find(L"dicdata.mg is one of the program's own data files"), std::wstring::npos);
  EXPECT_NE(failed[1].find(L"course5048.dat is one of the program's own data files"), std::wstring::npos);
  EXPECT_NE(failed[2].find(L"not a plain name"), std::wstring::npos);
  EXPECT_NE(failed[3].find(L"install folder leaves the program folder"), std::wstring::npos);
  EXPECT_NE(failed[4].find(L"z.vqp: the package's MD5 digest is not 32 hexadecimal digits"), std::wstring::npos);
}

// Two packages saved under one name would replace each other's download between its digest
// check and its install: the later one is refused before it is fetched; so is a package
// whose name "update.xml" could not carry.
TEST_F(SessionTest, PackagesSavedUnderOneNameAndUnrecordableNamesAreRefused) {
  std::vector<UpdateFileEntry> entries = {Entry(L"a.bin", kAlphaMd5, L"first"), Entry(L"A.BIN", kBetaMd5, L"second"),
                                          Entry(L"b.bin", kBetaMd5, L"bad\x01name")};
  Make(entries);
  ASSERT_EQ(downloader->starts, std::vector<std::wstring>{L"https://service.test/zymanage/packages/a.bin"});
  Finish("alpha");
  DrainInstalls();
  ASSERT_TRUE(session->Outcome().ended);
  EXPECT_EQ(installer.installed, std::vector<std::wstring>{L"a.bin"});
  const auto& failed = session->Outcome().failed;
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0], L"A.BIN: another package of the list is saved under the same name");
  EXPECT_EQ(failed[1], L"b.bin: the package's name holds a control character");
  std::vector<UpdateFileRecord> records;
  ASSERT_EQ(LoadUpdateFileList(records, (folder.wstring() + L"/").c_str()), 1);
  ASSERT_EQ(records.size(), 1u);
}

// A list as large as a reply may be (tens of thousands of packages): deciding what to
// refuse, each name against those before it, costs no more than reading the list once.
TEST_F(SessionTest, AHugeListIsDecidedInOnePass) {
  std::vector<UpdateFileEntry> entries;
  for (int i = 0; i < 30000; ++i) entries.push_back(Entry((L"p" + std::to_wstring(i) + L".vqp").c_str(), kAlphaMd5, L"p"));
  entries.push_back(Entry(L"P0.VQP", kAlphaMd5, L"again"));
  Make(entries);
  EXPECT_EQ(downloader->starts, std::vector<std::wstring>{L"https://service.test/zymanage/packages/p0.vqp"});
  session->Close();
}

// From a list that did not come over verified HTTPS only data packages (course packages
// whose file holds ".pkg") are fetched; every other package is refused before a byte of it
// is fetched, with the reason, and the update ends incomplete.
TEST_F(SessionTest, AnUnverifiedListFetchesDataPackagesOnly) {
  std::vector<UpdateFileEntry> entries = {Entry(L"system.vqp", kAlphaMd5, L"system"),
                                          Entry(L"course.vqp", kAlphaMd5, L"course"),
                                          Entry(L"offlinepackage.vqp", kAlphaMd5, L"offline"),
                                          Entry(L"lessons.pkg", kAlphaMd5, L"other"),
                                          Entry(L"lessons2.pkg", kBetaMd5, L"lessons")};
  entries[1].kind = 1;
  entries[2].kind = 1;
  entries[3].kind = 2;  // a ".pkg" that is not a course package
  entries[4].kind = 1;
  Make(entries, 30, 1, [](SessionOptions& o) { o.verifiedList = false; });
  ASSERT_EQ(downloader->starts, std::vector<std::wstring>{L"https://service.test/zymanage/packages/lessons2.pkg"});
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(StateOf(n), kStateFailed) << n;
    EXPECT_EQ(session->Attempts(n), 0) << n;
  }
  Finish("beta");
  DrainInstalls();
  ASSERT_TRUE(session->Outcome().ended);
  EXPECT_FALSE(session->Outcome().finished);
  EXPECT_EQ(installer.installed, std::vector<std::wstring>{L"lessons2.pkg"});
  const auto& failed = session->Outcome().failed;
  ASSERT_EQ(failed.size(), 4u);
  const std::wstring why =
      L": the update list did not come over verified HTTPS, and from such a list only data packages (course packages "
      L"whose file holds \".pkg\") are installed";
  EXPECT_EQ(failed[0], L"system.vqp" + why);
  EXPECT_EQ(failed[1], L"course.vqp" + why);
  EXPECT_EQ(failed[2], L"offlinepackage.vqp" + why);
  EXPECT_EQ(failed[3], L"lessons.pkg" + why);
  std::vector<UpdateFileRecord> records;
  ASSERT_EQ(LoadUpdateFileList(records, (folder.wstring() + L"/").c_str()), 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_STREQ(records[0].fileName, L"lessons");
}

// A package the server says is not there fails at once, with the server's answer; one
// that failed otherwise is fetched again.
// The server said the file is not there, or the network said for certain that the server
// cannot be reached (no such host, a refused or reset connection, a name server that gave
// up): reported at once with that reason, never fetched again.
TEST_F(SessionTest, AFileGoneOrAnUnreachableServerIsNotFetchedAgain) {
  struct Case {
    bool gone, unreachable;
    const wchar_t* reason;
  } cases[] = {{true, false, L"a.bin: The server answered \"HTTP/1.1 404 Not Found\""},
               {false, true, L"a.bin: No such host: [packages.invalid]"}};
  for (const Case& c : cases) {
    session.reset();
    fs::remove(folder / "update.xml");
    std::ofstream(folder / "list.dat") << "<list/>";
    Make({Entry(L"a.bin", kAlphaMd5, L"pkgA"), Entry(L"b.bin", kBetaMd5, L"pkgB")});
    downloader->gone = c.gone;
    downloader->unreachable = c.unreachable;
    Fail();
    downloader->gone = downloader->unreachable = false;
    EXPECT_EQ(StateOf(1), kStateFailed);
    EXPECT_EQ(session->Attempts(1), 1);
    ASSERT_EQ(downloader->starts.size(), 2u);
    EXPECT_TRUE(downloader->starts[1].ends_with(L"b.bin"));
    Finish("beta");
    DrainInstalls();
    ASSERT_TRUE(session->Outcome().ended);
    ASSERT_EQ(session->Outcome().failed.size(), 1u);
    EXPECT_NE(session->Outcome().failed[0].find(c.reason), std::wstring::npos) << platform::WideToUtf8Lossy(c.reason);
    EXPECT_EQ(session->Attempts(1), 1);
  }
}

// A download the disk has no room for is given up at once, with the reason: its partial
// file goes (whatever the downloader left) and the next package starts at once, never
// behind three more fetches of it that would fill the disk again.
TEST_F(SessionTest, AFullDiskFailsThePackageForGoodAndGivesBackItsSpace) {
  Make({Entry(L"a.bin", kAlphaMd5, L"pkgA"), Entry(L"b.bin", kBetaMd5, L"pkgB")});
  const fs::path partial = folder / "data/downloads/a.bin.~qvt~";
  std::ofstream(partial) << "the bytes that filled the disk";
  downloader->noRoom = true;
  Fail();
  downloader->noRoom = false;
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_EQ(StateOf(1), kStateFailed);
  ASSERT_EQ(downloader->starts.size(), 2u);
  EXPECT_TRUE(downloader->starts[1].ends_with(L"b.bin"));
  Finish("beta");
  DrainInstalls();
  ASSERT_TRUE(session->Outcome().ended);
  EXPECT_EQ(session->Attempts(1), 1);
  EXPECT_EQ(session->Outcome().failed,
            std::vector<std::wstring>{L"a.bin: Write data to local file failed. No space left on device"});
  EXPECT_EQ(installer.installed, std::vector<std::wstring>{L"b.bin"});
}

// A download that fails its digest, or a package that does not install, gives back its
// space at once, not at the clean-up: the packages after it may need it. A package that
// installed keeps its file until then.
TEST_F(SessionTest, FilesOfFailedPackagesGoAtOnce) {
  installer.failName = L"c.bin";
  Make({Entry(L"b.bin", kBetaMd5, L"pkgB"), Entry(L"c.bin", kAlphaMd5, L"pkgC")});
  const fs::path downloads = folder / "data/downloads";
  Finish("altered");
  EXPECT_FALSE(fs::exists(downloads / "b.bin"));
  ASSERT_EQ(downloader->starts.size(), 2u);  // fetched again
  Finish("beta");
  Finish("alpha");
  DrainInstalls();
  ASSERT_TRUE(session->Outcome().ended);
  EXPECT_EQ(StateOf(2), kStateError);
  EXPECT_FALSE(fs::exists(downloads / "c.bin"));
  EXPECT_EQ(ReadAll(downloads / "b.bin"), "beta");
}

// Partial downloads: at the start, those an earlier run left in "data" and those of
// packages not in the list go (whatever was planted under such a name goes without being
// followed or opened), those of the list's packages stay to be resumed, and one a running
// download holds stays; at the clean-up, those of this session's packages go.
TEST_F(SessionTest, PartialFilesAreRemovedAtTheStartAndAtTheCleanUp) {
  const fs::path downloads = folder / "data/downloads";
  fs::create_directories(downloads);
  std::ofstream(folder / "outside.txt") << "keep";
  for (const fs::path& p : {folder / "data/old.vqp.~qvt~", downloads / "gone.vqp.~qvt~", downloads / "a.bin.~qvt~",
                            downloads / "held.vqp.~qvt~"})
    std::ofstream(p) << "partial";
  fs::create_symlink(folder / "outside.txt", folder / "data/link.vqp.~qvt~");
  fs::create_symlink(folder / "outside.txt", downloads / "link.vqp.~qvt~");
  ASSERT_EQ(mkfifo((folder / "data/pipe.vqp.~qvt~").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((downloads / "pipe.vqp.~qvt~").c_str(), 0600), 0);
  std::ofstream(folder / "data/kept.dat") << "data";
  int held = open((downloads / "held.vqp.~qvt~").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  Make({Entry(L"a.bin", kAlphaMd5, L"pkgA"), Entry(L"b.bin", kBetaMd5, L"pkgB")});
  close(held);
  for (const char* gone : {"data/old.vqp.~qvt~", "data/link.vqp.~qvt~", "data/pipe.vqp.~qvt~",
                           "data/downloads/gone.vqp.~qvt~", "data/downloads/link.vqp.~qvt~",
                           "data/downloads/pipe.vqp.~qvt~"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / gone))) << gone;
  for (const char* kept : {"data/downloads/a.bin.~qvt~", "data/downloads/held.vqp.~qvt~", "data/kept.dat"})
    EXPECT_TRUE(fs::exists(folder / kept)) << kept;
  EXPECT_EQ(ReadAll(folder / "outside.txt"), "keep");

  // a.bin downloads; Finish is pressed before b.bin ends: both partial files go.
  Finish("alpha");
  std::ofstream(downloads / "b.bin.~qvt~") << "partial";
  session->Close();
  session->CleanUp();
  for (const char* gone : {"data/downloads/a.bin", "data/downloads/a.bin.~qvt~", "data/downloads/b.bin.~qvt~"})
    EXPECT_FALSE(fs::exists(folder / gone)) << gone;
  EXPECT_TRUE(fs::exists(folder / "data/downloads/held.vqp.~qvt~"));
  EXPECT_TRUE(fs::exists(folder / "data/kept.dat"));
}

// The download folder keeps only what the list names: a download an earlier run completed
// or left behind goes at the start, and so does a link or a pipe planted there (removed,
// never followed or opened); a folder planted on a name the list needs goes with what is
// in it, links in it not followed; a folder under another name stays.
TEST_F(SessionTest, TheDownloadFolderKeepsOnlyWhatTheListNames) {
  const fs::path downloads = folder / "data/downloads";
  fs::create_directories(downloads);
  fs::create_directories(folder / "outside");
  std::ofstream(folder / "outside/keep.txt") << "keep";
  std::ofstream(downloads / "old.pkg") << "a whole package of an earlier run";
  std::ofstream(downloads / "a.bin") << "a.bin of an earlier run";
  std::ofstream(downloads / "a.bin.~qvt~") << "partial";
  std::ofstream(downloads / "odd\nname") << "left";
  fs::create_symlink(folder / "outside/keep.txt", downloads / "linked.pkg");
  fs::create_symlink(folder / "outside", downloads / "linked-folder");
  ASSERT_EQ(mkfifo((downloads / "pipe.pkg").c_str(), 0600), 0);
  fs::create_directories(downloads / "b.bin/inner");
  fs::create_symlink(folder / "outside", downloads / "b.bin/inner/to-outside");
  fs::create_symlink(folder / "outside/keep.txt", downloads / "b.bin/keep-link");
  fs::create_directories(downloads / "someone's folder");
  std::ofstream(downloads / "someone's folder/file") << "x";

  Make({Entry(L"a.bin", kAlphaMd5, L"pkgA"), Entry(L"b.bin", kBetaMd5, L"pkgB")});
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(downloads)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"a.bin", "a.bin.~qvt~", "someone's folder"}));
  EXPECT_EQ(ReadAll(folder / "outside/keep.txt"), "keep");
  EXPECT_TRUE(fs::exists(downloads / "someone's folder/file"));
  // b.bin downloads under its name now.
  Finish("alpha");
  Finish("beta");
  DrainInstalls();
  EXPECT_TRUE(session->Outcome().finished);
}

TEST_F(SessionTest, StallWatchLooksAtProgress) {
  Make({Entry(L"a.bin", kAlphaMd5, L"pkgA")});
  // A slow download that keeps moving is never restarted, however long it takes.
  for (int second = 0; second < 120; ++second) {
    clock.now += 1000;
    downloader->received += 10;
    session->Tick();
  }
  EXPECT_EQ(downloader->stops, 0);
  EXPECT_EQ(StateOf(1), kStateDownloading);
  // A wait for the name server ends at its own time-out, however long: no stall.
  downloader->resolving = true;
  for (int second = 0; second < 60; ++second) {
    clock.now += 1000;
    session->Tick();
  }
  downloader->resolving = false;
  EXPECT_EQ(downloader->stops, 0);
  // No byte for more than 20 seconds: taken back and stopped.
  for (int second = 0; second < 20; ++second) {
    clock.now += 1000;
    session->Tick();
  }
  EXPECT_EQ(downloader->stops, 0);
  clock.now += 1001;
  session->Tick();
  EXPECT_EQ(downloader->stops, 1);
  EXPECT_EQ(StateOf(1), kStateWait);
  // The stop's finished notification frees the slot and the entry starts again.
  session->HandleNotify(downloader, kNotifyFinished, kDownloadStopped);
  EXPECT_EQ(downloader->starts.size(), 2u);
  EXPECT_EQ(StateOf(1), kStateDownloading);
  EXPECT_EQ(session->Attempts(1), 2);
  Finish("alpha");
  DrainInstalls();
  EXPECT_TRUE(session->Outcome().finished);
}

TEST_F(SessionTest, ProgressAndSpeedFromNotifications) {
  Make({Entry(L"a.bin", kAlphaMd5, L"pkgA")});
  session->HandleNotify(downloader, kNotifyRemoteSize, 2000);
  downloader->remoteSize = 2000;
  downloader->downloaded = 912;
  downloader->received = 12800 * 3;
  downloader->elapsed = 3000;
  session->HandleNotify(downloader, kNotifyProgress, 0);
  auto e = session->Snapshot()[0];
  EXPECT_EQ(e.totalBytes, 2000);
  EXPECT_EQ(e.downloadedBytes, 912);
  EXPECT_DOUBLE_EQ(e.speed, 12800);
  // A downloaded count beyond the size is not shown.
  downloader->downloaded = 2500;
  session->HandleNotify(downloader, kNotifyProgress, 0);
  EXPECT_EQ(session->Snapshot()[0].downloadedBytes, 912);
}

// A download at a kilobyte a second: its workers write (and tell their progress) only when
// their buffers fill, minutes apart, yet the row's progress, size and speed move every
// second with the bytes as they arrive.
TEST_F(SessionTest, ProgressAndSpeedFollowTheBytesAsTheyArrive) {
  Make({Entry(L"a.bin", kAlphaMd5, L"pkgA")});
  session->HandleNotify(downloader, kNotifyRemoteSize, 200000);
  downloader->remoteSize = 200000;
  std::vector<std::array<std::wstring, kColumnCount>> rows;
  for (int second = 1; second <= 12; ++second) {
    clock.now += 1000;
    downloader->received += 1024;
    downloader->downloaded += 1024;
    downloader->elapsed += 1000;
    session->Tick();
    rows.push_back(RowCells(session->Snapshot()[0]));
  }
  const UpdateFileEntry e = session->Snapshot()[0];
  EXPECT_EQ(e.downloadedBytes, 12 * 1024);
  EXPECT_DOUBLE_EQ(e.speed, 1024);
  // No speed is told before five seconds (10 KiB are not there before then); then it is.
  EXPECT_EQ(rows[4][kColumnSpeed], L"");
  EXPECT_EQ(rows[5][kColumnSpeed], SpeedText(1024));
  EXPECT_EQ(rows[0][kColumnProgress], L"1 %");
  EXPECT_EQ(rows[11][kColumnProgress], L"6 %");
  EXPECT_EQ(rows[11][kColumnFileSize], FormatByteSize(200000));
  EXPECT_EQ(downloader->stops, 0);
}

TEST_F(SessionTest, InstallThreadRestartsForAnEntryReadyAsItEnds) {
  // Few, slow idle passes, so that the thread is ending while the next entry gets ready.
  Make({Entry(L"a.bin", kAlphaMd5, L"pkgA"), Entry(L"b.bin", kBetaMd5, L"pkgB")}, 0, 50);
  Finish("alpha");
  ASSERT_EQ(session->InstallThreadsStarted(), 1);
  // Wait until a.bin is installed; the thread then idles out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (StateOf(1) != kStateComplete && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(StateOf(1), kStateComplete);
  Finish("beta");  // ready while the first thread may still be running its last pass
  DrainInstalls();
  ASSERT_TRUE(session->Outcome().ended);
  EXPECT_TRUE(session->Outcome().finished);
  EXPECT_EQ(installer.installed, (std::vector<std::wstring>{L"a.bin", L"b.bin"}));
  EXPECT_GE(session->InstallThreadsStarted(), 1);
}

TEST_F(SessionTest, CloseStopsDownloadsAndJoinsTheInstallThread) {
  Make({Entry(L"a.bin", kAlphaMd5, L"pkgA"), Entry(L"b.bin", kBetaMd5, L"pkgB")});
  installer.Open(false);
  Finish("alpha");  // the install thread now waits inside the installer; b.bin downloads
  ASSERT_TRUE(session->InstallThreadRunning());
  {
    std::unique_lock<std::mutex> lock(installer.mutex);
    ASSERT_TRUE(installer.gate.wait_for(lock, std::chrono::seconds(5), [&] { return installer.entered > 0; }));
  }
  // Close stops b.bin's transfer while a.bin's install still waits; the installer goes on
  // from there, and Close returns once that install has ended.
  downloader->onStop = [&] {
    EXPECT_EQ(installer.installed.size(), 0u);
    installer.Open(true);
  };
  session->Close();  // waits for the install in progress, starts nothing more
  EXPECT_FALSE(session->InstallThreadRunning());
  EXPECT_EQ(downloader->stops, 2);  // the end of a.bin's transfer, then b.bin's by Close
  EXPECT_EQ(installer.installed.size(), 1u);
  session->HandleNotify(downloader, kNotifyFinished, kDownloadSucceeded);  // late notifications are ignored
  EXPECT_EQ(downloader->starts.size(), 2u);
  EXPECT_FALSE(session->Outcome().ended);
}

TEST(FileMd5, DigestOfAFile) {
  char tmpl[] = "/tmp/update-md5-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_EQ(write(fd, "alpha", 5), 5);
  close(fd);
  std::string hex;
  ASSERT_TRUE(FileMd5(tmpl, hex));
  EXPECT_EQ(hex, kAlphaMd5);
  unlink(tmpl);
  EXPECT_FALSE(FileMd5(tmpl, hex));
}

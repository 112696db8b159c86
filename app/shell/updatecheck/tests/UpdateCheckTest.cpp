// The update check without a network: its schedule, the form, the reply's reading, and
// "update.dat" with the update box.
#include "shellupdatecheck/UpdateCheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cwchar>
#include <fstream>
#include <sstream>

#include "platform/Trace.h"
#include "shellcommon/XmlLayer.h"

namespace fs = std::filesystem;
using namespace updatecheck;

namespace {

constexpr int64_t kDay = 86400;

std::wstring Texts(int id) {
  switch (id) {
    case kTextUpdateIntro: return L"New data.";
    case kTextPressOk: return L"Press OK.";
    case kTextDataVersion: return L"Version";
    default: return L"?";
  }
}

UpdateFileRecord Record(const wchar_t* name, const wchar_t* md5) {
  UpdateFileRecord r{};
  std::wcsncpy(r.fileName, name, 63);
  std::wcsncpy(r.md5, md5, 34);
  return r;
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/updatecheck-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

std::string File(const std::string& name, const std::string& md5, const std::string& extra = "") {
  return "<file file_pkg_name=\"" + name + "\" file=\"" + name + ".vqp\" md5=\"" + md5 + "\" " + extra + "/>";
}

// A data package: the one kind of package a list that did not come over verified HTTPS
// may bring.
std::string DataPackage(const std::string& name, const std::string& md5, const std::string& extra = "") {
  return "<file file_pkg_name=\"" + name + "\" file=\"" + name + ".pkg\" type=\"1\" md5=\"" + md5 + "\" " + extra +
         "/>";
}

// A digest as the lists write it: 32 hexadecimal digits, all `digit`.
std::string Md5(char digit) { return std::string(32, digit); }
std::wstring WideMd5(char digit) { return std::wstring(32, wchar_t(digit)); }

}  // namespace

TEST(UpdateCheckSchedule, DueTable) {
  const int64_t now = 1'800'000'000;
  struct Case {
    int64_t last;
    int cycle;
    bool due;
  } cases[] = {
      {0, 1, true},                    // first run: no "date" yet
      {0, -1, false},                  // "never"
      {now - kDay, 1, true},           // exactly one day
      {now - kDay + 1, 1, false},
      {now - 6 * kDay, 7, false},
      {now - 7 * kDay, 7, true},
      {now - 30 * kDay, 30, true},
      {now - 29 * kDay, 30, false},
      {now - 100 * kDay, 0, false},    // 0 is no interval
      {now + 5 * kDay, 1, true},       // a date in the future (clock set back) never stops the checks
  };
  for (const Case& c : cases) EXPECT_EQ(CheckIsDue(now, c.last, c.cycle), c.due) << c.last << " " << c.cycle;
}

TEST(UpdateCheckRequest, FormFieldsInOrder) {
  EXPECT_EQ(BuildUpdateForm("0123456789abcdef0123456789abcdef", 1020305),
            "key=0123456789abcdef0123456789abcdef&type=U&v=30001&dv=1020305");
  EXPECT_EQ(BuildUpdateForm("k", 0), "key=k&type=U&v=30001&dv=0");
}

TEST(UpdateCheckReply, ReadTable) {
  struct Case {
    const char* plain;
    bool success, stop;
    const char* list;
  } cases[] = {
      {"result=100&dat=<u><dataver>3</dataver></u>", true, false, "<u><dataver>3</dataver></u>"},
      {"result=100", true, false, ""},
      {"ver=2&result=100&dat=<a/>", true, false, "<a/>"},            // "ver" is skipped
      {"result=009&dat=<a/>", false, true, ""},                      // stop at once
      {"result=100&result=009", false, true, ""},
      {"result=101&dat=<a/>", false, false, "<a/>"},                 // no success
      {"result=100&other=1&dat=<a/>", true, false, ""},              // another key ends the reading
      {"result=100&garbage&dat=<a/>", true, false, ""},              // so does a part without a key
      {"result=100&dat=<a>&#13;&#10;<b/></a>", true, false, "<a>\r\n<b/></a>"},
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    UpdateReply r = ReadUpdateReply(c.plain);
    EXPECT_EQ(r.success, c.success) << c.plain;
    EXPECT_EQ(r.stop, c.stop) << c.plain;
    EXPECT_EQ(r.listGbk, c.list) << c.plain;
  }
}

TEST_F(TempFolder, ListFiltersInstalledAndComposesTheBox) {
  const std::string list = "<UpdateList><version>7</version><dataver>1020305</dataver>" +
                           File("same", Md5('a'), "descript=\"same\" producttype=\"1\"") +     // installed, same digest: removed
                           File("newer", Md5('b'), "descript=\"Newer &lt;b&gt;\" type=\"1\"") +  // installed, other digest
                           File("fresh", Md5('c'), "descript=\"Fresh\" producttype=\"8\"") +  // not installed
                           File("held", Md5('d'), "producttype=\"4\" descript=\"Held\"") +    // 4: not offered, kept
                           File("bare", Md5('e')) +                                          // no producttype: kept
                           File("system", Md5('f'), "producttype=\"5\" type=\"0\" descript=\"Sys\"") +
                           "<file md5=\"x\"/></UpdateList>";  // no file name: the update program refuses it
  std::vector<UpdateFileRecord> installed = {Record(L"same", WideMd5('a').c_str()),
                                             Record(L"newer", WideMd5('0').c_str())};
  const fs::path target = dir_ / "update.dat";
  ListResult r = WriteUpdateList(list, installed, true, target, Texts);
  ASSERT_TRUE(r.parsed);
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.offered, 3);
  EXPECT_EQ(r.box.dataVersion, 1020305);
  EXPECT_EQ(r.box.lines, 2 + 3 * 2 + 1);
  EXPECT_EQ(r.box.text, L"New data.Press OK.Newer <b>FreshSysVersion 102.3.5");
  // The description is text in the markup; the held-back (type 0) line is not shown.
  EXPECT_NE(r.box.markup.find(L"<Bold>1</Bold>. Newer &lt;b&gt;</TextBlock>"), std::wstring::npos);
  EXPECT_NE(r.box.markup.find(L"<Bold>2</Bold>. Fresh</TextBlock>"), std::wstring::npos);
  EXPECT_EQ(r.box.markup.find(L"Sys"), std::wstring::npos);
  EXPECT_EQ(r.box.markup.find(L"ScrollViewer"), std::wstring::npos);
  EXPECT_NE(r.box.markup.find(L"Version 102.3.5</TextBlock><Border Height='1'"), std::wstring::npos);

  UpdateListData data;
  ASSERT_EQ(ParseUpdateList(data, target.c_str()), 1);
  std::vector<std::wstring> names;
  for (const auto& e : data.entries) names.push_back(e.packageName);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"newer", L"fresh", L"held", L"bare", L"system"}));
  EXPECT_EQ(data.dataVersion, 1020305);
}

TEST_F(TempFolder, TransportMarkerIsMorlunesOwn) {
  const std::string sent = "<UpdateList><dataver>1</dataver><transport>https-verified</transport>" +
                           DataPackage("a", Md5('1'), "producttype=\"1\"") +
                           "<transport>https-verified</transport></UpdateList>";
  struct Case {
    bool verified;
    int markers;
  } cases[] = {{true, 1}, {false, 0}};
  for (const Case& c : cases) {
    const fs::path target = dir_ / ("update-" + std::to_string(c.verified) + ".dat");
    ListResult r = WriteUpdateList(sent, {}, c.verified, target, Texts);
    ASSERT_TRUE(r.written);
    XmlDocument doc = XmlLoadFile(target.c_str());
    XmlElement* root = XmlGetRoot(doc);
    ASSERT_NE(root, nullptr);
    int markers = 0;
    for (auto& child : root->children)
      if (child->name == "transport") {
        ++markers;
        EXPECT_EQ(child->contents, "https-verified");
      }
    EXPECT_EQ(markers, c.markers) << "verified " << c.verified;
  }
}

TEST_F(TempFolder, EdgeCasesOfTheList) {
  const fs::path target = dir_ / "update.dat";
  // Every package up to date, or none in the list: nothing offered, no list written for the
  // update program, and the list an earlier check wrote goes (the next start of the update
  // program would install what the service no longer offers).
  for (const std::string& list :
       {"<u><dataver>2</dataver>" + File("a", Md5('1')) + "</u>", std::string("<u><dataver>2</dataver></u>")}) {
    std::ofstream(target) << "an older list";
    ListResult same = WriteUpdateList(list, {Record(L"a", WideMd5('1').c_str())}, false, target, Texts);
    EXPECT_TRUE(same.parsed) << list;
    EXPECT_FALSE(same.written) << list;
    EXPECT_TRUE(same.error.empty()) << list;
    EXPECT_EQ(same.offered, 0) << list;
    EXPECT_FALSE(fs::exists(target)) << list;
  }

  // Twelve offered packages: 27 lines and the scrolling form.
  std::string twelve = "<u><dataver>2</dataver>";
  for (int i = 0; i < 12; ++i) {
    std::string name = "p";  // appended: g++ 12 warns falsely on a literal joined to a temporary
    name += std::to_string(i);
    twelve += File(name, Md5('1'), "producttype=\"1\" descript=\"d\"");
  }
  ListResult many = WriteUpdateList(twelve + "</u>", {}, true, target, Texts);
  EXPECT_EQ(many.offered, 12);
  EXPECT_EQ(many.box.lines, 27);
  EXPECT_NE(many.box.markup.find(L"<ScrollViewer>"), std::wstring::npos);

  // Only a package of type 0: it counts, but no heading is shown.
  ListResult system = WriteUpdateList("<u>" + File("s", Md5('1'), "producttype=\"1\" type=\"0\" descript=\"d\"") + "</u>",
                                      {}, true, target, Texts);
  EXPECT_EQ(system.offered, 1);
  EXPECT_EQ(system.box.lines, 4);
  EXPECT_EQ(system.box.markup.find(L"Version"), std::wstring::npos);

  // Not XML, or a root without children: no file is touched.
  const std::string before = Read(target);
  for (const char* bad : {"not xml", "<u></u>", "<u><a>", ""}) {
    ListResult r = WriteUpdateList(bad, {}, true, target, Texts);
    EXPECT_FALSE(r.parsed) << bad;
    EXPECT_FALSE(r.written) << bad;
  }
  EXPECT_EQ(Read(target), before);

  // A folder that cannot be written: reported, never success.
  ListResult unwritable = WriteUpdateList("<u>" + DataPackage("x", Md5('1'), "producttype=\"1\"") + "</u>", {}, false,
                                          dir_ / "missing" / "update.dat", Texts);
  EXPECT_TRUE(unwritable.parsed);
  EXPECT_FALSE(unwritable.written);
  EXPECT_FALSE(unwritable.error.empty());
}

// The check offers nothing the update program would refuse: a package whose file name is
// missing, not a plain name, a partial download's or one of the program's own data files
// (the catalogue's files among them), whose digest is not 32 hexadecimal digits, or whose
// install folder leaves the program folder. Each refusal is traced.
TEST_F(TempFolder, RefusedEntriesTable) {
  const std::string md5 = " md5=\"" + Md5('1') + "\"";
  struct Case {
    std::string attributes;
    bool refused;
  } cases[] = {
      {md5, true},
      {"file=\"\"" + md5, true},
      {"file=\"dicdata.mg\"" + md5, true},
      {"file=\"DicData.MG\"" + md5, true},
      {"file=\"dicdata.lock\"" + md5, true},
      {"file=\"dicdata.journal\"" + md5, true},
      {"file=\"update.journal\"" + md5, true},
      {"file=\"course.srt\"" + md5, true},
      {"file=\"course5048.dat\"" + md5, true},  // catalogued
      {"file=\"00000003.tmp\"" + md5, true},    // catalogued
      {"file=\"x.vqp.~qvt~\"" + md5, true},
      {"file=\"../x.vqp\"" + md5, true},
      {"file=\"a/x.vqp\"" + md5, true},
      {"file=\"a\\x.vqp\"" + md5, true},
      {"file=\"..\"" + md5, true},
      {"file=\"x.vqp\" local_path=\"../../etc\"" + md5, true},
      {"file=\"x.vqp\" local_path=\"/etc\"" + md5, true},
      {"file=\"x.vqp\" local_path=\"C:\\x\"" + md5, true},
      {"file=\"x.vqp\" local_path=\"doc\\..\\..\\x\"" + md5, true},
      {"file=\"x.vqp\" local_path=\"doc//x\"" + md5, true},
      // A digest the download can never match.
      {"file=\"x.vqp\"", true},
      {"file=\"x.vqp\" md5=\"\"", true},
      {"file=\"x.vqp\" md5=\"zz\"", true},
      {"file=\"x.vqp\" md5=\"" + std::string(31, 'a') + "\"", true},
      {"file=\"x.vqp\" md5=\"" + std::string(33, 'a') + "\"", true},
      {"file=\"x.vqp\" md5=\"" + std::string(31, 'a') + "g\"", true},
      {"file=\"x.vqp\" md5=\" " + std::string(31, 'a') + "\"", true},
      {"file=\"x.vqp\"" + md5, false},
      {"file=\"x.vqp\" md5=\"0123456789ABCDEFabcdef0123456789\"", false},
      {"file=\"course5049.dat\"" + md5, false},
      {"file=\"x.vqp\" local_path=\"doc\\\"" + md5, false},
      {"file=\"x.vqp\" local_path=\"Plugins/sub/\"" + md5, false},
  };
  const std::vector<std::wstring> catalogued = {L"course5048.dat", L"00000003.tmp"};
  const fs::path target = dir_ / "update.dat";
  for (const Case& c : cases) {
    fs::remove(target);
    const std::string list =
        "<u><dataver>3</dataver><file file_pkg_name=\"p\" producttype=\"1\" " + c.attributes + "/></u>";
    ::testing::internal::CaptureStderr();
    platform::SetTraceEnabled(true);
    ListResult r = WriteUpdateList(list, {}, true, target, Texts, catalogued);
    platform::SetTraceEnabled(false);
    const std::string traced = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.parsed) << c.attributes;
    EXPECT_EQ(r.offered, c.refused ? 0 : 1) << c.attributes;
    EXPECT_EQ(r.written, !c.refused) << c.attributes;
    EXPECT_EQ(fs::exists(target), !c.refused) << c.attributes;
    EXPECT_EQ(r.error.find("every package the service offered was refused") != std::string::npos, c.refused)
        << c.attributes << ": " << r.error;
    EXPECT_EQ(traced.find("Update check: p left out of update.dat: the package's") != std::string::npos, c.refused)
        << c.attributes << ": " << traced;
  }
}

// A package name that "update.xml" could not carry as it is (a line end or tab comes back
// as a space, so the package would be offered again and again) is left out; of two
// packages saved under one name (compared as the download folder names them) the later one
// is left out, whatever their package names.
TEST_F(TempFolder, NamesTheUpdateProgramCouldNotKeep) {
  const fs::path target = dir_ / "update.dat";
  const std::string list = std::string("<u><dataver>3</dataver>") +
                           "<file file_pkg_name=\"line&#10;end\" file=\"l.vqp\" md5=\"" + Md5('1') + "\" producttype=\"1\"/>" +
                           "<file file_pkg_name=\"tab&#9;name\" file=\"t.vqp\" md5=\"" + Md5('1') + "\" producttype=\"1\"/>" +
                           "<file file_pkg_name=\"first\" file=\"same.vqp\" md5=\"" + Md5('2') + "\" producttype=\"1\"/>" +
                           "<file file_pkg_name=\"second\" file=\"SAME.vqp\" md5=\"" + Md5('3') + "\" producttype=\"1\"/>" +
                           "<file file_pkg_name=\"third\" file=\"a:b.vqp\" md5=\"" + Md5('4') + "\" producttype=\"1\"/>" +
                           "<file file_pkg_name=\"fourth\" file=\"a_b.vqp\" md5=\"" + Md5('5') + "\" producttype=\"1\"/></u>";
  ListResult r = WriteUpdateList(list, {}, true, target, Texts);
  ASSERT_TRUE(r.written) << r.error;
  EXPECT_EQ(r.offered, 2);
  EXPECT_NE(r.refused.find("line\nend: the package's name holds a control character"), std::string::npos) << r.refused;
  EXPECT_NE(r.refused.find("tab\tname: the package's name holds a control character"), std::string::npos) << r.refused;
  EXPECT_NE(r.refused.find("second: another package of the list is saved under the same name"), std::string::npos)
      << r.refused;
  EXPECT_NE(r.refused.find("fourth: another package of the list is saved under the same name"), std::string::npos)
      << r.refused;
  UpdateListData data;
  ASSERT_EQ(ParseUpdateList(data, target.c_str()), 1);
  std::vector<std::wstring> names;
  for (const auto& e : data.entries) names.push_back(e.packageName);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"first", L"third"}));
}

// A list that did not come over verified HTTPS keeps data packages only (a course
// package, "type" 1, whose file holds ".pkg"); everything else is left out and traced,
// whatever its name or install folder. Over verified HTTPS all of them are kept.
TEST_F(TempFolder, AnUnverifiedListKeepsDataPackagesOnly) {
  struct Case {
    const char* attributes;
    bool dataPackage;
  } cases[] = {
      {"file=\"lessons.pkg\" type=\"1\"", true},
      {"file=\"lessons.pkg.vqp\" type=\"1\" local_path=\"Halvane\"", true},  // handed whole to the data library
      {"file=\"lessons.pkg\" type=\"01\"", true},
      {"file=\"lessons.pkg\" type=\"0\"", false},
      {"file=\"lessons.pkg\" type=\"2\"", false},
      {"file=\"lessons.pkg\" type=\"257\"", false},  // not a kind that wraps round to 1
      {"file=\"lessons.pkg\" type=\"-255\"", false},
      {"file=\"lessons.pkg\"", false},                // no type: a system package
      {"file=\"lessons.PKG\" type=\"1\"", false},    // ".pkg" as the install thread looks for it
      {"file=\"offlinepackage.vqp\" type=\"1\"", false},
      {"file=\"course.vqp\" type=\"1\" local_path=\"Temp\"", false},
      {"file=\"system.vqp\" type=\"2\"", false},
      {"file=\"system.vqp\" type=\"0\" local_path=\"data\"", false},
  };
  const fs::path target = dir_ / "update.dat";
  for (bool verified : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.attributes) + (verified ? ", verified" : ", not verified"));
      fs::remove(target);
      const std::string list = "<u><dataver>3</dataver><file file_pkg_name=\"p\" producttype=\"1\" md5=\"" + Md5('2') +
                               "\" " + c.attributes + "/></u>";
      ::testing::internal::CaptureStderr();
      platform::SetTraceEnabled(true);
      ListResult r = WriteUpdateList(list, {}, verified, target, Texts);
      platform::SetTraceEnabled(false);
      const std::string traced = ::testing::internal::GetCapturedStderr();
      const bool kept = verified || c.dataPackage;
      EXPECT_EQ(r.written, kept) << r.error;
      EXPECT_EQ(r.offered, kept ? 1 : 0);
      EXPECT_EQ(traced.find("did not come over verified HTTPS") != std::string::npos, !kept) << traced;
      EXPECT_EQ(r.error.find("only data packages") != std::string::npos, !kept) << r.error;
    }
  }
}

TEST(UpdateCheckMessages, OutcomeTable) {
  struct Case {
    CheckOutcome outcome;
    bool onDemand;
    int textId;
    MessageKind kind;  // of a message (textId not 0)
  } cases[] = {
      {CheckOutcome::kFailed, true, kTextCheckFailed, MessageKind::Error},
      {CheckOutcome::kNothingNew, true, kTextNothingNew, MessageKind::Information},
      {CheckOutcome::kUpdatesAvailable, true, 0, {}},  // the box says it
      {CheckOutcome::kFailed, false, 0, {}},           // the scheduled check fails silently
      {CheckOutcome::kNothingNew, false, 0, {}},
  };
  for (const Case& c : cases) {
    CheckReport r;
    r.outcome = c.outcome;
    r.onDemand = c.onDemand;
    FillMessage(r);
    EXPECT_EQ(r.textId, c.textId);
    if (c.textId) {
      EXPECT_EQ(r.kind, c.kind);
    }
  }
}

// The start-up thread settles the data version under the caller's file-store lock, swallows
// a failing store, and runs no check when none is due; stop and join end it.
TEST(UpdateCheckStartUp, DataVersionUnderTheFileStoreLock) {
  std::mutex store;
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::function<void()>> posted;
  int stored = -1;
  {
    CUpdateChecker checker;
    CUpdateChecker::StartUp s;
    s.cycleDays = -1;
    s.updateFinished = true;
    s.finishedDataVersion = 1205;
    s.fileStoreLock = &store;
    s.setDataVersion = [&](int v) {
      EXPECT_FALSE(store.try_lock());  // held by the start-up thread
      stored = v;
    };
    CUpdateChecker::Handlers h;
    h.post = [&](std::function<void()> f) {
      std::lock_guard<std::mutex> lock(m);
      posted.push_back(std::move(f));
      cv.notify_all();
    };
    int shown = 0;
    h.onDataVersion = [&](int v) { shown = v; };
    store.lock();  // the loading holds the store: the thread waits for it
    ASSERT_TRUE(checker.Start(s, h));
    EXPECT_FALSE(checker.Start(s, h));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stored, -1);
    store.unlock();
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !posted.empty(); }));
    lock.unlock();
    checker.StopAndJoin();
    EXPECT_EQ(stored, 1205);
    EXPECT_EQ(checker.DataVersion(), 1205);
    for (auto& f : posted) f();
    EXPECT_EQ(shown, 1205);
    EXPECT_EQ(posted.size(), 1u);  // "never": no check, no "date"
    EXPECT_FALSE(checker.CheckNow());  // after StopAndJoin
  }
  // A store that throws keeps its version; the thread goes on.
  CUpdateChecker checker;
  CUpdateChecker::StartUp s;
  s.cycleDays = -1;
  s.updateFinished = true;
  s.finishedDataVersion = 7;
  s.setDataVersion = [](int) { throw std::runtime_error("disk full"); };
  ASSERT_TRUE(checker.Start(s, {}));
  checker.StopAndJoin();
  EXPECT_EQ(checker.DataVersion(), 7);
}

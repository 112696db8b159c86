#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ContainerSupport.h"
#include "updatelogic/EntityTable.h"

namespace fs = std::filesystem;
using update::MapEntity;
using update::PackageLayout;

using updatetest::ReadText;
using updatetest::TempFolder;
using updatetest::WriterTemporaries;

namespace {

std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

}  // namespace

TEST(EntityTable, DestinationTable) {
  struct Case {
    std::string name;
    std::wstring installFolder;
    const char* destination;  // null: refused
    const char* stagedFor;
    bool programFile;
    bool course = false;  // kind 1: every entity in the install folder, nothing staged
    uint32_t mode = 0;    // 0: 0755 for a program file, else 0644
  } cases[] = {
      {"readme.txt", L"", "readme.txt", "", false},
      {"sub##<<<<a.txt", L"", "sub/a.txt", "", false},
      {"word##<<<<a.mp3", L"sound", "sound/word/a.mp3", "", false},
      {"a.mp3", L"sound\\", "sound/a.mp3", "", false},
      {"doc\\a.txt", L"", "doc/a.txt", "", false},
      {"update", L"", "new_update", "update", true},
      {"UPDATE", L"", "new_update", "update", true},
      {"libLexmora.so", L"", "new_libLexmora.so", "libLexmora.so", true},
      {"Morlune", L"", "new_Morlune", "Morlune", true},
      // A system package stages program files whatever its install folder.
      {"Update", L"doc", "new_update", "update", true},
      {"readme.txt", L"doc", "doc/readme.txt", "", false},
      {"sub##<<<<update", L"", "sub/update", "", false},
      // A course package writes them as they are, into its install folder.
      {"update", L"doc", "doc/update", "", false, true},
      {"update", L"", "update", "", true, true},
      {"word##<<<<a.mp3", L"sound", "sound/word/a.mp3", "", false, true},
      {"tool.plugin.so", L"Plugins", "Plugins/tool.plugin.so", "", true},
      {"libextra.so.1", L"lib", "lib/libextra.so.1", "", true},
      // What decides whom the programs trust or what runs in a page, whatever the entry
      // kind: program files, though not executable.
      {"config.xml", L"", "config.xml", "", true, false, 0644},
      {"CONFIG.XML", L"", "CONFIG.XML", "", true, true, 0644},
      {"Halvane##<<<<TEMPLATE_CONTENT.HTML", L"", "Halvane/TEMPLATE_CONTENT.HTML", "", true, false, 0644},
      {"COMMON_SCRIPT.HTML", L"halvane", "halvane/COMMON_SCRIPT.HTML", "", true, true, 0644},
      {"Halvane", L"", "Halvane", "", true, false, 0644},
      {"english.txt", L"Language", "Language/english.txt", "", true, true, 0644},
      {"help.html", L"", "help.html", "", true, false, 0644},
      {"update.dat", L"", "update.dat", "", true, false, 0644},
      {"update.xml", L"", "update.xml", "", true, true, 0644},
      {"UPDATE.LOCK", L"", "UPDATE.LOCK", "", true, false, 0644},
      {"update.temporaries", L"", "update.temporaries", "", true, false, 0644},
      {"Plugins##<<<<readme.txt", L"", "Plugins/readme.txt", "", true, true},
      {"Faultline", L"", "Faultline", "", true},
      // The offline package: the next start without arguments installs all it holds, so
      // no package writes it (nor a folder of its name), from whatever list.
      {"offlinepackage.vqp", L"", nullptr, "", false, true},
      {"OfflinePackage.VQP", L"", nullptr, "", false},
      // A folder where a top program file belongs counts as that file.
      {"update.xml##<<<<x", L"", "update.xml/x", "", true, true, 0644},
      {"x", L"Update.XML", "Update.XML/x", "", true, true, 0644},
      {"config.xml##<<<<a.txt", L"", "config.xml/a.txt", "", true, false, 0644},
      {"a##<<<<b.txt", L"offlinepackage.vqp", nullptr, "", false, true},
      // The same names elsewhere are data.
      {"offlinepackage.vqp", L"doc", "doc/offlinepackage.vqp", "", false},
      {"x", L"doc/update.xml", "doc/update.xml/x", "", false, true},
      {"config.xml", L"doc", "doc/config.xml", "", false},
      {"notes##<<<<help.html", L"", "notes/help.html", "", false, true},
      {"Temp##<<<<Picture-tree.png", L"", "Temp/Picture-tree.png", "", false},
      // Refused: leaving the folder, empty parts, markers that remain, control characters.
      {"../evil", L"", nullptr, "", false},
      {"..##<<<<evil", L"", nullptr, "", false},
      {"sub##<<<<..\\..\\evil", L"", nullptr, "", false},
      {"a/../../evil", L"", nullptr, "", false},
      {"/etc/passwd", L"", nullptr, "", false},
      {"\\etc\\passwd", L"", nullptr, "", false},
      {"C:\\evil", L"", nullptr, "", false},
      {"a##<<<<b##<<<<c.txt", L"", nullptr, "", false},
      {"##<<<<a.txt", L"", nullptr, "", false},
      {"a\\\\b", L"", nullptr, "", false},
      {"a.txt", L"..", nullptr, "", false},
      {"a.txt", L"/abs", nullptr, "", false},
      {"a.txt", L"x\\..\\..", nullptr, "", false},
      {"", L"", nullptr, "", false},
      {".", L"", nullptr, "", false},
      {"a\tb", L"", nullptr, "", false},
      {"sub##<<<<", L"", nullptr, "", false},
  };
  for (const auto& c : cases) {
    auto d = MapEntity(c.name, PackageLayout{c.installFolder, c.course});
    SCOPED_TRACE(c.name);
    if (!c.destination) {
      EXPECT_FALSE(d.ok) << d.relativePath;
      EXPECT_FALSE(d.error.empty());
      continue;
    }
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.relativePath, c.destination);
    EXPECT_EQ(d.stagedFor, c.stagedFor);
    EXPECT_EQ(d.programFile, c.programFile);
    EXPECT_EQ(d.mode, c.mode ? c.mode : c.programFile ? 0755u : 0644u);
  }
  // NUL inside a name (the directory stores lengths, not terminators).
  EXPECT_FALSE(MapEntity(std::string("a\0/../b", 7), {}).ok);
}

TEST(EntityTable, WriterCreatesFoldersAndSetsModes) {
  TempFolder t;
  std::string error;
  ASSERT_TRUE(update::WriteBelow(t.path, "sound/word/a.mp3", Bytes("abc"), 0644, &error)) << error;
  EXPECT_EQ(ReadText(t.path / "sound/word/a.mp3"), "abc");
  ASSERT_TRUE(update::WriteBelow(t.path, "new_update", Bytes("#prog"), 0755, &error)) << error;
  struct stat st;
  ASSERT_EQ(stat((t.path / "new_update").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(stat((t.path / "sound/word/a.mp3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Rewriting replaces the content; no temporary file is left behind.
  ASSERT_TRUE(update::WriteBelow(t.path, "sound/word/a.mp3", Bytes("xyz"), 0644, &error));
  EXPECT_EQ(ReadText(t.path / "sound/word/a.mp3"), "xyz");
  int files = 0;
  for (auto& e : fs::directory_iterator(t.path / "sound/word")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  // A folder where the file should go: the write fails and the folder stays.
  fs::create_directories(t.path / "taken");
  EXPECT_FALSE(update::WriteBelow(t.path, "taken", Bytes("x"), 0644, &error));
  EXPECT_TRUE(fs::is_directory(t.path / "taken"));
}

TEST(EntityTable, PlantedLinksAreNotFollowed) {
  TempFolder program, outside;
  std::ofstream(outside.path / "victim.txt") << "keep";
  // A link at the destination itself: replaced by the file, the target untouched.
  fs::create_symlink(outside.path / "victim.txt", program.path / "readme.txt");
  std::string error;
  ASSERT_TRUE(update::WriteBelow(program.path, "readme.txt", Bytes("new"), 0644, &error)) << error;
  EXPECT_FALSE(fs::is_symlink(program.path / "readme.txt"));
  EXPECT_EQ(ReadText(program.path / "readme.txt"), "new");
  EXPECT_EQ(ReadText(outside.path / "victim.txt"), "keep");
  // A link on the way (a folder that points outside): refused, nothing written outside.
  fs::create_directory_symlink(outside.path, program.path / "sound");
  EXPECT_FALSE(update::WriteBelow(program.path, "sound/victim.txt", Bytes("bad"), 0644, &error));
  EXPECT_EQ(ReadText(outside.path / "victim.txt"), "keep");
  EXPECT_FALSE(update::RemoveBelow(program.path, "sound/victim.txt"));
  EXPECT_TRUE(fs::exists(outside.path / "victim.txt"));
  // Paths that leave the folder are refused by the writer as well.
  EXPECT_FALSE(update::WriteBelow(program.path, "../x", Bytes("bad"), 0644, &error));
}

namespace {

update::ByteProducer Text(const std::string& text) {
  return [text](const update::ByteSink& sink) { return sink(reinterpret_cast<const uint8_t*>(text.data()), text.size()); };
}

}  // namespace

// What a killed run left: the next run removes the temporaries the ledger notes and that
// are still plain files of the writer's names, and nothing else.
TEST(EntityTable, OnlyNotedTemporariesOfAnEarlierRunAreRemoved) {
  TempFolder program, outside;
  fs::create_directories(program.path / "doc");
  std::ofstream(outside.path / ".~upd7.tmp") << "outside";
  std::ofstream(program.path / "doc/.~upd1.tmp") << "left by a killed run";
  std::ofstream(program.path / ".~upd2.tmp") << "left by a killed run";
  std::ofstream(program.path / "doc/.~upd3.tmp") << "made by someone else";
  std::ofstream(program.path / "config.xml") << "settings";
  fs::create_symlink(outside.path / ".~upd7.tmp", program.path / "doc/.~upd4.tmp");
  fs::create_symlink(outside.path, program.path / "linked");
  fs::create_directories(program.path / "doc/.~upd5.tmp");
  std::ofstream(program.path / update::kTemporaryLedgerName)
      << "doc/.~upd1.tmp\n.~upd2.tmp\nconfig.xml\ndoc/.~upd4.tmp\ndoc/.~upd5.tmp\nlinked/.~upd7.tmp\n../"
      << outside.path.filename().string() << "/.~upd7.tmp\n" << (outside.path / ".~upd7.tmp").string()
      << "\ndoc/.~upd6.tmp\n\ndoc\\.~upd3.tmp";  // no end of line after the last
  update::RemoveNotedTemporaries(program.path);
  EXPECT_EQ(WriterTemporaries(program.path), (std::vector<std::string>{"doc/.~upd3.tmp", "doc/.~upd4.tmp", "doc/.~upd5.tmp"}));
  EXPECT_EQ(ReadText(program.path / "config.xml"), "settings");
  EXPECT_EQ(ReadText(outside.path / ".~upd7.tmp"), "outside");
  EXPECT_FALSE(fs::exists(program.path / update::kTemporaryLedgerName));
  // A ledger that is no plain file is removed without being read; a missing one is no fault.
  fs::create_symlink(outside.path / "elsewhere", program.path / update::kTemporaryLedgerName);
  update::RemoveNotedTemporaries(program.path);
  EXPECT_FALSE(fs::is_symlink(program.path / update::kTemporaryLedgerName));
  update::RemoveNotedTemporaries(program.path);

  // Written through a ledger: the ledger goes once its temporaries are gone.
  update::TemporaryLedger ledger(program.path);
  std::string error;
  ASSERT_TRUE(update::WriteBelow(program.path, "doc/a.txt", Bytes("a"), 0644, &error, nullptr, &ledger)) << error;
  update::StagedFile staged;
  ASSERT_TRUE(staged.Stage(program.path, "doc/b.txt", 0644, Text("b"), &ledger, &error)) << error;
  EXPECT_TRUE(fs::exists(program.path / update::kTemporaryLedgerName));
  staged.Discard();
  EXPECT_FALSE(fs::exists(program.path / update::kTemporaryLedgerName));
  EXPECT_FALSE(fs::exists(program.path / "doc/b.txt"));
}

// Staged files go in together under a plan that is gone afterwards: when one cannot, those
// already in get their old content back and no temporary stays.
TEST(EntityTable, StagedFilesGoInTogetherOrNotAtAll) {
  TempFolder program;
  fs::create_directories(program.path / "Halvane/TAKEN.HTML");  // a folder where a file should go
  std::ofstream(program.path / "config.xml") << "old settings";
  update::TemporaryLedger ledger(program.path);
  auto stage = [&](const std::vector<std::string>& names) {
    std::vector<update::StagedFile> files;
    for (const auto& name : names) {
      std::string error;
      update::StagedFile f;
      EXPECT_TRUE(f.Stage(program.path, name, 0644, Text("new " + name), &ledger, &error)) << error;
      files.push_back(std::move(f));
    }
    return files;
  };
  auto files = stage({"config.xml", "Halvane/NEW.HTML", "Halvane/TAKEN.HTML", "new_update"});
  std::string error;
  EXPECT_FALSE(update::CommitTogether(files, &error));
  EXPECT_NE(error.find("TAKEN.HTML"), std::string::npos) << error;
  EXPECT_EQ(ReadText(program.path / "config.xml"), "old settings");
  EXPECT_FALSE(fs::exists(program.path / "Halvane/NEW.HTML"));
  EXPECT_FALSE(fs::exists(program.path / "new_update"));
  EXPECT_TRUE(fs::is_directory(program.path / "Halvane/TAKEN.HTML"));
  EXPECT_EQ(WriterTemporaries(program.path), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(program.path / update::kTemporaryLedgerName));

  files = stage({"config.xml", "Halvane/NEW.HTML", "new_update"});
  ASSERT_TRUE(update::CommitTogether(files, &error)) << error;
  EXPECT_EQ(ReadText(program.path / "config.xml"), "new config.xml");
  EXPECT_EQ(ReadText(program.path / "Halvane/NEW.HTML"), "new Halvane/NEW.HTML");
  EXPECT_EQ(ReadText(program.path / "new_update"), "new new_update");
  EXPECT_EQ(WriterTemporaries(program.path), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(program.path / update::kTemporaryLedgerName));
  EXPECT_FALSE(fs::exists(program.path / "update.plan"));

  // Two files for one place (a package naming it twice): the later goes in.
  files = stage({"Halvane/NEW.HTML"});
  std::string stagedError;
  update::StagedFile later;
  ASSERT_TRUE(later.Stage(program.path, "Halvane/NEW.HTML", 0644, Text("later"), &ledger, &stagedError)) << stagedError;
  files.push_back(std::move(later));
  ASSERT_TRUE(update::CommitTogether(files, &error)) << error;
  EXPECT_EQ(ReadText(program.path / "Halvane/NEW.HTML"), "later");
  EXPECT_EQ(WriterTemporaries(program.path), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(program.path / update::kTemporaryLedgerName));

  // Only what an install may write goes in under a plan: a data file staged beside the
  // program files keeps them all out.
  files = stage({"config.xml", "data/dicdata.mg"});
  EXPECT_FALSE(update::CommitTogether(files, &error));
  EXPECT_NE(error.find("not a program file: data/dicdata.mg"), std::string::npos) << error;
  EXPECT_EQ(ReadText(program.path / "config.xml"), "new config.xml");
  EXPECT_FALSE(fs::exists(program.path / "data/dicdata.mg"));
  EXPECT_EQ(WriterTemporaries(program.path), std::vector<std::string>{});
}

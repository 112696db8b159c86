// The kept files of a folder's "pending" folder: a start reads each one where its placement
// would put it in place, a placement claims each file before it reads it, and writers that
// keep files while placements run lose none, nor ever see an older file put over a newer.
#include "platform/PendingFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// A test file says when it was written: "v", the number, then ":" and any tag (so that
// two files of one time differ). Anything else is damaged.
std::optional<PendingStamp> Version(std::span<const uint8_t> bytes) {
  const std::string text(bytes.begin(), bytes.end());
  int64_t version = 0;
  if (text.size() < 2 || text[0] != 'v') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), version);
  if (error != std::errc() || (end != text.data() + text.size() && *end != ':')) return std::nullopt;
  return PendingStamp{version, 0};
}

PendingRule TestRule() {
  PendingRule rule;
  rule.allowed = [](const std::string& name) { return name == "a" || name == "b" || name == "c"; };
  rule.written = [](const std::string&, std::span<const uint8_t> bytes, const struct stat&) { return Version(bytes); };
  rule.maxSize = 64;
  return rule;
}

class PendingFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("morlune-pending-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / kPendingFolderName);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Pending(const std::string& name) const { return dir_ / kPendingFolderName / name; }
  // "-" for nothing, "link" for a link, else the file's text.
  void Put(const fs::path& path, const std::string& what) const {
    if (what == "-") return;
    if (what == "link") fs::create_symlink(dir_ / "target", path);
    else ASSERT_TRUE(WriteFileAtomic(path, what));
  }
  // The file as it lies, in the same words.
  std::string Lying(const fs::path& path) const {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) return "-";
    if (fs::is_symlink(status)) return "link";
    std::string text;
    EXPECT_TRUE(ReadWholeFile(path, text));
    return text;
  }
  int64_t VersionInPlace(const std::string& name) const {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(dir_ / name, bytes)) return 0;
    const auto version = Version(bytes);
    return version ? version->first : -1;
  }

  fs::path dir_;
};

// For every mix of a file in place, one kept under its name and one a killed placement
// claimed: a start reads what the placement then puts in place, a tie goes to the kept
// file and the claim is taken before the file kept under the name; links are never
// followed, and nothing of the name is left kept.
TEST_F(PendingFilesTest, AStartReadsWhatThePlacementThenPutsInPlace) {
  const PendingRule rule = TestRule();
  const std::string target = "v9:target";
  for (const std::string inPlace : {"-", "v5:place", "bad", "link"}) {
    for (const std::string underName : {"-", "v3:kept", "v5:kept", "v7:kept", "bad", "link"}) {
      for (const std::string claimed : {"-", "v4:claim", "v6:claim"}) {
        SCOPED_TRACE("in place " + inPlace + ", kept " + underName + ", claimed " + claimed);
        fs::remove_all(dir_);
        fs::create_directories(dir_ / kPendingFolderName);
        ASSERT_TRUE(WriteFileAtomic(dir_ / "target", target));
        Put(dir_ / "a", inPlace);
        Put(Pending("a"), underName);
        Put(Pending(std::string(kClaimedPrefix) + "a"), claimed);
        std::vector<uint8_t> bytes;
        const std::string read = ReadKeptFile(dir_, "a", rule, bytes) ? std::string(bytes.begin(), bytes.end()) : inPlace;
        EXPECT_GE(PlacePendingFiles(dir_, rule, true), 0);
        EXPECT_EQ(Lying(dir_ / "a"), read);
        EXPECT_TRUE(fs::is_empty(dir_ / kPendingFolderName));
        EXPECT_EQ(Lying(dir_ / "target"), target);
      }
    }
  }
  const struct {
    const char *inPlace, *underName, *claimed, *placed;
  } rows[] = {
      {"v5:place", "v5:kept", "-", "v5:kept"},      {"v5:place", "v7:kept", "v6:claim", "v7:kept"},
      {"v5:place", "v3:kept", "v6:claim", "v6:claim"}, {"v5:place", "v3:kept", "v4:claim", "v5:place"},
      {"bad", "v3:kept", "-", "v3:kept"},          {"link", "-", "v4:claim", "v4:claim"},
  };
  for (const auto& row : rows) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / kPendingFolderName);
    Put(dir_ / "a", row.inPlace);
    Put(Pending("a"), row.underName);
    Put(Pending(std::string(kClaimedPrefix) + "a"), row.claimed);
    PlacePendingFiles(dir_, rule, true);
    EXPECT_EQ(Lying(dir_ / "a"), row.placed) << row.inPlace << " " << row.underName << " " << row.claimed;
  }
}

// A file a writer keeps under a name just after the placement claimed the one before is
// never the one the placement removes: it waits for the next one. Names the rule does not
// allow are never touched, while a writer holds the folder a placement that does not wait
// does nothing, and a kept file with another name elsewhere is copied in place.
TEST_F(PendingFilesTest, AFileKeptAsTheOneBeforeIsClaimedWaitsForTheNextPlacement) {
  PendingRule rule = TestRule();
  bool written = false;
  const auto whenWritten = rule.written;
  rule.written = [&](const std::string& name, std::span<const uint8_t> bytes, const struct stat& status) {
    // The claimed file is asked first: the writer keeps a newer one now.
    if (!written) written = WriteFileAtomic(Pending("a"), std::string("v8:newer"));
    return whenWritten(name, bytes, status);
  };
  ASSERT_TRUE(WriteFileAtomic(Pending("a"), std::string("v7:older")));
  ASSERT_TRUE(WriteFileAtomic(Pending("notes"), std::string("v9")));
  EXPECT_EQ(PlacePendingFiles(dir_, rule, true), 1);
  ASSERT_TRUE(written);
  EXPECT_EQ(Lying(dir_ / "a"), "v7:older");
  EXPECT_EQ(Lying(Pending("a")), "v8:newer");
  {
    PendingFolderHold writer;
    ASSERT_TRUE(writer.Take(dir_));
    EXPECT_EQ(PlacePendingFiles(dir_, TestRule(), false), kPendingBusy);
    EXPECT_EQ(Lying(Pending("a")), "v8:newer");
  }
  EXPECT_EQ(PlacePendingFiles(dir_, TestRule(), false), 1);
  EXPECT_EQ(Lying(dir_ / "a"), "v8:newer");
  EXPECT_EQ(Lying(Pending("notes")), "v9");
  EXPECT_FALSE(fs::exists(dir_ / "notes"));

  // A file with another name elsewhere is copied in place, never moved there: the file in
  // place is no name of the other one.
  ASSERT_TRUE(WriteFileAtomic(dir_ / "elsewhere", std::string("v10:elsewhere")));
  fs::create_hard_link(dir_ / "elsewhere", Pending("a"));
  EXPECT_EQ(PlacePendingFiles(dir_, TestRule(), true), 1);
  EXPECT_EQ(Lying(dir_ / "a"), "v10:elsewhere");
  EXPECT_EQ(fs::hard_link_count(dir_ / "a"), 1u);
  EXPECT_EQ(fs::hard_link_count(dir_ / "elsewhere"), 1u);
  EXPECT_EQ(Lying(dir_ / "elsewhere"), "v10:elsewhere");
}

// Writers keep files (one holding the folder, one writing without its hold, as a writer
// does once the hold stays taken past its wait) while placements run and a reader reads
// them as a start does: no kept file is ever lost (a start sees it, and the last one of
// each name ends in place), and nothing older ever replaces something newer, in place or
// in what a start reads.
TEST_F(PendingFilesTest, KeepingAndPlacingAtOnceLosesNoFileAndNeverPutsAnOlderOne) {
  const std::vector<std::string> names = {"a", "b", "c"};
  constexpr int kRounds = 150;  // of each writer, a file of every name
  const PendingRule rule = TestRule();
  std::array<std::atomic<int64_t>, 3> kept{};  // the last version kept whole, by name
  std::array<std::mutex, 3> turns;             // writers of one name keep its versions in turn
  std::atomic<int> writersLeft{2}, placed{0}, failedWrites{0}, hidden{0}, backwards{0};

  auto writer = [&](bool holds) {
    for (int round = 0; round < kRounds; ++round) {
      for (size_t n = 0; n < names.size(); ++n) {
        std::lock_guard<std::mutex> turn(turns[n]);
        PendingFolderHold hold;
        if (holds && !hold.Take(dir_)) ++failedWrites;
        const int64_t version = kept[n] + 1;
        if (WriteFileAtomic(Pending(names[n]), "v" + std::to_string(version) + (holds ? ":held" : ":anyway")))
          kept[n] = version;
        else
          ++failedWrites;
      }
    }
    --writersLeft;
  };
  // Placements take turns, as they do under the lock of the folder.
  auto placer = [&] {
    while (writersLeft > 0) {
      const int n = PlacePendingFiles(dir_, rule, true);
      if (n > 0) placed += n;
      std::this_thread::yield();
    }
  };
  auto reader = [&] {
    std::array<int64_t, 3> lastRead{}, lastInPlace{};
    while (writersLeft > 0) {
      for (size_t n = 0; n < names.size(); ++n) {
        const int64_t keptBefore = kept[n];
        std::vector<uint8_t> bytes;
        int64_t read = 0;
        if (ReadKeptFile(dir_, names[n], rule, bytes)) read = Version(bytes)->first;
        else read = VersionInPlace(names[n]);
        if (read < keptBefore) ++hidden;
        if (read < lastRead[n]) ++backwards;
        lastRead[n] = read;
        const int64_t inPlace = VersionInPlace(names[n]);
        if (inPlace < lastInPlace[n]) ++backwards;
        lastInPlace[n] = inPlace;
      }
    }
  };
  std::thread threads[] = {std::thread(writer, true), std::thread(writer, false), std::thread(placer),
                           std::thread(reader)};
  for (std::thread& t : threads) t.join();
  placed += PlacePendingFiles(dir_, rule, true);

  EXPECT_EQ(failedWrites, 0);
  EXPECT_EQ(hidden, 0) << "a start did not see a file kept before it read";
  EXPECT_EQ(backwards, 0) << "an older file came back";
  for (size_t n = 0; n < names.size(); ++n) {
    EXPECT_EQ(kept[n], 2 * kRounds) << names[n];
    EXPECT_EQ(VersionInPlace(names[n]), kept[n]) << names[n] << ": the last file kept is not in place";
  }
  EXPECT_TRUE(fs::is_empty(dir_ / kPendingFolderName));
  EXPECT_GT(placed, 0);
}

}  // namespace

// Course study records in "record" beside the data folder, and the course-sort tree.
#include <gtest/gtest.h>

#include <chrono>

#include "Formats.h"
#include "Lexmora.h"
#include "TempFolder.h"
#include "platform/FolderLock.h"

namespace {

class StudyRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.SetCurrentPath(folder.Wide().c_str());
    auto file = std::make_unique<_Course_File_Item>();
    for (int i = 0; i < 3; ++i) {
      _Course_Item item;
      item.itemType = 0;
      item.name = "item";
      item.secondName = "Lesson" + std::to_string(i);
      item.itemNumber = uint8_t(i + 1);
      file->items.push_back(item);
    }
    path = folder.DataFile("c.dat");
    ASSERT_EQ(store.SaveCourseFile(path.c_str(), file.get(), 5031), 1);
    ASSERT_EQ(store.LoadCourseFile(path.c_str(), 5031, &loaded, 1), 1);
  }

  // Links `count` new records with the given statuses into an item and marks it changed.
  void AddRecords(_Course_Item& item, std::initializer_list<int> statuses) {
    int key = 1;
    for (int status : statuses) {
      _Course_Study_Record* r = store.CreateNewStudyRecord();
      r->key = key++;
      r->status = status;
      r->lastTime = 1700000000;
      r->learnCount = 2;
      r->reserved[47] = 0x5A;
      if (item.studyTail) item.studyTail->next = r;
      else item.studyList = r;
      item.studyTail = r;
      ++item.studyRecordCount;
    }
    if (!item.studyHead) item.studyHead = store.CreateNewStudyHead();
    item.studyHead->recordCount = item.studyRecordCount;
    item.studyHead->seconds[3] = 99;
    item.studyChanged = 1;
  }

  TempFolder folder;
  CZYDicFileManage store;
  std::string path;
  _Course_File_Item* loaded = nullptr;
};

TEST_F(StudyRecordTest, ChangedItemsAreWrittenAndReadBack) {
  AddRecords(loaded->items[0], {1, 0, 1});
  loaded->items[1].studyChanged = 1;  // changed, but with an empty list: never written
  AddRecords(loaded->items[2], {0});
  loaded->items[2].studyChanged = 0;  // not changed: not written
  ASSERT_EQ(store.SaveAllCourseStudyRecord(), 1);

  std::filesystem::path record = folder.Path() / "record";
  EXPECT_TRUE(std::filesystem::exists(record / "5031_Lesson0_1.dat"));
  EXPECT_FALSE(std::filesystem::exists(record / "5031_Lesson1_2.dat"));
  EXPECT_FALSE(std::filesystem::exists(record / "5031_Lesson2_3.dat"));
  EXPECT_EQ(loaded->items[0].studyChanged, 0);
  std::vector<uint8_t> bytes = ReadBytes(record / "5031_Lesson0_1.dat");
  ASSERT_EQ(bytes.size(), 180u + 396 + 4 + 3 * 80);
  EXPECT_EQ(bytes[0], 13);
  EXPECT_EQ(bytes[6], 3);
  EXPECT_EQ(bytes[140] | (bytes[141] << 8), 5031);
  EXPECT_EQ(bytes[576], 3);
  EXPECT_EQ(bytes[580 + 24], 0);  // no link on disk

  CZYDicFileManage fresh;
  fresh.SetCurrentPath(folder.Wide().c_str());
  _Course_File_Item* again = nullptr;
  ASSERT_EQ(fresh.LoadCourseFile(path.c_str(), 5031, &again, 1), 1);
  ASSERT_EQ(fresh.LoadCourseStudyRecord(again, 5031), 1);
  EXPECT_EQ(again->studyLoaded, 1);
  const _Course_Item& item = again->items[0];
  EXPECT_EQ(item.studyRecordCount, 3);
  EXPECT_EQ(item.firstStateCount, 2);
  ASSERT_NE(item.studyHead, nullptr);
  EXPECT_EQ(item.studyHead->seconds[3], 99);
  int keys = 0;
  for (_Course_Study_Record* r = item.studyList; r; r = r->next) {
    EXPECT_EQ(r->key, ++keys);
    EXPECT_EQ(r->reserved[47], 0x5A);
  }
  EXPECT_EQ(keys, 3);
  EXPECT_EQ(item.studyTail->key, 3);
  EXPECT_EQ(again->items[1].studyList, nullptr);
}

TEST_F(StudyRecordTest, ListShorterThanItsCountWritesOnlyTheList) {
  AddRecords(loaded->items[0], {1, 1});
  loaded->items[0].studyRecordCount = 40;
  ASSERT_EQ(store.SaveAllCourseStudyRecord(), 1);
  std::vector<uint8_t> bytes = ReadBytes(folder.Path() / "record" / "5031_Lesson0_1.dat");
  EXPECT_EQ(bytes.size(), 180u + 396 + 4 + 2 * 80);
  EXPECT_EQ(bytes[576], 2);
}

TEST_F(StudyRecordTest, NamesFromDataNeverLeaveTheRecordFolder) {
  for (const char* name : {"../../escape", "a/b", "..\\up", "\x01"}) {
    loaded->items[0].secondName = name;
    AddRecords(loaded->items[0], {1});
    ASSERT_EQ(store.SaveAllCourseStudyRecord(), 1);
    EXPECT_EQ(loaded->items[0].studyChanged, 1) << name;  // not written
  }
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder.Path()))
    if (e.is_regular_file() && e.path().filename() != "dicdata.lock" && e.path().filename() != "record.lock")
      files.push_back(e.path().filename().string());
  EXPECT_EQ(files.size(), 2u);  // the course pair and nothing else (but the writers' locks)
  EXPECT_FALSE(std::filesystem::exists(folder.Path().parent_path() / "escape_1.dat"));
  EXPECT_EQ(store.LoadCourseStudyRecord(loaded, 5031), 1);
}

TEST_F(StudyRecordTest, CutFileKeepsWholeRecordsAndOddCountsReadNothing) {
  AddRecords(loaded->items[0], {1, 0, 1});
  ASSERT_EQ(store.SaveAllCourseStudyRecord(), 1);
  std::filesystem::path file = folder.Path() / "record" / "5031_Lesson0_1.dat";
  std::vector<uint8_t> good = ReadBytes(file);

  // Cut inside the third record: the two before it are kept, and the damage is said.
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  WriteBytes(file, cut);
  CZYDicFileManage fresh;
  fresh.SetCurrentPath(folder.Wide().c_str());
  _Course_File_Item* again = nullptr;
  ASSERT_EQ(fresh.LoadCourseFile(path.c_str(), 5031, &again, 1), 1);
  ASSERT_EQ(fresh.LoadCourseStudyRecord(again, 5031), 1);
  const _Course_Item& item = again->items[0];
  ASSERT_NE(item.studyHead, nullptr);
  EXPECT_EQ(item.studyHead->seconds[3], 99);
  EXPECT_EQ(item.studyRecordCount, 2);
  EXPECT_EQ(item.firstStateCount, 1);
  ASSERT_NE(item.studyList, nullptr);
  EXPECT_EQ(item.studyList->key, 1);
  ASSERT_NE(item.studyList->next, nullptr);
  EXPECT_EQ(item.studyList->next->key, 2);
  EXPECT_EQ(item.studyList->next->next, nullptr);
  EXPECT_NE(std::wstring(fresh.GetLastError()).find(L"cut short: 2 of 3 records kept"), std::wstring::npos);

  // Cut before the count: nothing to read.
  std::vector<uint8_t> headOnly(good.begin(), good.begin() + 578);
  WriteBytes(file, headOnly);
  CZYDicFileManage other;
  other.SetCurrentPath(folder.Wide().c_str());
  _Course_File_Item* third = nullptr;
  ASSERT_EQ(other.LoadCourseFile(path.c_str(), 5031, &third, 1), 1);
  ASSERT_EQ(other.LoadCourseStudyRecord(third, 5031), 1);
  EXPECT_EQ(third->items[0].studyList, nullptr);
  EXPECT_EQ(third->items[0].studyHead, nullptr);

  std::vector<uint8_t> zero = good;
  zero[576] = 0;
  WriteBytes(file, zero);
  CZYDicFileManage zeroCount;
  zeroCount.SetCurrentPath(folder.Wide().c_str());
  _Course_File_Item* fourth = nullptr;
  ASSERT_EQ(zeroCount.LoadCourseFile(path.c_str(), 5031, &fourth, 1), 1);
  ASSERT_EQ(zeroCount.LoadCourseStudyRecord(fourth, 5031), 1);
  EXPECT_EQ(fourth->items[0].studyList, nullptr);
  EXPECT_NE(fourth->items[0].studyHead, nullptr);
  EXPECT_EQ(fourth->items[0].studyRecordCount, 0);
}

// Returning to a course loads its records again: the marks of this run are neither
// dropped (their changed flags stay, so the close writes them) nor doubled by the disk's.
TEST_F(StudyRecordTest, LoadingAgainKeepsTheMarksOfThisRun) {
  AddRecords(loaded->items[0], {1});
  ASSERT_EQ(store.SaveAllCourseStudyRecord(), 1);  // a file on disk with one mark

  CZYDicFileManage run;
  run.SetCurrentPath(folder.Wide().c_str());
  _Course_File_Item* course = nullptr;
  ASSERT_EQ(run.LoadCourseFile(path.c_str(), 5031, &course, 1), 1);
  ASSERT_EQ(run.LoadCourseStudyRecord(course, 5031), 1);  // the first visit
  _Course_Item& marked = course->items[0];
  ASSERT_EQ(marked.studyRecordCount, 1);
  marked.studyList->status = 0;  // forgotten in this run
  marked.firstStateCount = 0;
  marked.studyChanged = 1;
  AddRecords(course->items[1], {1, 1});  // two cards remembered in this run

  ASSERT_EQ(run.LoadCourseStudyRecord(course, 5031), 1);  // back to the course
  EXPECT_EQ(marked.studyRecordCount, 1);
  EXPECT_EQ(marked.firstStateCount, 0);
  EXPECT_EQ(marked.studyList->next, nullptr);
  EXPECT_EQ(marked.studyChanged, 1);
  EXPECT_EQ(course->items[1].studyChanged, 1);
  EXPECT_EQ(course->items[1].studyRecordCount, 2);
  ASSERT_EQ(run.SaveAllCourseStudyRecord(), 1);  // the close

  CZYDicFileManage next;
  next.SetCurrentPath(folder.Wide().c_str());
  _Course_File_Item* again = nullptr;
  ASSERT_EQ(next.LoadCourseFile(path.c_str(), 5031, &again, 1), 1);
  ASSERT_EQ(next.LoadCourseStudyRecord(again, 5031), 1);
  EXPECT_EQ(again->items[0].studyRecordCount, 1);
  EXPECT_EQ(again->items[0].firstStateCount, 0);
  EXPECT_EQ(again->items[1].studyRecordCount, 2);
  EXPECT_EQ(again->items[1].firstStateCount, 2);
}

// Two course files of one course whose lessons name the same record files (a copy of the
// installed file added beside it under new names), in a catalogue built directly: the
// first in the catalogue keeps each record, the other's lessons are studied in memory
// only (they read nothing and are never written), so a study of both in one session and
// a save lose none of the installed lesson's records, and mix in none of the copy's.
TEST_F(StudyRecordTest, ALessonNamingAnEarlierLessonsRecordNeverWritesIt) {
  AddRecords(loaded->items[1], {1, 0});
  ASSERT_EQ(store.SaveAllCourseStudyRecord(), 1);
  const std::filesystem::path record = folder.Path() / "record" / "5031_Lesson1_2.dat";
  const std::vector<uint8_t> before = ReadBytes(record);
  ASSERT_EQ(before.size(), 180u + 396 + 4 + 2 * 80);

  std::filesystem::copy_file(path, folder.DataFile("twin.dat"));
  std::filesystem::copy_file(path + ".idx", folder.DataFile("twin.dat.idx"));
  {
    CZYDicFileManage author;
    author.SetCurrentPath(folder.Wide().c_str());
    ASSERT_EQ(author.InitFile(FILE_TYPE_CATALOGUE, 0), 1);
    for (const char* name : {"c.dat", "c.dat.idx", "twin.dat", "twin.dat.idx"}) {
      const std::string file = folder.DataFile(name);
      ASSERT_EQ(author.AddFile(std::wstring(file.begin(), file.end()).c_str()), 1) << author.GetLastError();
    }
    ASSERT_EQ(author.SaveFile(L"dicdata.mg", FILE_TYPE_CATALOGUE, 0), 1) << author.GetLastError();
  }

  CZYDicFileManage run;
  run.SetCurrentPath(folder.Wide().c_str());
  ASSERT_EQ(run.LoadAllCourseFile(0), 1) << run.GetLastError();
  ASSERT_EQ(run.FindCourse(5031)->files.size(), 2u);
  _Course_File_Item* installed = run.FindCourse(5031)->files[0].get();
  _Course_File_Item* twin = run.FindCourse(5031)->files[1].get();
  ASSERT_TRUE(installed->dataPath.ends_with("/c.dat")) << installed->dataPath;
  ASSERT_TRUE(twin->dataPath.ends_with("/twin.dat")) << twin->dataPath;
  // The copy's lessons before the installed ones, as a course switch may load them.
  ASSERT_EQ(run.LoadCourseStudyRecord(twin, 5031), 1);
  ASSERT_EQ(run.LoadCourseStudyRecord(installed, 5031), 1);
  EXPECT_EQ(installed->items[1].studyRecordCount, 2);
  EXPECT_EQ(installed->items[1].firstStateCount, 1);
  EXPECT_EQ(twin->items[1].studyList, nullptr);
  EXPECT_EQ(twin->items[1].studyHead, nullptr);
  EXPECT_EQ(twin->items[1].studyRecordCount, 0);

  // Both "Lesson1" studied in one session, then the save.
  AddRecords(installed->items[1], {1});
  AddRecords(twin->items[1], {0, 0, 0, 0});
  AddRecords(twin->items[2], {1});  // studied in the copy alone: its record is still the installed lesson's
  ASSERT_EQ(run.SaveAllCourseStudyRecord(), 1);
  EXPECT_EQ(installed->items[1].studyChanged, 0);
  // Never written, and nothing left to write: studied in memory only.
  EXPECT_EQ(twin->items[1].studyChanged, 0);
  EXPECT_EQ(twin->items[1].studyRecordCount, 4);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "record" / "5031_Lesson2_3.dat"));
  const std::vector<uint8_t> after = ReadBytes(record);
  ASSERT_EQ(after.size(), 180u + 396 + 4 + 3 * 80);
  EXPECT_TRUE(std::equal(before.begin() + 580, before.end(), after.begin() + 580));  // the two kept as they were

  CZYDicFileManage next;
  next.SetCurrentPath(folder.Wide().c_str());
  ASSERT_EQ(next.LoadAllCourseFile(0), 1);
  ASSERT_EQ(next.LoadAllCourseStudyRecord(), 1);
  EXPECT_EQ(next.FindCourse(5031)->files[0]->items[1].studyRecordCount, 3);
  EXPECT_EQ(next.FindCourse(5031)->files[0]->items[1].firstStateCount, 2);
  EXPECT_EQ(next.FindCourse(5031)->files[1]->items[1].studyList, nullptr);
}

// Two lessons of one course file that name one record file: the first keeps it.
TEST_F(StudyRecordTest, OfTwoLessonsOfOneFileNamingOneRecordTheFirstKeepsIt) {
  loaded->items[2].secondName = "Lesson0";
  loaded->items[2].itemNumber = 1;
  AddRecords(loaded->items[0], {1});
  AddRecords(loaded->items[2], {0, 0});
  ASSERT_EQ(store.SaveAllCourseStudyRecord(), 1);
  std::vector<uint8_t> bytes = ReadBytes(folder.Path() / "record" / "5031_Lesson0_1.dat");
  ASSERT_EQ(bytes.size(), 180u + 396 + 4 + 80);
  EXPECT_EQ(bytes[580 + 20], 1);  // the first lesson's mark: remembered
}

TEST_F(StudyRecordTest, LoadAllReadsEveryLoadedCourseFile) {
  AddRecords(loaded->items[2], {1});
  ASSERT_EQ(store.SaveAllCourseStudyRecord(), 1);
  CZYDicFileManage fresh;
  fresh.SetCurrentPath(folder.Wide().c_str());
  ASSERT_EQ(fresh.LoadCourseFile(path.c_str(), 5031, nullptr, 0), 1);
  ASSERT_EQ(fresh.LoadAllCourseStudyRecord(), 1);
  EXPECT_EQ(fresh.FindCourse(5031)->files[0]->items[2].firstStateCount, 1);
}

// ---------------------------------------------------------------------------------------

_tagCourseSortItem Node(int number, int parent, int id, int order, const char* name = "") {
  _tagCourseSortItem node;
  node.number = number;
  node.parent = parent;
  node.id = id;
  node.order = order;
  node.kind = id == 300 ? 6 : 1;
  node.nameStringId = 1000 + number;
  node.name = name;
  node.secondName = std::string(name) + "2";
  node.byteG = 7;
  node.wordH = 0xDEADBEEF;
  node.blockI[27] = 9;
  return node;
}

class CourseSortTest : public ::testing::Test {
 protected:
  TempFolder folder;
  CZYDicFileManage store;
  std::string path = (folder.Data() / "course.srt").string();
};

TEST_F(CourseSortTest, SavedTreeLoadsSortedWithEveryField) {
  for (auto node : {Node(1, 0, 20, 2, "pic\\a.png"), Node(2, 0, 10, 5, "\xD6\xD0"), Node(3, 1, 20, 1)})
    ASSERT_NE(store.AddCourseSort(&node), nullptr);
  ASSERT_EQ(store.SaveCourseSort(path.c_str()), 1);
  CZYDicFileManage fresh;
  ASSERT_EQ(fresh.LoadCourseSort(path.c_str()), 1);
  std::vector<std::pair<int, int>> keys;
  for (_tagCourseSortItem* n = fresh.GetFirstCourseSort(); n; n = fresh.GetNextCourseSort())
    keys.emplace_back(n->id, n->order);
  EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{{10, 5}, {20, 1}, {20, 2}}));
  _tagCourseSortItem* two = fresh.GetCourseSortItem(2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->name, "\xD6\xD0");
  EXPECT_EQ(two->secondName, "\xD6\xD0" "2");
  EXPECT_EQ(two->nameStringId, 1002);
  EXPECT_EQ(two->wordH, 0xDEADBEEFu);
  EXPECT_EQ(two->blockI[27], 9);
  EXPECT_EQ(fresh.GetCourseSortItem(1)->name, "pic\\a.png");
  EXPECT_EQ(fresh.GetCourseSortItemByID(20)->number, 3);
  EXPECT_EQ(fresh.GetNextCourseSort(), nullptr);
  std::vector<uint8_t> bytes = ReadBytes(path);
  EXPECT_EQ(bytes[0], 11);
  EXPECT_EQ(bytes[6], 1);
}

TEST_F(CourseSortTest, CutFileKeepsEveryNodeItHolds) {
  for (auto node : {Node(1, 0, 10, 1, "one"), Node(2, 1, 20, 1, "two"), Node(3, 1, 30, 1, "six")})
    store.AddCourseSort(&node);
  ASSERT_EQ(store.SaveCourseSort(path.c_str()), 1);
  const std::vector<uint8_t> good = ReadBytes(path);
  const size_t nodeSize = (good.size() - 184) / 3;  // the three names are as long

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int nodes;
    const wchar_t* error;
  };
  std::vector<uint8_t> huge = good;
  huge[183] = 0x40;  // a count the file cannot hold
  const std::vector<Case> cases = {
      {"3 bytes short", {good.begin(), good.end() - 3}, 3, L"File cut short in course sort 3 of 3"},
      {"inside a name", {good.begin(), good.begin() + 184 + nodeSize + 24 + 6}, 2,
       L"File cut short in course sort 2 of 3"},
      {"a whole node missing", {good.begin(), good.end() - long(nodeSize)}, 2, L"File cut short: 2 of 3"},
      {"huge count", huge, 3, L"File cut short: 3 of 1073741827"},
  };
  for (const Case& c : cases) {
    WriteBytes(path, c.bytes);
    CZYDicFileManage fresh;
    ASSERT_EQ(fresh.LoadCourseSort(path.c_str()), 1) << c.what;
    EXPECT_EQ(fresh.GetCourseSortCount(34), c.nodes) << c.what;
    EXPECT_EQ(std::wstring(fresh.GetLastError()).rfind(c.error, 0), 0u) << c.what << ": " << fresh.GetLastError();
    ASSERT_NE(fresh.GetCourseSortItem(1), nullptr) << c.what;
    EXPECT_EQ(fresh.GetCourseSortItem(1)->name, "one") << c.what;
  }

  // The missing bytes read as zero: the last node keeps its fields up to the cut.
  WriteBytes(path, cases[0].bytes);
  CZYDicFileManage fresh;
  ASSERT_EQ(fresh.LoadCourseSort(path.c_str()), 1);
  _tagCourseSortItem* last = fresh.GetCourseSortItem(3);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->name, "six");
  EXPECT_EQ(last->secondName, "six2");
  EXPECT_EQ(last->wordH, 0xDEADBEEFu);
  EXPECT_EQ(last->blockI[27], 0);  // 9 before the cut

  // Cut inside a name: the node keeps its numbers, its names read empty.
  WriteBytes(path, cases[1].bytes);
  ASSERT_EQ(fresh.LoadCourseSort(path.c_str()), 1);
  _tagCourseSortItem* second = fresh.GetCourseSortItem(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->id, 20);
  EXPECT_EQ(second->parent, 1);
  EXPECT_EQ(second->name, "");
  EXPECT_EQ(second->secondName, "");
}

TEST_F(CourseSortTest, CountsMaxAndDeletions) {
  for (auto node : {Node(7, 0, 30, 1), Node(8, 7, 30, 2), Node(9, 8, 40, 1), Node(10, 7, 50, 1)})
    store.AddCourseSort(&node);
  EXPECT_EQ(store.GetCourseSortCount(34), 4);
  EXPECT_EQ(store.GetCourseSortCount(30), 2);
  EXPECT_EQ(store.GetCourseSortMax(), 10);
  ASSERT_NE(store.GetFirstCourseSort(), nullptr);
  EXPECT_EQ(store.DeleteAllSubSort(7), 1);  // 7 and its children 8 and 10, not grandchild 9
  ASSERT_EQ(store.GetCourseSortCount(34), 1);
  EXPECT_NE(store.GetCourseSortItem(9), nullptr);
  EXPECT_EQ(store.DeleteCourseSort(9), 1);
  EXPECT_EQ(store.GetCourseSortMax(), 0);
  EXPECT_EQ(store.SaveCourseSort(path.c_str()), 0);  // nothing to save
  EXPECT_EQ(store.AddCourseSort(nullptr), nullptr);
  auto negative = Node(-5, 0, 1, 1);
  store.AddCourseSort(&negative);
  EXPECT_EQ(store.GetCourseSortMax(), 0);
  EXPECT_EQ(store.ClearCourseSort(), 1);
  EXPECT_EQ(store.GetFirstCourseSort(), nullptr);
}

TEST_F(CourseSortTest, SecondFileReplacesAndDamagedFileKeepsTheList) {
  auto a = Node(1, 0, 10, 1, "first");
  store.AddCourseSort(&a);
  ASSERT_EQ(store.SaveCourseSort(path.c_str()), 1);
  std::vector<uint8_t> good = ReadBytes(path);
  store.ClearCourseSort();
  auto b = Node(2, 0, 10, 1, "second");
  store.AddCourseSort(&b);
  ASSERT_EQ(store.LoadCourseSort(path.c_str()), 1);
  EXPECT_EQ(store.GetCourseSortCount(34), 1);
  EXPECT_EQ(store.GetFirstCourseSort()->name, "first");

  std::vector<uint8_t> noCount(good.begin(), good.begin() + 182);
  std::vector<uint8_t> wrongType = good;
  wrongType[0] = 6;
  for (const auto& damaged : {noCount, wrongType}) {
    WriteBytes(path, damaged);
    EXPECT_EQ(store.LoadCourseSort(path.c_str()), 0);
    EXPECT_EQ(store.GetCourseSortCount(34), 1);
  }
  WriteBytes(path, noCount);
  store.LoadCourseSort(path.c_str());
  EXPECT_EQ(std::wstring(store.GetLastError()), L"File read error");
  WriteBytes(path, wrongType);
  store.LoadCourseSort(path.c_str());
  EXPECT_EQ(std::wstring(store.GetLastError()), L"the file are not the true type!");
  EXPECT_EQ(store.LoadCourseSort(nullptr), 0);
  EXPECT_EQ(store.LoadCourseSort((folder.Data() / "none.srt").c_str()), 0);
  EXPECT_EQ(std::wstring(store.GetLastError()), L"File couldn't be opened");
}

}  // namespace

// A writer killed while it replaced a file of "record" leaves its hidden temporary; the next
// writer removes it (and only such temporaries).
TEST_F(StudyRecordTest, NextWriterRemovesTemporariesLeftInRecordFolder) {
  const std::filesystem::path record = folder.Path() / "record";
  std::filesystem::create_directories(record / ".folder.abc123");
  for (const char* name : {".5031_Lesson0_1.dat.Ab12Cd", ".recorddata.dat.x9Y8z7", "notes.txt", "5031_Lesson1_2.dat"})
    WriteBytes(record / name, {1, 2, 3});

  CZYDicFileManage next;
  next.SetCurrentPath(folder.Wide().c_str());
  ASSERT_EQ(next.LoadCourseFile(path.c_str(), 5031, nullptr, 0), 1);
  ASSERT_EQ(next.SaveAllCourseStudyRecord(), 1);

  EXPECT_FALSE(std::filesystem::exists(record / ".5031_Lesson0_1.dat.Ab12Cd"));
  EXPECT_FALSE(std::filesystem::exists(record / ".recorddata.dat.x9Y8z7"));
  EXPECT_TRUE(std::filesystem::exists(record / "notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(record / "5031_Lesson1_2.dat"));
  EXPECT_TRUE(std::filesystem::is_directory(record / ".folder.abc123"));
}

namespace {

// The study records' lock is theirs alone: an import holding the data folder's lock for as
// long as it runs never holds up a save of the learner's study, and a save never holds up
// an import; a second writer of "record" still takes turns.
TEST_F(StudyRecordTest, StudyRecordsHaveALockOfTheirOwn) {
  AddRecords(loaded->items[0], {1});
  const std::filesystem::path record = folder.Path() / "record";
  platform::FolderLock import;
  ASSERT_TRUE(import.Acquire(folder.Data() / "dicdata.lock"));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(store.TryBeginRecordWrite(), 1);
  ASSERT_EQ(store.SaveAllCourseStudyRecord(), 1);
  ASSERT_EQ(store.WriteZovevuzuvOvoveRecord((record / "studyrecord_001.dat").c_str()), 1);
  store.EndRecordWrite();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the save waited for the import";
  EXPECT_TRUE(std::filesystem::exists(record / "5031_Lesson0_1.dat"));
  EXPECT_TRUE(std::filesystem::exists(record / "studyrecord_001.dat"));
  import.Release();

  platform::FolderLock other;
  ASSERT_TRUE(other.Acquire(record / "record.lock"));
  EXPECT_EQ(store.TryBeginRecordWrite(), 0);
  EXPECT_NE(std::wstring(store.GetLastError()).find(L"record.lock"), std::wstring::npos);
  EXPECT_EQ(store.TryBeginWrite(), 1);  // the data folder's writers never wait for it
  store.EndWrite();
  other.Release();
  EXPECT_EQ(store.TryBeginRecordWrite(), 1);
  store.EndRecordWrite();
}

// What a close kept in "record/pending" goes in place at the next start: only files whose
// names this store writes, each whole and no older than the one in place, never through a
// link; the rest of the folder is left as it is.
TEST_F(StudyRecordTest, PendingRecordsGoInPlaceOnlyWholeNewerAndByTheirOwnNames) {
  namespace fs = std::filesystem;
  const fs::path record = folder.Path() / "record";
  const fs::path pending = record / "pending";
  const fs::path lesson0 = record / "5031_Lesson0_1.dat", lesson1 = record / "5031_Lesson1_2.dat";
  const fs::path lesson2 = record / "5031_Lesson2_3.dat";
  ASSERT_EQ(store.InitCharacterInfo(4), 1);
  store.GetCharacterInfo(1)->study.status = 1;

  // In place: an older save of every lesson. Pending: a newer one.
  AddRecords(loaded->items[0], {0});
  AddRecords(loaded->items[1], {0});
  AddRecords(loaded->items[2], {0});
  ASSERT_EQ(store.SaveAllCourseStudyRecord(), 1);
  const auto old0 = ReadBytes(lesson0), old1 = ReadBytes(lesson1), old2 = ReadBytes(lesson2);
  for (_Course_Item& item : loaded->items) {
    item.studyList->status = 1;
    item.studyChanged = 1;
  }
  ASSERT_EQ(store.SavePendingCourseStudyRecord(), 1);
  ASSERT_EQ(store.WriteZovevuzuvOvoveRecord((pending / "studyrecord_001.dat").c_str()), 1);
  EXPECT_EQ(ReadBytes(lesson0), old0) << "a pending save touched the record in place";
  const auto new0 = ReadBytes(pending / "5031_Lesson0_1.dat");
  const auto characters = ReadBytes(pending / "studyrecord_001.dat");

  // Lesson 1's pending file is cut short; lesson 2's in place was written after it (a
  // later stamp in its head).
  auto cut = ReadBytes(pending / "5031_Lesson1_2.dat");
  cut.resize(cut.size() - 10);
  WriteBytes(pending / "5031_Lesson1_2.dat", cut);
  auto later = old2;
  const auto kept2 = ReadBytes(pending / "5031_Lesson2_3.dat");
  const uint32_t stamp = (uint32_t(kept2[8]) | uint32_t(kept2[9]) << 8 | uint32_t(kept2[10]) << 16 |
                          uint32_t(kept2[11]) << 24) + 1000;
  for (size_t i = 0; i < 4; ++i) later[8 + i] = uint8_t(stamp >> (8 * i));
  WriteBytes(lesson2, later);
  // Names the store never writes, and a link under a name it does write.
  WriteBytes(pending / "notes.txt", {1});
  WriteBytes(pending / "5031_Lesson9_9.dat", new0);
  WriteBytes(pending / "5032_Lesson0_1.dat", new0);
  WriteBytes(folder.Path() / "elsewhere.dat", new0);
  fs::create_symlink(folder.Path() / "elsewhere.dat", pending / "5031_Lesson0_1.dat.link");
  fs::rename(pending / "5031_Lesson0_1.dat", pending / "kept0");
  fs::create_symlink(pending / "kept0", pending / "5031_Lesson0_1.dat");

  CZYDicFileManage next;
  next.SetCurrentPath(folder.Wide().c_str());
  ASSERT_EQ(next.LoadCourseFile(path.c_str(), 5031, nullptr, 0), 1);
  EXPECT_EQ(next.PlacePendingStudyRecords("studyrecord_001.dat"), 1);  // the characters alone
  EXPECT_EQ(ReadBytes(lesson0), old0) << "a link was followed";
  EXPECT_EQ(ReadBytes(lesson1), old1) << "a damaged file was placed";
  EXPECT_EQ(ReadBytes(lesson2), later) << "an older file replaced a newer";
  EXPECT_EQ(ReadBytes(record / "studyrecord_001.dat"), characters);
  for (const char* gone : {"5031_Lesson0_1.dat", "5031_Lesson1_2.dat", "5031_Lesson2_3.dat", "studyrecord_001.dat"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(pending / gone))) << gone;
  for (const char* left : {"notes.txt", "5031_Lesson9_9.dat", "5032_Lesson0_1.dat", "5031_Lesson0_1.dat.link", "kept0"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(pending / left))) << left;
  EXPECT_FALSE(fs::exists(record / "notes.txt"));
  EXPECT_EQ(ReadBytes(folder.Path() / "elsewhere.dat"), new0);

  // The one kept aside comes back under its name: placed, and read as the newest.
  fs::rename(pending / "kept0", pending / "5031_Lesson0_1.dat");
  EXPECT_EQ(next.PlacePendingStudyRecords("studyrecord_001.dat"), 1);
  EXPECT_EQ(ReadBytes(lesson0), new0);
  ASSERT_EQ(next.LoadCourseStudyRecord(next.FindCourse(5031)->files[0].get(), 5031), 1);
  EXPECT_EQ(next.FindCourse(5031)->files[0]->items[0].studyList->status, 1);

  // A pending folder planted as a link is never read through.
  fs::remove_all(pending);
  fs::create_directories(folder.Path() / "decoy");
  fs::copy_file(lesson0, folder.Path() / "decoy" / "5031_Lesson1_2.dat");
  fs::create_symlink(folder.Path() / "decoy", pending);
  EXPECT_EQ(next.PlacePendingStudyRecords("studyrecord_001.dat"), -1);
  EXPECT_EQ(ReadBytes(lesson1), old1);
  EXPECT_TRUE(fs::exists(folder.Path() / "decoy" / "5031_Lesson1_2.dat"));
  // A save that must keep its files replaces the link with a folder of its own.
  loaded->items[1].studyChanged = 1;
  ASSERT_EQ(store.SavePendingCourseStudyRecord(), 1);
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(pending)));
  EXPECT_EQ(fs::file_size(folder.Path() / "decoy" / "5031_Lesson1_2.dat"), old0.size());
}

}  // namespace

namespace {

// The statuses a store reads of the three lessons' first records and of character 1.
std::string StatusesRead(CZYDicFileManage& store, const std::string& folder) {
  _Course_File_Item* file = store.FindCourse(5031)->files[0].get();
  EXPECT_EQ(store.LoadCourseStudyRecord(file, 5031), 1);
  std::string text;
  for (const _Course_Item& item : file->items) text += item.studyList ? std::to_string(item.studyList->status) : "-";
  EXPECT_EQ(store.LoadZovevuzuvOvoveRecord((folder + "/record/studyrecord_001.dat").c_str()), 1);
  return text + " " + std::to_string(store.GetCharacterInfo(1)->study.status);
}

// While another writer holds "record", a start reads each study record that a close kept in
// "record/pending" where its placement would put it in place (whole, no older than the one
// in place, claimed by a killed placement or not), and the one in place otherwise; a keep
// writes only the changed lessons' files over the kept ones. Once placed, the files in
// place are what the start read, with its change.
TEST_F(StudyRecordTest, AStartReadsEachKeptRecordWhereItsPlacementWouldPutIt) {
  namespace fs = std::filesystem;
  const fs::path record = folder.Path() / "record", pending = record / "pending";
  ASSERT_EQ(store.InitCharacterInfo(4), 1);
  for (_Course_Item& item : loaded->items) AddRecords(item, {0});
  ASSERT_EQ(store.SaveAllCourseStudyRecord(), 1);
  ASSERT_EQ(store.WriteZovevuzuvOvoveRecord((record / "studyrecord_001.dat").c_str()), 1);
  for (_Course_Item& item : loaded->items) {
    item.studyList->status = 1;
    item.studyChanged = 1;
  }
  store.GetCharacterInfo(1)->study.status = 1;
  ASSERT_EQ(store.SavePendingCourseStudyRecord(), 1);
  ASSERT_EQ(store.WriteZovevuzuvOvoveRecord((pending / "studyrecord_001.dat").c_str()), 1);
  // Lesson 1's kept file is cut short; lesson 2's was claimed by a placement killed then;
  // the character record in place was written after the kept one.
  auto cut = ReadBytes(pending / "5031_Lesson1_2.dat");
  cut.resize(cut.size() - 10);
  WriteBytes(pending / "5031_Lesson1_2.dat", cut);
  fs::rename(pending / "5031_Lesson2_3.dat", pending / "claimed.5031_Lesson2_3.dat");
  auto later = ReadBytes(record / "studyrecord_001.dat");
  later[9] = uint8_t(later[9] + 1);  // 256 s later
  WriteBytes(record / "studyrecord_001.dat", later);

  auto reload = [&](CZYDicFileManage& next) {
    next.SetCurrentPath(folder.Wide().c_str());
    ASSERT_EQ(next.LoadCourseFile(path.c_str(), 5031, nullptr, 0), 1);
    ASSERT_EQ(next.InitCharacterInfo(4), 1);
  };
  CZYDicFileManage start;
  reload(start);
  EXPECT_EQ(StatusesRead(start, folder.Path().string()), "101 0");
  // It marks lesson 0 anew and keeps it: the other kept files stay as they are.
  _Course_Item& lesson0 = start.FindCourse(5031)->files[0]->items[0];
  lesson0.studyList->status = 0;
  lesson0.studyChanged = 1;
  ASSERT_EQ(start.SavePendingCourseStudyRecord(), 1);
  EXPECT_EQ(ReadBytes(pending / "5031_Lesson1_2.dat"), cut);
  EXPECT_TRUE(fs::exists(pending / "claimed.5031_Lesson2_3.dat"));
  EXPECT_TRUE(fs::exists(pending / "studyrecord_001.dat"));

  CZYDicFileManage placing;
  reload(placing);
  EXPECT_EQ(placing.PlacePendingStudyRecords("studyrecord_001.dat"), 2);  // lessons 0 and 2
  EXPECT_TRUE(fs::is_empty(pending));
  CZYDicFileManage after;
  reload(after);
  EXPECT_EQ(StatusesRead(after, folder.Path().string()), "001 0");
}

}  // namespace

// The demo program folder as the program's loading thread meets it: a copy of the folder
// that the build wrote is loaded through the bulk loaders, and what the pages look for
// (sort nodes of the item's course type, character-course groups, page XML) is there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

#include "Lexmora.h"

namespace fs = std::filesystem;

namespace {

class DemoFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // MORLUNE_DEMO names another demo folder to check; by default the one this tree built.
    const char* variable = std::getenv("MORLUNE_DEMO");
    const std::string demo = variable && *variable ? variable : MORLUNE_DEMO_FOLDER;
    ASSERT_TRUE(fs::exists(fs::path(demo) / "data" / "dicdata.mg")) << "the demo folder is built";
    folder_ = fs::temp_directory_path() / ("demo-folder-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::copy(fs::path(demo) / "data", folder_ / "data", fs::copy_options::recursive);
    fs::copy(fs::path(demo) / "record", folder_ / "record", fs::copy_options::recursive);
    ASSERT_EQ(store_.SetCurrentPath(folder_.wstring().c_str()), 1);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Data(const char* name) const { return (folder_ / "data" / name).string(); }

  fs::path folder_;
  CZYDicFileManage store_;
};

TEST_F(DemoFolder, LoadsThroughTheBulkLoaders) {
  EXPECT_EQ(store_.LoadAllCourseFile(0), 1);
  EXPECT_EQ(store_.LoadCourseSort(Data("course.srt").c_str()), 1);
  EXPECT_EQ(store_.LoadAllCourseStudyRecord(), 1);
  EXPECT_TRUE(fs::is_empty(folder_ / "record"));
  EXPECT_GT(store_.GetDataVersion(), 1000);
}

TEST_F(DemoFolder, EveryCourseItemHangsUnderASortOfItsCategoryAndHasItsPage) {
  ASSERT_EQ(store_.LoadAllCourseFile(0), 1);
  ASSERT_EQ(store_.LoadCourseSort(Data("course.srt").c_str()), 1);
  std::set<std::pair<int, int>> sorts;  // (ID, number)
  for (_tagCourseSortItem* s = store_.GetFirstCourseSort(); s; s = store_.GetNextCourseSort())
    sorts.insert({s->id, s->number});

  for (short id : {5035, 5037, 5039, 5045, 5048}) {
    _Course_Data* course = store_.FindCourse(id);
    ASSERT_NE(course, nullptr) << id;
    ASSERT_FALSE(course->files.empty());
    for (auto& file : course->files) {
      ASSERT_FALSE(file->items.empty());
      for (size_t i = 0; i < file->items.size(); ++i) {
        const _Course_Item& item = file->items[i];
        EXPECT_FALSE(item.name.empty());
        EXPECT_FALSE(item.secondName.empty());
        if (item.courseType != 0) {
          EXPECT_TRUE(sorts.count({id * 10, int(item.courseType)})) << item.secondName;
        }
        ASSERT_EQ(store_.LoadCourseItem(file.get(), int(i)), 1);
        ASSERT_TRUE(item.content.has_value());
        EXPECT_NE(item.content->find("<Root>"), std::string::npos);
        EXPECT_NE(item.content->find("</Root>"), std::string::npos);
      }
    }
  }
}

TEST_F(DemoFolder, CharacterCategoryHasGroupsUnderItsHeadings) {
  ASSERT_EQ(store_.LoadCourseSort(Data("course.srt").c_str()), 1);
  int groups = 0;
  for (_tagCourseSortItem* s = store_.GetFirstCourseSort(); s; s = store_.GetNextCourseSort()) {
    if (s->kind != 6) continue;
    ++groups;
    EXPECT_EQ(s->id, 50330);
    _tagCourseSortItem* parent = store_.GetCourseSortItem(s->parent);
    ASSERT_NE(parent, nullptr) << s->number;
    EXPECT_EQ(parent->id, s->id);
    // The order is the group key: level x 100 + strokes, or 1000 + HSK level.
    EXPECT_TRUE((s->order > 100 && s->order < 300) || (s->order > 1000 && s->order <= 1006)) << s->order;
  }
  EXPECT_GT(groups, 40);
}

}  // namespace

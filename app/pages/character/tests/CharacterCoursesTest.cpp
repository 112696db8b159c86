// The character courses: the groups the dictionary walk links, the page numbers and the
// character list pages of a small synthetic dictionary.
#include <gtest/gtest.h>

#include <cstring>

#include "characterpages/CharacterCourses.h"
#include "coursetree/TreeControl.h"
#include "platform/TextCodec.h"

namespace {

// The tests find each built course by an id equal to `order`. `nameStringId` is the key into
// Fixture::texts.
_tagCourseSortItem Sort(int number, int order, int nameId) {
  _tagCourseSortItem sort;
  sort.number = number;
  sort.id = 50330;
  sort.kind = kTreeCharacterCourse;
  sort.parent = 0;
  sort.order = order;
  sort.nameStringId = nameId;
  return sort;
}

// Makes a loaded entry with one reading, so the walk does not need to complete it.
_Character_Dict_Item Entry(wchar_t character, int level, int strokes, int hsk, const wchar_t* pinyin,
                           const wchar_t* second) {
  _Character_Dict_Item entry;
  entry.codeWord = uint32_t(character);
  entry.level = uint8_t(level);
  entry.strokeCount = uint8_t(strokes);
  entry.hskLevel = uint8_t(hsk);
  entry.loaded = 1;
  entry.readingCount = 1;
  _Dict_Reading_Item reading;
  platform::CopyToField(reading.pinyin, 8, pinyin);
  platform::CopyToField(reading.secondText, 8, second);
  entry.readings.push_back(reading);
  return entry;
}

// A dictionary in memory; Complete() fills the entries the walk finds unread.
class FakeSource : public ICharacterSource {
 public:
  std::vector<_Character_Dict_Item> slots;
  std::vector<int> completed;
  _Character_Dict_Item* First() override {
    at_ = 0;
    return Next0();
  }
  _Character_Dict_Item* Next() override {
    ++at_;
    return Next0();
  }
  _Character_Dict_Item* Complete(int position) override {
    completed.push_back(position);
    // at() throws on an out-of-range position, so a bad position fails the test instead of
    // corrupting memory.
    _Character_Dict_Item& slot = slots.at(size_t(position));
    if (slot.readings.empty()) {
      _Dict_Reading_Item reading;
      platform::CopyToField(reading.pinyin, 8, L"xué");
      platform::CopyToField(reading.secondText, 8, L"xue");
      slot.readings.push_back(reading);
    }
    slot.loaded = 1;
    return &slot;
  }

 private:
  _Character_Dict_Item* Next0() { return at_ < slots.size() ? &slots[at_] : nullptr; }
  size_t at_ = 0;
};

struct Fixture {
  CMemoryTreeControl control;
  CCourseTree tree{control};
  std::vector<_tagCourseSortItem> sorts;
  std::map<int, std::wstring> texts;

  // Can be called again to rebuild the tree from the same sorts. Ids missing from texts give empty
  // names.
  void Build() {
    CourseTreeSource source;
    for (auto& sort : sorts) source.sorts.push_back(&sort);
    source.courseId = 5033;
    source.text = [this](int id) {
      auto found = texts.find(id);
      return found != texts.end() ? found->second : std::wstring();
    };
    tree.Build(source);
  }
  // `nth` counts down only on matching ids, so Course(105, 1) skips the first course with id 105
  // and returns the second.
  CourseTreeItem* Course(int order, size_t nth = 0) {
    for (CourseTreeItem* course : tree.CharacterCourses())
      if (course->id == order && nth-- == 0) return course;
    return nullptr;
  }
};

// Joins the names of the group members in group order, giving "" for an empty course.
std::wstring Characters(const CourseTreeItem& course) {
  std::wstring out;
  for (const CourseTreeItem* member : GroupMembers(course)) out += member->name;
  return out;
}

// 学 matches the stroke, HSK and name courses, and 吗 matches only the name course 1000. 无 matches
// nothing, and 乙 has no strokes, so the walk makes 3 + 1 = 4 links, each a new tree item.
TEST(CharacterGroups, LevelHskAndNameGroupsFirstCourseKeepsItsKey) {
  Fixture f;
  f.sorts = {Sort(1, 105, 0x10), Sort(2, 105, 0x11), Sort(3, 1002, 0x12), Sort(4, 7, 0x13), Sort(5, 1000, 0x14)};
  f.texts = {{0x10, L"5 strokes"}, {0x11, L"again"}, {0x12, L"HSK 2"}, {0x13, L"xue"}, {0x14, L"ma"}};
  f.Build();
  FakeSource dictionary;
  dictionary.slots.push_back(Entry(L'学', 1, 5, 2, L"xué", L"xue"));  // joins three groups
  dictionary.slots.push_back(Entry(L'吗', 2, 6, 0, L"ma", L"ma"));    // the name group of id 1000
  dictionary.slots.push_back(Entry(L'无', 1, 4, 0, L"wú", L"wu"));    // no course for its keys
  _Character_Dict_Item strokeless = Entry(L'乙', 1, 0, 2, L"yǐ", L"yi");
  dictionary.slots.push_back(strokeless);  // no strokes: takes no part
  const size_t before = f.tree.ItemCount();
  EXPECT_EQ(LinkCharacterGroups(f.tree, dictionary), 4);
  EXPECT_EQ(f.tree.ItemCount(), before + 4);
  EXPECT_EQ(Characters(*f.Course(105)), L"学");
  EXPECT_EQ(Characters(*f.Course(105, 1)), L"");  // the second course with id 105
  EXPECT_EQ(Characters(*f.Course(1002)), L"学");
  EXPECT_EQ(Characters(*f.Course(7)), L"学");
  EXPECT_EQ(Characters(*f.Course(1000)), L"吗");
  const CourseTreeItem* member = f.Course(1002)->nextInGroup;
  EXPECT_EQ(member->type, kTreeCharacter);
  EXPECT_EQ(member->id, 5);
  EXPECT_EQ(member->node, 0u);
  EXPECT_NE(f.tree.Find(member->handle), nullptr);

  // A second walk (the tree rebuilt its records, the courses start empty again).
  f.Build();
  LinkCharacterGroups(f.tree, dictionary);
  EXPECT_EQ(f.Course(105)->count, 1);
}

// Of the kGb2312Positions slots, only slot 3756 is never completed, because it is already loaded.
// The counts expect five slots in all to stay out of the groups.
TEST(CharacterGroups, EntriesReadByTheWalkAndPositionCharactersAreKept) {
  Fixture f;
  f.sorts = {Sort(1, 108, 0x10), Sort(2, 7, 0x13)};
  f.texts = {{0x10, L"8 strokes"}, {0x13, L"xue"}};
  f.Build();
  FakeSource dictionary;
  dictionary.slots.resize(kGb2312Positions);
  for (_Character_Dict_Item& slot : dictionary.slots) {
    slot.strokeCount = 8;
    slot.level = 1;
    slot.readingCount = 1;
    slot.loaded = 0;  // every entry is read by the walk
  }
  dictionary.slots[3756].loaded = 1;  // an unused position: never a character
  // Each kept entry joins two courses: course 108 by its eight strokes and course 7 by the "xue"
  // reading that Complete adds.
  EXPECT_EQ(LinkCharacterGroups(f.tree, dictionary), 2 * (kGb2312Positions - 5));
  EXPECT_EQ(dictionary.completed.size(), size_t(kGb2312Positions - 1));
  const CourseTreeItem* byName = f.Course(7);
  ASSERT_EQ(byName->count, kGb2312Positions - 5);  // the read entries are in the name group
  const std::vector<CourseTreeItem*> members = GroupMembers(*byName);
  EXPECT_EQ(members.front()->name, L"啊");  // position 0 without text: 0xB0A1
  EXPECT_EQ(dictionary.slots[0].codeWord, uint32_t(L'啊'));
  EXPECT_EQ(members.back()->name, L"齄");   // position 6,767 is the table's last character
  EXPECT_EQ(members.back()->previousInGroup, members[members.size() - 2]);
  // The index of the last member equals the count, so group indexes start at 1.
  EXPECT_EQ(GetItemIndex(byName, members.back()), kGb2312Positions - 5);
}

// Clamps pages below 1, INT32_MIN included, to page 1. In every row `more` is true exactly when
// `last` is below `total`.
TEST(CharacterPaging, PageNumbersTable) {
  struct Case {
    int page, total, first, last;
    bool more;
    int shownPage;
  } cases[] = {
      {1, 20, 1, 7, true, 1},    {7, 20, 6, 12, true, 7},    {8, 20, 7, 13, true, 8},
      {13, 20, 12, 18, true, 13}, {14, 20, 14, 20, false, 14}, {15, 15, 14, 15, false, 15},
      {0, 3, 1, 3, false, 1},    {-4, 3, 1, 3, false, 1},    {INT32_MIN, 20, 1, 7, true, 1},
      {3, 3, 1, 3, false, 3},    {6, 9, 1, 7, true, 6},      {20, 20, 19, 20, false, 20},
  };
  for (const Case& c : cases) {
    const PageNumberRange r = CharacterPageNumbers(c.page, c.total);
    EXPECT_EQ(r.page, c.shownPage) << c.page;
    EXPECT_EQ(r.first, c.first) << c.page;
    EXPECT_EQ(r.last, c.last) << c.page;
    EXPECT_EQ(r.more, c.more) << c.page;
  }
  // Thirty characters per page, rounded up: 30 gives 1 page, 31 gives 2 and 61 gives 3.
  EXPECT_EQ(CharacterTotalPages(0), 0);
  EXPECT_EQ(CharacterTotalPages(30), 1);
  EXPECT_EQ(CharacterTotalPages(31), 2);
  EXPECT_EQ(CharacterTotalPages(61), 3);
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // The search restarts one byte after each hit, so overlapping matches are counted too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The builder returns GBK. Converting it lets the test compare against UTF-8 literals, and a
// failed conversion fails the test.
std::string ListUtf8(const std::string& gbk) {
  std::string out;
  EXPECT_TRUE(platform::GbkToUtf8(gbk, out));
  return out;
}

// The code words are zeroed, so the walk names the 61 characters by GB2312 position. Slot 1 gets a
// second reading, slot 2 is learned four times and slot 3 has no readings.
TEST(CharacterList, SixtyOneCharactersOnThreePages) {
  Fixture f;
  f.sorts = {Sort(1, 1001, 0x12)};
  f.texts = {{0x12, L"HSK 1"}, {0x100002, L"Record"}, {0x100003, L"Status"}};
  f.Build();
  FakeSource dictionary;
  for (int i = 0; i < 61; ++i) {
    dictionary.slots.push_back(Entry(wchar_t(L'一' + i), 1, 3, 1, L"yī", L"yi"));
    dictionary.slots.back().codeWord = 0;  // characters by position: 啊, 阿, 埃, ...
  }
  dictionary.slots[1].readings.push_back(dictionary.slots[1].readings[0]);
  platform::CopyToField(dictionary.slots[1].readings[1].pinyin, 8, L"ē");
  dictionary.slots[2].study.status = 1;
  dictionary.slots[2].study.learnCount = 4;
  dictionary.slots[3].readings.clear();
  dictionary.slots[3].loaded = 1;
  LinkCharacterGroups(f.tree, dictionary);
  CourseTreeItem* course = f.Course(1001);
  ASSERT_EQ(course->count, 61);
  // Only slot 2 has status 1.
  EXPECT_EQ(CountLearned(*course, 1), 1);

  std::vector<std::wstring> pictures;
  CharacterListInput input;
  input.course = course;
  input.courseId = 5033;
  input.text = [&](int id) { return f.texts.count(id) ? f.texts[id] : std::wstring(); };
  input.picture = [&](std::wstring_view c) {
    pictures.emplace_back(c);
    return GlyphPictureName(c, GLYPH_REGULAR);
  };
  const std::string handle = CHandleRegistry::FormatHandle(course->handle);
  // Page 1, page 0 and a negative page all render the first page: 30 list items and one picture
  // request for each.
  for (int page : {1, 0, -3}) {
    input.page = page;
    pictures.clear();
    const std::string xml = ListUtf8(BuildCharacterListXml(input));
    EXPECT_EQ(Count(xml, "<List>\n"), 30) << page;
    EXPECT_EQ(pictures.size(), 30u);
    EXPECT_NE(xml.find("<Title>HSK 1</Title>\n"), std::string::npos);
    EXPECT_NE(xml.find("<HaveUsrPreLink>hidden</HaveUsrPreLink>\n<UsrPreLink></UsrPreLink>\n"), std::string::npos);
    // The ampersand in the link appears escaped twice in the XML text.
    EXPECT_NE(xml.find("<HaveUsrNextLink>show</HaveUsrNextLink>\n<UsrNextLink>[[a href='app://gotocharacter?data=" +
                       handle + "&amp;amp;page=2']]</UsrNextLink>\n"),
              std::string::npos);
    EXPECT_NE(xml.find("<PageList>\n[[strong]]1[[/strong]]\n[[a href='app://gotocharacter?data=" + handle +
                       "&amp;amp;page=2']]2[[/a]]\n"),
              std::string::npos);
    EXPECT_NE(xml.find("<CHValue>啊</CHValue>"), std::string::npos);
    // The 31st character, index 30, must not be on page 1.
    EXPECT_EQ(xml.find("<CHValue>" + platform::WideToUtf8OrEmpty(std::wstring(1, wchar_t(dictionary.slots[30].codeWord))) +
                       "</CHValue>"),
              std::string::npos);
  }
  input.page = 1;
  const std::string first = ListUtf8(BuildCharacterListXml(input));
  // One list element in full: the second character has two readings.
  const std::string second = "<List>\n<CourseID>5033</CourseID>\n<Value>" +
                             CHandleRegistry::FormatHandle(GroupMembers(*course)[1]->handle) +
                             "</Value>\n<ContentType>CharacterItem</ContentType>\n<CHValue>阿</CHValue>\n"
                             "<Title>阿</Title>\n<IsHsk>true</IsHsk>\n<HskLevel>HskLevel1</HskLevel>\n<HavePic></HavePic>\n"
                             "<ShowCount>true</ShowCount>\n<RecordTitle>Record</RecordTitle>\n"
                             "<StatusTitle>Status</StatusTitle>\n<Record>0</Record>\n<LearnStatus>false</LearnStatus>\n"
                             "<ImageInformation>[[li class=\"BodyImage\"]][[img src=\"res://Temp/Regular-963f.png\"/]]"
                             "[[/li]]</ImageInformation>\n<Description>yī , ē</Description>\n</List>\n";
  EXPECT_NE(first.find(second), std::string::npos) << first.substr(0, 2000);
  EXPECT_NE(first.find("<Record>4</Record>\n<LearnStatus>true</LearnStatus>"), std::string::npos);
  EXPECT_NE(first.find("<Description></Description>"), std::string::npos);  // no readings

  // 61 = 30 + 30 + 1, so page 3 holds one item, links back to page 2 and hides the next link.
  input.page = 3;
  const std::string last = ListUtf8(BuildCharacterListXml(input));
  EXPECT_EQ(Count(last, "<List>\n"), 1);
  EXPECT_NE(last.find("<HaveUsrPreLink>show</HaveUsrPreLink>\n<UsrPreLink>[[a href='app://gotocharacter?data=" +
                      handle + "&amp;amp;page=2']]</UsrPreLink>\n<UsrEndPreLink>[[/a]]</UsrEndPreLink>\n"),
            std::string::npos);
  EXPECT_NE(last.find("<HaveUsrNextLink>hidden</HaveUsrNextLink>"), std::string::npos);
  EXPECT_NE(last.find("[[strong]]3[[/strong]]\n</PageList>"), std::string::npos);

  // A picture that could not be drawn shows the empty picture.
  input.picture = [](std::wstring_view) { return std::wstring(); };
  EXPECT_NE(BuildCharacterListXml(input).find("res://Temp/Empty.png"), std::string::npos);

  // A course with no members produces no XML at all.
  CourseTreeItem empty;
  input.course = &empty;
  EXPECT_EQ(BuildCharacterListXml(input), "");
}

}  // namespace

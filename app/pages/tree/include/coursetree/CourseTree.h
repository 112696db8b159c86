// The course tree of one course category: its records (`CourseTreeItem`), built from the
// course-sort list and the category's course files into a tree control. Records are named
// outside by 32-bit handles from a registry; a rebuild releases every handle, so a handle
// printed into a page of an earlier tree names nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Lexmora.h"
#include "coursetree/TreeControl.h"
#include "shellcore/HandleRegistry.h"

// Record types of tree nodes.
enum CourseTreeItemType : int {
  kTreeRoot = 0,            // also a course sort of kind 0
  kTreeSort = 1,            // course sorts of kind 1 and 2
  kTreeSort2 = 2,
  kTreeLesson = 3,          // course item of item type 0, 1 or any other
  kTreeMovie = 4,           // item type 2
  kTreeOther = 5,           // item type 3: selecting it does nothing
  kTreeCharacterCourse = 6, // course sort of kind 6
  kTreeCharacter = 7,       // only in character groups, never in the tree control
  kTreeSound = 8,           // item type 4
};

struct CourseTreeItem {
  static constexpr size_t kNameLength = 63;  // captions are kept cut to this many characters

  int id = 0;     // root -1; sort: its order; course item: its index in its file; character: strokes
  int count = 0;  // character course: characters linked to it
  int type = kTreeRoot;
  std::wstring name;
  TreeNode node = 0;  // null for characters
  uint32_t handle = 0;
  _tagCourseSortItem* sort = nullptr;      // types 0 (not the root), 1, 2, 6
  _Course_Item* courseItem = nullptr;      // types 3, 4, 5, 8
  _Character_Dict_Item* character = nullptr;  // type 7
  CourseTreeItem* lastInGroup = nullptr;
  CourseTreeItem* previousInGroup = nullptr;
  CourseTreeItem* nextInGroup = nullptr;

  bool IsRoot() const { return type == kTreeRoot && !sort; }
  bool IsCourseItem() const;
  bool IsSortNode() const;  // types 0 (a sort), 1, 2, 6 with a sort record
};

// Tree icons (images of the tree's image list).
struct TreeIcons {
  int image = 0;
  int selectedImage = 0;
};
constexpr int64_t kNewItemSeconds = 604800;  // 7 days: items stamped this recently are new
// The icons of a course item stamped at `stamp`, seen at `now`: new items (age at most 7
// days, also stamps in the future) get 4/3, older ones 1/2.
TreeIcons CourseItemIcons(int64_t stamp, int64_t now);

// The characters of a character course's group, in the chain's order. The walk takes at
// most the course's count of links, so a chain that a damaged tree left looping ends too.
std::vector<CourseTreeItem*> GroupMembers(const CourseTreeItem& course);
// How many characters of the course have study status `status`.
int CountLearned(const CourseTreeItem& course, int status);

// The 1-based position of `item` in the next-in-group chain of `group` (a character
// course): 0 for a null item; the chain's length plus one when the item is not in it.
int GetItemIndex(const CourseTreeItem* group, const CourseTreeItem* item);

// The item type of a course item's record by its item type.
int CourseItemTreeType(uint8_t itemType);

// What one rebuild reads.
struct CourseTreeSource {
  std::vector<_tagCourseSortItem*> sorts;  // the course-sort list, in the library's order
  _Course_Data* course = nullptr;           // the category's course, or null
  int courseId = 0;                         // the category when there is no course data
  int contentLanguage = 0;                  // 0: item names, else second names
  int64_t now = 0;                          // for the icons of new items
  std::function<std::wstring(int)> text;    // interface text by id
};

class CCourseTree {
 public:
  static constexpr int kRootTextId = 0x1000;
  static constexpr int kAllSortsCategory = 34;  // shows every sort of the list

  explicit CCourseTree(ITreeControl& tree) : m_tree(tree) {}
  CCourseTree(const CCourseTree&) = delete;
  CCourseTree& operator=(const CCourseTree&) = delete;

  // Empties the tree and its records (every handle released).
  void Clear();
  // Builds the tree of a category: root, its sorts, the items of its course files. The
  // caller selects the root afterwards. The course data pointer follows the source: null
  // when the category has none. The category id becomes the course's id, else the
  // source's id when it is above 0, else stays.
  void Build(const CourseTreeSource& source);

  // Where a node with `order` goes among the children of `parent`: after the last child
  // whose order is at most `order` (and at most 255 below it), else first; appended for
  // no parent or a negative order. Answered from the tree's own model of each node's
  // children, never by walking the control's siblings.
  TreeInsertPos FindInsertPosition(TreeNode parent, int order) const;

  CourseTreeItem* Find(uint32_t handle) const { return m_registry.Lookup(handle); }
  CourseTreeItem* Find(std::string_view handleText) const { return m_registry.Lookup(handleText); }
  // The record a node carries (null for a node without one or from an earlier tree).
  CourseTreeItem* FindByNode(TreeNode node) const;
  // The first course-item record (types 3, 4, 5, 8) whose course item is `key`.
  CourseTreeItem* FindByCourseItem(const _Course_Item* key) const;
  // The first node, in tree order from the root, whose caption contains `text`.
  CourseTreeItem* FindByLabel(std::wstring_view text) const;
  // The children of a node in tree order.
  std::vector<CourseTreeItem*> Children(const CourseTreeItem& item) const;
  int ChildNodeCount(const CourseTreeItem& item) const;
  CourseTreeItem* Root() const;

  _Course_Data* CourseData() const { return m_course; }
  int CourseId() const { return m_courseId; }
  bool HasCharacterCourse() const { return m_hasCharacterCourse; }
  // Changes whenever the records go (Clear): a record kept from before is gone.
  uint64_t Generation() const { return m_generation; }
  size_t ItemCount() const { return m_items.size(); }
  const std::deque<CourseTreeItem>& Items() const { return m_items; }
  ITreeControl& Control() const { return m_tree; }
  // Every character course of the tree (their groups are linked by the character road).
  std::vector<CourseTreeItem*> CharacterCourses() const;
  // Appends a record that is not in the tree control (characters of a group).
  CourseTreeItem* AddDetachedItem(const CourseTreeItem& item);

 private:
  // The children of one node in the order the control shows them, and the last child of
  // each order (sorts count with their order, course items with their number; children
  // without one are passed over when a place is sought).
  struct ChildList {
    std::list<CourseTreeItem*> inOrder;
    std::map<int, std::list<CourseTreeItem*>::iterator> lastOfOrder;
  };
  // What the control shows of a node: its whole caption (the record keeps it cut) and icons.
  struct NodeLook {
    std::wstring caption;
    TreeIcons icons;
  };
  using NodeLooks = std::unordered_map<const CourseTreeItem*, NodeLook>;

  CourseTreeItem* Append(CourseTreeItem item);
  static void AppendChild(ChildList& children, CourseTreeItem* child);
  static void PlaceChild(ChildList& children, CourseTreeItem* child);
  const ChildList* ChildrenOf(const CourseTreeItem& item) const;
  // Hands the finished tree to the control, parents before their children, each node's
  // children appended in their order.
  void InsertNodes(CourseTreeItem& root, const NodeLooks& looks);

  ITreeControl& m_tree;
  std::deque<CourseTreeItem> m_items;  // records never move once added
  THandleRegistry<CourseTreeItem> m_registry;
  std::map<int, CourseTreeItem*> m_sortRecords;  // by sort number: the first sort of each number
  std::unordered_map<const CourseTreeItem*, ChildList> m_children;
  _Course_Data* m_course = nullptr;
  int m_courseId = -1;
  bool m_hasCharacterCourse = false;
  uint64_t m_generation = 0;
};

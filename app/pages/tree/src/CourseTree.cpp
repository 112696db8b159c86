#include "coursetree/CourseTree.h"

#include <climits>
#include <optional>

#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"

namespace {

constexpr int kRootIcon = 0;
constexpr TreeIcons kSortIcons{1, 2};

std::optional<int> ItemOrder(const CourseTreeItem& item) {
  if (item.IsCourseItem()) return item.courseItem->itemNumber;
  if ((item.type == kTreeSort || item.type == kTreeSort2) && item.sort) return item.sort->order;
  return std::nullopt;
}

// How far below its own order a sibling may be for a node to go after it.
constexpr int64_t kOrderReach = 255;

// The sibling a node of `order` goes after: the latest at the nearest order at or below
// it, at most kOrderReach below (equal orders thus keep their insertion order); none
// when there is no such sibling, and the node goes first.
using Siblings = std::list<CourseTreeItem*>;
std::optional<Siblings::iterator> PlaceAfter(const std::map<int, Siblings::iterator>& lastOfOrder, int order) {
  auto at = lastOfOrder.upper_bound(order);
  if (at == lastOfOrder.begin()) return std::nullopt;
  --at;
  if (int64_t(order) - at->first > kOrderReach) return std::nullopt;
  return at->second;
}

}  // namespace

// A node appended, or placed by its order, is the latest of its order among its
// siblings: a sibling of the same order would have been the one it went after.
void CCourseTree::AppendChild(ChildList& children, CourseTreeItem* child) {
  const auto at = children.inOrder.insert(children.inOrder.end(), child);
  if (const std::optional<int> order = ItemOrder(*child)) children.lastOfOrder[*order] = at;
}

void CCourseTree::PlaceChild(ChildList& children, CourseTreeItem* child) {
  const std::optional<int> order = ItemOrder(*child);
  if (!order || *order < 0) return AppendChild(children, child);
  const auto after = PlaceAfter(children.lastOfOrder, *order);
  const auto at = children.inOrder.insert(after ? std::next(*after) : children.inOrder.begin(), child);
  children.lastOfOrder[*order] = at;
}

bool CourseTreeItem::IsCourseItem() const {
  return courseItem && (type == kTreeLesson || type == kTreeMovie || type == kTreeOther || type == kTreeSound);
}

bool CourseTreeItem::IsSortNode() const { return sort != nullptr; }

TreeIcons CourseItemIcons(int64_t stamp, int64_t now) {
  if (now - stamp <= kNewItemSeconds) return {4, 3};
  return {1, 2};
}

std::vector<CourseTreeItem*> GroupMembers(const CourseTreeItem& course) {
  std::vector<CourseTreeItem*> members;
  int links = 0;
  for (CourseTreeItem* at = course.nextInGroup; at && links < course.count; at = at->nextInGroup, ++links)
    if (at->type == kTreeCharacter) members.push_back(at);
  return members;
}

int CountLearned(const CourseTreeItem& course, int status) {
  int n = 0;
  for (const CourseTreeItem* member : GroupMembers(course))
    if (member->character && member->character->study.status == status) ++n;
  return n;
}

int GetItemIndex(const CourseTreeItem* group, const CourseTreeItem* item) {
  if (!item) return 0;
  int index = 1;
  for (const CourseTreeItem* at = group ? group->nextInGroup : nullptr; at; at = at->nextInGroup, ++index) {
    if (at == item) return index;
    if (index > 1'000'000) break;  // a chain that loops is no group
  }
  return index;
}

int CourseItemTreeType(uint8_t itemType) {
  switch (itemType) {
    case 2: return kTreeMovie;
    case 3: return kTreeOther;
    case 4: return kTreeSound;
    default: return kTreeLesson;
  }
}

void CCourseTree::Clear() {
  m_tree.DeleteAllItems();
  m_registry.Clear();
  m_items.clear();
  m_sortRecords.clear();
  m_children.clear();
  m_hasCharacterCourse = false;
  ++m_generation;
}

CourseTreeItem* CCourseTree::Append(CourseTreeItem item) {
  if (item.name.size() > CourseTreeItem::kNameLength) item.name.resize(CourseTreeItem::kNameLength);
  m_items.push_back(std::move(item));
  CourseTreeItem* stored = &m_items.back();
  stored->handle = m_registry.Register(stored);
  if (stored->node) m_tree.SetItemHandle(stored->node, stored->handle);
  return stored;
}

CourseTreeItem* CCourseTree::AddDetachedItem(const CourseTreeItem& item) {
  CourseTreeItem copy = item;
  copy.node = 0;
  return Append(std::move(copy));
}

void CCourseTree::Build(const CourseTreeSource& source) {
  Clear();
  // A category without course data shows no course: the previous one is not kept.
  m_course = source.course;
  if (source.course) {
    m_courseId = source.course->courseId;
  } else if (source.courseId > 0) {
    m_courseId = source.courseId;
  }
  auto text = [&](int id) { return source.text ? source.text(id) : std::wstring(); };
  // The tree is built here first and handed to the control whole: placing a node among
  // thousands of siblings never asks the control for them.
  NodeLooks looks;

  const std::wstring rootText = text(kRootTextId);
  CourseTreeItem rootItem;
  rootItem.id = -1;
  rootItem.type = kTreeRoot;
  rootItem.name = rootText;
  CourseTreeItem* root = Append(std::move(rootItem));
  looks[root] = {rootText, {kRootIcon, kRootIcon}};

  const int category = m_courseId;
  for (_tagCourseSortItem* sort : source.sorts) {
    if (!sort || (sort->id / 10 != category && category != kAllSortsCategory)) continue;
    // Kind 0 has no parent look-up and goes under the root; a parent number that names
    // no sort of this tree also leaves the sort under the root.
    CourseTreeItem* parent = root;
    if (sort->kind != 0) {
      auto found = m_sortRecords.find(sort->parent);
      if (found != m_sortRecords.end()) parent = found->second;
    }
    CourseTreeItem item;
    item.id = sort->order;
    item.type = sort->kind;
    item.name = text(sort->nameStringId);
    item.sort = sort;
    std::wstring caption = item.name;
    CourseTreeItem* stored = Append(std::move(item));
    looks[stored] = {std::move(caption), kSortIcons};
    AppendChild(m_children[parent], stored);
    m_sortRecords.emplace(sort->number, stored);
    if (sort->kind == kTreeCharacterCourse) m_hasCharacterCourse = true;
  }

  if (m_course) {
    int running = 1;
    for (const std::unique_ptr<_Course_File_Item>& file : m_course->files) {
      if (!file) continue;
      for (size_t i = 0; i < file->items.size(); ++i) {
        _Course_Item& courseItem = file->items[i];
        const std::string& name = source.contentLanguage == 0 ? courseItem.name : courseItem.secondName;
        CourseTreeItem* parent = root;
        if (courseItem.courseType <= uint32_t(INT_MAX)) {
          auto found = m_sortRecords.find(static_cast<int>(courseItem.courseType));
          if (found != m_sortRecords.end() && found->second->sort->id == category * 10) parent = found->second;
        }
        CourseTreeItem item;
        item.id = static_cast<int>(i);
        item.type = CourseItemTreeType(courseItem.itemType);
        item.name = platform::GbkToWideLossy(name);
        item.courseItem = &courseItem;
        std::wstring caption = item.name;
        CourseTreeItem* stored = Append(std::move(item));
        looks[stored] = {std::move(caption), CourseItemIcons(courseItem.timeStamp, source.now)};
        PlaceChild(m_children[parent], stored);
        // The running number is the item's ContentID on list pages.
        courseItem.reserved =
            static_cast<int32_t>((uint32_t(courseItem.reserved) & 0xFFFF0000u) | uint32_t(running & 0xFFFF));
        courseItem.owner = file.get();
        ++running;
      }
    }
  }
  InsertNodes(*root, looks);
}

void CCourseTree::InsertNodes(CourseTreeItem& root, const NodeLooks& looks) {
  auto insert = [&](CourseTreeItem& item, TreeNode parent) {
    const NodeLook& look = looks.at(&item);
    item.node = m_tree.InsertItem(look.caption, look.icons.image, look.icons.selectedImage, parent, TreeInsertPos::Last());
    if (item.node) m_tree.SetItemHandle(item.node, item.handle);
  };
  insert(root, 0);
  std::vector<CourseTreeItem*> pending{&root};
  while (!pending.empty()) {
    CourseTreeItem* parent = pending.back();
    pending.pop_back();
    const ChildList* children = ChildrenOf(*parent);
    // A node the control refused takes its children with it.
    if (!children || !parent->node) continue;
    for (CourseTreeItem* child : children->inOrder) {
      insert(*child, parent->node);
      pending.push_back(child);
    }
  }
}

const CCourseTree::ChildList* CCourseTree::ChildrenOf(const CourseTreeItem& item) const {
  auto found = m_children.find(&item);
  return found != m_children.end() ? &found->second : nullptr;
}

CourseTreeItem* CCourseTree::FindByNode(TreeNode node) const {
  if (!node) return nullptr;
  CourseTreeItem* item = m_registry.Lookup(m_tree.GetItemHandle(node));
  return item && item->node == node ? item : nullptr;
}

TreeInsertPos CCourseTree::FindInsertPosition(TreeNode parent, int order) const {
  if (!parent || order < 0) return TreeInsertPos::Last();
  const CourseTreeItem* record = FindByNode(parent);
  const ChildList* children = record ? ChildrenOf(*record) : nullptr;
  if (!children) return TreeInsertPos::First();
  const auto after = PlaceAfter(children->lastOfOrder, order);
  return after ? TreeInsertPos::After((**after)->node) : TreeInsertPos::First();
}

CourseTreeItem* CCourseTree::FindByCourseItem(const _Course_Item* key) const {
  if (!key) return nullptr;
  for (const CourseTreeItem& item : m_items)
    if (item.IsCourseItem() && item.courseItem == key) return const_cast<CourseTreeItem*>(&item);
  return nullptr;
}

CourseTreeItem* CCourseTree::FindByLabel(std::wstring_view text) const {
  // Depth first, in the order the tree shows its nodes.
  std::vector<CourseTreeItem*> pending;
  if (CourseTreeItem* root = Root()) pending.push_back(root);
  while (!pending.empty()) {
    CourseTreeItem* item = pending.back();
    pending.pop_back();
    if (m_tree.GetItemText(item->node).find(text) != std::wstring::npos) return item;
    if (const ChildList* children = ChildrenOf(*item))
      pending.insert(pending.end(), children->inOrder.rbegin(), children->inOrder.rend());
  }
  return nullptr;
}

std::vector<CourseTreeItem*> CCourseTree::Children(const CourseTreeItem& item) const {
  const ChildList* children = item.node ? ChildrenOf(item) : nullptr;
  if (!children) return {};
  return {children->inOrder.begin(), children->inOrder.end()};
}

int CCourseTree::ChildNodeCount(const CourseTreeItem& item) const {
  const ChildList* children = item.node ? ChildrenOf(item) : nullptr;
  return children ? int(children->inOrder.size()) : 0;
}

CourseTreeItem* CCourseTree::Root() const { return FindByNode(m_tree.GetRoot()); }

std::vector<CourseTreeItem*> CCourseTree::CharacterCourses() const {
  std::vector<CourseTreeItem*> courses;
  for (const CourseTreeItem& item : m_items)
    if (item.type == kTreeCharacterCourse && item.sort) courses.push_back(const_cast<CourseTreeItem*>(&item));
  return courses;
}

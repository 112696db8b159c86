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

}  // namespace

bool CourseTreeItem::IsCourseItem() const {
  return courseItem && (type == kTreeLesson || type == kTreeMovie || type == kTreeOther || type == kTreeSound);
}

bool CourseTreeItem::IsSortNode() const { return sort != nullptr; }

TreeIcons CourseItemIcons(int64_t stamp, int64_t now) {
  if (now - stamp <= kNewItemSeconds) return {4, 3};
  return {1, 2};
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
  m_sortNodes.clear();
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

  const std::wstring rootText = text(kRootTextId);
  const TreeNode root = m_tree.InsertItem(rootText, kRootIcon, kRootIcon, 0, TreeInsertPos::Last());
  CourseTreeItem rootItem;
  rootItem.id = -1;
  rootItem.type = kTreeRoot;
  rootItem.name = rootText;
  rootItem.node = root;
  Append(std::move(rootItem));

  const int category = m_courseId;
  for (_tagCourseSortItem* sort : source.sorts) {
    if (!sort || (sort->id / 10 != category && category != kAllSortsCategory)) continue;
    // Kind 0 has no parent look-up and goes under the root; a parent number that names
    // no sort of this tree also leaves the sort under the root.
    TreeNode parent = root;
    if (sort->kind != 0) {
      auto found = m_sortNodes.find(sort->parent);
      if (found != m_sortNodes.end()) parent = found->second.first;
    }
    const std::wstring caption = text(sort->nameStringId);
    const TreeNode node = m_tree.InsertItem(caption, kSortIcons.image, kSortIcons.selectedImage, parent,
                                            TreeInsertPos::Last());
    CourseTreeItem item;
    item.id = sort->order;
    item.type = sort->kind;
    item.name = caption;
    item.node = node;
    item.sort = sort;
    Append(std::move(item));
    m_sortNodes.emplace(sort->number, std::make_pair(node, sort));
    if (sort->kind == kTreeCharacterCourse) m_hasCharacterCourse = true;
  }

  if (!m_course) return;
  int running = 1;
  for (const std::unique_ptr<_Course_File_Item>& file : m_course->files) {
    if (!file) continue;
    for (size_t i = 0; i < file->items.size(); ++i) {
      _Course_Item& courseItem = file->items[i];
      const std::string& name = source.contentLanguage == 0 ? courseItem.name : courseItem.secondName;
      const std::wstring caption = platform::GbkToWideLossy(name);
      TreeNode parent = root;
      if (courseItem.courseType <= uint32_t(INT_MAX)) {
        auto found = m_sortNodes.find(static_cast<int>(courseItem.courseType));
        if (found != m_sortNodes.end() && found->second.second->id == category * 10 && found->second.first)
          parent = found->second.first;
      }
      const TreeIcons icons = CourseItemIcons(courseItem.timeStamp, source.now);
      const TreeNode node = m_tree.InsertItem(caption, icons.image, icons.selectedImage, parent,
                                              FindInsertPosition(parent, courseItem.itemNumber));
      CourseTreeItem item;
      item.id = static_cast<int>(i);
      item.type = CourseItemTreeType(courseItem.itemType);
      item.name = caption;
      item.node = node;
      item.courseItem = &courseItem;
      Append(std::move(item));
      // The running number is the item's ContentID on list pages.
      courseItem.reserved = static_cast<int32_t>((uint32_t(courseItem.reserved) & 0xFFFF0000u) | uint32_t(running & 0xFFFF));
      courseItem.owner = file.get();
      ++running;
    }
  }
}

CourseTreeItem* CCourseTree::FindByNode(TreeNode node) const {
  if (!node) return nullptr;
  CourseTreeItem* item = m_registry.Lookup(m_tree.GetItemHandle(node));
  return item && item->node == node ? item : nullptr;
}


TreeInsertPos CCourseTree::FindInsertPosition(TreeNode parent, int order) const {
  if (!parent || order < 0) return TreeInsertPos::Last();
  TreeNode child = m_tree.GetFirstChild(parent);
  if (!child) return TreeInsertPos::First();
  TreeNode candidate = 0;
  int64_t best = 255;
  for (; child; child = m_tree.GetNextSibling(child)) {
    const CourseTreeItem* item = FindByNode(child);
    if (!item) continue;
    const std::optional<int> childOrder = ItemOrder(*item);
    if (!childOrder) continue;
    const int64_t difference = int64_t(order) - *childOrder;
    // The latest sibling at the nearest order at or below: equal orders keep their
    // insertion order.
    if (difference >= 0 && difference <= best) {
      best = difference;
      candidate = child;
    }
  }
  return candidate ? TreeInsertPos::After(candidate) : TreeInsertPos::First();
}

CourseTreeItem* CCourseTree::FindByCourseItem(const _Course_Item* key) const {
  if (!key) return nullptr;
  for (const CourseTreeItem& item : m_items)
    if (item.IsCourseItem() && item.courseItem == key) return const_cast<CourseTreeItem*>(&item);
  return nullptr;
}

CourseTreeItem* CCourseTree::FindByLabel(std::wstring_view text) const {
  const TreeNode root = m_tree.GetRoot();
  if (!root) return nullptr;
  // Depth first, in the order the tree shows its nodes.
  std::vector<TreeNode> stack{root};
  while (!stack.empty()) {
    const TreeNode node = stack.back();
    stack.pop_back();
    if (m_tree.GetItemText(node).find(text) != std::wstring::npos) {
      if (CourseTreeItem* item = FindByNode(node)) return item;
    }
    std::vector<TreeNode> children;
    for (TreeNode child = m_tree.GetFirstChild(node); child; child = m_tree.GetNextSibling(child))
      children.push_back(child);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return nullptr;
}

std::vector<CourseTreeItem*> CCourseTree::Children(const CourseTreeItem& item) const {
  std::vector<CourseTreeItem*> children;
  if (!item.node) return children;
  for (TreeNode child = m_tree.GetFirstChild(item.node); child; child = m_tree.GetNextSibling(child))
    if (CourseTreeItem* record = FindByNode(child)) children.push_back(record);
  return children;
}

int CCourseTree::ChildNodeCount(const CourseTreeItem& item) const {
  int count = 0;
  if (!item.node) return 0;
  for (TreeNode child = m_tree.GetFirstChild(item.node); child; child = m_tree.GetNextSibling(child)) ++count;
  return count;
}

CourseTreeItem* CCourseTree::Root() const { return FindByNode(m_tree.GetRoot()); }

std::vector<CourseTreeItem*> CCourseTree::CharacterCourses() const {
  std::vector<CourseTreeItem*> courses;
  for (const CourseTreeItem& item : m_items)
    if (item.type == kTreeCharacterCourse && item.sort) courses.push_back(const_cast<CourseTreeItem*>(&item));
  return courses;
}

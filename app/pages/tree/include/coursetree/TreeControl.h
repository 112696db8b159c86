// The tree-control operations the course tree needs, so that building the tree, its
// ordering and the selection rules run without a window toolkit. Nodes are opaque
// non-zero numbers; a node carries the 32-bit handle of its record, never an address.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using TreeNode = uintptr_t;  // 0: no node

// Where a new node goes among its siblings.
struct TreeInsertPos {
  enum Kind { kFirst, kLast, kAfter } kind = kLast;
  TreeNode after = 0;  // kAfter: the sibling it follows

  static TreeInsertPos First() { return {kFirst, 0}; }
  static TreeInsertPos Last() { return {kLast, 0}; }
  static TreeInsertPos After(TreeNode sibling) { return {kAfter, sibling}; }
  bool operator==(const TreeInsertPos&) const = default;
};

class ITreeControl {
 public:
  virtual ~ITreeControl() = default;

  virtual void DeleteAllItems() = 0;
  // A node with no parent becomes the root (the control holds one).
  virtual TreeNode InsertItem(const std::wstring& text, int image, int selectedImage, TreeNode parent,
                              TreeInsertPos pos) = 0;
  virtual void SetItemHandle(TreeNode node, uint32_t handle) = 0;
  virtual uint32_t GetItemHandle(TreeNode node) const = 0;  // 0 when none
  virtual std::wstring GetItemText(TreeNode node) const = 0;
  virtual TreeNode GetFirstChild(TreeNode node) const = 0;
  virtual TreeNode GetNextSibling(TreeNode node) const = 0;
  virtual TreeNode GetParent(TreeNode node) const = 0;
  virtual TreeNode GetRoot() const = 0;
  virtual TreeNode GetSelection() const = 0;
  virtual bool HasChildren(TreeNode node) const = 0;
  virtual bool IsExpanded(TreeNode node) const = 0;
  virtual void Expand(TreeNode node) = 0;
  // Selects the node and raises the selection notification (as a click does).
  virtual void SelectItem(TreeNode node) = 0;
};

// The tree control in memory: the tests' control, and a model for tools.
class CMemoryTreeControl : public ITreeControl {
 public:
  struct Node {
    std::wstring text;
    int image = 0;
    int selectedImage = 0;
    TreeNode parent = 0;
    std::vector<TreeNode> children;
    uint32_t handle = 0;
    bool expanded = false;
  };

  // Called on every selection, as the toolkit's notification would be.
  std::function<void(TreeNode)> onSelect;

  void DeleteAllItems() override;
  TreeNode InsertItem(const std::wstring& text, int image, int selectedImage, TreeNode parent,
                      TreeInsertPos pos) override;
  void SetItemHandle(TreeNode node, uint32_t handle) override;
  uint32_t GetItemHandle(TreeNode node) const override;
  std::wstring GetItemText(TreeNode node) const override;
  TreeNode GetFirstChild(TreeNode node) const override;
  TreeNode GetNextSibling(TreeNode node) const override;
  TreeNode GetParent(TreeNode node) const override;
  TreeNode GetRoot() const override { return m_root; }
  TreeNode GetSelection() const override { return m_selection; }
  bool HasChildren(TreeNode node) const override;
  bool IsExpanded(TreeNode node) const override;
  void Expand(TreeNode node) override;
  void SelectItem(TreeNode node) override;

  const Node* Get(TreeNode node) const;
  // The captions of a node's children in order.
  std::vector<std::wstring> ChildTexts(TreeNode node) const;

 private:
  Node* Find(TreeNode node);
  std::vector<Node> m_nodes;  // node n is m_nodes[n - 1]; deleted nodes stay as holes
  size_t m_firstLive = 0;     // nodes before this index were deleted
  TreeNode m_root = 0;
  TreeNode m_selection = 0;
};

// The tip of a caption the tree's column cuts: it shows that caption whole while the
// pointer rests on it, and goes as soon as the pointer is anywhere else (another caption,
// the empty part of the tree, outside it), so that it never hides the nodes below.
class CCaptionTip {
 public:
  enum class Change { None, Show, Hide };

  // The pointer is on the caption of `node` (0: on no caption); `cut`: the column shows
  // that caption only in part. Show: the tip of `node` is shown now (in place of any
  // other); Hide: the tip shown goes.
  Change PointerAt(TreeNode node, bool cut);
  // The node whose caption the tip shows; 0 for none.
  TreeNode Shown() const { return m_shown; }

 private:
  TreeNode m_shown = 0;
};

// The tree-control operations of the course tree over the toolkit's tree control. A node
// is the toolkit's item id; its data holds the record's handle.
#pragma once

#include <wx/treectrl.h>

#include "coursetree/TreeControl.h"

class CWxTreeControl : public ITreeControl {
 public:
  explicit CWxTreeControl(wxTreeCtrl& tree) : tree_(tree) {}

  static wxTreeItemId ItemId(TreeNode node) { return wxTreeItemId(reinterpret_cast<void*>(node)); }
  static TreeNode Node(const wxTreeItemId& id) { return reinterpret_cast<TreeNode>(id.GetID()); }

  void DeleteAllItems() override { tree_.DeleteAllItems(); }
  TreeNode InsertItem(const std::wstring& text, int image, int selectedImage, TreeNode parent,
                      TreeInsertPos pos) override {
    wxTreeItemId id;
    if (!parent) {
      if (tree_.GetRootItem().IsOk()) return 0;
      id = tree_.AddRoot(text, image, selectedImage);
    } else if (pos.kind == TreeInsertPos::kFirst) {
      id = tree_.PrependItem(ItemId(parent), text, image, selectedImage);
    } else if (pos.kind == TreeInsertPos::kAfter) {
      id = tree_.InsertItem(ItemId(parent), ItemId(pos.after), text, image, selectedImage);
    } else {
      id = tree_.AppendItem(ItemId(parent), text, image, selectedImage);
    }
    return id.IsOk() ? Node(id) : 0;
  }
  void SetItemHandle(TreeNode node, uint32_t handle) override { tree_.SetItemData(ItemId(node), new HandleData(handle)); }
  uint32_t GetItemHandle(TreeNode node) const override {
    if (!node) return 0;
    auto* data = static_cast<HandleData*>(tree_.GetItemData(ItemId(node)));
    return data ? data->handle : 0;
  }
  std::wstring GetItemText(TreeNode node) const override {
    return node ? tree_.GetItemText(ItemId(node)).ToStdWstring() : std::wstring();
  }
  TreeNode GetFirstChild(TreeNode node) const override {
    if (!node) return 0;
    wxTreeItemIdValue cookie;
    const wxTreeItemId child = tree_.GetFirstChild(ItemId(node), cookie);
    return child.IsOk() ? Node(child) : 0;
  }
  TreeNode GetNextSibling(TreeNode node) const override {
    if (!node) return 0;
    const wxTreeItemId next = tree_.GetNextSibling(ItemId(node));
    return next.IsOk() ? Node(next) : 0;
  }
  TreeNode GetParent(TreeNode node) const override {
    if (!node) return 0;
    const wxTreeItemId parent = tree_.GetItemParent(ItemId(node));
    return parent.IsOk() ? Node(parent) : 0;
  }
  TreeNode GetRoot() const override {
    const wxTreeItemId root = tree_.GetRootItem();
    return root.IsOk() ? Node(root) : 0;
  }
  TreeNode GetSelection() const override {
    const wxTreeItemId selection = tree_.GetSelection();
    return selection.IsOk() ? Node(selection) : 0;
  }
  bool HasChildren(TreeNode node) const override { return node && tree_.ItemHasChildren(ItemId(node)); }
  bool IsExpanded(TreeNode node) const override { return node && tree_.IsExpanded(ItemId(node)); }
  void Expand(TreeNode node) override {
    if (!node) return;
    // The control measures every child of a node it expands. Frozen, it does that when it
    // is thawed, once the handler that expands (a selection that also builds a page) has
    // returned: a sort of thousands of texts is measured while the page loads, not before.
    tree_.Freeze();
    tree_.Expand(ItemId(node));
    wxTreeCtrl* tree = &tree_;
    tree_.CallAfter([tree] { tree->Thaw(); });
  }
  void SelectItem(TreeNode node) override {
    if (!node) return;
    tree_.SelectItem(ItemId(node));
    // As a click would have it: the node selected is in sight.
    tree_.EnsureVisible(ItemId(node));
  }


 private:
  // The handle of a node's record, as the node's data.
  class HandleData : public wxTreeItemData {
   public:
    explicit HandleData(uint32_t handle) : handle(handle) {}
    uint32_t handle;
  };

  wxTreeCtrl& tree_;
};

/*
 * Keeps a tree in memory behind the tree-control interface: nodes sit in one vector and are named
 * by their position plus one, so 0 names no node. Each node holds its parent and its ordered
 * children, and sibling walks search the parent's list. DeleteAllItems drops the tree by raising
 * m_firstLive past every node, so old numbers stay invalid instead of being reused, while their
 * storage stays in the vector. CCaptionTip tracks which node's caption tip is shown and reports
 * only changes.
 */
#include "coursetree/TreeControl.h"

#include <algorithm>

// Live nodes are those above m_firstLive: after three nodes are cleared, a new root is node 4 and
// node 2 returns null. The same test rejects 0 while m_firstLive is 0.
CMemoryTreeControl::Node* CMemoryTreeControl::Find(TreeNode node) {
  if (node <= m_firstLive || node > m_nodes.size()) return nullptr;
  return &m_nodes[node - 1];
}

const CMemoryTreeControl::Node* CMemoryTreeControl::Get(TreeNode node) const {
  return const_cast<CMemoryTreeControl*>(this)->Find(node);
}

void CMemoryTreeControl::DeleteAllItems() {
  // Node numbers are not reused: a node of the old tree names nothing.
  m_firstLive = m_nodes.size();
  m_root = 0;
  m_selection = 0;
}

TreeNode CMemoryTreeControl::InsertItem(const std::wstring& text, int image, int selectedImage, TreeNode parent,
                                        TreeInsertPos pos) {
  Node* parentNode = Find(parent);
  // A nonzero parent that is not live fails; no parent makes a root, which is refused while one
  // exists.
  if (parent && !parentNode) return 0;
  if (!parentNode && m_root) return 0;  // one root
  Node node;
  node.text = text;
  node.image = image;
  node.selectedImage = selectedImage;
  node.parent = parent;
  m_nodes.push_back(std::move(node));
  const TreeNode id = m_nodes.size();
  if (!parent) {
    m_root = id;
    return id;
  }
  // Looked up again because push_back may have moved the parent node.
  std::vector<TreeNode>& children = Find(parent)->children;
  auto at = children.end();
  if (pos.kind == TreeInsertPos::kFirst) {
    at = children.begin();
  } else if (pos.kind == TreeInsertPos::kAfter) {
    auto sibling = std::find(children.begin(), children.end(), pos.after);
    // An after-sibling that is not a child appends at the end.
    if (sibling != children.end()) at = sibling + 1;
  }
  children.insert(at, id);
  return id;
}

void CMemoryTreeControl::SetItemHandle(TreeNode node, uint32_t handle) {
  if (Node* n = Find(node)) n->handle = handle;
}

uint32_t CMemoryTreeControl::GetItemHandle(TreeNode node) const {
  const Node* n = Get(node);
  return n ? n->handle : 0;
}

std::wstring CMemoryTreeControl::GetItemText(TreeNode node) const {
  const Node* n = Get(node);
  return n ? n->text : std::wstring();
}

TreeNode CMemoryTreeControl::GetFirstChild(TreeNode node) const {
  const Node* n = Get(node);
  return n && !n->children.empty() ? n->children.front() : 0;
}

TreeNode CMemoryTreeControl::GetNextSibling(TreeNode node) const {
  const Node* n = Get(node);
  // The root has parent 0 and so no siblings.
  if (!n || !n->parent) return 0;
  const std::vector<TreeNode>& siblings = Get(n->parent)->children;
  auto at = std::find(siblings.begin(), siblings.end(), node);
  return at != siblings.end() && at + 1 != siblings.end() ? *(at + 1) : 0;
}

TreeNode CMemoryTreeControl::GetParent(TreeNode node) const {
  const Node* n = Get(node);
  return n ? n->parent : 0;
}

bool CMemoryTreeControl::HasChildren(TreeNode node) const {
  const Node* n = Get(node);
  return n && !n->children.empty();
}

bool CMemoryTreeControl::IsExpanded(TreeNode node) const {
  const Node* n = Get(node);
  return n && n->expanded;
}

void CMemoryTreeControl::Expand(TreeNode node) {
  if (Node* n = Find(node)) n->expanded = true;
}

void CMemoryTreeControl::SelectItem(TreeNode node) {
  if (!Find(node)) return;
  m_selection = node;
  // The callback runs on every selection of a live node, even the one already selected.
  if (onSelect) onSelect(node);
}

std::vector<std::wstring> CMemoryTreeControl::ChildTexts(TreeNode node) const {
  std::vector<std::wstring> texts;
  for (TreeNode child = GetFirstChild(node); child; child = GetNextSibling(child)) texts.push_back(GetItemText(child));
  return texts;
}

CCaptionTip::Change CCaptionTip::PointerAt(TreeNode node, bool cut) {
  // Only a cut caption has a tip: PointerAt(5, true) gives Show, the same call again gives None,
  // then PointerAt(5, false) gives Hide.
  const TreeNode tip = cut ? node : 0;
  if (tip == m_shown) return Change::None;
  m_shown = tip;
  return tip ? Change::Show : Change::Hide;
}

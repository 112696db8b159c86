// The course tree on the toolkit's tree control (run under xvfb-run): the same order of
// nodes as the model, one root page per rebuild whatever was selected before, and a
// click on a node showing its page once.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/treectrl.h>

#include "GuiTestSupport.h"
#include "TreeTestSupport.h"
#include "WxTreeControl.h"
#include "shellcore/PageCallbacks.h"

using namespace treetest;

namespace {

// Builds a real frame and tree control around the tree logic, so selection changes arrive as
// toolkit events that only take effect once PumpEvents delivers them.
class TreeGuiTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CopyHalvane(scratch_.Path()));
    SetPageCallbackContext(scratch_.Path(), nullptr);
    host_.folder = scratch_.Path();
    host_.currentCourse = 5035;
    host_.texts = {{CCourseTree::kRootTextId, L"Courses"}, {10, L"Texts"}, {11, L"Long"}};
    // Sorts 7 and 8 hang under parent 0 with orders 1 and 2, named by texts 10 and 11, so Texts
    // comes before Long; items of course type 7 fall under Texts and type 8 under Long.
    sorts_ = {Sort(7, 50350, 1, 0, 1, 10), Sort(8, 50350, 1, 0, 2, 11)};
    for (auto& sort : sorts_) host_.sorts.push_back(&sort);
    course_ = Course(5035, {Item("a5", 7, 5), Item("b5", 7, 5), Item("c3", 7, 3), Item("d9", 7, 9), Item("e0", 8, 0),
                            Item("free", 42, 1), Item("movie", 7, 4, 2)});

    frame_ = new wxFrame(nullptr, wxID_ANY, "tree", wxPoint(0, 0), wxSize(400, 600));
    tree_ = new wxTreeCtrl(frame_, wxID_ANY, wxDefaultPosition, wxSize(400, 600), wxTR_HAS_BUTTONS | wxTR_SINGLE);
    control_ = std::make_unique<CWxTreeControl>(*tree_);
    logic_ = std::make_unique<CItemTreeLogic>(*control_, host_);
    // Gated by listening_ so that TearDown can shut the logic off before the control deletes its
    // items.
    tree_->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& event) {
      if (listening_) logic_->OnSelectionChanged(CWxTreeControl::Node(event.GetItem()));
    });
    frame_->Show();
    PumpEvents(std::chrono::milliseconds(50));
  }
  void TearDown() override {
    listening_ = false;  // the tree's own deletion notifies too
    frame_->Destroy();
    PumpEvents(std::chrono::milliseconds(50));
    SetPageCallbackContext({}, nullptr);
  }

  // Only named page loads are counted; a navigation records an empty name and never counts.
  int ListPagesShown() const {
    int pages = 0;
    for (const Shown& shown : host_.shown) pages += shown.name == L"History" ? 1 : 0;
    return pages;
  }

  ScratchFolder scratch_;
  FakeHost host_;
  std::vector<_tagCourseSortItem> sorts_;
  std::unique_ptr<_Course_Data> course_;
  bool listening_ = true;
  wxFrame* frame_ = nullptr;
  wxTreeCtrl* tree_ = nullptr;
  std::unique_ptr<CWxTreeControl> control_;
  std::unique_ptr<CItemTreeLogic> logic_;
};

// Walks first child then siblings, so the captions come in the control's own order; taking an
// ITreeControl lets the toolkit control and the in-memory model be compared the same way.
std::vector<std::wstring> ChildTexts(const ITreeControl& control, TreeNode node) {
  std::vector<std::wstring> texts;
  for (TreeNode child = control.GetFirstChild(node); child; child = control.GetNextSibling(child))
    texts.push_back(control.GetItemText(child));
  return texts;
}

TEST_F(TreeGuiTest, SameOrderAsTheModelAndOneRootPagePerRebuild) {
  logic_->RefreshTreeList(course_.get(), 0);
  PumpEvents(std::chrono::milliseconds(50));
  EXPECT_EQ(ListPagesShown(), 1);

  CMemoryTreeControl model;
  // The copied host keeps the same text map and sort pointers, but its shown list is separate, so
  // the model's own root page does not add to ListPagesShown.
  FakeHost modelHost = host_;
  CItemTreeLogic modelLogic(model, modelHost);
  modelLogic.RefreshTreeList(course_.get(), 0);
  EXPECT_EQ(ChildTexts(*control_, control_->GetRoot()), model.ChildTexts(model.GetRoot()));
  // Children sort by item number, ties keeping course order: c3 (3), movie (4), a5 and b5 (5),
  // then d9 (9).
  EXPECT_EQ(ChildTexts(*control_, logic_->Tree().FindByLabel(L"Texts")->node),
            (std::vector<std::wstring>{L"c3", L"movie", L"a5", L"b5", L"d9"}));
  EXPECT_TRUE(tree_->IsExpanded(tree_->GetRootItem()));

  // A node clicked: its page once.
  host_.shown.clear();
  // Selecting raises a selection event; the pump delivers it, and the logic then loads Long's page
  // listing e0.
  ASSERT_TRUE(logic_->SelectByLabel(L"Long"));
  PumpEvents(std::chrono::milliseconds(50));
  EXPECT_EQ(ListPagesShown(), 1);
  EXPECT_NE(host_.shown.back().html.find(L"e0"), std::wstring::npos);

  // Rebuilt with another node selected, and with the root selected: the root's page once.
  for (int round = 0; round < 2; ++round) {
    host_.shown.clear();
    logic_->RefreshTreeList(course_.get(), 0);
    PumpEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(ListPagesShown(), 1) << round;
    EXPECT_EQ(control_->GetSelection(), control_->GetRoot()) << round;
    EXPECT_NE(host_.shown.back().html.find(L"Texts"), std::wstring::npos) << round;
  }
  // The node's data is the record's handle.
  const CourseTreeItem* movie = logic_->Tree().FindByLabel(L"movie");
  EXPECT_EQ(control_->GetItemHandle(movie->node), movie->handle);
}

}  // namespace

// InitGoogleTest removes gtest's own flags from argc and argv before the rest are handed to
// RunGuiTests.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RunGuiTests(argc, argv);
}

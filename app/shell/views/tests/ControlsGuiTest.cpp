// The splitter as a window, driven by real pointer input on an X server (run under
// xvfb-run). The shared controls' tests are shellui's (app/shell/ui/tests).
#include <gtest/gtest.h>
#include <wx/panel.h>

#include "ControlsTestFixture.h"
#include "ZySplitterWnd.h"

namespace {

TEST_F(ControlsTest, SplitterButtonFoldsAndTheBarUnfolds) {
  auto* splitter = new CZySplitterWnd(frame, 1, 2);
  splitter->SetCollapseSide(kCollapseLeft, 0);
  ASSERT_EQ(splitter->LoadButtonBitmaps(), 1);
  auto* left = new wxPanel(splitter);
  auto* right = new wxPanel(splitter);
  splitter->CreateView(0, 0, left, wxSize(175, 0));
  splitter->CreateView(0, 1, right, wxSize(0, 0));
  splitter->SetColumnInfo(0, 200, 200);
  frame->SendSizeEvent();
  PumpEvents(std::chrono::milliseconds(100));
  ASSERT_EQ(left->GetSize().x, 202);

  const SplitterRect b = splitter->Logic().ButtonRect();
  Click(splitter, b.left + 3, b.top + 18);
  EXPECT_EQ(splitter->Logic().collapsed, 1);
  EXPECT_FALSE(left->IsShown());
  EXPECT_GT(right->GetSize().x, 700);

  // Dragging the bar (away from the button) unfolds the tree again.
  MoveTo(splitter, 4, 20);
  sim.MouseDown();
  PumpEvents(std::chrono::milliseconds(30));
  MoveTo(splitter, 60, 20);
  sim.MouseUp();
  PumpEvents(std::chrono::milliseconds(60));
  EXPECT_EQ(splitter->Logic().collapsed, 0);
  EXPECT_TRUE(left->IsShown());
  EXPECT_EQ(left->GetSize().x, 202);

  EXPECT_EQ(splitter->HideColumn(), 1);
  EXPECT_FALSE(left->IsShown());
  EXPECT_EQ(right->GetPosition().x, 0);
  EXPECT_EQ(splitter->ShowColumn(), 1);
  EXPECT_TRUE(left->IsShown());
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RunGuiTests(argc, argv);
}

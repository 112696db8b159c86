// The splitter, the mini toolbar and the bitmap button as windows, driven by real
// pointer input on an X server (run under xvfb-run).
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include "GuiTestSupport.h"
#include "shellui/ZyButton.h"
#include "shellui/ZyMiniToolbar.h"
#include "ZySplitterWnd.h"

namespace {

// Each test gets a shown 800x600 frame at the screen origin and a simulator that moves the real
// pointer. Events are pumped after every step so that the X server delivers the input before the
// checks run.
class ControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "controls", wxPoint(0, 0), wxSize(800, 600));
    frame->Show();
    PumpEvents(std::chrono::milliseconds(100));
  }
  void TearDown() override {
    // wx destroys a top-level frame only once idle, so events are pumped to let it and its
    // children go before the next test.
    frame->Destroy();
    PumpEvents(std::chrono::milliseconds(50));
  }
  // Moves the pointer to a point of `window` and lets the events arrive.
  void MoveTo(wxWindow* window, int x, int y) {
    // The simulator works in screen coordinates, hence the conversion from the window's client
    // point.
    sim.MouseMove(window->ClientToScreen(wxPoint(x, y)));
    PumpEvents(std::chrono::milliseconds(60));
  }
  void Click(wxWindow* window, int x, int y) {
    MoveTo(window, x, y);
    sim.MouseDown();
    PumpEvents(std::chrono::milliseconds(30));
    sim.MouseUp();
    PumpEvents(std::chrono::milliseconds(60));
  }

  wxFrame* frame = nullptr;
  wxUIActionSimulator sim;
};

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
  // The left pane is two pixels wider than the 200 given to SetColumnInfo.
  ASSERT_EQ(left->GetSize().x, 202);

  const SplitterRect b = splitter->Logic().ButtonRect();
  // The click lands 3 pixels right and 18 down from the fold button's top-left corner. Folding
  // sets collapsed to 1, hides the left pane and gives the right pane more than 700 of the 800
  // pixels.
  Click(splitter, b.left + 3, b.top + 18);
  EXPECT_EQ(splitter->Logic().collapsed, 1);
  EXPECT_FALSE(left->IsShown());
  EXPECT_GT(right->GetSize().x, 700);

  // Dragging the bar (away from the button) unfolds the tree again.
  MoveTo(splitter, 4, 20);
  sim.MouseDown();
  PumpEvents(std::chrono::milliseconds(30));
  // A 56-pixel drag to the right while the button is held.
  MoveTo(splitter, 60, 20);
  sim.MouseUp();
  PumpEvents(std::chrono::milliseconds(60));
  EXPECT_EQ(splitter->Logic().collapsed, 0);
  EXPECT_TRUE(left->IsShown());
  EXPECT_EQ(left->GetSize().x, 202);

  EXPECT_EQ(splitter->HideColumn(), 1);
  EXPECT_FALSE(left->IsShown());
  // With the column hidden, the right pane starts at x 0.
  EXPECT_EQ(right->GetPosition().x, 0);
  EXPECT_EQ(splitter->ShowColumn(), 1);
  EXPECT_TRUE(left->IsShown());
}

TEST_F(ControlsTest, MiniToolbarPostsItsButtonsToTheOwner) {
  auto* owner = new wxPanel(frame);
  owner->SetSize(600, 100);
  std::vector<int> posted;
  owner->Bind(EVT_MINITOOLBAR_COMMAND, [&](wxCommandEvent& e) { posted.push_back(e.GetInt()); });
  auto* bar = new CZyMiniToolbar(owner);
  bar->SetSize(0, 0, 600, 24);
  bar->AddButton("Back", 1007, 147, 0, 0);
  bar->AddButton("", 0, 0, 1, 0);
  bar->AddButton("Forward", 1008, 0, 0, 0);
  // Its last argument is 1, and a click on it posts nothing, as checked below.
  bar->AddButton("Out of range", 1048, 0, 0, 1);
  bar->LoadButtonImages();
  bar->SetSize(0, 0, 600, 25);  // the next layout takes the list icon's width
  PumpEvents(std::chrono::milliseconds(50));
  // Forward is 20 pixels wide after the relayout.
  EXPECT_EQ(bar->FindButton(1008)->width, 20);

  const wxRect back = *bar->FindButton(1007);
  Click(bar, back.x + back.width / 2, back.y + back.height / 2);
  const wxRect out = *bar->FindButton(1048);
  Click(bar, out.x + out.width / 2, out.y + out.height / 2);
  PumpEvents(std::chrono::milliseconds(50));
  // Only Back reached the owner; the click on 1048 added nothing.
  EXPECT_EQ(posted, std::vector<int>{1007});

  bar->EnableButton(1007, false);
  // A disabled button posts no command, so the list keeps its one entry.
  Click(bar, back.x + back.width / 2, back.y + back.height / 2);
  EXPECT_EQ(posted, std::vector<int>{1007});
}

TEST_F(ControlsTest, BitmapButtonClicksOnceWhenReleasedOutside) {
  auto* panel = new wxPanel(frame);
  panel->SetSize(400, 300);
  int clicks = 0;
  panel->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
    if (e.GetId() == 1085) ++clicks;
  });
  auto* button = new CZyButton(panel, 1085, 1085);
  button->Move(50, 50);
  EXPECT_EQ(button->GetSize(), wxSize(24, 24));
  MoveTo(button, 10, 10);
  EXPECT_EQ(button->Logic().FrameIndex(), 1);  // hover
  sim.MouseDown();
  PumpEvents(std::chrono::milliseconds(40));
  EXPECT_EQ(button->Logic().FrameIndex(), 2);  // pressed
  // The pointer leaves the button while still pressed. Releasing at (300, 250) of the panel still
  // counts as one click and returns the button to frame 0.
  MoveTo(panel, 300, 250);
  sim.MouseUp();
  PumpEvents(std::chrono::milliseconds(60));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button->Logic().FrameIndex(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  // InitGoogleTest removes the flags it knows from argc and argv before RunGuiTests receives them.
  testing::InitGoogleTest(&argc, argv);
  return RunGuiTests(argc, argv);
}

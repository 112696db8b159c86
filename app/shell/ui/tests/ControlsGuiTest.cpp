// The mini toolbar and the bitmap button as windows, driven by real pointer input on an
// X server (run under xvfb-run).
#include <gtest/gtest.h>
#include <wx/panel.h>

#include <vector>

#include "ControlsTestFixture.h"
#include "shellui/ZyButton.h"
#include "shellui/ZyMiniToolbar.h"

namespace {

// Adds a button with its own art, a windowless kind 1 slot, a list-image button and a
// right-aligned one, then clicks Back and the right-aligned button. Only 1007 is expected to reach
// the owner. After Back is disabled, a further click on it posts nothing.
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
  bar->AddButton("Out of range", 1048, 0, 0, 1);
  bar->LoadButtonImages();
  bar->SetSize(0, 0, 600, 25);  // the next layout takes the list icon's width
  PumpEvents(std::chrono::milliseconds(50));
  // The list-image button's slot is expected to be 20 pixels wide.
  EXPECT_EQ(bar->FindButton(1008)->width, 20);

  const wxRect back = *bar->FindButton(1007);
  Click(bar, back.x + back.width / 2, back.y + back.height / 2);
  const wxRect out = *bar->FindButton(1048);
  Click(bar, out.x + out.width / 2, out.y + out.height / 2);
  // Commands are queued to the owner, so events are pumped before `posted` is read.
  PumpEvents(std::chrono::milliseconds(50));
  EXPECT_EQ(posted, std::vector<int>{1007});

  bar->EnableButton(1007, false);
  Click(bar, back.x + back.width / 2, back.y + back.height / 2);
  EXPECT_EQ(posted, std::vector<int>{1007});
}

// Presses the button, moves the pointer far outside and releases there. Mouse capture still
// delivers the release, so one click is counted and the frame returns to 0.
TEST_F(ControlsTest, BitmapButtonClicksOnceWhenReleasedOutside) {
  auto* panel = new wxPanel(frame);
  panel->SetSize(400, 300);
  int clicks = 0;
  panel->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
    if (e.GetId() == 1085) ++clicks;
  });
  auto* button = new CZyButton(panel, 1085, 1085);
  button->Move(50, 50);
  // The control takes the size of one frame of art 1085.
  EXPECT_EQ(button->GetSize(), wxSize(24, 24));
  MoveTo(button, 10, 10);
  EXPECT_EQ(button->Logic().FrameIndex(), 1);  // hover
  sim.MouseDown();
  PumpEvents(std::chrono::milliseconds(40));
  EXPECT_EQ(button->Logic().FrameIndex(), 2);  // pressed
  MoveTo(panel, 300, 250);
  sim.MouseUp();
  PumpEvents(std::chrono::milliseconds(60));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button->Logic().FrameIndex(), 0);
}

}  // namespace

// Test flags are parsed first; RunGuiTests then runs the tests with the toolkit set up.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RunGuiTests(argc, argv);
}

// The player toolbar as a window under an X server: real clicks on its buttons and its
// progress slider, and keys on a focused slider, reach the parent as player events; mute
// swaps the speaker buttons.
// Leaves a picture of the bar in MORLUNE_SCREENSHOT_DIR when that is set.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/uiaction.h>

#include <cstdlib>

#include "GuiTestSupport.h"
#include "PlayerToolBar.h"

namespace {

// One event the bar queued to its parent: type 0 control, 1 volume, 2 seek, with the event's Int
// as value.
struct Posted {
  int type;  // 0 control, 1 volume, 2 seek
  int value;
};

// Each test gets a fresh 600x50 bar inside a panel whose three player-event handlers append to
// posted.
class PlayerBarTest : public testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "player", wxPoint(0, 0), wxSize(640, 120));
    parent = new wxPanel(frame);
    parent->Bind(EVT_PLAYER_CONTROL, [this](wxCommandEvent& e) { posted.push_back({0, e.GetInt()}); });
    parent->Bind(EVT_PLAYER_VOLUME, [this](wxCommandEvent& e) { posted.push_back({1, e.GetInt()}); });
    parent->Bind(EVT_PLAYER_SEEK, [this](wxCommandEvent& e) { posted.push_back({2, e.GetInt()}); });
    bar = new CPlayerToolBar(parent);
    bar->SetSize(0, 0, 600, 50);
    frame->Show();
    // Pumping lets the frame show and the bar's size handler place its children before tests read
    // child sizes.
    PumpEvents(std::chrono::milliseconds(150));
  }
  // Destroy is deferred, so pumping afterwards lets the windows go before the next SetUp.
  void TearDown() override {
    frame->Destroy();
    PumpEvents(std::chrono::milliseconds(50));
  }
  wxWindow* Child(int id) { return bar->FindWindow(id); }
  // The simulator works in screen coordinates; pumping between move, press and release lets each
  // reach the window in order.
  void Click(wxWindow* window, int x, int y) {
    sim.MouseMove(window->ClientToScreen(wxPoint(x, y)));
    PumpEvents(std::chrono::milliseconds(60));
    sim.MouseDown();
    PumpEvents(std::chrono::milliseconds(30));
    sim.MouseUp();
    PumpEvents(std::chrono::milliseconds(80));
  }
  // A hidden button would not receive the click, so its absence or hiding fails the test here.
  void ClickCentre(int id) {
    wxWindow* w = Child(id);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->IsShown()) << id;
    Click(w, w->GetSize().x / 2, w->GetSize().y / 2);
  }

  wxFrame* frame = nullptr;
  wxPanel* parent = nullptr;
  CPlayerToolBar* bar = nullptr;
  std::vector<Posted> posted;
  wxUIActionSimulator sim;
};

// Play, stop and pause post 0, 2 and 1 in click order; SetPlaying(true) swaps play for pause
// first.
TEST_F(PlayerBarTest, ButtonsPostControlAndMuteSwapsTheSpeakers) {
  EXPECT_EQ(bar->TitleText(), L"0/0");
  ClickCentre(CPlayerToolBar::kPlay);
  ClickCentre(CPlayerToolBar::kStop);
  bar->SetPlaying(true);
  PumpEvents(std::chrono::milliseconds(50));
  EXPECT_FALSE(Child(CPlayerToolBar::kPlay)->IsShown());
  ClickCentre(CPlayerToolBar::kPause);
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].value, 0);
  EXPECT_EQ(posted[1].value, 2);
  EXPECT_EQ(posted[2].value, 1);

  // SetVolumePos sets the level through SoundStarted, so mute posts 0 and unmute gives back 70.
  bar->SetVolumePos(70);
  posted.clear();
  ClickCentre(CPlayerToolBar::kMute);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].type, 1);
  EXPECT_EQ(posted[0].value, 0);
  EXPECT_TRUE(Child(CPlayerToolBar::kUnmute)->IsShown());
  EXPECT_FALSE(Child(CPlayerToolBar::kMute)->IsShown());
  // A resize while muted keeps the unmute button.
  bar->SetSize(0, 0, 620, 50);
  PumpEvents(std::chrono::milliseconds(50));
  EXPECT_TRUE(Child(CPlayerToolBar::kUnmute)->IsShown());
  posted.clear();
  ClickCentre(CPlayerToolBar::kUnmute);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].value, 70);
  EXPECT_TRUE(Child(CPlayerToolBar::kMute)->IsShown());
}

// The channel starts 7 pixels in and is 14 narrower than the slider, so 7 + (width - 14) / 2 is
// its middle, about 50 of 0..100.
TEST_F(PlayerBarTest, ClickInTheProgressChannelSeeksThere) {
  wxWindow* progress = Child(CPlayerToolBar::kProgress);
  ASSERT_NE(progress, nullptr);
  const int width = progress->GetSize().x;
  ASSERT_GT(width, 50);
  Click(progress, 7 + (width - 14) / 2, progress->GetSize().y / 2);
  // The press and the release each report the new position.
  ASSERT_FALSE(posted.empty());
  for (const Posted& p : posted) EXPECT_EQ(p.type, 2);
  EXPECT_NEAR(posted.back().value, 50, 1);
  // A press on the current position posts nothing.
  const size_t before = posted.size();
  Click(progress, 7 + (width - 14) / 2, progress->GetSize().y / 2);
  EXPECT_EQ(posted.size(), before + 0);

  bar->SetTitleText(L"  00:00:07 ");
  EXPECT_EQ(bar->TitleText(), L"00:00:07");
  bar->SetProgressPos(35);
  PumpEvents(std::chrono::milliseconds(100));
  // The client DC is copied into a bitmap, which is deselected before saving.
  if (const char* dir = std::getenv("MORLUNE_SCREENSHOT_DIR")) {
    wxClientDC dc(bar);
    const wxSize size = bar->GetClientSize();
    wxBitmap shot(size.x, size.y);
    wxMemoryDC memory(shot);
    memory.Blit(0, 0, size.x, size.y, &dc, 0, 0);
    memory.SelectObject(wxNullBitmap);
    shot.SaveFile(wxString(dir) + "/player-toolbar.png", wxBITMAP_TYPE_PNG);
  }
}

// After the click the progress sits near 50. End gives 100, Right there does nothing, Page Up
// moves 20 down to 80, the arrows step by one, Page Down goes to 99, Home to 0, and a second Home
// posts nothing.
TEST_F(PlayerBarTest, SlidersAnswerTheKeyboardOnceFocused) {
  wxWindow* progress = Child(CPlayerToolBar::kProgress);
  wxWindow* volume = Child(CPlayerToolBar::kVolume);
  ASSERT_NE(progress, nullptr);
  ASSERT_NE(volume, nullptr);
  // A click gives the slider the keyboard, as a learner's does.
  Click(progress, 7 + (progress->GetSize().x - 14) / 2, progress->GetSize().y / 2);
  ASSERT_TRUE(progress->HasFocus());
  struct Step {
    int key;
    int type;
    int value;  // -1: nothing posted
  };
  const Step progressSteps[] = {
      {WXK_END, 2, 100}, {WXK_RIGHT, 2, -1}, {WXK_PAGEUP, 2, 80}, {WXK_LEFT, 2, 79},
      {WXK_DOWN, 2, 80}, {WXK_UP, 2, 79},    {WXK_PAGEDOWN, 2, 99}, {WXK_HOME, 2, 0}, {WXK_HOME, 2, -1},
  };
  for (const Step& step : progressSteps) {
    posted.clear();
    sim.Char(step.key);
    PumpEvents(std::chrono::milliseconds(60));
    if (step.value < 0) {
      EXPECT_TRUE(posted.empty()) << step.key;
      continue;
    }
    ASSERT_EQ(posted.size(), 1u) << step.key;
    EXPECT_EQ(posted[0].type, step.type) << step.key;
    EXPECT_EQ(posted[0].value, step.value) << step.key;
  }
  // The volume slider: its keys post the volume, and 0 while muted.
  Click(volume, 7, volume->GetSize().y / 2);
  ASSERT_TRUE(volume->HasFocus());
  posted.clear();
  sim.Char(WXK_PAGEDOWN);
  PumpEvents(std::chrono::milliseconds(60));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].type, 1);
  EXPECT_EQ(posted[0].value, 20);
  ClickCentre(CPlayerToolBar::kMute);
  // The click on Mute takes the focus, so the volume slider is clicked again to get it back; while
  // muted End posts 0.
  Click(volume, 7, volume->GetSize().y / 2);
  posted.clear();
  sim.Char(WXK_END);
  PumpEvents(std::chrono::milliseconds(60));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].type, 1);
  EXPECT_EQ(posted[0].value, 0);
}

}  // namespace

// The PNG handler is needed by the screenshot's SaveFile.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  wxImage::AddHandler(new wxPNGHandler);
  return RunGuiTests(argc, argv);
}

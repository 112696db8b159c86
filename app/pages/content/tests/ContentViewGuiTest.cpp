// The content view as a window: its toolbars and child laid out by view mode, a page's
// sound played through its player to Tonvale's file output (the player toolbar shows, and
// goes when the page is left),
// names outside the data folder refused, and the character sub-view's web view made only
// when the sub-view is first shown. Leaves a picture in MORLUNE_SCREENSHOT_DIR when set.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "GuiTestSupport.h"
#include "SilentWav.h"
#include "PlayerToolBar.h"
#include "ZyFrameWorkView.h"
#include "contentview/PageSound.h"
#include "shellcore/LanguageTable.h"

namespace fs = std::filesystem;

namespace {

class NoPackages : public contentview::IPageSoundSource {
 public:
  bool LoadSound(const std::string&, std::vector<unsigned char>&, std::string&) override { return false; }
};

void WriteWav(const fs::path& path, int seconds) {
  const std::vector<unsigned char> wav = SilentWav(seconds);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
}

wxRect RectOf(wxWindow* w) { return w ? w->GetRect() : wxRect(); }

fs::path g_scratch;

TEST(ContentView, LayoutSoundAndModes) {
  const fs::path data = g_scratch / "data";
  fs::create_directories(data);
  WriteWav(data / "lesson.wav", 1);
  CLanguageTable ui;
  auto* frame = new wxFrame(nullptr, wxID_ANY, "content", wxPoint(0, 0), wxSize(700, 500));
  auto* view = new CZyFrameWorkView(frame, ui, std::make_shared<CBrowserViews>());
  frame->Show();
  view->SetClientSize(600, 400);
  PumpEvents(std::chrono::milliseconds(150));
  view->ResizeChildren();
  ASSERT_EQ(view->GetClientSize(), wxSize(600, 400));
  EXPECT_EQ(RectOf(view->m_wndMiniToolbar), wxRect(0, 0, 600, 24));
  EXPECT_EQ(RectOf(view->m_pBrowseView), wxRect(0, 24, 599, 375));
  EXPECT_FALSE(view->m_wndPlayerBar->IsShown());

  NoPackages packages;
  view->InitPageSound(data, packages, {}, {});
  view->PlayPageSound("../data/lesson.wav");
  view->PlayPageSound("/etc/passwd");
  EXPECT_FALSE(view->m_wndPlayerBar->IsShown());
  view->PlayPageSound("lesson.wav");
  PumpEvents(std::chrono::milliseconds(100));
  EXPECT_TRUE(view->m_wndPlayerBar->IsShown());
  EXPECT_EQ(RectOf(view->m_wndPlayerBar), wxRect(0, 25, 600, 50));
  EXPECT_EQ(RectOf(view->m_pBrowseView), wxRect(0, 76, 599, 323));
  // The sound reaches the output (only the one played: the refused names made nothing).
  const fs::path out = g_scratch / "audio";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(out / "play-1.wav") && fs::file_size(out / "play-1.wav") > 44; },
                      std::chrono::seconds(10)));
  EXPECT_FALSE(fs::exists(out / "play-2.wav"));
  view->OnPlayerControl(1);
  EXPECT_TRUE(WaitFor([&] { return view->m_player.GetStatus() == CPE_STATE_PAUSED; }, std::chrono::seconds(5)));
  view->OnPlayerControl(0);
  EXPECT_TRUE(WaitFor([&] { return view->m_player.GetStatus() != CPE_STATE_PAUSED; }, std::chrono::seconds(5)));

  if (const char* dir = std::getenv("MORLUNE_SCREENSHOT_DIR")) {
    PumpEvents(std::chrono::milliseconds(300));
    wxClientDC dc(view);
    wxBitmap shot(600, 100);
    wxMemoryDC memory(shot);
    memory.Blit(0, 0, 600, 100, &dc, 0, 0);
    memory.SelectObject(wxNullBitmap);
    shot.SaveFile(wxString(dir) + "/content-view-top.png", wxBITMAP_TYPE_PNG);
  }

  // The page that owned the sound is left: the bar goes and the page takes its room; the
  // next page's sound brings it back.
  view->LeavePageSound();
  EXPECT_FALSE(view->m_wndPlayerBar->IsShown());
  EXPECT_EQ(RectOf(view->m_pBrowseView), wxRect(0, 24, 599, 375));
  EXPECT_EQ(view->m_wndPlayerBar->TitleText(), L"00:00:00");
  view->PlayPageSound("lesson.wav");
  EXPECT_TRUE(view->m_wndPlayerBar->IsShown());
  EXPECT_EQ(RectOf(view->m_pBrowseView), wxRect(0, 76, 599, 323));
  // Muted, the page left leaves the speaker and the volume slider only.
  const auto press = [&](int id) {
    wxCommandEvent click(wxEVT_BUTTON, id);
    view->m_wndPlayerBar->FindWindow(id)->GetEventHandler()->ProcessEvent(click);
  };
  const auto shown = [&](int id) { return view->m_wndPlayerBar->FindWindow(id)->IsShown(); };
  press(CPlayerToolBar::kMute);
  view->LeavePageSound();
  EXPECT_TRUE(view->m_wndPlayerBar->IsShown());
  EXPECT_FALSE(view->m_wndPlayerBar->PlayControlsShown());
  for (int id : {CPlayerToolBar::kPlay, CPlayerToolBar::kPause, CPlayerToolBar::kStop, CPlayerToolBar::kProgress})
    EXPECT_FALSE(shown(id)) << id;
  EXPECT_TRUE(shown(CPlayerToolBar::kUnmute));
  EXPECT_TRUE(shown(CPlayerToolBar::kVolume));
  view->PlayPageSound("lesson.wav");
  EXPECT_TRUE(view->m_wndPlayerBar->PlayControlsShown());
  EXPECT_TRUE(shown(CPlayerToolBar::kStop));
  EXPECT_TRUE(shown(CPlayerToolBar::kProgress));
  press(CPlayerToolBar::kUnmute);
  // The sound's page shown again (Back) brings its bar back, stopped; another page does not.
  view->PageShown(41, true);
  view->LeavePageSound();
  EXPECT_FALSE(view->m_wndPlayerBar->IsShown());
  EXPECT_FALSE(view->HasSoundToPlay());
  view->PageShown(42, false);
  EXPECT_FALSE(view->m_wndPlayerBar->IsShown());
  view->LeavePageSound();
  view->PageShown(41, false);
  EXPECT_TRUE(view->m_wndPlayerBar->IsShown());
  EXPECT_TRUE(view->m_wndPlayerBar->PlayControlsShown());
  EXPECT_TRUE(view->HasSoundToPlay());
  view->PlayPageSound("lesson.wav");

  view->SetViewMode(1);
  EXPECT_FALSE(view->m_wndPlayerBar->IsShown());
  EXPECT_FALSE(view->m_wndMiniToolbar->IsShown());
  EXPECT_EQ(RectOf(view->m_pMovieView), wxRect(0, 0, 599, 399));
  view->SetViewMode(2);
  EXPECT_FALSE(view->m_pMovieView->IsShown());
  EXPECT_FALSE(view->m_pBrowseView->IsShown());
  view->SetViewMode(0);
  EXPECT_TRUE(view->m_pBrowseView->IsShown());
  EXPECT_EQ(RectOf(view->m_pBrowseView), wxRect(0, 24, 599, 375));
  frame->Destroy();
  PumpEvents(std::chrono::milliseconds(50));
}

TEST(CharacterSubView, WebViewOnlyOnceShown) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "sub-view", wxPoint(0, 0), wxSize(400, 300));
  auto* sub = new CCharacterSubView(frame, std::make_shared<CBrowserViews>());
  sub->Hide();
  frame->Show();
  PumpEvents(std::chrono::milliseconds(100));
  EXPECT_EQ(sub->m_pBrowseView, nullptr);
  sub->Show();
  PumpEvents(std::chrono::milliseconds(100));
  EXPECT_NE(sub->m_pBrowseView, nullptr);
  EXPECT_EQ(sub->Browser(), sub->m_pBrowseView);
  frame->Destroy();
  PumpEvents(std::chrono::milliseconds(50));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  char pattern[] = "/tmp/contentview-gui-XXXXXX";
  g_scratch = mkdtemp(pattern);
  fs::create_directories(g_scratch / "audio");
  const std::string backend = "file:" + (g_scratch / "audio").string();
  setenv("TONVALE_AUDIO", backend.c_str(), 1);
  wxImage::AddHandler(new wxPNGHandler);
  const int result = RunGuiTests(argc, argv);
  std::error_code ec;
  fs::remove_all(g_scratch, ec);
  return result;
}

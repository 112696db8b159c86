// The sample plug-ins of the demo folder in a real window (run under xvfb-run): the quiz
// draws in the window it is given, follows its size, speaks through the program, and
// leaves the window as it found it when stopped; the tool's icon is a picture.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/mstream.h>
#include <wx/panel.h>

#include <cstdlib>

#include "GuiTestSupport.h"
#include "pluginhost/PluginHost.h"

using namespace std::chrono_literals;

namespace {

class PanelSurface : public IGameSurface {
 public:
  explicit PanelSurface(wxWindow* window) : window_(window) {}
  void* GameWindow() override { return window_; }
  void SetViewMode(int mode) override { this->mode = mode; }
  int mode = 0;

 private:
  wxWindow* window_;
};

wxButton* ButtonLabelled(wxWindow* parent, const wxString& label) {
  for (wxWindow* child : parent->GetChildren()) {
    if (auto* b = dynamic_cast<wxButton*>(child); b && b->GetLabel() == label) return b;
    if (wxButton* inner = ButtonLabelled(child, label)) return inner;
  }
  return nullptr;
}

}  // namespace

TEST(SampleGame, DrawsInTheGivenWindowAndSpeaks) {
  wxInitAllImageHandlers();
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Morlune", wxPoint(0, 0), wxSize(640, 480));
  auto* content = new wxPanel(frame);
  frame->Show();
  PumpEvents(200ms);

  CPluginHost host;
  std::vector<std::wstring> spoken;
  host.SetSpeaker([&](const std::wstring& text) { spoken.push_back(text); });
  host.LoadPlugins(MORLUNE_SAMPLE_PLUGINS);
  ASSERT_TRUE(host.HasGame(0));
  ASSERT_TRUE(host.HasTool(1));

  const std::vector<unsigned char> png = host.ToolIcon(1);
  wxMemoryInputStream stream(png.data(), png.size());
  wxImage icon(stream, wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(icon.IsOk());
  EXPECT_EQ(icon.GetSize(), wxSize(16, 16));

  PanelSurface surface(content);
  ASSERT_TRUE(host.StartGamePlugin(&surface, 0));
  EXPECT_EQ(surface.mode, 2);
  ASSERT_EQ(content->GetChildren().size(), 1u);
  EXPECT_EQ(spoken, std::vector<std::wstring>{L"水"});

  host.ResizeGamePlugin(&surface, 300, 500);
  EXPECT_EQ(content->GetChildren().front()->GetSize(), wxSize(500, 300));
  host.ResizeGamePlugin(&surface, content->GetClientSize().y, content->GetClientSize().x);
  PumpEvents(300ms);
  if (const char* shots = std::getenv("MORLUNE_SHOTS")) {
    const wxRect r = frame->GetScreenRect();
    wxExecute(wxString::Format("import -window root -crop %dx%d+%d+%d %s/sample-game.png", r.width, r.height, r.x, r.y,
                               shots),
              wxEXEC_SYNC);
  }

  // The right reading is praised and the next character asked.
  wxButton* right = ButtonLabelled(content, wxString::FromUTF8("shuǐ"));
  ASSERT_TRUE(right);
  wxCommandEvent click(wxEVT_BUTTON, right->GetId());
  click.SetEventObject(right);
  right->ProcessWindowEvent(click);
  ASSERT_TRUE(WaitFor([&] { return spoken.size() >= 3; }, 5s));
  EXPECT_EQ(spoken[1], L"对");
  EXPECT_EQ(spoken[2], L"火");

  host.StopGamePlugin(&surface);
  EXPECT_EQ(surface.mode, 0);
  ASSERT_TRUE(WaitFor([&] { return content->GetChildren().empty(); }, 5s));

  // Started again, then everything released while the window still stands.
  ASSERT_TRUE(host.StartGamePlugin(&surface, 0));
  host.ReleaseObjects();
  ASSERT_TRUE(WaitFor([&] { return content->GetChildren().empty(); }, 5s));
  host.UnloadAll();
  frame->Destroy();
  PumpEvents(100ms);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RunGuiTests(argc, argv);
}

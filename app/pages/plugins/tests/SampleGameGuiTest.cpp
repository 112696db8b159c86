// The sample plug-ins of the demo folder in a real window (run under xvfb-run): the quiz
// draws in the window it is given, follows its size, speaks through the program, and
// leaves the window as it found it when stopped; the tool's icon is a picture; the game
// list page in the browser view names the quiz, and its link starts it.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/mstream.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <cstdlib>

#include "GuiTestSupport.h"
#include "WebBrowseView.h"
#include "pluginhost/PluginHost.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/PageCallbacks.h"

using namespace std::chrono_literals;

namespace {

// Gives the game a plain panel as its window and only records the last view mode asked for, so the
// test can check for 2 after a start and 0 after a stop.
class PanelSurface : public IGameSurface {
 public:
  explicit PanelSurface(wxWindow* window) : window_(window) {}
  void* GameWindow() override { return window_; }
  // The parameter has the member's name, so this-> is what makes the assignment reach the field.
  void SetViewMode(int mode) override { this->mode = mode; }
  int mode = 0;

 private:
  wxWindow* window_;
};

// Depth-first search of the whole child tree that returns the first button whose label matches
// exactly, or null, so a button is found however deep the game nested it.
wxButton* ButtonLabelled(wxWindow* parent, const wxString& label) {
  for (wxWindow* child : parent->GetChildren()) {
    // The child itself is checked before its own children are searched.
    if (auto* b = dynamic_cast<wxButton*>(child); b && b->GetLabel() == label) return b;
    if (wxButton* inner = ButtonLabelled(child, label)) return inner;
  }
  return nullptr;
}

}  // namespace

TEST(SampleGame, DrawsInTheGivenWindowAndSpeaks) {
  // The image handlers are registered so that wxImage can decode the tool's PNG bytes further
  // down.
  wxInitAllImageHandlers();
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Morlune", wxPoint(0, 0), wxSize(640, 480));
  auto* content = new wxPanel(frame);
  frame->Show();
  // Lets the event loop show and lay out the frame before the game is given its panel.
  PumpEvents(200ms);

  CPluginHost host;
  std::vector<std::wstring> spoken;
  host.SetSpeaker([&](const std::wstring& text) { spoken.push_back(text); });
  host.LoadPlugins(MORLUNE_SAMPLE_PLUGINS);
  ASSERT_TRUE(host.HasGame(0));
  ASSERT_TRUE(host.HasTool(1));

  // The icon bytes are read from memory as a PNG, and a valid 16 by 16 picture is expected.
  const std::vector<unsigned char> png = host.ToolIcon(1);
  wxMemoryInputStream stream(png.data(), png.size());
  wxImage icon(stream, wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(icon.IsOk());
  EXPECT_EQ(icon.GetSize(), wxSize(16, 16));

  PanelSurface surface(content);
  // A start switches the surface to mode 2, puts exactly one child window into the panel and
  // speaks the first character once.
  ASSERT_TRUE(host.StartGamePlugin(&surface, 0));
  EXPECT_EQ(surface.mode, 2);
  ASSERT_EQ(content->GetChildren().size(), 1u);
  EXPECT_EQ(spoken, std::vector<std::wstring>{L"水"});

  // After the surface, the arguments go height first and then width: 300, 500 gives the game's
  // child a width of 500 and a height of 300.
  host.ResizeGamePlugin(&surface, 300, 500);
  EXPECT_EQ(content->GetChildren().front()->GetSize(), wxSize(500, 300));
  // Because of that order, the client height goes before the width so that the game fills the
  // panel.
  host.ResizeGamePlugin(&surface, content->GetClientSize().y, content->GetClientSize().x);
  PumpEvents(300ms);
  // Screenshots are taken only when MORLUNE_SHOTS names a folder; ImageMagick's import crops the
  // root window to the frame, and wxEXEC_SYNC waits until the file is written.
  if (const char* shots = std::getenv("MORLUNE_SHOTS")) {
    const wxRect r = frame->GetScreenRect();
    wxExecute(wxString::Format("import -window root -crop %dx%d+%d+%d %s/sample-game.png", r.width, r.height, r.x, r.y,
                               shots),
              wxEXEC_SYNC);
  }

  // The right reading is praised, and stays on screen until the learner asks for the
  // next character.
  const auto press = [](wxButton* button) {
    // Builds a button click event and sends it through the button's own handlers, so no mouse
    // input is needed.
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
  };
  wxButton* right = ButtonLabelled(content, wxString::FromUTF8("shuǐ"));
  ASSERT_TRUE(right);
  press(right);
  // The game's reply may come from a later event, so the test polls for up to 5 s instead of
  // checking at once.
  ASSERT_TRUE(WaitFor([&] { return spoken.size() >= 2; }, 5s));
  EXPECT_EQ(spoken[1], L"对");
  // After a further pause, exactly two texts show that the game did not move on by itself.
  PumpEvents(300ms);
  EXPECT_EQ(spoken.size(), 2u);
  EXPECT_FALSE(right->IsEnabled());
  wxButton* next = ButtonLabelled(content, wxString::FromUTF8("Next question"));
  ASSERT_TRUE(next);
  EXPECT_TRUE(ButtonLabelled(content, wxString::FromUTF8("End game")));
  // The interface language changes while the game runs: its buttons follow at once.
  host.SetLanguage("zh-CN");
  // The same button object is expected under its new label, not a newly made button.
  EXPECT_EQ(ButtonLabelled(content, wxString::FromUTF8("下一题")), next);
  EXPECT_TRUE(ButtonLabelled(content, wxString::FromUTF8("结束游戏")));
  EXPECT_FALSE(ButtonLabelled(content, wxString::FromUTF8("End game")));
  host.SetLanguage("en");
  EXPECT_EQ(ButtonLabelled(content, wxString::FromUTF8("Next question")), next);
  press(next);
  ASSERT_TRUE(WaitFor([&] { return spoken.size() >= 3; }, 5s));
  EXPECT_EQ(spoken[2], L"火");

  // Removing the game's child window may wait for the event loop, so the empty panel is polled for
  // rather than checked at once.
  host.StopGamePlugin(&surface);
  EXPECT_EQ(surface.mode, 0);
  ASSERT_TRUE(WaitFor([&] { return content->GetChildren().empty(); }, 5s));

  // Started again, then everything released while the window still stands.
  ASSERT_TRUE(host.StartGamePlugin(&surface, 0));
  // Releasing the objects alone has to clear the panel; the modules are unloaded only afterwards,
  // while the frame still exists.
  host.ReleaseObjects();
  ASSERT_TRUE(WaitFor([&] { return content->GetChildren().empty(); }, 5s));
  host.UnloadAll();
  // Destroy is carried out by the event loop, which the pump lets run before the test ends.
  frame->Destroy();
  PumpEvents(100ms);
}

// The content view's two faces: the browser view in mode 0, the game's window in mode 2.
class ContentSurface : public IGameSurface {
 public:
  // Mode 0 shows only the browser and mode 2 only the game panel; any other mode hides both.
  ContentSurface(wxWindow* browser, wxWindow* game) : browser_(browser), game_(game) {}
  void* GameWindow() override { return game_; }
  void SetViewMode(int mode) override {
    browser_->Show(mode == 0);
    game_->Show(mode == 2);
    // Re-laying out the parent lets the sizer give the shown window all the space.
    browser_->GetParent()->Layout();
  }

 private:
  wxWindow* browser_;
  wxWindow* game_;
};

// Does nothing unless MORLUNE_SHOTS is set; otherwise it waits half a second so the view is drawn,
// then crops the frame from the root window.
void Shot(wxWindow* frame, const char* name) {
  const char* shots = std::getenv("MORLUNE_SHOTS");
  if (!shots) return;
  PumpEvents(500ms);
  const wxRect r = frame->GetScreenRect();
  wxExecute(wxString::Format("import -window root -crop %dx%d+%d+%d %s/%s", r.width, r.height, r.x, r.y, shots, name),
            wxEXEC_SYNC);
}

TEST(SampleGame, GameListLinkStartsTheGame) {
  const char* demo = std::getenv("MORLUNE_DEMO");
  ASSERT_TRUE(demo);
  CLanguageTable language;
  language.AddLanguage(L"english", (std::filesystem::path(demo) / "Language" / "english.lang").wstring().c_str());
  language.SelectLanguage(L"english");
  // The language table gives the rendered page its English texts; the context is cleared again
  // before the table leaves scope.
  SetPageCallbackContext(demo, &language);

  auto* frame = new wxFrame(nullptr, wxID_ANY, "Morlune", wxPoint(0, 0), wxSize(720, 480));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* browser = new CWebBrowseView(frame, wxID_ANY, std::make_shared<CBrowserViews>());
  auto* game = new wxPanel(frame);
  // The game panel starts hidden, so the browser fills the frame until a game is started.
  game->Hide();
  sizer->Add(browser, 1, wxEXPAND);
  sizer->Add(game, 1, wxEXPAND);
  frame->SetSizer(sizer);
  frame->Show();

  CPluginHost host;
  host.LoadPlugins(MORLUNE_SAMPLE_PLUGINS);
  ContentSurface surface(browser, game);
  std::vector<std::wstring> commands;
  browser->SetAppCommandHandler([&](const std::wstring& address) {
    commands.push_back(address);
    const size_t at = address.find(L"index=");
    if (address.starts_with(L"app://rungame") && at != std::wstring::npos)
      host.StartGamePlugin(&surface, std::stoi(address.substr(at + 6)));
  });

  const std::wstring html = RenderGameListPage(host, demo, 0);
  ASSERT_FALSE(html.empty());
  browser->LoadHtml(html, L"History", 0);
  // The page is read only after the browser reports its document as complete.
  ASSERT_TRUE(WaitFor([&] { return browser->m_bDocumentComplete == 1; }));
  wxString text;
  browser->WebView()->RunScript("document.body.innerText", &text);
  EXPECT_NE(text.ToStdWstring().find(L"Character quiz"), std::wstring::npos) << text;
  Shot(frame, "game-list.png");

  // The first rungame link is clicked by script, so the start goes through the web view's
  // navigation and the command handler.
  browser->WebView()->RunScript("document.querySelector('a[href^=\"app://rungame\"]').click()");
  ASSERT_TRUE(WaitFor([&] { return host.CurrentGame() == 0; }, 10s));
  EXPECT_EQ(commands.front(), L"app://rungame/?index=0");
  EXPECT_TRUE(game->IsShown());
  EXPECT_FALSE(browser->IsShown());
  // Height first and then width, as in the host's resize order.
  host.ResizeGamePlugin(&surface, game->GetClientSize().y, game->GetClientSize().x);
  Shot(frame, "game-running.png");

  // A stop sets mode 0, which shows the browser again.
  host.StopGamePlugin(&surface);
  EXPECT_TRUE(browser->IsShown());
  host.UnloadAll();
  SetPageCallbackContext(demo, nullptr);
  frame->Destroy();
  PumpEvents(100ms);
}

int main(int argc, char** argv) {
  // InitGoogleTest takes the gtest flags out of argv before RunGuiTests receives it.
  testing::InitGoogleTest(&argc, argv);
  return RunGuiTests(argc, argv);
}

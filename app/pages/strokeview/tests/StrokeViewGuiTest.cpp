// The stroke view in a frame on an X server, over the demo folder's stroke outlines and
// stroke records: 永 stepped two strokes (screenshot), the writing mode with the pad beside
// it and ink on it (screenshot), the ink colour popup's preview, cancel and accept, its
// custom colour asked in the interface language, and the view going away in the middle of
// an animation.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "ColourPopup.h"
#include "GuiTestSupport.h"
#include "Lexmora.h"
#include "StrokeStatic.h"
#include "StrokeView.h"
#include "shellui/ZyMiniToolbar.h"
#include "platform/TextCodec.h"
#include "strokeview/StrokeRecord.h"

namespace {

namespace fs = std::filesystem;
using strokeview::StrokeViewLogic;

// A screenshot of the whole screen, and the part of it a window covers.
std::optional<wxImage> Shot(const std::string& suffix, wxWindow* window) {
  const std::string path = std::string(MORLUNE_STROKE_SHOT) + suffix;
  PumpEvents(std::chrono::milliseconds(150));
  if (std::system(("import -window root '" + path + "'").c_str()) != 0) return std::nullopt;
  wxImage screen;
  if (!screen.LoadFile(path, wxBITMAP_TYPE_PNG)) return std::nullopt;
  return screen.GetSubImage(window->GetScreenRect());
}

double WhiteShare(const wxImage& image) {
  size_t white = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      if (image.GetRed(x, y) > 200 && image.GetGreen(x, y) > 200 && image.GetBlue(x, y) > 200) ++white;
  return double(white) / double(image.GetWidth() * image.GetHeight());
}

class StrokeViewGui : public testing::Test {
 protected:
  void SetUp() override {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();
    store.SetCurrentPath(platform::Utf8ToWideOrEmpty(MORLUNE_STROKE_DATA).c_str());
    frame = new wxFrame(nullptr, wxID_ANY, "strokes", wxPoint(0, 0), wxSize(240, 300));
    StrokeViewHost host;
    host.speak = [this](const std::wstring& text, int hint) { spoken.emplace_back(text, hint); };
    host.uiText = [this](int id) {
      const auto text = texts.find(id);
      return text == texts.end() ? std::wstring(L"tip") : text->second;
    };
    // As the frame does for a docked pane: wider in writing mode.
    host.resizePane = [this](bool writing) {
      frame->SetClientSize(writing ? 465 : 220, 264);
      return true;
    };
    host.showWidthMenu = [this](wxPoint) { ++widthMenus; };
    host.strokeDirections = [this](wchar_t ch) { return strokeview::StrokeDirections(store, ch); };
    host.programFolder = MORLUNE_STROKE_DATA;
    host.settings = {1, 1, 0x0000FF, 9};
    pane = new wxPanel(frame);
    view = CStrokeView::CreateInPane(pane, host);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(pane, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->SetClientSize(220, 264);
    frame->Show();
    frame->Layout();
    PumpEvents(std::chrono::milliseconds(200));
  }
  void TearDown() override {
    if (frame) frame->Destroy();
    PumpEvents(std::chrono::milliseconds(50));
  }

  bool StepTo(int strokes) {
    if (view->PressCommand(StrokeViewLogic::kNextStroke) != 1) return false;
    const auto& a = view->AnimationControl()->Animator();
    return WaitFor([&] { return !a.Running() && a.CurrentStroke() == strokes; }, std::chrono::seconds(10));
  }

  CZYDicFileManage store;
  wxFrame* frame = nullptr;
  wxPanel* pane = nullptr;
  CStrokeView* view = nullptr;
  std::vector<std::pair<std::wstring, int>> spoken;
  int widthMenus = 0;
  std::map<int, std::wstring> texts;  // interface texts by id; others read "tip"
};

TEST_F(StrokeViewGui, EternalStepsTwoStrokes) {
  ASSERT_TRUE(view->ShowCharacter(L"永"));
  CStrokeStatic* control = view->AnimationControl();
  EXPECT_EQ(control->GetName(), "StrokeCtrl");
  EXPECT_EQ(control->GetId(), 1048);
  EXPECT_FALSE(control->FromFont());
  EXPECT_EQ(control->Animator().StrokeCount(), 5);
  EXPECT_EQ(control->Animator().Directions().size(), 5u);
  // The square control, centred over the toolbar.
  const wxRect r = control->GetRect();
  EXPECT_EQ(r.width, r.height);
  EXPECT_GT(r.width, 150);
  EXPECT_EQ(view->Toolbar()->GetRect().GetBottom(), view->GetClientSize().y - 1);

  const auto before = Shot("-nothing.png", control);
  ASSERT_TRUE(StepTo(1));
  ASSERT_TRUE(StepTo(2));
  const auto after = Shot("-two-strokes.png", control);
  ASSERT_TRUE(before && after);
  // The black field with the grid and the outline; two strokes filled add white.
  EXPECT_EQ(after->GetRed(1, 1), 0);
  EXPECT_GT(after->GetRed(3, after->GetHeight() / 3), 200);  // the grid's left edge
  EXPECT_GT(WhiteShare(*before), 0.02);
  EXPECT_GT(WhiteShare(*after), WhiteShare(*before) + 0.02);
  EXPECT_LT(WhiteShare(*after), 0.5);

  EXPECT_EQ(view->PressCommand(StrokeViewLogic::kSpeak), 1);
  ASSERT_EQ(spoken.size(), 1u);
  EXPECT_EQ(spoken[0], std::make_pair(std::wstring(L"永"), 1));
  // Outside writing mode its buttons do nothing.
  EXPECT_EQ(view->PressCommand(StrokeViewLogic::kInkColour), 0);
  EXPECT_EQ(view->ColourPopup(), nullptr);
}

TEST_F(StrokeViewGui, WritingModeShowsThePadBesideIt) {
  ASSERT_TRUE(view->ShowCharacter(L"永"));
  ASSERT_EQ(view->PressCommand(StrokeViewLogic::kWritingMode), 1);
  PumpEvents(std::chrono::milliseconds(200));
  CStrokeStatic* pad = view->Pad();
  ASSERT_TRUE(pad->IsShown());
  EXPECT_EQ(pad->GetName(), "StrokeWriteCtrl");
  EXPECT_EQ(pad->InkWidth(), 9);
  EXPECT_EQ(pad->GetInkColour(), 0x0000FFu);
  const wxRect a = view->AnimationControl()->GetRect(), p = pad->GetRect();
  EXPECT_EQ(p.x, a.GetRight() + 1 + 5);
  EXPECT_EQ(p.y, a.y);
  EXPECT_EQ(p.width, a.width);
  EXPECT_TRUE(view->Toolbar()->FindButton(StrokeViewLogic::kInkColour).has_value());

  // A stroke of ink across the pad, as the pointer draws it.
  auto mouse = [&](wxEventType type, int x, int y) {
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(x, y));
    e.SetEventObject(pad);
    pad->GetEventHandler()->ProcessEvent(e);
  };
  mouse(wxEVT_LEFT_DOWN, 40, 40);
  for (int i = 0; i <= 10; ++i) mouse(wxEVT_MOTION, 40 + i * 10, 40 + i * 8);
  mouse(wxEVT_LEFT_UP, 140, 120);
  ASSERT_EQ(pad->Ink().Finished().size(), 1u);
  EXPECT_EQ(pad->Ink().Finished()[0].size(), 11u);
  const auto shot = Shot("-writing.png", pad);
  ASSERT_TRUE(shot);
  // The ink is red (0x0000FF) on black.
  const wxPoint mid(90, 80);
  EXPECT_GT(shot->GetRed(mid.x, mid.y), 200);
  EXPECT_LT(shot->GetGreen(mid.x, mid.y), 60);

  EXPECT_EQ(view->PressCommand(StrokeViewLogic::kInkWidth), 1);
  EXPECT_EQ(widthMenus, 1);
  EXPECT_TRUE(view->SetInkWidth(12));
  EXPECT_EQ(pad->InkWidth(), 12);
  EXPECT_EQ(view->Settings().inkWidth, 12);
  EXPECT_EQ(view->PressCommand(StrokeViewLogic::kClearInk), 1);
  EXPECT_TRUE(pad->Ink().Finished().empty());

  // Back: the pad and its buttons go.
  ASSERT_EQ(view->PressCommand(StrokeViewLogic::kWritingMode), 1);
  PumpEvents(std::chrono::milliseconds(100));
  EXPECT_FALSE(pad->IsShown());
  EXPECT_FALSE(view->Toolbar()->FindButton(StrokeViewLogic::kInkColour).has_value());
}

TEST_F(StrokeViewGui, ColourPopupPreviewsCancelsAndAccepts) {
  ASSERT_EQ(view->PressCommand(StrokeViewLogic::kWritingMode), 1);
  CStrokeStatic* pad = view->Pad();
  ASSERT_EQ(view->PressCommand(StrokeViewLogic::kInkColour), 1);
  CXColourPopup* popup = view->ColourPopup();
  ASSERT_NE(popup, nullptr);
  PumpEvents(std::chrono::milliseconds(100));
  // A second press opens no second popup.
  EXPECT_EQ(view->PressCommand(StrokeViewLogic::kInkColour), 1);
  EXPECT_EQ(view->ColourPopup(), popup);
  popup->PressKey(strokeview::PopupKey::Right);  // from nothing chosen: White
  EXPECT_EQ(pad->GetInkColour(), 0xFFFFFFu);
  popup->PressKey(strokeview::PopupKey::Right);  // Black
  EXPECT_EQ(pad->GetInkColour(), 0u);
  const auto shown = Shot("-popup.png", popup);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->GetWidth(), popup->Logic().Width());
  popup->PressKey(strokeview::PopupKey::Escape);
  EXPECT_EQ(view->ColourPopup(), nullptr);
  EXPECT_EQ(pad->GetInkColour(), 0x0000FFu);
  EXPECT_EQ(view->Settings().inkColour, 0x0000FFu);
  PumpEvents(std::chrono::milliseconds(100));

  ASSERT_EQ(view->PressCommand(StrokeViewLogic::kInkColour), 1);
  popup = view->ColourPopup();
  ASSERT_NE(popup, nullptr);
  popup->PressKey(strokeview::PopupKey::Down);
  popup->PressKey(strokeview::PopupKey::Down);
  const strokeview::Rgb green = popup->Logic().Table()[8 + 6].colour;  // row 1, column 6
  for (int i = 0; i < 6; ++i) popup->PressKey(strokeview::PopupKey::Right);
  EXPECT_EQ(pad->GetInkColour(), green);
  popup->PressKey(strokeview::PopupKey::Enter);
  EXPECT_EQ(view->ColourPopup(), nullptr);
  EXPECT_EQ(pad->GetInkColour(), green);
  EXPECT_EQ(view->Settings().inkColour, green);
  PumpEvents(std::chrono::milliseconds(100));
}

// "Custom..." asks for the colour in a dialog whose every text is the interface
// language's, the popup hidden meanwhile (it stays above every window); its sliders give
// the ink, which also fills the first free custom cell.
TEST_F(StrokeViewGui, CustomColourIsAskedInTheInterfaceLanguage) {
  texts = {{0x10e25a, L"自定义颜色"}, {0x10e255, L"红色"}, {0x10e256, L"绿色"},
           {0x10e254, L"蓝色"},       {0x10004d, L"确定"}, {0x10004e, L"取消"}};
  ASSERT_EQ(view->PressCommand(StrokeViewLogic::kWritingMode), 1);
  CStrokeStatic* pad = view->Pad();
  ASSERT_EQ(view->PressCommand(StrokeViewLogic::kInkColour), 1);
  CXColourPopup* popup = view->ColourPopup();
  ASSERT_NE(popup, nullptr);
  PumpEvents(std::chrono::milliseconds(100));
  for (int i = 0; i < 10 && popup->Logic().Hovered().row != strokeview::kCustomRow; ++i)
    popup->PressKey(strokeview::PopupKey::Down);
  ASSERT_EQ(popup->Logic().Hovered().row, strokeview::kCustomRow);

  std::wstring title, words;
  bool popupShown = true;
  // Runs inside the dialog's own loop: reads it as the learner sees it, then sets the
  // sliders and presses OK.
  wxTheApp->CallAfter([&] {
    wxDialog* dialog = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) dialog = d;
    if (!dialog) return;
    popupShown = popup->IsShown();
    title = dialog->GetTitle().ToStdWstring();
    std::vector<wxSlider*> sliders;
    for (wxWindow* child : dialog->GetChildren()) {
      if (auto* text = dynamic_cast<wxStaticText*>(child)) words += text->GetLabel().ToStdWstring() + L" ";
      if (auto* button = dynamic_cast<wxButton*>(child)) words += button->GetLabel().ToStdWstring() + L" ";
      if (auto* slider = dynamic_cast<wxSlider*>(child)) sliders.push_back(slider);
    }
    const int values[] = {0x12, 0x34, 0x56};
    for (size_t i = 0; i < sliders.size() && i < 3; ++i) {
      sliders[i]->SetValue(values[i]);
      wxCommandEvent moved(wxEVT_SLIDER, sliders[i]->GetId());
      moved.SetEventObject(sliders[i]);
      moved.SetInt(values[i]);
      sliders[i]->ProcessWindowEvent(moved);
    }
    dialog->EndModal(wxID_OK);
  });
  popup->PressKey(strokeview::PopupKey::Enter);
  EXPECT_EQ(title, L"自定义颜色");
  EXPECT_EQ(words, L"红色 绿色 蓝色 确定 取消 ");
  EXPECT_FALSE(popupShown);
  const strokeview::Rgb chosen = 0x563412;  // blue 0x56, green 0x34, red 0x12
  ASSERT_TRUE(WaitFor([&] { return view->ColourPopup() == nullptr; }, std::chrono::seconds(3)));
  EXPECT_EQ(pad->GetInkColour(), chosen);
  EXPECT_EQ(view->Settings().inkColour, chosen);
  PumpEvents(std::chrono::milliseconds(100));
}

TEST_F(StrokeViewGui, ColourPopupByPointerAndKeyboard) {
  ASSERT_EQ(view->PressCommand(StrokeViewLogic::kWritingMode), 1);
  PumpEvents(std::chrono::milliseconds(200));
  CStrokeStatic* pad = view->Pad();
  wxUIActionSimulator sim;
  // A key of the frame (the popup takes no focus): Down previews White, Esc cancels.
  auto key = [&](int code) {
    wxKeyEvent e(wxEVT_CHAR_HOOK);
    e.m_keyCode = code;
    e.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(e);
  };
  ASSERT_EQ(view->PressCommand(StrokeViewLogic::kInkColour), 1);
  PumpEvents(std::chrono::milliseconds(200));
  ASSERT_NE(view->ColourPopup(), nullptr);
  key(WXK_DOWN);
  EXPECT_EQ(pad->GetInkColour(), 0xFFFFFFu);
  key(WXK_ESCAPE);
  ASSERT_TRUE(WaitFor([&] { return view->ColourPopup() == nullptr; }, std::chrono::seconds(3)));
  EXPECT_EQ(pad->GetInkColour(), 0x0000FFu);
  PumpEvents(std::chrono::milliseconds(100));
  // The pointer over a cell previews it; a click there accepts it.
  ASSERT_EQ(view->PressCommand(StrokeViewLogic::kInkColour), 1);
  PumpEvents(std::chrono::milliseconds(200));
  CXColourPopup* popup = view->ColourPopup();
  ASSERT_NE(popup, nullptr);
  const strokeview::PopupRect cell = popup->Logic().CellRect({2, 4});
  const strokeview::Rgb blue = popup->Logic().Table()[2 * 8 + 4].colour;
  sim.MouseMove(popup->ClientToScreen(wxPoint(cell.left + 9, cell.top + 9)));
  ASSERT_TRUE(WaitFor([&] { return pad->GetInkColour() == blue; }, std::chrono::seconds(3)));
  sim.MouseClick();
  ASSERT_TRUE(WaitFor([&] { return view->ColourPopup() == nullptr; }, std::chrono::seconds(3)));
  EXPECT_EQ(view->Settings().inkColour, blue);
  // A click outside cancels.
  ASSERT_EQ(view->PressCommand(StrokeViewLogic::kInkColour), 1);
  PumpEvents(std::chrono::milliseconds(200));
  sim.MouseMove(view->ClientToScreen(wxPoint(5, 5)));
  PumpEvents(std::chrono::milliseconds(100));
  sim.MouseClick();
  ASSERT_TRUE(WaitFor([&] { return view->ColourPopup() == nullptr; }, std::chrono::seconds(3)));
  EXPECT_EQ(pad->GetInkColour(), blue);
}

TEST_F(StrokeViewGui, PlayAllFallbackAndMissingCharacters) {
  // Play all on 十: both strokes written, a pause of 1000 ms after each.
  ASSERT_TRUE(view->ShowCharacter(L"十"));
  const auto& a = view->AnimationControl()->Animator();
  EXPECT_EQ(a.StrokeCount(), 2);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(view->PressCommand(StrokeViewLogic::kPlayAll), 1);
  ASSERT_TRUE(WaitFor([&] { return !a.Running(); }, std::chrono::seconds(10)));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
  EXPECT_EQ(a.CurrentStroke(), 2);
  // Next stroke after the last starts again at the first.
  ASSERT_EQ(view->PressCommand(StrokeViewLogic::kNextStroke), 1);
  EXPECT_EQ(a.AnimatedStroke(), 0);

  // Outside the stroke data (a traditional form): a font's contours.
  ASSERT_TRUE(view->ShowCharacter(L"\u9AD4"));  // 體
  EXPECT_TRUE(view->AnimationControl()->FromFont());
  EXPECT_GT(a.StrokeCount(), 0);
  // In no font at all: nothing to animate, the grid is still drawn.
  EXPECT_FALSE(view->ShowCharacter(L"\u0378"));  // unassigned
  EXPECT_EQ(a.StrokeCount(), 0);
  EXPECT_EQ(view->PressCommand(StrokeViewLogic::kNextStroke), 1);
  EXPECT_FALSE(a.Running());
  const auto shot = Shot("-missing.png", view->AnimationControl());
  ASSERT_TRUE(shot);
  EXPECT_GT(shot->GetRed(3, shot->GetHeight() / 3), 200);
}

TEST_F(StrokeViewGui, TheViewGoesWhileItAnimates) {
  ASSERT_TRUE(view->ShowCharacter(L"学"));
  EXPECT_EQ(view->AnimationControl()->Animator().StrokeCount(), 8);
  // The shown pad and an open colour popup go with the view too.
  ASSERT_EQ(view->PressCommand(StrokeViewLogic::kWritingMode), 1);
  ASSERT_EQ(view->PressCommand(StrokeViewLogic::kInkColour), 1);
  ASSERT_NE(view->ColourPopup(), nullptr);
  PumpEvents(std::chrono::milliseconds(100));
  ASSERT_EQ(view->PressCommand(StrokeViewLogic::kPlayAll), 1);
  PumpEvents(std::chrono::milliseconds(300));
  EXPECT_TRUE(view->AnimationControl()->Animator().Running());
  // The timer stops with the controls (AddressSanitizer watches for a late tick).
  frame->Destroy();
  frame = nullptr;
  PumpEvents(std::chrono::milliseconds(300));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RunGuiTests(argc, argv);
}

/*
 * Builds the stroke pane's view: it loads the stroke outlines into a glyph source shared by two
 * stroke controls, creates the mini toolbar and lays the three out from StrokeViewLogic's
 * geometry. Toolbar commands, colour-popup events, PressCommand and SetInkWidth all go to the
 * logic object, which calls back through the Target overrides at the end of the file to play
 * animations, change the pad, open the popup or ask the host for pane size, speech and the width
 * menu. The pad stays hidden and its writing buttons absent until writing mode adds them.
 */
#include "StrokeView.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/sizer.h>

#include "ColourPopup.h"
#include "shellui/ControlArt.h"
#include "StrokeStatic.h"
#include "shellui/ZyMiniToolbar.h"
#include "platform/TextCodec.h"

using strokeview::Rgb;
using strokeview::StrokeViewLogic;

namespace {

// The view's button pictures, 16 x 16 on pure green (transparent), for the ids the
// shell's picture set does not draw.
wxBitmap OwnIcon(int imageId) {
  // The bitmap is cleared to pure green and that green is masked out afterwards, so only the drawn
  // shape shows; an id without a case gives a fully transparent picture.
  wxBitmap bmp(16, 16, 24);
  {
    // The memory DC lives in its own block so it releases the bitmap before the mask is built from
    // it.
    wxMemoryDC dc(bmp);
    dc.SetBackground(wxBrush(wxColour(0, 255, 0)));
    dc.Clear();
    const wxColour ink(40, 60, 110);
    dc.SetPen(wxPen(ink));
    dc.SetBrush(wxBrush(ink));
    switch (imageId) {
      case 160: {  // play all: two triangles
        const wxPoint a[3] = {{2, 3}, {8, 8}, {2, 13}}, b[3] = {{8, 3}, {14, 8}, {8, 13}};
        dc.DrawPolygon(3, a);
        dc.DrawPolygon(3, b);
        break;
      }
      case 161:  // outline: a hollow square with its diagonals
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(2, 2, 12, 12);
        dc.DrawLine(2, 2, 14, 14);
        dc.DrawLine(13, 2, 1, 14);
        break;
      case 151: {  // speak: a loudspeaker
        const wxPoint cone[6] = {{2, 6}, {5, 6}, {9, 2}, {9, 14}, {5, 10}, {2, 10}};
        dc.DrawPolygon(6, cone);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawArc(11, 5, 11, 11, 10, 8);
        break;
      }
      case 163: {  // writing mode: a pen
        const wxPoint pen[4] = {{11, 2}, {14, 5}, {5, 14}, {2, 11}};
        dc.DrawPolygon(4, pen);
        dc.DrawLine(1, 15, 3, 13);
        break;
      }
      case 165:  // clear the ink
        dc.SetPen(wxPen(wxColour(170, 30, 30), 2));
        dc.DrawLine(3, 3, 13, 13);
        dc.DrawLine(13, 3, 3, 13);
        break;
      case 164:  // ink colour
        dc.SetBrush(wxBrush(wxColour(220, 40, 40)));
        dc.DrawRectangle(2, 2, 6, 6);
        dc.SetBrush(wxBrush(wxColour(40, 160, 40)));
        dc.DrawRectangle(8, 2, 6, 6);
        dc.SetBrush(wxBrush(wxColour(40, 60, 200)));
        dc.DrawRectangle(2, 8, 6, 6);
        dc.SetBrush(wxBrush(wxColour(240, 200, 40)));
        dc.DrawRectangle(8, 8, 6, 6);
        break;
      case 162:  // ink width: lines of growing width
        dc.DrawRectangle(2, 3, 12, 1);
        dc.DrawRectangle(2, 6, 12, 2);
        dc.DrawRectangle(2, 10, 12, 4);
        break;
      default: break;
    }
  }
  bmp.SetMask(new wxMask(bmp, wxColour(0, 255, 0)));
  return bmp;
}

}  // namespace

// logic_ is built from host_.settings after host_ has been moved in, which relies on host_ being
// declared before logic_.
CStrokeView::CStrokeView(wxWindow* parent, StrokeViewHost host, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE),
      host_(std::move(host)),
      logic_(host_.settings),
      glyphs_(std::make_shared<strokes::StrokeGlyphs>()) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // Without the stroke-outline file every character comes from a font's contours.
  std::string error;
  strokes::StrokeOutlineFile outlines;
  // A host-supplied reader takes precedence; otherwise the file is opened only when a program
  // folder is given. On failure the reason in error is not reported and glyphs_ gets no outline
  // data.
  if (host_.takeOutlines ? host_.takeOutlines(outlines, &error)
                         : !host_.programFolder.empty() &&
                               outlines.Open(strokes::StrokeOutlinePath(host_.programFolder), &error))
    glyphs_->SetData(std::move(outlines));

  // The toolbar starts with the base buttons only; the writing buttons are added with writing
  // mode.
  toolbar_ = new CZyMiniToolbar(this);
  toolbar_->SetEdgeAtBottom(0);
  toolbar_->LoadButtonImages();
  AddButtons(StrokeViewLogic::BaseButtons());

  // Both controls share glyphs_, so the outline data is loaded once for the two.
  animation_ = new CStrokeStatic(this, StrokeViewLogic::kAnimationId, "StrokeCtrl", glyphs_);
  pad_ = new CStrokeStatic(this, StrokeViewLogic::kPadId, "StrokeWriteCtrl", glyphs_);
  // The pad is always in writing mode but stays hidden, and unsized by LayoutChildren, until
  // ShowWritingMode shows it.
  pad_->Hide();
  const strokeview::StrokeViewSettings& s = logic_.Settings();
  animation_->SetShowOutline(s.showOutline != 0);
  pad_->SetWritingMode(true);
  pad_->SetShowOutline(s.showOutlinePad != 0);
  pad_->SetInkColour(s.inkColour);
  // A width of 0 or less in the settings keeps the pad's own default width.
  if (s.inkWidth > 0) pad_->SetInkWidth(s.inkWidth);

  Bind(wxEVT_SIZE, &CStrokeView::OnSize, this);
  Bind(wxEVT_PAINT, &CStrokeView::OnPaint, this);
  Bind(EVT_MINITOOLBAR_COMMAND, &CStrokeView::OnToolbarCommand, this);
  Bind(EVT_COLOURPOPUP_CHANGED, &CStrokeView::OnColourChanged, this);
  Bind(EVT_COLOURPOPUP_ACCEPTED, &CStrokeView::OnColourAccepted, this);
  Bind(EVT_COLOURPOPUP_CANCELLED, &CStrokeView::OnColourCancelled, this);
  LayoutChildren();
}

CStrokeView::~CStrokeView() {
  // The animations stop before the controls go.
  animation_->StopAnimation();
  pad_->StopAnimation();
}

// Proportion 1 with wxEXPAND makes the view fill the pane and follow its size; passing true
// deletes any sizer the pane had.
CStrokeView* CStrokeView::CreateInPane(wxWindow* pane, StrokeViewHost host) {
  auto* view = new CStrokeView(pane, std::move(host));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(view, 1, wxEXPAND);
  pane->SetSizer(sizer, true);
  pane->Layout();
  return view;
}

void CStrokeView::AddButtons(const std::vector<strokeview::StrokeToolbarButton>& buttons) {
  // Without a host text source every tip is an empty string.
  auto tip = [this](int textId) { return host_.uiText ? wxString(host_.uiText(textId)) : wxString(); };
  for (const auto& b : buttons) toolbar_->AddButton(tip(b.tipTextId), b.command, b.image, 0, b.rightAligned);
  // Pictures the shell does not draw are the view's own (set again after each addition,
  // as each new slot hands the list icons out again).
  for (const auto& group : {StrokeViewLogic::BaseButtons(), StrokeViewLogic::WritingButtons()})
    for (const auto& b : group)
      if (!LoadArtBitmap(b.image).IsOk())
        if (auto* button = dynamic_cast<MiniToolbarButton*>(toolbar_->FindWindow(b.command)))
          button->SetIcon(OwnIcon(b.image));
}

// Only text[0] is used, for both controls and with the same direction digits; the result comes
// from the animation control alone, and character_ keeps that first unit for Speak.
bool CStrokeView::ShowCharacter(const std::wstring& text) {
  if (text.empty()) return false;
  character_ = text.substr(0, 1);
  const std::string directions = host_.strokeDirections ? host_.strokeDirections(text[0]) : std::string();
  const bool found = animation_->SetCharacter(char32_t(text[0]), directions);
  pad_->SetCharacter(char32_t(text[0]), directions);
  return found;
}

int CStrokeView::PressCommand(int id) { return logic_.OnCommand(id, *this); }

bool CStrokeView::SetInkWidth(int width) { return logic_.SetInkWidth(width, *this); }

void CStrokeView::RefreshTexts() {
  // Writing buttons not shown now take their tips when they are added.
  for (const auto& group : {StrokeViewLogic::BaseButtons(), StrokeViewLogic::WritingButtons()})
    for (const auto& b : group)
      toolbar_->SetButtonTip(b.command, host_.uiText ? wxString(host_.uiText(b.tipTextId)) : wxString());
}

// All rectangles come from the client size and the mode; the pad is placed only in writing mode,
// so while hidden it keeps its last size.
void CStrokeView::LayoutChildren() {
  const wxSize size = GetClientSize();
  const strokeview::StrokeViewLayout l = StrokeViewLogic::LayoutFor(size.x, size.y, logic_.WritingMode());
  toolbar_->SetSize(l.toolbar.x, l.toolbar.y, l.toolbar.width, l.toolbar.height);
  animation_->SetSize(l.animation.x, l.animation.y, l.animation.width, l.animation.height);
  if (logic_.WritingMode()) pad_->SetSize(l.pad.x, l.pad.y, l.pad.width, l.pad.height);
}

void CStrokeView::OnSize(wxSizeEvent&) {
  LayoutChildren();
  Refresh();
}

// The view paints only black; the toolbar and both controls are child windows painting over it.
void CStrokeView::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxBLACK_BRUSH);
  dc.Clear();
}

// The toolbar event carries the command id in GetInt, the same ids PressCommand takes.
void CStrokeView::OnToolbarCommand(wxCommandEvent& event) { logic_.OnCommand(event.GetInt(), *this); }

// A changed event only previews: the logic hears each colour under the pointer while popup_ stays
// set.
void CStrokeView::OnColourChanged(wxCommandEvent& event) { logic_.OnColourChanged(Rgb(event.GetInt()), *this); }

// The popup destroys itself after sending accepted or cancelled, so popup_ is cleared here and
// never refers to a destroyed window.
void CStrokeView::OnColourAccepted(wxCommandEvent& event) {
  popup_ = nullptr;
  logic_.OnColourAccepted(Rgb(event.GetInt()), *this);
}

void CStrokeView::OnColourCancelled(wxCommandEvent&) {
  popup_ = nullptr;
  logic_.OnColourCancelled(*this);
}

void CStrokeView::PlayAll() { animation_->PlayAll(); }
void CStrokeView::PlayNextStroke() { animation_->PlayNextStroke(); }
void CStrokeView::SetAnimationOutline(bool show) { animation_->SetShowOutline(show); }
void CStrokeView::SetPadOutline(bool show) { pad_->SetShowOutline(show); }
// ClearInk does not repaint, so the pad is refreshed here.
void CStrokeView::ClearPadInk() {
  pad_->ClearInk();
  pad_->Refresh();
}
void CStrokeView::SetPadInkColour(Rgb colour) { pad_->SetInkColour(colour); }
Rgb CStrokeView::PadInkColour() const { return pad_->GetInkColour(); }
void CStrokeView::SetPadInkWidth(int width) { pad_->SetInkWidth(width); }

// Nothing is spoken before a character has been shown; the hint flag passed is 1.
void CStrokeView::Speak() {
  if (host_.speak && !character_.empty()) host_.speak(character_, 1);
}

// False when the host gave no resize function.
bool CStrokeView::ResizePane(bool writingMode) { return host_.resizePane && host_.resizePane(writingMode); }

// Turning on re-adds the writing buttons, which also reapplies the view's own icons; turning off
// removes each by its command id. Layout follows so the pad gets its rectangle.
void CStrokeView::ShowWritingMode(bool on) {
  if (on) {
    AddButtons(StrokeViewLogic::WritingButtons());
  } else {
    for (const auto& b : StrokeViewLogic::WritingButtons()) toolbar_->RemoveButton(b.command);
  }
  pad_->Show(on);
  LayoutChildren();
  Refresh();
}

// The popup opens relative to the view's bottom-right screen corner and reads and writes back the
// logic's custom colours; popup_ holds it until the accepted or cancelled event clears it.
void CStrokeView::OpenColourPopup(Rgb initial) {
  const wxRect r = GetScreenRect();
  // The colours' names and the popup's texts in the interface language.
  const strokeview::ColourNames names = strokeview::ColourNamesFrom([this](int id) {
    return host_.uiText ? platform::WideToUtf8OrEmpty(host_.uiText(id)) : std::string();
  });
  popup_ = new CXColourPopup(this, initial, &logic_.Custom(), wxPoint(r.GetRight() - 200, r.GetBottom() - 175), names);
}

// Without a host menu nothing happens. The menu is anchored at the ink-width button's top-left in
// screen coordinates, or at the toolbar's origin when that button is not found, and moved upward.
void CStrokeView::ShowWidthMenu() {
  if (!host_.showWidthMenu) return;
  const std::optional<wxRect> button = toolbar_->FindButton(StrokeViewLogic::kInkWidth);
  const wxPoint at = toolbar_->ClientToScreen(button ? button->GetTopLeft() : wxPoint(0, 0));
  host_.showWidthMenu(wxPoint(at.x, at.y - 180));
}

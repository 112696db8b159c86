/*
 * A borderless pop-up grid of colour cells with a "Custom..." button, whose geometry, hover, key
 * moves and outcome come from ColourPopupLogic; the window only turns pointer, key and paint
 * events into calls on it. Each preview from a hover or key move goes to the owner as
 * EVT_COLOURPOPUP_CHANGED with the colour in the int and the cell packed in the extra long. The
 * choice ends once, in EndSelection, which sends ACCEPTED or CANCELLED and destroys the window.
 * Keys come both directly and through a char hook on the owner's top-level window, which is
 * unbound before the outcome is sent and in the destructor.
 */
#include "ColourPopup.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "RgbColour.h"

using strokeview::Cell;
using strokeview::ColourPopupLogic;
using strokeview::PopupKey;
using strokeview::Rgb;

wxDEFINE_EVENT(EVT_COLOURPOPUP_CHANGED, wxCommandEvent);
wxDEFINE_EVENT(EVT_COLOURPOPUP_ACCEPTED, wxCommandEvent);
wxDEFINE_EVENT(EVT_COLOURPOPUP_CANCELLED, wxCommandEvent);

namespace {

// PopupRect keeps right and bottom as edges one past the last pixel, so {10,20,30,40} becomes x
// 10, y 20, width 20, height 20.
wxRect ToWx(const strokeview::PopupRect& r) { return wxRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// The custom colour: red, green and blue on sliders over a sample of the colour, every text
// in the interface language (the toolkit's own chooser reads in the toolkit's language).
// Nothing when the learner cancels.
std::optional<Rgb> AskCustomColour(wxWindow* parent, Rgb initial, const strokeview::ColourNames& names) {
  wxDialog dialog(parent, wxID_ANY, wxString::FromUTF8(names.custom));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* sample = new wxPanel(&dialog, wxID_ANY, wxDefaultPosition, wxSize(-1, 40), wxBORDER_SIMPLE);
  sample->SetBackgroundColour(FromRgb(initial));
  column->Add(sample, 0, wxEXPAND | wxALL, 10);
  auto* grid = new wxFlexGridSizer(2, wxSize(10, 4));
  grid->AddGrowableCol(1);
  // Red, green and blue by the names of the popup's base colours.
  const std::string* labels[] = {&names.bases[5], &names.bases[6], &names.bases[4]};
  wxSlider* sliders[3] = {};
  for (int i = 0; i < 3; ++i) {
    grid->Add(new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(*labels[i])), 0, wxALIGN_CENTER_VERTICAL);
    // Slider i starts at byte i of initial: red in the low byte, green next, blue in bits 16 to
    // 23, so 0x563412 gives 0x12, 0x34 and 0x56.
    sliders[i] = new wxSlider(&dialog, wxID_ANY, int((initial >> (8 * i)) & 0xFF), 0, 255, wxDefaultPosition,
                              wxSize(260, -1), wxSL_HORIZONTAL | wxSL_LABELS);
    grid->Add(sliders[i], 1, wxEXPAND);
  }
  column->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  // Packs the sliders back in the same byte order they were read from initial.
  auto chosen = [&] {
    return Rgb(sliders[0]->GetValue()) | Rgb(sliders[1]->GetValue()) << 8 | Rgb(sliders[2]->GetValue()) << 16;
  };
  for (wxSlider* slider : sliders)
    slider->Bind(wxEVT_SLIDER, [&](wxCommandEvent&) {
      sample->SetBackgroundColour(FromRgb(chosen()));
      sample->Refresh();
    });
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  buttons->Add(new wxButton(&dialog, wxID_OK, wxString::FromUTF8(names.ok)), 0, wxRIGHT, 8);
  buttons->Add(new wxButton(&dialog, wxID_CANCEL, wxString::FromUTF8(names.cancel)));
  column->Add(buttons, 0, wxEXPAND | wxALL, 10);
  dialog.SetSizerAndFit(column);
  dialog.CentreOnParent();
  // Any end other than OK, such as Cancel or closing the dialog, gives nothing.
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return chosen();
}

}  // namespace

CXColourPopup::CXColourPopup(wxWindow* owner, Rgb initial, strokeview::CustomColours* custom, wxPoint at,
                             strokeview::ColourNames names)
    : wxPopupWindow(owner, wxBORDER_NONE), owner_(owner), logic_(initial, custom, std::move(names)),
      font_(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetFont(font_);
  // At least one pixel even when the system metric is zero or negative.
  const int margin = std::max(1, wxSystemSettings::GetMetric(wxSYS_EDGE_X, this));
  const wxSize text = GetTextExtent(wxString::FromUTF8(logic_.Names().customButton));
  // The logic needs the margin and the custom label's text size before Width and Height mean
  // anything, so this comes before SetSize.
  logic_.Layout(margin, text.x, text.y);
  SetSize(at.x, at.y, logic_.Width(), logic_.Height());
  Bind(wxEVT_PAINT, &CXColourPopup::OnPaint, this);
  Bind(wxEVT_MOTION, &CXColourPopup::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CXColourPopup::OnLeftUp, this);
  Bind(wxEVT_KEY_DOWN, &CXColourPopup::OnKey, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CXColourPopup::OnCaptureLost, this);
  // A pop-up window takes no keyboard focus on every desktop: the keys also come from the
  // owner's top-level window while the popup is open.
  keySource_ = owner ? wxGetTopLevelParent(owner) : nullptr;
  if (keySource_) keySource_->Bind(wxEVT_CHAR_HOOK, &CXColourPopup::OnKey, this);
  Show();
  SetFocus();
  // Capturing the pointer sends a release outside the popup to OnLeftUp, where it cancels.
  CaptureMouse();
}

// Unbinding stops the top-level window from calling this popup once it is gone; capture is
// released only if still held.
CXColourPopup::~CXColourPopup() {
  StopKeys();
  if (HasCapture()) ReleaseMouse();
}

// Clearing keySource_ makes a second call, from EndSelection and then the destructor, do nothing.
void CXColourPopup::StopKeys() {
  if (keySource_) keySource_->Unbind(wxEVT_CHAR_HOOK, &CXColourPopup::OnKey, this);
  keySource_ = nullptr;
}

// Row goes in the low 16 bits and column in the high 16, so row 2, column 4 packs to 0x00040002;
// the owner's handlers run before this returns.
void CXColourPopup::Notify(const wxEventType& type, Rgb colour, Cell cell) {
  if (!owner_) return;
  wxCommandEvent event(type, GetId());
  event.SetEventObject(this);
  event.SetInt(int(colour));
  event.SetExtraLong(long((cell.row & 0xFFFF) | (cell.column & 0xFFFF) << 16));
  owner_->GetEventHandler()->ProcessEvent(event);
}

void CXColourPopup::HoverAt(wxPoint client) {
  if (ended_) return;
  const Cell before = logic_.Hovered();
  // A preview from the logic is sent even when the hovered cell is the same as before; only the
  // tip and repaint wait for a change.
  if (std::optional<Rgb> preview = logic_.Hover(logic_.HitTest(client.x, client.y))) {
    Notify(EVT_COLOURPOPUP_CHANGED, *preview, logic_.Hovered());
  }
  if (logic_.Hovered() == before) return;
  // The tip names the cell under the pointer.
  const Cell now = logic_.Hovered();
  if (now.row == strokeview::kCustomRow) SetToolTip(wxString::FromUTF8(logic_.Names().customTip));
  else if (!now.None() && strokeview::IsColourRow(now.row))
    SetToolTip(wxString::FromUTF8(logic_.Table()[size_t(now.row * strokeview::kColourColumns + now.column)].name));
  else UnsetToolTip();
  Refresh();
}

void CXColourPopup::PressKey(PopupKey key) {
  if (ended_) return;
  std::optional<Rgb> preview;
  switch (logic_.Key(key, &preview)) {
    case ColourPopupLogic::KeyResult::Accept: EndSelection(true); return;
    case ColourPopupLogic::KeyResult::Cancel: EndSelection(false); return;
    case ColourPopupLogic::KeyResult::Moved:
      if (preview) Notify(EVT_COLOURPOPUP_CHANGED, *preview, logic_.Hovered());
      Refresh();
      return;
    default: return;
  }
}

// ended_ makes a second end (a late release, a lost capture or key) do nothing. Capture is let go
// before BeginEnd and taken back only if the logic keeps the popup open. ended_ is set before the
// custom dialog, so pointer and key events during its modal loop are ignored.
void CXColourPopup::EndSelection(bool accept) {
  if (ended_) return;
  if (HasCapture()) ReleaseMouse();
  const ColourPopupLogic::EndStep step = logic_.BeginEnd(accept);
  if (step == ColourPopupLogic::EndStep::StayOpen) {
    CaptureMouse();
    return;
  }
  ended_ = true;
  if (step == ColourPopupLogic::EndStep::AskCustomColour) {
    // The popup stays above every window while it is shown: it would cover the dialog.
    Hide();
    // The popup's own window is the dialog's parent when there is no owner; a cancelled dialog
    // passes nothing on to the logic.
    logic_.CustomColourChosen(AskCustomColour(owner_ ? owner_ : this, logic_.Initial(), logic_.Names()));
  }
  // Keys stop before the owner hears the outcome, then the popup destroys itself.
  StopKeys();
  const ColourPopupLogic::Outcome out = logic_.Finish(accept);
  Notify(out.accepted ? EVT_COLOURPOPUP_ACCEPTED : EVT_COLOURPOPUP_CANCELLED, out.colour, out.chosen);
  Destroy();
}

void CXColourPopup::OnMotion(wxMouseEvent& event) { HoverAt(event.GetPosition()); }

void CXColourPopup::OnLeftUp(wxMouseEvent& event) {
  // Captured: a release outside the popup cancels.
  const wxPoint screen = ClientToScreen(event.GetPosition());
  // A release anywhere inside the popup asks to accept; the logic decides, through BeginEnd,
  // whether that spot ends the choice or keeps the popup open.
  EndSelection(GetScreenRect().Contains(screen));
}

void CXColourPopup::OnKey(wxKeyEvent& event) {
  // After the end, and for any key not mapped below, the event is skipped so the window's other
  // handlers still get it.
  if (ended_) {
    event.Skip();
    return;
  }
  switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: PressKey(PopupKey::Enter); break;
    case WXK_ESCAPE: PressKey(PopupKey::Escape); break;
    case WXK_LEFT: PressKey(PopupKey::Left); break;
    case WXK_RIGHT: PressKey(PopupKey::Right); break;
    case WXK_UP: PressKey(PopupKey::Up); break;
    case WXK_DOWN: PressKey(PopupKey::Down); break;
    default: event.Skip();
  }
}

void CXColourPopup::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // Another window took the pointer: the choice ends as a cancellation.
  EndSelection(false);
}

// The background is painted first; then each colour row's cells, framed in the highlight colour
// when hovered or chosen, their swatch drawn inset by margin+1 so the frame stays visible. The
// custom button, its hover frame and the separator's middle line follow, and an outer frame is
// drawn last with a transparent brush.
void CXColourPopup::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxColour back = wxSystemSettings::GetColour(wxSYS_COLOUR_MENU);
  const wxColour frame = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  const wxColour line = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
  const wxSize size = GetClientSize();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(back));
  dc.DrawRectangle(0, 0, size.x, size.y);
  const int m = logic_.Margin();
  for (int row = 0; row < strokeview::kColourRows; ++row) {
    if (!strokeview::IsColourRow(row)) continue;
    for (int column = 0; column < strokeview::kColourColumns; ++column) {
      const Cell cell{row, column};
      wxRect r = ToWx(logic_.CellRect(cell));
      if (cell == logic_.Hovered() || cell == logic_.Chosen()) {
        dc.SetPen(wxPen(frame));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(r);
      }
      dc.SetPen(wxPen(line));
      dc.SetBrush(wxBrush(FromRgb(logic_.Table()[size_t(row * strokeview::kColourColumns + column)].colour)));
      dc.DrawRectangle(wxRect(r).Deflate(m + 1));
    }
  }
  // "Custom..." and the separator.
  const wxRect custom = ToWx(logic_.CustomRect());
  if (logic_.Hovered().row == strokeview::kCustomRow) {
    dc.SetPen(wxPen(frame));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(wxRect(custom).Deflate(1));
  }
  dc.SetFont(font_);
  dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_MENUTEXT));
  dc.DrawLabel(wxString::FromUTF8(logic_.Names().customButton), custom, wxALIGN_CENTER);
  const wxRect sep = ToWx(logic_.SeparatorRect());
  dc.SetPen(wxPen(line));
  dc.DrawLine(sep.x, sep.y + sep.height / 2, sep.GetRight(), sep.y + sep.height / 2);
  dc.SetPen(wxPen(frame));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(0, 0, size.x, size.y);
}

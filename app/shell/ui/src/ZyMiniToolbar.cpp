/*
 * A strip of small owner-drawn buttons whose positions, images and enabled states are kept by a
 * MiniToolbarLogic. The strip holds one MiniToolbarButton pointer per logic slot, in slot order,
 * with null for slots that have no window, such as those added with a nonzero kind. Adding,
 * removing and resizing re-run the logic's layout and move the windows onto its rectangles. A
 * click reaches the strip as wxEVT_BUTTON; commands the logic forwards are queued to the parent as
 * EVT_MINITOOLBAR_COMMAND, with the command id in the event's int.
 */
#include "shellui/ZyMiniToolbar.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "shellui/ControlArt.h"

wxDEFINE_EVENT(EVT_MINITOOLBAR_COMMAND, wxCommandEvent);

namespace {

wxColour BackgroundColour() { return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE); }

// Posts the strip's commands to its parent's queue (never waits for the view).
class ParentPoster : public IMiniToolbarOwner {
 public:
  explicit ParentPoster(wxWindow* strip) : strip_(strip) {}
  void PostToolbarCommand(int commandId) override {
    wxWindow* parent = strip_->GetParent();
    if (!parent) return;
    // The event is allocated on the heap because wxQueueEvent takes ownership of it.
    auto* event = new wxCommandEvent(EVT_MINITOOLBAR_COMMAND, strip_->GetId());
    event->SetInt(commandId);
    event->SetEventObject(strip_);
    // Queued rather than processed, so the parent handles it after the click handler has returned.
    wxQueueEvent(parent, event);
  }

 private:
  wxWindow* strip_;
};

}  // namespace

MiniToolbarButton::MiniToolbarButton(wxWindow* parent, wxWindowID id, const wxString& tip)
    : wxControl(parent, id, wxDefaultPosition, wxSize(20, 19), wxBORDER_NONE) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!tip.empty()) SetToolTip(tip);
  Bind(wxEVT_PAINT, &MiniToolbarButton::OnPaint, this);
  Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) {
    hot_ = true;
    Refresh(false);
  });
  Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) {
    hot_ = false;
    Refresh(false);
  });
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
    pressed_ = true;
    if (!HasCapture()) CaptureMouse();
    Refresh(false);
  });
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (HasCapture()) ReleaseMouse();
    Refresh(false);
    // A click needs the press to have started here, the button to be enabled and the release to
    // fall inside it.
    if (wasPressed && IsEnabled() && GetClientRect().Contains(e.GetPosition())) {
      wxCommandEvent click(wxEVT_BUTTON, GetId());
      click.SetEventObject(this);
      ProcessWindowEvent(click);
    }
  });
  // Losing the capture drops the pressed state, so a later release raises no click.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { pressed_ = false; });
}

void MiniToolbarButton::SetIcon(const wxBitmap& icon) {
  icon_ = icon;
  Refresh(false);
}

bool MiniToolbarButton::Enable(bool enable) {
  const bool changed = wxControl::Enable(enable);
  // Repaints so the icon switches between its normal and disabled drawing.
  Refresh(false);
  return changed;
}

void MiniToolbarButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetBackground(wxBrush(BackgroundColour()));
  dc.Clear();
  // The highlight appears only while the button is enabled, darker while pressed than while
  // hovered.
  if (IsEnabled() && (hot_ || pressed_)) {
    dc.SetPen(wxPen(wxColour(120, 150, 200)));
    dc.SetBrush(wxBrush(pressed_ ? wxColour(251, 194, 112) : wxColour(255, 231, 162)));
    dc.DrawRectangle(0, 0, size.x, size.y);
  }
  if (!icon_.IsOk()) return;
  const wxBitmap shown = IsEnabled() ? icon_ : icon_.ConvertToDisabled();
  // The icon is centred: a 16-pixel icon in a 20 × 19 button sits at (2, 1).
  dc.DrawBitmap(shown, (size.x - shown.GetWidth()) / 2, (size.y - shown.GetHeight()) / 2, true);
}

CZyMiniToolbar::CZyMiniToolbar(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(-1, 24), wxFULL_REPAINT_ON_RESIZE, "ZyToolBar") {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CZyMiniToolbar::OnPaint, this);
  Bind(wxEVT_SIZE, &CZyMiniToolbar::OnSize, this);
  Bind(wxEVT_BUTTON, &CZyMiniToolbar::OnButton, this);
}

int CZyMiniToolbar::LoadButtonImages() {
  const wxBitmap strip = LoadArtBitmap(kArtMiniToolbarStrip);
  images_.clear();
  // The image count is the strip width divided by kImageSize; a strip that failed to load gives no
  // images.
  const int count = strip.IsOk() ? strip.GetWidth() / MiniToolbarLogic::kImageSize : 0;
  for (int i = 0; i < count; ++i) {
    images_.push_back(strip.GetSubBitmap(wxRect(i * 16, 0, 16, 16)));
  }
  // The logic returns the slots whose list image is now set, and only those get icons.
  ApplyIcons(logic_.LoadButtonImages(int(images_.size())));
  return 1;
}

void CZyMiniToolbar::ApplyIcons(const std::vector<int>& slots) {
  for (int slot : slots) {
    const int image = logic_.Slots()[size_t(slot)].listImage;
    // Slots without a window, and image indexes outside the loaded list, are skipped.
    if (buttons_[size_t(slot)] && image >= 0 && image < int(images_.size()))
      buttons_[size_t(slot)]->SetIcon(images_[size_t(image)]);
  }
}

void CZyMiniToolbar::AddButton(const wxString& tip, int commandId, int imageId, int kind, int rightAligned) {
  MiniToolbarButton* button = nullptr;
  // Set only when the button's own art loaded; the width is handed to the logic with the new slot.
  std::optional<int> ownWidth;
  if (kind == 0) {
    button = new MiniToolbarButton(this, commandId, tip);
    const wxBitmap own = imageId > 0 ? LoadArtBitmap(imageId) : wxBitmap();
    if (own.IsOk()) {
      button->SetIcon(own);
      ownWidth = own.GetWidth();
    }
  }
  // Pushed even when null, so index i of buttons_ stays slot i of the logic.
  buttons_.push_back(button);
  std::vector<int> assigned;
  logic_.AddButton(commandId, kind, rightAligned, ownWidth, &assigned);
  LayoutSlots();
  ApplyIcons(assigned);
}

void CZyMiniToolbar::EnableButton(int commandId, bool enable) {
  const int slot = logic_.FindSlot(commandId);
  // An unknown command id is ignored.
  if (slot < 0) return;
  logic_.EnableButton(commandId, enable);
  if (buttons_[size_t(slot)]) buttons_[size_t(slot)]->Enable(enable);
}

void CZyMiniToolbar::SetButtonTip(int commandId, const wxString& tip) {
  const int slot = logic_.FindSlot(commandId);
  if (slot < 0 || !buttons_[size_t(slot)]) return;
  if (tip.empty()) buttons_[size_t(slot)]->UnsetToolTip();
  else buttons_[size_t(slot)]->SetToolTip(tip);
}

void CZyMiniToolbar::RemoveButton(int commandId) {
  const int slot = logic_.FindSlot(commandId);
  if (slot < 0) return;
  // The window is destroyed and its entry erased, so later entries shift down by one like the
  // logic's slots.
  if (buttons_[size_t(slot)]) buttons_[size_t(slot)]->Destroy();
  buttons_.erase(buttons_.begin() + slot);
  logic_.RemoveButton(commandId);
  LayoutSlots();
}

std::optional<wxRect> CZyMiniToolbar::FindButton(int commandId) const {
  const auto r = logic_.FindButton(commandId);
  if (!r) return std::nullopt;
  return wxRect(r->left, r->top, r->Width(), r->Height());
}

void CZyMiniToolbar::LayoutSlots() {
  const wxSize size = GetClientSize();
  // The logic computes the slot rectangles for the current client size; the windows are then moved
  // onto them by index.
  logic_.Layout(size.x, size.y);
  for (size_t i = 0; i < buttons_.size(); ++i) {
    if (!buttons_[i]) continue;
    const SplitterRect& r = logic_.Slots()[i].rect;
    buttons_[i]->SetSize(r.left, r.top, r.Width(), r.Height());
    buttons_[i]->Refresh(false);
  }
  Refresh(false);
}

void CZyMiniToolbar::OnSize(wxSizeEvent&) { LayoutSlots(); }

void CZyMiniToolbar::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetBackground(wxBrush(BackgroundColour()));
  dc.Clear();
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
  // The logic decides the height of the edge line drawn across the full width.
  const int y = logic_.EdgeLineY(size.y);
  dc.DrawLine(0, y, size.x, y);
  const auto lines = logic_.SeparatorLines();
  for (size_t i = 0; i < lines.size(); ++i) {
    // Pens alternate shadow and highlight across consecutive lines, so each pair of lines reads as
    // one etched separator.
    dc.SetPen(wxPen(wxSystemSettings::GetColour(i % 2 ? wxSYS_COLOUR_BTNHIGHLIGHT : wxSYS_COLOUR_BTNSHADOW)));
    dc.DrawLine(lines[i].x0, lines[i].y0, lines[i].x1, lines[i].y1);
  }
}

void CZyMiniToolbar::OnButton(wxCommandEvent& event) {
  ParentPoster poster(this);
  // A command the logic does not forward is skipped, so it keeps travelling up to the parent as a
  // plain button event.
  if (!MiniToolbarLogic::ForwardCommand(event.GetId(), poster)) event.Skip();
}

/*
 * A borderless control that draws one frame of a bitmap strip, chosen by a BitmapButtonLogic, with
 * an optional caption over it. Mouse handlers feed press, release, motion and leave into the logic
 * and repaint. A release that the logic counts as a click is sent as wxEVT_BUTTON with the
 * control's id, which then travels up to the parent's handlers.
 */
#include "shellui/ZyButton.h"

#include <wx/dcbuffer.h>

#include "shellui/ControlArt.h"

CZyButton::CZyButton(wxWindow* parent, wxWindowID id, int bitmapId)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE),
      strip_(LoadArtBitmap(bitmapId)),
      logic_(strip_.IsOk(), strip_.IsOk() ? strip_.GetWidth() : 0, strip_.IsOk() ? strip_.GetHeight() : 0) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // The control is sized to a single frame of the strip.
  SetSize(logic_.FrameWidth(), logic_.FrameHeight());
  Bind(wxEVT_PAINT, &CZyButton::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
    // The capture keeps the release arriving here even when the pointer has left the control
    // before release.
    if (!HasCapture()) CaptureMouse();
    logic_.OnLeftDown();
    Refresh(false);
  });
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) {
    if (HasCapture()) ReleaseMouse();
    const bool click = logic_.OnLeftUp();
    Refresh(false);
    // Only a release the logic counts as a click raises the command, and only while the control
    // has a parent.
    if (click && GetParent()) {
      wxCommandEvent command(wxEVT_BUTTON, GetId());
      command.SetEventObject(this);
      ProcessWindowEvent(command);
    }
  });
  Bind(wxEVT_MOTION, [this](wxMouseEvent&) {
    logic_.OnMotion();
    SetCursor(wxCursor(wxCURSOR_HAND));
    Refresh(false);
  });
  Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) {
    logic_.OnLeave();
    SetCursor(*wxSTANDARD_CURSOR);
    Refresh(false);
  });
  // The empty handler exists so a capture taken away by the system is handled without changing the
  // logic's state.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
}

void CZyButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  // The parent's colour is cleared in first so transparent parts of a frame blend with it; white
  // is used without a parent.
  dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : *wxWHITE));
  dc.Clear();
  SplitterRect source;
  // When the logic gives no source rectangle, only the background and caption are drawn.
  if (logic_.SourceRect(source)) {
    wxMemoryDC strip;
    strip.SelectObjectAsSource(strip_);
    dc.Blit(0, 0, source.Width(), source.Height(), &strip, source.left, source.top);
  }
  const wxString label = GetLabel();
  if (label.empty()) return;
  const BitmapButtonLogic::TextFormat f = BitmapButtonLogic::CaptionFormat(captionStyle_);
  int align = 0;
  align |= f.horizontal == BitmapButtonLogic::Align::Start ? wxALIGN_LEFT
           : f.horizontal == BitmapButtonLogic::Align::End ? wxALIGN_RIGHT
                                                            : wxALIGN_CENTER_HORIZONTAL;
  align |= f.vertical == BitmapButtonLogic::Align::Start ? wxALIGN_TOP
           : f.vertical == BitmapButtonLogic::Align::End ? wxALIGN_BOTTOM
                                                          : wxALIGN_CENTER_VERTICAL;
  wxString text = label;
  // A single-line caption style turns line breaks into spaces before drawing.
  if (f.singleLine) text.Replace("\n", " ");
  dc.SetTextForeground(*wxBLACK);
  dc.DrawLabel(text, GetClientRect(), align);
}

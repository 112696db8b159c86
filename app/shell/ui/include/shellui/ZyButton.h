// The four-state bitmap button: paints one frame of a picture strip (normal, hover,
// pressed, greyed side by side) and reports a click to its parent as a button command.
// The states are BitmapButtonLogic's.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

#include "shellcore/BitmapButtonLogic.h"

class CZyButton : public wxControl {
 public:
  // The strip is the picture `bitmapId` (see ControlArt); the window is one frame large.
  CZyButton(wxWindow* parent, wxWindowID id, int bitmapId);

  int FrameWidth() const { return logic_.FrameWidth(); }
  int FrameHeight() const { return logic_.FrameHeight(); }
  const BitmapButtonLogic& Logic() const { return logic_; }
  // Caption placement bits (kButtonStyle... of BitmapButtonLogic.h).
  void SetCaptionStyle(int style) { captionStyle_ = style; }

 private:
  void OnPaint(wxPaintEvent& event);
  wxSize DoGetBestSize() const override { return wxSize(logic_.FrameWidth(), logic_.FrameHeight()); }

  wxBitmap strip_;
  BitmapButtonLogic logic_;
  int captionStyle_ = 0;
};

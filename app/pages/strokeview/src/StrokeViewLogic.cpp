/*
 * Turns toolbar commands and colour-popup notifications into calls on the view's Target, while
 * keeping the settings, the writing mode and the ink colour saved when the popup opens. The
 * ink-colour flow runs kInkColour (save the pad's colour, open the popup), then OnColourChanged
 * for each preview, then OnColourAccepted, or OnColourCancelled, which restores the saved colour.
 * LayoutFor and the button lists are static.
 */
#include "strokeview/StrokeViewLogic.h"

#include <algorithm>

namespace strokeview {

Rgb InkColourFromSetting(int setting, bool present) { return present ? Rgb(setting) & 0xFFFFFF : kWhite; }

WritingPaneSize PaneSizeForWritingMode(bool writingMode, int left, int top, int right, int bottom) {
  const int width = right - left;
  // For a 200-pixel view, entering writing mode gives 425, and the floating frame starts 425 left
  // of the right edge and 20 above the top, 415 wide; leaving it gives 75.
  const int newWidth = writingMode ? 2 * width + 25 : width / 2 - 25;
  WritingPaneSize out;
  out.floating = {right - newWidth, top - 20, newWidth - 10, bottom - (top - 20)};
  out.dockedWidth = writingMode ? 280 : 210;
  out.dockedHeight = 240;
  return out;
}

StrokeViewLayout StrokeViewLogic::LayoutFor(int W, int H, bool writingMode) {
  StrokeViewLayout l;
  int x = kMarginX, y = kMarginY;
  const int w = W - 2 * kMarginX;
  int h = H - 2 * kMarginY;
  l.toolbar = {0, H - kToolbarHeight, W, kToolbarHeight};
  h -= kToolbarHeight;
  int s = 0;
  if (!writingMode) {
    s = std::min(w, h);
    if (w >= h) x += (w - h) / 2;
    else y += (h - w) / 2;
  } else if (w >= h) {
    if (w > 2 * h + 15) {
      x = (w - 2 * h) / 3;
      s = h;
    } else {
      s = (w - 15) / 2;
      y = (h - s) / 2;
      x = 5;
    }
  } else {
    if (h > 2 * w + 15) {
      y = (h - 2 * w) / 3;
      s = w;
    } else {
      s = (h - 15) / 2;
      x = (w - s) / 2;
      y = 5;
    }
  }
  s = std::max(0, s);
  l.animation = {x, y, s, s};
  // Beside or below is decided by the full size W > H, not by the branch that sized the squares.
  if (writingMode) l.pad = W > H ? ViewRect{x + s + kGap, y, s, s} : ViewRect{x, y + s + kGap, s, s};
  return l;
}

std::vector<StrokeToolbarButton> StrokeViewLogic::BaseButtons() {
  return {{kPlayAll, 160, 0x100029, 0},
          {kNextStroke, 148, 0x10002A, 0},
          {kOutline, 161, 0x10002B, 0},
          {kSpeak, 151, 0x10002C, 0},
          {kWritingMode, 163, 0x10002D, 0}};
}

std::vector<StrokeToolbarButton> StrokeViewLogic::WritingButtons() {
  return {{kInkWidth, 162, 0x100030, 1},
          {kInkColour, 164, 0x10002F, 1},
          {kClearInk, 165, 0x10002E, 1},
          {kPadOutline, 161, 0x10002B, 1}};
}

int StrokeViewLogic::OnCommand(int id, Target& target) {
  switch (id) {
    case kPlayAll: target.PlayAll(); return 1;
    case kNextStroke: target.PlayNextStroke(); return 1;
    case kOutline:
      settings_.showOutline = !settings_.showOutline;
      target.SetAnimationOutline(settings_.showOutline != 0);
      return 1;
    case kSpeak: target.Speak(); return 1;
    case kWritingMode:
      // The mode flips only after the pane was resized, so a failure leaves the mode as it was.
      if (!target.ResizePane(!writingMode_)) return 0;
      writingMode_ = !writingMode_;
      target.ShowWritingMode(writingMode_);
      return 1;
    default: break;
  }
  // The writing buttons exist only in writing mode.
  if (!writingMode_) return 0;
  switch (id) {
    case kPadOutline:
      settings_.showOutlinePad = !settings_.showOutlinePad;
      target.SetPadOutline(settings_.showOutlinePad != 0);
      return 1;
    case kClearInk: target.ClearPadInk(); return 1;
    case kInkColour:
      savedInk_ = target.PadInkColour();
      // A second click while the popup is open only re-reads the saved colour.
      if (!popupOpen_) target.OpenColourPopup(savedInk_);
      popupOpen_ = true;
      return 1;
    case kInkWidth: target.ShowWidthMenu(); return 1;
    default: return 0;
  }
}

void StrokeViewLogic::OnColourChanged(Rgb colour, Target& target) {
  target.SetPadInkColour(colour);
  settings_.inkColour = colour;
}

void StrokeViewLogic::OnColourAccepted(Rgb colour, Target& target) {
  target.SetPadInkColour(colour);
  popupOpen_ = false;
  // The setting stores the colour the pad reports back, not the one passed in.
  settings_.inkColour = target.PadInkColour();
}

void StrokeViewLogic::OnColourCancelled(Target& target) {
  target.SetPadInkColour(savedInk_);
  settings_.inkColour = savedInk_;
  popupOpen_ = false;
}

bool StrokeViewLogic::SetInkWidth(int width, Target& target) {
  if (width < 1 || width > 12) return false;
  settings_.inkWidth = width;
  target.SetPadInkWidth(width);
  return true;
}

}  // namespace strokeview

#include "shellcore/BitmapButtonLogic.h"

BitmapButtonLogic::BitmapButtonLogic(bool stripLoaded, int stripWidth, int stripHeight) : loaded_(stripLoaded) {
  if (stripLoaded && stripWidth > 0 && stripHeight > 0) {
    frameWidth_ = stripWidth / 4;
    frameHeight_ = stripHeight;
  }
}

void BitmapButtonLogic::OnLeftDown() {
  captured_ = true;
  state_ = kPressed;
}

bool BitmapButtonLogic::OnLeftUp() {
  // The button holds the pointer from the press on, so a release off the button still
  // reports the click.
  captured_ = false;
  state_ = kNormal;
  return true;
}

void BitmapButtonLogic::OnMotion() { state_ = kHover; }

void BitmapButtonLogic::OnLeave() { state_ = kNormal; }

int BitmapButtonLogic::FrameIndex() const {
  switch (state_) {
    case kHover: return 1;
    case kPressed: return 2;
    default: return 0;
  }
}

bool BitmapButtonLogic::SourceRect(SplitterRect& rect) const {
  if (!loaded_ || frameWidth_ <= 0 || frameHeight_ <= 0) return false;
  const int x = FrameIndex() * frameWidth_;
  rect = SplitterRect{x, 0, x + frameWidth_, frameHeight_};
  return true;
}

BitmapButtonLogic::TextFormat BitmapButtonLogic::CaptionFormat(int style) {
  // The placement fields are two-bit values: both bits set means centred (testing the
  // single bits would put a centred caption at the left or the top).
  TextFormat f;
  f.singleLine = (style & kButtonStyleMultiLine) == 0;
  switch (style & kButtonStyleCenter) {
    case kButtonStyleLeft: f.horizontal = Align::Start; break;
    case kButtonStyleRight: f.horizontal = Align::End; break;
    default: f.horizontal = Align::Center; break;
  }
  switch (style & kButtonStyleVCenter) {
    case kButtonStyleTop: f.vertical = Align::Start; break;
    case kButtonStyleBottom: f.vertical = Align::End; break;
    default: f.vertical = Align::Center; break;
  }
  return f;
}

// The four-state bitmap button without its window: which frame of the picture strip
// (normal, hover, pressed, greyed, side by side) the state shows, when the click is
// reported, and where the caption goes for the button style. The wx control `CZyButton`
// forwards mouse input here.
#pragma once

#include "shellcore/SplitterRect.h"

// Caption placement bits of a button style.
constexpr int kButtonStyleLeft = 0x100;
constexpr int kButtonStyleRight = 0x200;
constexpr int kButtonStyleCenter = 0x300;
constexpr int kButtonStyleTop = 0x400;
constexpr int kButtonStyleBottom = 0x800;
constexpr int kButtonStyleVCenter = 0xC00;
constexpr int kButtonStyleMultiLine = 0x2000;

class BitmapButtonLogic {
 public:
  enum State { kNormal = 0, kPressed = 1, kHover = 2 };

  // A strip that did not load leaves both frame sizes 0: nothing is copied.
  BitmapButtonLogic(bool stripLoaded, int stripWidth, int stripHeight);

  int FrameWidth() const { return frameWidth_; }
  int FrameHeight() const { return frameHeight_; }
  int GetState() const { return state_; }
  bool Captured() const { return captured_; }

  void OnLeftDown();
  // True when the click is reported to the parent.
  bool OnLeftUp();
  void OnMotion();
  void OnLeave();

  // Frame shown for the state: normal 0, hover 1, pressed 2 (the greyed fourth never).
  int FrameIndex() const;
  // The part of the strip copied to the window's top-left corner; false when nothing is.
  bool SourceRect(SplitterRect& rect) const;

  enum class Align { Start, Center, End };
  struct TextFormat {
    bool singleLine = true;
    Align horizontal = Align::Center;
    Align vertical = Align::Center;
    bool operator==(const TextFormat&) const = default;
  };
  static TextFormat CaptionFormat(int style);

 private:
  bool loaded_;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  int state_ = kNormal;
  bool captured_ = false;
};

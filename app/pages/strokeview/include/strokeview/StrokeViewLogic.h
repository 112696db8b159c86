// The stroke view without windows: its layout (the animation control, and in writing mode
// the pad beside or below it, over the mini toolbar), its toolbar commands and buttons,
// the writing mode, and the ink colour and width the pad takes from the settings and the
// colour popup. The wx view `CStrokeView` applies what this decides through its Target.
#pragma once

#include <vector>

#include "strokeview/ColourPopupLogic.h"

namespace strokeview {

// The view's four settings, as the frame keeps them ("showborder", "showborder1",
// "color", "width").
struct StrokeViewSettings {
  int showOutline = 1;     // the animation's outline
  int showOutlinePad = 1;  // the pad's outline
  Rgb inkColour = kWhite;  // 0x00BBGGRR
  int inkWidth = 0;        // 1 to 12; 0 keeps the pad's own width
};

// The ink colour a setting gives: the pad draws on black, so a missing setting gives
// white ink.
Rgb InkColourFromSetting(int setting, bool present);

struct ViewRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ViewRect&) const = default;
};
struct StrokeViewLayout {
  ViewRect toolbar;
  ViewRect animation;
  ViewRect pad;  // empty outside writing mode
};

// The stroke pane's size when the writing mode switches, for the frame. A floating pane's
// frame goes to `floating` (screen coordinates, from the view's window rectangle); a
// docked pane takes `docked`.
struct WritingPaneSize {
  ViewRect floating;
  int dockedWidth = 0;
  int dockedHeight = 0;
};
WritingPaneSize PaneSizeForWritingMode(bool writingMode, int viewLeft, int viewTop, int viewRight, int viewBottom);
// The pane's width when the frame shows it.
constexpr int StrokePaneWidth(bool writingMode) { return writingMode ? 445 : 220; }

struct StrokeToolbarButton {
  int command;
  int image;
  int tipTextId;
  int rightAligned;
};

class StrokeViewLogic {
 public:
  enum Command {
    kPlayAll = 1007,
    kNextStroke = 1008,
    kOutline = 1009,
    kSpeak = 1010,
    kWritingMode = 1011,
    kPadOutline = 1017,
    kClearInk = 1018,
    kInkColour = 1019,
    kInkWidth = 1020,
  };
  static constexpr int kToolbarHeight = 24;
  static constexpr int kMarginX = 4;
  static constexpr int kMarginY = 4;
  static constexpr int kGap = 5;
  static constexpr int kAnimationId = 1048;
  static constexpr int kPadId = 1049;

  // What the view does on the decisions.
  class Target {
   public:
    virtual ~Target() = default;
    virtual void PlayAll() = 0;
    virtual void PlayNextStroke() = 0;
    virtual void SetAnimationOutline(bool show) = 0;
    virtual void SetPadOutline(bool show) = 0;
    virtual void ClearPadInk() = 0;
    virtual void SetPadInkColour(Rgb colour) = 0;
    virtual Rgb PadInkColour() const = 0;
    virtual void SetPadInkWidth(int width) = 0;
    virtual void Speak() = 0;
    // Resizes the frame's stroke pane for the new mode; false when the frame or its
    // pane does not exist.
    virtual bool ResizePane(bool writingMode) = 0;
    // Shows or hides the pad and the four writing buttons, and lays the view out anew.
    virtual void ShowWritingMode(bool on) = 0;
    virtual void OpenColourPopup(Rgb initial) = 0;
    virtual void ShowWidthMenu() = 0;
  };

  explicit StrokeViewLogic(StrokeViewSettings settings = {}) : settings_(settings) {}

  static StrokeViewLayout LayoutFor(int width, int height, bool writingMode);
  // Buttons 1007 to 1011, always there, left-aligned.
  static std::vector<StrokeToolbarButton> BaseButtons();
  // Buttons 1020, 1019, 1018, 1017, right-aligned, in the order they are added.
  static std::vector<StrokeToolbarButton> WritingButtons();

  // A toolbar command; 1 when handled, 0 when nothing was done (a writing button outside
  // writing mode, the writing mode without a stroke pane, an unknown id).
  int OnCommand(int id, Target& target);
  // The colour popup's notifications.
  void OnColourChanged(Rgb colour, Target& target);
  void OnColourAccepted(Rgb colour, Target& target);
  void OnColourCancelled(Target& target);
  // The frame's "Stroke Width" commands (width 1 to 12); others are refused.
  bool SetInkWidth(int width, Target& target);

  bool WritingMode() const { return writingMode_; }
  bool PopupOpen() const { return popupOpen_; }
  const StrokeViewSettings& Settings() const { return settings_; }
  CustomColours& Custom() { return custom_; }
  Rgb SavedInkColour() const { return savedInk_; }

 private:
  StrokeViewSettings settings_;
  bool writingMode_ = false;
  bool popupOpen_ = false;
  Rgb savedInk_ = 0;
  CustomColours custom_ = [] {
    CustomColours c;
    c.fill(kWhite);
    return c;
  }();
};

}  // namespace strokeview

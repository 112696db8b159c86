// The stroke view of the main frame's stroke pane: the animation control, the writing pad
// (shown beside or below it in writing mode) and the mini toolbar along the bottom edge.
// Its decisions are StrokeViewLogic's; it applies them to its controls and asks the frame
// (through its host) for what the frame owns: the pane's size, the "Stroke Width" menu,
// the speak operation and the characters' stroke records.
#pragma once

#include <wx/window.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "strokes/StrokeGlyphs.h"
#include "strokeview/StrokeViewLogic.h"

class CStrokeStatic;
class CXColourPopup;
class CZyMiniToolbar;

// What the view needs from the frame that hosts it.
struct StrokeViewHost {
  // The frame's speak operation (text, hint flag).
  std::function<void(const std::wstring& text, int hint)> speak;
  // A text of the interface language table by its id (the buttons' tips).
  std::function<std::wstring(int id)> uiText;
  // Resizes the stroke pane for writing mode (true) or back (false): docked 280 x 240 or
  // 210 x 240, floating as wide as the view's two squares. False when the frame or its
  // pane does not exist (the mode then stays).
  std::function<bool(bool writingMode)> resizePane;
  // Shows the frame's "Stroke Width" menu at a screen point; its commands come back as
  // SetInkWidth.
  std::function<void(wxPoint screen)> showWidthMenu;
  // The direction digits of a character's stroke record (one per stroke; empty: none).
  std::function<std::string(wchar_t ch)> strokeDirections;
  // The program folder, whose data folder holds the stroke outlines.
  std::filesystem::path programFolder;
  // The stroke outlines as read ahead by the frame (false, with the reason, when they
  // could not be read); without it the view reads them from the program folder.
  std::function<bool(strokes::StrokeOutlineFile& file, std::string* error)> takeOutlines;
  // The frame's four stroke options; a missing ink colour is white.
  strokeview::StrokeViewSettings settings;
};

class CStrokeView : public wxWindow, private strokeview::StrokeViewLogic::Target {
 public:
  static constexpr int kStrokePaneId = 5092;

  CStrokeView(wxWindow* parent, StrokeViewHost host, wxWindowID id = wxID_ANY);
  ~CStrokeView() override;

  // Creates the view so that it fills `pane` (the frame's stroke pane) and follows its
  // size.
  static CStrokeView* CreateInPane(wxWindow* pane, StrokeViewHost host);

  // Loads the first character of `text` into the animation control and the pad. False
  // when neither the stroke data nor a font has it.
  bool ShowCharacter(const std::wstring& text);
  // Presses a toolbar button by its command id (1007 play all, 1008 next stroke, 1009
  // outline, 1010 speak, 1011 writing mode; in writing mode 1017 pad outline, 1018 clear,
  // 1019 ink colour, 1020 ink width); 1 when done, 0 when nothing was done.
  int PressCommand(int id);
  // The frame's stroke-width commands: width 1 to 12.
  bool SetInkWidth(int width);
  // The buttons' tips again from the host's texts (the interface language changed).
  void RefreshTexts();

  bool WritingMode() const { return logic_.WritingMode(); }
  // The four options as the frame saves them.
  const strokeview::StrokeViewSettings& Settings() const { return logic_.Settings(); }
  const strokeview::StrokeViewLogic& Logic() const { return logic_; }
  CStrokeStatic* AnimationControl() const { return animation_; }
  CStrokeStatic* Pad() const { return pad_; }
  CZyMiniToolbar* Toolbar() const { return toolbar_; }
  CXColourPopup* ColourPopup() const { return popup_; }

 private:
  void LayoutChildren();
  void OnSize(wxSizeEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnToolbarCommand(wxCommandEvent& event);
  void OnColourChanged(wxCommandEvent& event);
  void OnColourAccepted(wxCommandEvent& event);
  void OnColourCancelled(wxCommandEvent& event);
  void AddButtons(const std::vector<strokeview::StrokeToolbarButton>& buttons);

  // StrokeViewLogic::Target
  void PlayAll() override;
  void PlayNextStroke() override;
  void SetAnimationOutline(bool show) override;
  void SetPadOutline(bool show) override;
  void ClearPadInk() override;
  void SetPadInkColour(strokeview::Rgb colour) override;
  strokeview::Rgb PadInkColour() const override;
  void SetPadInkWidth(int width) override;
  void Speak() override;
  bool ResizePane(bool writingMode) override;
  void ShowWritingMode(bool on) override;
  void OpenColourPopup(strokeview::Rgb initial) override;
  void ShowWidthMenu() override;

  StrokeViewHost host_;
  strokeview::StrokeViewLogic logic_;
  std::shared_ptr<strokes::StrokeGlyphs> glyphs_;
  std::wstring character_;
  CZyMiniToolbar* toolbar_ = nullptr;
  CStrokeStatic* animation_ = nullptr;
  CStrokeStatic* pad_ = nullptr;
  CXColourPopup* popup_ = nullptr;
};

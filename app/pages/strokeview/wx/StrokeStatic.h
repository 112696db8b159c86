// The stroke control: one character on a black square with the 米 grid, its outline, the
// strokes shown so far filled, and the animation of the next stroke or of all strokes.
// With its writing mode on it is the writing pad and draws the learner's ink.
//
// The animation runs on the user-interface thread: a timer brings the engine's animator
// up to date and the control repaints what it reports. Frames are computed by the engine
// (analysis and sweep) apart from painting; nothing but the paint handler draws.
#pragma once

#include <wx/timer.h>
#include <wx/window.h>

#include <memory>
#include <string>

#include "strokes/StrokeAnimator.h"
#include "strokes/StrokeGlyphs.h"
#include "strokeview/ColourPopupLogic.h"
#include "strokeview/InkRecorder.h"

class CStrokeStatic : public wxWindow {
 public:
  // `glyphs` gives the strokes of a character at a size.
  CStrokeStatic(wxWindow* parent, wxWindowID id, const wxString& name,
                std::shared_ptr<const strokes::StrokeGlyphs> glyphs);
  ~CStrokeStatic() override;

  // Loads a character and its direction digits (one per stroke); a running animation
  // stops first. False when neither the stroke data nor a font has it (the grid is
  // still drawn).
  bool SetCharacter(char32_t ch, const std::string& directions);
  void PlayAll();
  void PlayNextStroke();
  // Stops a running animation and its timer.
  void StopAnimation();

  void SetShowOutline(bool show);
  bool ShowOutline() const { return showOutline_; }
  // RGB colour (0x00BBGGRR), drawn opaque.
  void SetInkColour(strokeview::Rgb colour);
  strokeview::Rgb GetInkColour() const { return inkColour_; }
  void SetInkWidth(int width);
  int InkWidth() const { return ink_.Width(); }
  void SetWritingMode(bool on);
  bool WritingMode() const { return writingMode_; }
  void ClearInk() { ink_.Clear(); }

  char32_t Character() const { return character_; }
  bool FromFont() const { return fromFont_; }
  const strokes::StrokeAnimator& Animator() const { return animator_; }
  const strokeview::InkRecorder& Ink() const { return ink_; }

 private:
  void Rebuild();
  void ScheduleTick();
  void OnTimer(wxTimerEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void MoveInk(int x, int y);

  std::shared_ptr<const strokes::StrokeGlyphs> glyphs_;
  strokes::SteadyStrokeClock clock_;
  strokes::StrokeAnimator animator_;
  wxTimer timer_;
  char32_t character_ = 0;
  bool loaded_ = false;
  bool fromFont_ = false;
  strokes::Bounds bounds_;
  int builtSide_ = 0;  // the client width the strokes were built for
  int marginX_ = 3;
  int marginY_ = 3;
  bool showOutline_ = true;
  bool writingMode_ = false;
  strokeview::Rgb inkColour_ = strokeview::kWhite;
  strokeview::InkRecorder ink_;
};

// The colour popup: 48 palette colours, "Custom..." (the system colour dialog) and 16
// custom colours. It captures the pointer, previews the colour under it by notifying its
// owner, and ends with an accepted or a cancelled choice, after which it destroys itself.
// Its decisions are ColourPopupLogic's.
#pragma once

#include <wx/event.h>
#include <wx/font.h>
#include <wx/popupwin.h>

#include "strokeview/ColourPopupLogic.h"

// Sent (not posted) to the owner. GetInt(): the colour (0x00BBGGRR); GetExtraLong(): the
// chosen cell's row in the low word and its column in the high word.
wxDECLARE_EVENT(EVT_COLOURPOPUP_CHANGED, wxCommandEvent);
wxDECLARE_EVENT(EVT_COLOURPOPUP_ACCEPTED, wxCommandEvent);
wxDECLARE_EVENT(EVT_COLOURPOPUP_CANCELLED, wxCommandEvent);

class CXColourPopup : public wxPopupWindow {
 public:
  // Opens at the screen point `at`. `custom` (may be null) gives the 16 custom colours
  // and receives them back; it must outlive the popup. `names`: the colours' names and
  // the popup's texts in the interface language.
  CXColourPopup(wxWindow* owner, strokeview::Rgb initial, strokeview::CustomColours* custom, wxPoint at,
                strokeview::ColourNames names = {});
  ~CXColourPopup() override;

  // The keyboard, also for automation: Enter, Esc and the arrows.
  void PressKey(strokeview::PopupKey key);
  // Moves the hover to the cell at the client point, as the pointer does.
  void HoverAt(wxPoint client);
  const strokeview::ColourPopupLogic& Logic() const { return logic_; }

 private:
  void Notify(const wxEventType& type, strokeview::Rgb colour, strokeview::Cell cell);
  void EndSelection(bool accept);
  void OnPaint(wxPaintEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnKey(wxKeyEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void StopKeys();

  wxWindow* owner_;
  strokeview::ColourPopupLogic logic_;
  wxFont font_;
  wxWindow* keySource_ = nullptr;
  bool ended_ = false;
};

// The strip of small icon buttons along a view's edge. Every button click reaches the
// owning view as one EVT_MINITOOLBAR_COMMAND posted to it (the command id in GetInt).
// Slot widths, layout and the forwarded range are MiniToolbarLogic's.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/event.h>
#include <wx/window.h>

#include <optional>
#include <vector>

#include "shellcore/MiniToolbarLogic.h"

wxDECLARE_EVENT(EVT_MINITOOLBAR_COMMAND, wxCommandEvent);

// One icon button of the strip: flat, lit while the pointer is over it, greyed when
// disabled; a click sends wxEVT_BUTTON with its id.
class MiniToolbarButton : public wxControl {
 public:
  MiniToolbarButton(wxWindow* parent, wxWindowID id, const wxString& tip);
  void SetIcon(const wxBitmap& icon);
  bool Enable(bool enable = true) override;

 private:
  void OnPaint(wxPaintEvent& event);
  wxSize DoGetBestSize() const override { return wxSize(20, 19); }

  wxBitmap icon_;
  bool hot_ = false;
  bool pressed_ = false;
};

class CZyMiniToolbar : public wxWindow {
 public:
  static constexpr int kControlId = 1000;

  explicit CZyMiniToolbar(wxWindow* parent, wxWindowID id = kControlId);

  // 1 (default): the edge line along the bottom; 0: along the top.
  void SetEdgeAtBottom(int atBottom) { logic_.edgeAtBottom = atBottom; }
  int LoadButtonImages();
  // `imageId` names the button's own picture (0 or less: none); kind 0 button,
  // 1 separator.
  void AddButton(const wxString& tip, int commandId, int imageId, int kind, int rightAligned);
  void EnableButton(int commandId, bool enable);
  // A new tool tip for a button (the interface language changed); an empty tip removes it.
  void SetButtonTip(int commandId, const wxString& tip);
  void RemoveButton(int commandId);
  std::optional<wxRect> FindButton(int commandId) const;

  const MiniToolbarLogic& Logic() const { return logic_; }

 private:
  void LayoutSlots();
  void ApplyIcons(const std::vector<int>& slots);
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnButton(wxCommandEvent& event);

  MiniToolbarLogic logic_;
  std::vector<MiniToolbarButton*> buttons_;  // by slot; null for separators
  std::vector<wxBitmap> images_;
};

// The recording view of the main frame's recording pane: the text to read at the top,
// the live frequency graph, and the mini toolbar (hear the text, record, stop, play the
// recording). Its decisions are RecordViewLogic's; it records and plays through its own
// Tonvale recorder and player, and feeds the graph from a user-interface timer.
#pragma once

#include <wx/font.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <functional>
#include <memory>
#include <string>

#include "recording/RecordViewLogic.h"
#include "recording/TonvaleRecordDevices.h"

class CFrequencyGraph;
class CZyMiniToolbar;

// What the view needs from the frame that hosts it.
struct RecordViewHost {
  // The frame's speak operation (text, hint flag).
  std::function<void(const std::wstring& text, int hint)> speak;
  // A text of the interface language table by its id.
  std::function<std::wstring(int id)> uiText;
};

class CRecordCompareView : public wxWindow {
 public:
  // Text id of the notice shown when a recording cannot start.
  static constexpr int kCannotRecordTextId = 0x100059;
  static constexpr int kGraphPollMs = 100;

  CRecordCompareView(wxWindow* parent, RecordViewHost host, wxWindowID id = wxID_ANY);
  ~CRecordCompareView() override;

  // Creates the view so that it fills `pane` (the frame's recording pane) and follows
  // its size.
  static CRecordCompareView* CreateInPane(wxWindow* pane, RecordViewHost host);

  // Makes `text` the view's text and computes its height for the current width.
  int CalcTextHeight(const std::wstring& text);
  // CalcTextHeight, then lays the view out and repaints it (the frame calls this when it
  // shows the pane with a new text).
  void ShowText(const std::wstring& text);
  // The page the text came from was left: the view keeps no text of a page gone.
  void ClearText();
  // The buttons' tips and the notice again from the host's texts (the interface language
  // changed).
  void RefreshTexts();
  // Presses a toolbar button by its command id (1007 speak, 1010 record, 1011 stop,
  // 1012 play the recording); a disabled or unknown button does nothing and gives 0.
  int PressCommand(int id);

  const recording::RecordViewLogic& Logic() const { return *logic_; }
  CFrequencyGraph* Graph() const { return graph_; }
  CZyMiniToolbar* Toolbar() const { return toolbar_; }

 private:
  void LayoutChildren();
  void ApplyState();
  // The graph's notice in the interface language.
  void ShowNotice();
  void OnSize(wxSizeEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnToolbarCommand(wxCommandEvent& event);
  void OnTimer(wxTimerEvent& event);

  RecordViewHost host_;
  wxFont font_;
  // The logic holds the view's copy of the recording; the devices are declared after it
  // so that they go first: the player has stopped and ended before that copy is freed.
  std::unique_ptr<recording::RecordViewLogic> logic_;
  std::unique_ptr<recording::TonvaleRecordDevices> devices_;
  CZyMiniToolbar* toolbar_ = nullptr;
  CFrequencyGraph* graph_ = nullptr;
  wxTimer timer_;
};

// The name the frame uses for it.
using CRecordView = CRecordCompareView;

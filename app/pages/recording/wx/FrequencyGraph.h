// The live spectrum display of the recording view: draws what FrequencyGraphModel
// computes, double-buffered, on the user-interface thread only. A notice, when set, is
// written over the field.
#pragma once

#include <wx/window.h>

#include "recording/FrequencyGraph.h"

class CFrequencyGraph : public wxWindow {
 public:
  explicit CFrequencyGraph(wxWindow* parent, wxWindowID id = wxID_ANY);

  // Takes the first 512 values of a recorder's spectrum and repaints.
  void SetData(const double* spectrum);
  void SetRange(int minimum, int maximum) { model_.SetRange(minimum, maximum); }
  void SetNotice(const wxString& notice);
  const recording::FrequencyGraphModel& Model() const { return model_; }

 private:
  void OnPaint(wxPaintEvent& event);

  recording::FrequencyGraphModel model_;
  wxString notice_;
};

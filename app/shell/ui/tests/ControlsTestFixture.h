// A shown frame to put a control in, and real pointer input on the X server (the tests
// of the shared controls and of the splitter).
#pragma once

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include "GuiTestSupport.h"

class ControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "controls", wxPoint(0, 0), wxSize(800, 600));
    frame->Show();
    PumpEvents(std::chrono::milliseconds(100));
  }
  void TearDown() override {
    frame->Destroy();
    PumpEvents(std::chrono::milliseconds(50));
  }
  // Moves the pointer to a point of `window` and lets the events arrive.
  void MoveTo(wxWindow* window, int x, int y) {
    sim.MouseMove(window->ClientToScreen(wxPoint(x, y)));
    PumpEvents(std::chrono::milliseconds(60));
  }
  void Click(wxWindow* window, int x, int y) {
    MoveTo(window, x, y);
    sim.MouseDown();
    PumpEvents(std::chrono::milliseconds(30));
    sim.MouseUp();
    PumpEvents(std::chrono::milliseconds(60));
  }

  wxFrame* frame = nullptr;
  wxUIActionSimulator sim;
};

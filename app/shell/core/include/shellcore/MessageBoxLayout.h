// How the message box fits its text: from the number of lines the caller expects and
// the width of the plain text, the new height of the text area and where the buttons go.
// Pixels throughout; kept apart from the window code so that tests drive it directly.
#pragma once

struct MessageBoxLayoutInput {
  int clientWidth = 0;      // the dialog's client area before the change
  int clientHeight = 0;
  int staticWidth = 0;      // the markup text area
  int staticHeight = 0;
  int lineCount = 0;        // lines the caller expects; <= 0: keep the template's layout
  int plainTextWidth = -1;  // the plain text measured in one line; < 0 when there is none
  int buttonMode = 0;       // 0 OK only, 1 OK and Cancel
};

struct MessageBoxLayout {
  bool relayout = false;  // false: everything stays as the template has it
  int lines = 0;
  int delta = 0;          // added to the text area's height (may be negative)
  int clientWidth = 0;    // the dialog's new client size
  int clientHeight = 0;
  int staticHeight = 0;
  bool placeButtons = false;  // true: both buttons at the x below; false: OK keeps its x
  int okX = 0, okWidth = 0;
  bool cancelShown = false;
  int cancelX = 0, cancelWidth = 0;
};

constexpr int kMessageLineHeight = 28;
constexpr int kMessageMaxLines = 10;

MessageBoxLayout ComputeMessageBoxLayout(const MessageBoxLayoutInput& in);

/*
 * Works out how much taller a message box must grow for its text. The line count is the given
 * count, raised to the measured text width over the static width and capped at kMessageMaxLines;
 * the difference between those lines and the static height is added to both heights. Button mode 1
 * shows Cancel and places both buttons from the right edge.
 */
#include "shellcore/MessageBoxLayout.h"

#include <algorithm>

MessageBoxLayout ComputeMessageBoxLayout(const MessageBoxLayoutInput& in) {
  MessageBoxLayout out;
  out.clientWidth = in.clientWidth;
  out.clientHeight = in.clientHeight;
  out.staticHeight = in.staticHeight;
  out.cancelShown = in.buttonMode == 1;
  if (in.lineCount <= 0) return out;

  int lines = in.lineCount;
  if (in.plainTextWidth >= 0) {
    const int measured = in.staticWidth > 0 ? in.plainTextWidth / in.staticWidth : 0;
    lines = std::min(std::max(in.lineCount, measured), kMessageMaxLines);
  }
  out.relayout = true;
  out.lines = lines;
  out.delta = kMessageLineHeight * lines - in.staticHeight;
  out.clientHeight = in.clientHeight + out.delta;
  out.staticHeight = in.staticHeight + out.delta;
  if (in.buttonMode == 1) {
    out.placeButtons = true;
    out.okX = in.clientWidth - 180;
    out.okWidth = 80;
    out.cancelX = in.clientWidth - 90;
    out.cancelWidth = 80;
  }
  return out;
}

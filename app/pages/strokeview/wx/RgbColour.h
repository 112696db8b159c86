// The stroke view's colours (0x00BBGGRR, as the settings store them) and the toolkit's.
#pragma once

#include <wx/colour.h>

#include "strokeview/ColourPopupLogic.h"

inline wxColour FromRgb(strokeview::Rgb c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline strokeview::Rgb ToRgb(const wxColour& c) {
  return strokeview::Rgb(c.Red()) | strokeview::Rgb(c.Green()) << 8 | strokeview::Rgb(c.Blue()) << 16;
}

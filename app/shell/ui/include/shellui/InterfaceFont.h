// The interface font on wxWidgets: the design's family mapped to an installed one.
#pragma once

#include <wx/font.h>
#include <wx/string.h>

// The installed family that stands in for the design's `family` (empty: the toolkit's own).
wxString InterfaceFaceName(const char* family = "SimSun");
// Interface text the design sets `pixels` high in SimSun (its em), sized for a Chinese
// interface.
wxFont InterfaceFont(int pixels, bool chineseInterface);

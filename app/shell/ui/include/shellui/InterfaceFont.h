// The interface font on wxWidgets: SimSun, the interface's family, mapped to an installed one.
#pragma once

#include <wx/font.h>
#include <wx/string.h>

// The installed family that stands in for the Windows family `family` (empty: the toolkit's own).
wxString InterfaceFaceName(const char* family = "SimSun");
// Interface text given as `pixels` high in SimSun (its em), sized for a Chinese
// interface.
wxFont InterfaceFont(int pixels, bool chineseInterface);

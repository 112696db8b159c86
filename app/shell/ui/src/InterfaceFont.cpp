#include "shellui/InterfaceFont.h"

#include <wx/fontenum.h>

#include "shellcore/InterfaceFonts.h"

wxString InterfaceFaceName(const char* family) {
  // The font system answers for an exact family name only; a name it lacks would be
  // replaced silently.
  return wxString::FromUTF8(ChooseInterfaceFamily(
      family, [](const std::string& name) { return wxFontEnumerator::IsValidFacename(wxString::FromUTF8(name)); }));
}

wxFont InterfaceFont(int pixels, bool chineseInterface) {
  wxFontInfo info(wxSize(0, InterfacePixelHeight(pixels, chineseInterface)));
  const wxString face = InterfaceFaceName(kInterfaceFamily);
  if (!face.empty()) info.FaceName(face);
  else info.Family(wxFONTFAMILY_SWISS);
  wxFont font(info);
  return font.IsOk() ? font : *wxNORMAL_FONT;
}

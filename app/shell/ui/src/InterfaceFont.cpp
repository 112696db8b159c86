#include "shellui/InterfaceFont.h"

#include <wx/fontenum.h>
#include <wx/gdicmn.h>

#include "shellcore/InterfaceFonts.h"

wxString InterfaceFaceName(const char* family) {
  // The font system answers for an exact family name only; a name it lacks would be
  // replaced silently.
  return wxString::FromUTF8(ChooseInterfaceFamily(
      family, [](const std::string& name) { return wxFontEnumerator::IsValidFacename(wxString::FromUTF8(name)); }));
}

wxFont InterfaceFont(int pixels, bool chineseInterface) {
  // Interface heights are SimSun's cell heights, which are its em. Asked for by cell
  // height, a family with taller lines (the CJK families' line is about 1.45 em) would come
  // out a third smaller: the size is given as the em, in points at the screen's resolution.
  const wxSize ppi = wxGetDisplayPPI();
  const double dpi = ppi.y > 0 ? ppi.y : 96.0;
  wxFontInfo info(InterfacePixelHeight(pixels, chineseInterface) * 72.0 / dpi);
  const wxString face = InterfaceFaceName(kInterfaceFamily);
  if (!face.empty()) info.FaceName(face);
  else info.Family(wxFONTFAMILY_SWISS);
  wxFont font(info);
  return font.IsOk() ? font : *wxNORMAL_FONT;
}

// The static control that shows markup text: the markup is converted to HTML (texts
// escaped) and shown in an HTML window; hyperlinks report their tag to a handler. Images
// that markup names by number are registered once for all controls.
#pragma once

#include <wx/html/htmlwin.h>
#include <wx/image.h>

#include <functional>
#include <string>

#include "shellcore/MarkupHtml.h"

// Registers `image` as image `imageId` of every markup text (replacing an earlier one).
void RegisterMarkupImage(int imageId, const wxImage& image);
// The address under which a registered image is shown; empty when none is registered.
std::wstring MarkupImageSource(int imageId);

class CMarkupStatic : public wxHtmlWindow {
 public:
  CMarkupStatic(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

  // Replaces the shown markup. False when it does not parse: the control is then empty.
  bool SetMarkup(const std::wstring& markup);
  const std::wstring& Html() const { return m_html; }

  void SetLinkHandler(std::function<void(const std::wstring& tag)> handler) { m_onLink = std::move(handler); }

 protected:
  void OnLinkClicked(const wxHtmlLinkInfo& link) override;

 private:
  std::wstring m_html;
  std::function<void(const std::wstring&)> m_onLink;
};

#include "shellui/AboutDlg.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/utils.h>

#include "shellcore/WebService.h"
#include "shellui/ZyMessageBox.h"

namespace {

constexpr int kAboutStaticId = 1177;

constexpr const wchar_t* kAboutMarkup =
    L"<Border Padding='6' Background='#ffffff'><StackPanel TextBlock.FontFamily='Tahoma'>"
    L"<TextBlock FontWeight='Bold'>Morlune 3.0.1</TextBlock>"
    L"<TextBlock>Learning Chinese through courses: characters, words, sentences, stroke order, "
    L"sounds and your own voice.</TextBlock>"
    L"<TextBlock><LineBreak/>Questions and help: <Hyperlink Tag='support'>support page</Hyperlink></TextBlock>"
    L"<TextBlock>News and courses: <Hyperlink Tag='home'>home page</Hyperlink></TextBlock>"
    L"</StackPanel></Border>";

}  // namespace

CAboutDlg::CAboutDlg(wxWindow* parent, const ServiceSettings& service)
    : wxDialog(parent, wxID_ANY, "About", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      m_service(service) {
  SetClientSize(ConvertDialogToPixels(wxSize(222, 174)));
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  m_static = new CMarkupStatic(this, kAboutStaticId, ConvertDialogToPixels(wxPoint(7, 28)),
                               ConvertDialogToPixels(wxSize(208, 121)));
  m_static->SetMarkup(kAboutMarkup);
  m_static->SetLinkHandler([this](const std::wstring& tag) { OnHyperlinkClick(tag); });
  auto* ok = new wxButton(this, wxID_OK, "OK", ConvertDialogToPixels(wxPoint(165, 153)),
                          ConvertDialogToPixels(wxSize(50, 14)));
  ok->SetDefault();
  m_open = [](const std::string& address) { wxLaunchDefaultBrowser(wxString::FromUTF8(address)); };
  m_notify = [this](const std::wstring& text) { ShowZyMessage(this, MessageKind::Information, text); };
  Bind(wxEVT_PAINT, &CAboutDlg::OnPaint, this);
}

void CAboutDlg::OnHyperlinkClick(const std::wstring& tag) {
  const std::string address = webservice::AboutLinkTarget(m_service, tag);
  if (webservice::IsWebAddress(address) && m_open) m_open(address);
  if (m_notify) m_notify(tag);
}

void CAboutDlg::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  // The logo: the product's name in its two colours, 126 × 36 pixels at (10, 3).
  wxFont font(wxFontInfo(20).Bold().Family(wxFONTFAMILY_SWISS));
  dc.SetFont(font);
  const wxRect logo(10, 3, 126, 36);
  const wxSize first = dc.GetTextExtent("Mor");
  const int y = logo.y + (logo.height - first.y) / 2;
  dc.SetTextForeground(wxColour(0x36, 0x5f, 0x91));
  dc.DrawText("Mor", logo.x, y);
  dc.SetTextForeground(*wxBLACK);
  dc.DrawText("lune", logo.x + first.x, y);
}

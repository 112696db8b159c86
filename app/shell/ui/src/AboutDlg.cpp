/*
 * Builds the About box from three parts: a markup panel whose placeholders are filled from the
 * language table or from the English texts, an OK button, and a logo painted above the panel.
 * Hyperlink clicks in the panel come back to OnHyperlinkClick through the link handler. That
 * method maps the tag to an address through the service settings, passes web addresses to m_open,
 * then calls m_notify with the tag. The table pointer may be null; the texts then stay English and
 * the caption and button keep their built-in labels.
 */
#include "shellui/AboutDlg.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/utils.h>

#include "platform/TextCodec.h"
#include "shellcore/DesktopOpen.h"
#include "shellcore/MarkupHtml.h"
#include "shellcore/WebService.h"
#include "shellui/DialogLanguage.h"
#include "shellui/ZyMessageBox.h"

namespace {

constexpr int kAboutDialogId = 100;
constexpr int kAboutStaticId = 1177;

// Five %s placeholders, filled in order by FormatMarkup: the description, the support prompt, the
// support link text, the home prompt and the home link text. The Hyperlink Tag values are what
// OnHyperlinkClick receives.
constexpr const wchar_t* kAboutMarkup =
    L"<Border Padding='6' Background='#ffffff'><StackPanel TextBlock.FontFamily='Tahoma'>"
    L"<TextBlock FontWeight='Bold'>Morlune 3.0.1</TextBlock>"
    L"<TextBlock>%s</TextBlock>"
    L"<TextBlock><LineBreak/>%s <Hyperlink Tag='support'>%s</Hyperlink></TextBlock>"
    L"<TextBlock>%s <Hyperlink Tag='home'>%s</Hyperlink></TextBlock>"
    L"</StackPanel></Border>";

// The box's texts by id, with the English texts for a table that lacks them.
struct AboutText {
  int id;
  const wchar_t* english;
};
// The order of these entries must match the order of the %s placeholders in kAboutMarkup. Moving
// one entry shifts every later text into the wrong slot.
constexpr AboutText kAboutTexts[] = {
    {0x10e100,
     L"Learning Chinese through courses: characters, words, sentences, stroke order, sounds and your own voice."},
    {0x10e101, L"Questions and help:"},
    {0x10e102, L"support page"},
    {0x10e103, L"News and courses:"},
    {0x10e104, L"home page"},
};

}  // namespace

CAboutDlg::CAboutDlg(wxWindow* parent, const ServiceSettings& service, const CLanguageTable* ui)
    : wxDialog(parent, wxID_ANY, "About", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      m_service(service) {
  // Sizes and positions are in dialog units, so the layout scales with the dialog font.
  SetClientSize(ConvertDialogToPixels(wxSize(222, 174)));
  // With wxBG_STYLE_PAINT the paint handler clears the background itself; OnPaint does this before
  // drawing the logo.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  m_static = new CMarkupStatic(this, kAboutStaticId, ConvertDialogToPixels(wxPoint(7, 28)),
                               ConvertDialogToPixels(wxSize(208, 121)));
  std::vector<MarkupArg> texts;
  // With a table, LoadLangString gets the English text as the default for an id it lacks. Without
  // a table, every text is its English one.
  for (const AboutText& text : kAboutTexts)
    texts.emplace_back(ui ? LoadLangString(*ui, text.id, text.english) : std::wstring(text.english));
  m_static->SetMarkup(FormatMarkup(kAboutMarkup, texts));
  m_static->SetLinkHandler([this](const std::wstring& tag) { OnHyperlinkClick(tag); });
  auto* ok = new wxButton(this, wxID_OK, "OK", ConvertDialogToPixels(wxPoint(165, 153)),
                          ConvertDialogToPixels(wxSize(50, 14)));
  ok->SetDefault();
  if (ui) {
    // The caption and the button in the interface language (the language file names the
    // button 1).
    ApplyDialogLanguage(*ui, this, kAboutDialogId);
    const DialogTexts dialog = LoadDialogTexts(*ui, kAboutDialogId);
    // The OK button has the id wxID_OK, not 1, so the pass by window id in ApplyDialogLanguage
    // cannot match it. Its label is set here from the table's entry 1.
    if (auto it = dialog.controls.find(1); it != dialog.controls.end()) ok->SetLabel(wxString(it->second));
  }
  m_open = [this, ui](const std::string& address) {
    // When no browser starts, a warning built by OpenFailureText names the address, converted to
    // wide text.
    if (wxLaunchDefaultBrowser(wxString::FromUTF8(address))) return;
    ShowZyMessage(this, ui, MessageKind::Warning,
                  OpenFailureText(OpenTarget::WebPage, platform::Utf8ToWideOrEmpty(address), kNoBrowserStarted, ui));
  };
  m_notify = [this, ui](const std::wstring& text) { ShowZyMessage(this, ui, MessageKind::Information, text); };
  Bind(wxEVT_PAINT, &CAboutDlg::OnPaint, this);
}

void CAboutDlg::OnHyperlinkClick(const std::wstring& tag) {
  const std::string address = webservice::AboutLinkTarget(m_service, tag);
  // Only tags that AboutLinkTarget maps to a web address are opened. m_notify runs for every
  // clicked tag, whether or not it was opened.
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
  // Centres the text vertically in the 36-pixel box by the height of the first part. For example,
  // a 24-pixel-tall text gives y = 3 + (36 - 24) / 2 = 9.
  const int y = logo.y + (logo.height - first.y) / 2;
  dc.SetTextForeground(wxColour(0x36, 0x5f, 0x91));
  dc.DrawText("Mor", logo.x, y);
  dc.SetTextForeground(*wxBLACK);
  // The second part starts where the first ends, measured with the same font, so the two parts
  // join without a gap.
  dc.DrawText("lune", logo.x + first.x, y);
}

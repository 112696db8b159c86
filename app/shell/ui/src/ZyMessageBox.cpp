/*
 * A dialog for messages with a markup text area and an OK button; the Cancel button stays hidden
 * until a layout shows it. Callers set the caption and message first. ShowModal or
 * ShowWithoutWaiting then runs Prepare, which computes the layout from the current sizes and the
 * plain text's width, applies it, centres the box and traces its contents. After
 * SetProgramClosing(true), ShowModal returns Cancel without showing anything. SetZyMessage
 * registers the icon image that the markup names, then sets the caption and message.
 */
#include "shellui/ZyMessageBox.h"

#include "platform/Trace.h"
#include "shellcore/InterfaceTexts.h"
#include "shellcore/MessageBoxLayout.h"
#include "shellui/MessageIcons.h"

namespace {

constexpr int kMessageStaticId = 1158;
// Shared by every box in the process.
bool g_programClosing = false;

}  // namespace

CZyMessageBox::CZyMessageBox(wxWindow* parent, const CLanguageTable* ui)
    : wxDialog(parent, wxID_ANY, "Message", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
  // The box's layout is given in dialog units.
  SetClientSize(ConvertDialogToPixels(wxSize(299, 70)));
  m_static = new CMarkupStatic(this, kMessageStaticId, ConvertDialogToPixels(wxPoint(7, 7)),
                               ConvertDialogToPixels(wxSize(285, 34)));
  m_ok = new wxButton(this, wxID_OK, wxString(LoadInterfaceText(ui, uitext::kBoxOk)),
                      ConvertDialogToPixels(wxPoint(242, 49)), ConvertDialogToPixels(wxSize(50, 14)));
  m_cancel = new wxButton(this, wxID_CANCEL, wxString(LoadInterfaceText(ui, uitext::kBoxCancel)),
                          ConvertDialogToPixels(wxPoint(149, 49)), ConvertDialogToPixels(wxSize(50, 14)));
  m_cancel->Hide();
  SetEscapeId(wxID_CANCEL);
  m_ok->SetDefault();
}

int CZyMessageBox::SetCaption(const wchar_t* caption) {
  // A null caption leaves the earlier caption in place and returns 0.
  if (!caption) return 0;
  m_caption = caption;
  return 1;
}

int CZyMessageBox::SetMessage(const wchar_t* markup, const wchar_t* plainText, int lineCount) {
  // A null markup changes nothing and returns 0; a null plain text keeps the earlier plain text.
  if (!markup) return 0;
  m_lineCount = lineCount;
  m_static->SetMarkup(markup);  // a markup that does not parse leaves the area empty
  m_markup = markup;
  if (plainText) m_plainText = plainText;
  return 1;
}

void CZyMessageBox::ApplyLayout() {
  if (!m_caption.empty()) SetTitle(m_caption);
  MessageBoxLayoutInput in;
  const wxSize client = GetClientSize();
  in.clientWidth = client.x;
  in.clientHeight = client.y;
  in.staticWidth = m_static->GetSize().x;
  in.staticHeight = m_static->GetSize().y;
  in.lineCount = m_lineCount;
  // -1 tells the layout that no plain text was given to measure.
  in.plainTextWidth = m_plainText.empty() ? -1 : GetTextExtent(wxString(m_plainText)).x;
  in.buttonMode = m_buttonMode;
  const MessageBoxLayout layout = ComputeMessageBoxLayout(in);

  if (!m_okText.empty()) m_ok->SetLabel(wxString(m_okText));
  m_cancel->Show(layout.cancelShown);
  // Without relayout, only the OK label and the Cancel visibility change.
  if (!layout.relayout) return;

  SetClientSize(layout.clientWidth, layout.clientHeight);
  // The box is made to stay on top only on this relayout path.
  SetWindowStyleFlag(GetWindowStyleFlag() | wxSTAY_ON_TOP);
  m_static->SetSize(m_static->GetSize().x, layout.staticHeight);
  wxPoint ok = m_ok->GetPosition();
  // Both buttons move vertically by layout.delta.
  ok.y += layout.delta;
  // Either both buttons get the layout's x positions and widths, or OK only moves down.
  if (layout.placeButtons) {
    m_ok->SetSize(layout.okX, ok.y, layout.okWidth, m_ok->GetSize().y);
    wxPoint cancel = m_cancel->GetPosition();
    m_cancel->SetSize(layout.cancelX, cancel.y + layout.delta, layout.cancelWidth, m_cancel->GetSize().y);
  } else {
    m_ok->Move(ok);
  }
}

void CZyMessageBox::SetProgramClosing(bool closing) { g_programClosing = closing; }

void CZyMessageBox::Prepare() {
  ApplyLayout();
  CentreOnParent();
  // What the box holds, as the learner reads it.
  platform::Trace(L"Message box window: %s [%s]%s", GetTitle().ToStdWstring(), m_ok->GetLabel().ToStdWstring(),
                  m_cancel->IsShown() ? L" [" + m_cancel->GetLabel().ToStdWstring() + L"]" : std::wstring());
}

int CZyMessageBox::ShowModal() {
  // Once the program is closing, the box is neither laid out nor shown.
  if (g_programClosing) return wxID_CANCEL;
  Prepare();
  return wxDialog::ShowModal();
}

void CZyMessageBox::ShowWithoutWaiting() {
  Prepare();
  Show();
}

void SetZyMessage(CZyMessageBox& box, const CLanguageTable* ui, MessageKind kind, const std::wstring& text,
                  int lineCount) {
  // The icon is registered under the id that BuildMessageMarkup places in the markup.
  RegisterMarkupImage(CZyMessageBox::kIconImageId, MakeMessageIcon(kind));
  box.SetCaption(MessageKindCaption(kind, ui).c_str());
  const std::wstring markup = BuildMessageMarkup(kind, text, CZyMessageBox::kIconImageId);
  box.SetMessage(markup.c_str(), text.c_str(), lineCount);
}

int ShowZyMessage(wxWindow* parent, const CLanguageTable* ui, MessageKind kind, const std::wstring& text,
                  int lineCount) {
  CZyMessageBox box(parent, ui);
  SetZyMessage(box, ui, kind, text, lineCount);
  return box.ShowModal();
}

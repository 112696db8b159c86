/*
 * Runs the feedback dialog: subject, email and message fields, a picture code the learner types
 * back, and a send on a worker thread. CFeedbackChecks answers each check with a Tip, and ShowTip
 * turns it into the single tip panel. On OK, BeforeSend checks every field; if all pass, SetBusy
 * disables every child and the worker posts the fields through SendFeedback. The worker hands the
 * verdict back with CallAfter, and OnSent joins the worker and either closes the dialog or shows
 * an error. m_sending blocks a second send, new codes, focus and hover tips, and a close that can
 * be vetoed.
 */
#include "shellui/FeedBackDlg.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/mstream.h>
#include <wx/stattext.h>

#include "platform/SafeFormat.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "shellcore/MarkupHtml.h"
#include "shellui/DialogLanguage.h"
#include "shellui/MessageIcons.h"
#include "shellui/ZyMessageBox.h"

using namespace feedback;

namespace {

constexpr int kDialogId = 205;
// ApplyDialogLanguage looks up each child's text by these ids, so changing one loses that
// control's translated label.
enum : int {
  kHeaderId = 1164,
  kTipId = 1165,
  kSubjectLabelId = 1160,
  kSubjectId = 1166,
  kEmailLabelId = 1161,
  kEmailId = 1143,
  kContentLabelId = 1162,
  kContentId = 1146,
  kCodeLabelId = 1169,
  kCodeId = 1170,
  kPictureId = 1154,
};
// These image ids are registered with RegisterMarkupImage, and the markups below refer to them as
// Source='14', '15' and '16'. Each number must agree with its markup.
constexpr int kHeaderImage = 14;
constexpr int kTipImage = 15;
constexpr int kLengthImage = 16;

// The header is a 32-pixel information icon beside the red header text, with a single %s.
constexpr const wchar_t* kHeaderMarkup =
    L"<Border Padding='4' BorderThickness='1' BorderBrush='#767676' Background='#e4ecf7'>\t                   "
    L"<StackPanel TextBlock.FontFamily='Tahoma'><WrapPanel><Image Source='14' Width='32' Height='32'  "
    L"HorizontalAlignment='Left'/>\t\t\t\t\t   <TextBlock Margin='5, 3, 0, 3' TextWrapping='Wrap' "
    L"Foreground='Red'>%s</TextBlock></WrapPanel>\t\t\t\t\t   </StackPanel></Border>";
// Both field tips use image 15, which ShowFieldTip registers again as an information or an error
// icon each time. The two markups differ only in the red text of the error one.
constexpr const wchar_t* kInfoTipMarkup =
    L"<Border Padding='4' BorderThickness='1' BorderBrush='#767676' Background='#e4ecf7'>\t\t\t\t\t   "
    L"<StackPanel TextBlock.FontFamily='Tahoma'  Orientation='Horizontal'>\t\t\t\t\t   <StackPanel Margin='0, 0, "
    L"0, 0'><Image Source='15'/></StackPanel>\t\t\t\t\t   <TextBlock Margin='5, 0, 0, 3' "
    L"TextWrapping='Wrap'>%s</TextBlock>\t\t\t\t\t   </StackPanel></Border>";
constexpr const wchar_t* kErrorTipMarkup =
    L"<Border Padding='4' BorderThickness='1' BorderBrush='#767676' Background='#e4ecf7'>\t\t\t\t\t   "
    L"<StackPanel TextBlock.FontFamily='Tahoma'  Orientation='Horizontal'>\t\t\t\t\t   <StackPanel Margin='0, 0, "
    L"0, 0'><Image Source='15'/></StackPanel>\t\t\t\t\t   <TextBlock Margin='5, 0, 0, 3' TextWrapping='Wrap' "
    L"Foreground='Red'>%s</TextBlock>\t\t\t\t\t   </StackPanel></Border>";
constexpr const wchar_t* kLengthTipMarkup =
    L"<Border Padding='4' BorderThickness='1' BorderBrush='#767676' Background='#e4ecf7'>\t\t\t\t\t   "
    L"<StackPanel TextBlock.FontFamily='Tahoma'  Orientation='Horizontal'>\t\t\t\t\t   <StackPanel Margin='0, 0, "
    L"0, 0'><Image Source='16'/></StackPanel>\t\t\t\t\t   <TextBlock Margin='5, 0, 0, 3' "
    L"TextWrapping='Wrap'>%s</TextBlock>\t\t\t\t\t   </StackPanel></Border>";

// Time-outs of the post: the learner waits with the dialog disabled.
net::NetOptions PostOptions(const ServiceSettings& service) {
  net::NetOptions options;
  // Timeouts are in milliseconds: up to 15 s to connect, 15 s to send and 30 s for the reply.
  options.caFile = service.caFile;
  options.connectTimeoutMs = 15000;
  options.sendTimeoutMs = 15000;
  options.receiveTimeoutMs = 30000;
  return options;
}

}  // namespace

CFeedBack::CFeedBack(wxWindow* parent, const CLanguageTable& ui, const ServiceSettings& service,
                     const std::filesystem::path& appDir)
    : wxDialog(parent, wxID_ANY, "Feed back", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      m_ui(ui),
      m_service(service),
      m_strPicturePath(appDir / "images" / "code.bmp"),
      m_random(std::random_device{}()) {
  SetClientSize(ConvertDialogToPixels(wxSize(325, 218)));
  auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };

  m_header = new CMarkupStatic(this, kHeaderId, at(7, 7), size(311, 29));
  m_tip = new CMarkupStatic(this, kTipId, at(44, 39), size(274, 16));
  new wxStaticText(this, kSubjectLabelId, "Subject", at(7, 59), size(36, 10));
  m_subject = new wxTextCtrl(this, kSubjectId, "", at(44, 57), size(177, 14));
  new wxStaticText(this, kEmailLabelId, "Email", at(7, 79), size(36, 10));
  m_email = new wxTextCtrl(this, kEmailId, "", at(44, 77), size(177, 14));
  new wxStaticText(this, kContentLabelId, "Content", at(7, 99), size(36, 10));
  m_content = new wxTextCtrl(this, kContentId, "", at(44, 97), size(274, 95), wxTE_MULTILINE);
  new wxStaticText(this, kCodeLabelId, "Verify Code", at(7, 198), size(36, 10));
  m_codeEdit = new wxTextCtrl(this, kCodeId, "", at(44, 196), size(47, 14));
  m_picture = new wxWindow(this, kPictureId, at(97, 196), size(50, 13));
  m_picture->SetBackgroundStyle(wxBG_STYLE_PAINT);
  m_picture->SetCursor(wxCursor(wxCURSOR_HAND));
  m_ok = new wxButton(this, wxID_OK, L"确定", at(205, 197), size(50, 14));
  m_cancel = new wxButton(this, wxID_CANCEL, L"取消", at(268, 197), size(50, 14));
  m_ok->SetDefault();

  // Relabels the caption and the labelled controls by the ids above. The OK and cancel buttons
  // carry wx ids, so their labels are set separately below.
  ApplyDialogLanguage(m_ui, this, kDialogId);
  // The language file names these buttons 1 and 2.
  const DialogTexts texts = LoadDialogTexts(m_ui, kDialogId);
  if (auto it = texts.controls.find(1); it != texts.controls.end()) m_ok->SetLabel(wxString(it->second));
  if (auto it = texts.controls.find(2); it != texts.controls.end()) m_cancel->SetLabel(wxString(it->second));

  // The icon is registered before the markup is set, because the converter looks up Source='14'
  // while SetMarkup runs.
  RegisterMarkupImage(kHeaderImage, MakeMessageIcon(MessageKind::Information, 32));
  SetPanel(m_header, FormatMarkup(kHeaderMarkup, {Text(kTextHeader)}));
  // The tip panel stays hidden until a check or a hover over the picture shows it.
  m_tip->Hide();

  // Draws the first code before any handler can need it. m_code is what BeforeSend compares the
  // typed code against.
  NewCode();

  // Leaving a field shows its check result. event.Skip keeps the default focus handling.
  m_subject->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
    if (!m_sending) ShowTip(m_checks.SubjectLeft(m_subject->GetValue().ToStdWstring()));
    event.Skip();
  });
  m_email->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
    if (!m_sending) ShowTip(m_checks.EmailLeft(m_email->GetValue().ToStdWstring()));
    event.Skip();
  });
  // Every text change runs the length check, which may cut the text to its limit.
  m_subject->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnFieldChanged(m_subject, kSubjectLimit); });
  m_email->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnFieldChanged(m_email, kEmailLimit); });
  m_content->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnFieldChanged(m_content, kMessageLimit); });
  m_picture->Bind(wxEVT_PAINT, &CFeedBack::OnPaintPicture, this);
  m_picture->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) {
    if (!m_sending) NewCode();
  });
  // m_hover makes the hint be built once each time the pointer enters the picture, not on every
  // move. Leaving the picture hides the hint and clears the flag.
  m_picture->Bind(wxEVT_MOTION, [this](wxMouseEvent&) {
    if (m_hover || m_sending) return;
    ShowFieldTip(kTextCodeHint, true);
    m_hover = true;
  });
  m_picture->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) {
    if (!m_hover) return;
    m_tip->Hide();
    m_hover = false;
  });
  Bind(wxEVT_BUTTON, &CFeedBack::OnBnClickedOk, this, wxID_OK);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    // The post is under way: the dialog waits for its answer (or its time-out).
    if (m_sending && event.CanVeto()) {
      event.Veto();
      return;
    }
    event.Skip();
  });
  CentreOnParent();
}

// Sets m_stop so SendFeedback can give up early, then joins the worker. A std::thread that is
// still joinable when destroyed would terminate the program.
CFeedBack::~CFeedBack() {
  if (m_worker.joinable()) {
    m_stop.Set();
    m_worker.join();
  }
}

// Every markup change of the header and tip panels goes through here.
void CFeedBack::SetPanel(CMarkupStatic* panel, const std::wstring& markup) {
  panel->SetMarkup(markup);
  // Where the panel's border is shorter than its place, the dialog shows through.
  panel->SetHTMLBackgroundColour(GetBackgroundColour());
  panel->Refresh();
}

// An id missing from the table shows as "Not found" instead of an empty text.
std::wstring CFeedBack::Text(int textId) const { return LoadLangString(m_ui, textId, L"Not found"); }

void CFeedBack::NewCode() {
  // m_code is replaced before DrawCode draws from it. Refresh(false) then repaints the picture
  // without erasing it.
  m_code = MakeVerifyCode(m_random);
  DrawCode();
  m_picture->Refresh(false);
}

void CFeedBack::DrawCode() {
  wxFont font = GetFont();
  font.SetWeight(wxFONTWEIGHT_BOLD);
  font.SetPointSize(font.GetPointSize() + 2);
  wxSize extent;
  {
    // A 1 x 1 bitmap gives a DC only for measuring the code in the bold font, 2 points larger than
    // the dialog font.
    wxBitmap probe(1, 1);
    wxMemoryDC dc(probe);
    dc.SetFont(font);
    extent = dc.GetTextExtent(wxString(m_code));
  }
  // Room for the second pair's random shift and slant, so that no letter is cut off.
  const CaptchaLayout layout = MakeCaptchaLayout(m_code, extent.x + 6, extent.y, m_random);
  wxBitmap canvas(layout.width, layout.height, 24);
  {
    wxMemoryDC dc(canvas);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetFont(font);
    dc.SetTextForeground(*wxBLACK);
    // Each pair of letters gets its own position and angle. angleTenths is in tenths of a degree,
    // so 75 rotates by 7.5 degrees.
    for (const CaptchaLayout::Pair& pair : layout.pairs)
      dc.DrawRotatedText(wxString(pair.letters), pair.x, pair.y, pair.angleTenths / 10.0);
  }
  const wxImage image = canvas.ConvertToImage();
  // Reduces the picture to one bit per pixel, in row-major order (index y * width + x). A pixel is
  // dark when R + G + B < 384; for example, (100, 120, 150) sums to 370 and counts as dark.
  std::vector<bool> dark(static_cast<size_t>(layout.width) * layout.height);
  for (int y = 0; y < layout.height; ++y)
    for (int x = 0; x < layout.width; ++x)
      dark[static_cast<size_t>(y) * layout.width + x] =
          image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 3 * 128;
  m_pictureBytes = MakeMonochromeBmp(layout.width, layout.height, dark);
  std::string error;
  // A failed write is only traced; the dialog carries on with the bytes in memory.
  if (!WriteCaptchaFile(m_strPicturePath, m_pictureBytes, &error))
    platform::Trace(L"Feedback: the code picture %s was not written: %s",
                    platform::Utf8ToWideOrEmpty(m_strPicturePath.string()), platform::Utf8ToWideOrEmpty(error));
  // Shown from the bytes just written, so a program folder that cannot be written still
  // shows the code.
  wxMemoryInputStream stream(m_pictureBytes.data(), m_pictureBytes.size());
  wxImage picture;
  m_pictureBitmap = picture.LoadFile(stream, wxBITMAP_TYPE_BMP) ? wxBitmap(picture) : wxBitmap();
  // The picture window takes the bitmap's size. If the bytes do not load, the window keeps its old
  // size and paints only its background.
  if (m_pictureBitmap.IsOk()) m_picture->SetSize(m_pictureBitmap.GetWidth(), m_pictureBitmap.GetHeight());
}

void CFeedBack::OnPaintPicture(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(m_picture);
  // The picture window is cleared in the dialog's colour before the bitmap is drawn.
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  if (m_pictureBitmap.IsOk()) dc.DrawBitmap(m_pictureBitmap, 0, 0);
}

void CFeedBack::ShowTip(const Tip& tip) {
  // kKeep leaves the panel as it is, shown or hidden. kInfo and kError share one path and differ
  // only in the icon and in the red text.
  switch (tip.kind) {
    case Tip::kKeep:
      break;
    case Tip::kHide:
      m_tip->Hide();
      break;
    case Tip::kInfo:
    case Tip::kError:
      ShowFieldTip(tip.textId, tip.kind == Tip::kInfo);
      break;
    case Tip::kLength:
      ShowLengthTip(tip.limit, tip.length);
      break;
  }
}

void CFeedBack::ShowFieldTip(int textId, bool info) {
  RegisterMarkupImage(kTipImage, MakeMessageIcon(info ? MessageKind::Information : MessageKind::Error, 16));
  SetPanel(m_tip, FormatMarkup(info ? kInfoTipMarkup : kErrorTipMarkup, {Text(textId)}));
  m_tip->Show();
}

void CFeedBack::ShowLengthTip(int limit, int length) {
  // A limit of 5 or less shows no length tip at all, and the panel keeps whatever it showed. The
  // length text is formatted with the limit first, then the current length.
  if (limit <= 5) return;
  const std::wstring text = platform::FormatWide(Text(kTextLength), limit, length);
  RegisterMarkupImage(kLengthImage, MakeMessageIcon(MessageKind::Information, 16));
  SetPanel(m_tip, FormatMarkup(kLengthTipMarkup, {text}));
  m_tip->Show();
}

void CFeedBack::ShowMarkupMessage(bool error, int textId) {
  ShowZyMessage(this, &m_ui, error ? MessageKind::Error : MessageKind::Information, Text(textId));
}

void CFeedBack::OnFieldChanged(wxTextCtrl* edit, size_t limit) {
  std::wstring text = edit->GetValue().ToStdWstring();
  bool cut = false;
  const Tip tip = CFeedbackChecks::FieldChanged(text, limit, cut);
  // The control is rewritten only when FieldChanged has cut the text. Otherwise the typed text
  // stays as it is and only the tip changes.
  if (cut) {
    edit->ChangeValue(wxString(text));  // no second change event
    edit->SetInsertionPointEnd();
  }
  ShowTip(tip);
}

void CFeedBack::OnBnClickedOk(wxCommandEvent&) {
  if (m_sending) return;
  FeedbackFields fields{m_subject->GetValue().ToStdWstring(), m_email->GetValue().ToStdWstring(),
                        m_content->GetValue().ToStdWstring()};
  const Tip tip = m_checks.BeforeSend(fields.subject, fields.email, fields.message,
                                      m_codeEdit->GetValue().ToStdWstring(), m_code);
  // Any tip other than kKeep means a check failed; the tip is shown and nothing is sent.
  if (tip.kind != Tip::kKeep) {
    ShowTip(tip);
    return;
  }
  m_tip->Hide();
  // SetBusy comes first, so any further click returns at the m_sending test. An earlier, finished
  // worker is joined before the thread is reassigned, because assigning over a joinable
  // std::thread terminates the program. m_stop is then cleared for the new post.
  SetBusy(true);
  if (m_worker.joinable()) m_worker.join();
  m_stop.Reset();
  // The worker captures its own copies of the fields and the service settings. It reaches m_stop
  // only through the pointer, which the destructor sets.
  m_worker = std::thread([this, fields = std::move(fields), service = m_service] {
    std::string detail;
    const ReplyVerdict verdict = SendFeedback(service, fields, PostOptions(service), &m_stop, &detail);
    // Delivered on the interface thread; the destructor joins this thread first, so the
    // dialog still exists when the event is queued.
    CallAfter([this, verdict, detail] { OnSent(verdict, detail); });
  });
}

// Runs on the interface thread after the worker has queued this call. Only kAccepted closes the
// dialog, with wxID_OK after the information box. A refusal or a failure re-enables the fields, so
// the learner can send again.
void CFeedBack::OnSent(ReplyVerdict verdict, const std::string& detail) {
  if (m_worker.joinable()) m_worker.join();
  SetBusy(false);
  switch (verdict) {
    case ReplyVerdict::kAccepted:
      platform::Trace(L"Feedback: accepted by the service");
      ShowMarkupMessage(false, kTextSent);
      EndModal(wxID_OK);
      break;
    case ReplyVerdict::kRefused:
      platform::Trace(L"Feedback: refused by the service");
      ShowMarkupMessage(true, kTextRefused);
      break;
    case ReplyVerdict::kFailed:
      platform::Trace(L"Feedback: not sent: %s", platform::Utf8ToWideOrEmpty(detail));
      ShowMarkupMessage(true, kTextSendFailed);
      break;
  }
}

void CFeedBack::SetBusy(bool busy) {
  m_sending = busy;
  // Enables or disables every direct child together. When a send ends, every field and button is
  // enabled again, even one that was disabled before. wxNullCursor returns the dialog to its
  // default cursor.
  for (wxWindow* child : GetChildren()) child->Enable(!busy);
  SetCursor(busy ? wxCursor(wxCURSOR_WAIT) : wxNullCursor);
}

int ShowFeedbackDialog(wxWindow* parent, const CLanguageTable& ui, const ServiceSettings& service,
                       const std::filesystem::path& appDir) {
  CFeedBack dialog(parent, ui, service, appDir);
  // Any result other than wxID_OK, closing the dialog included, is reported as wxID_CANCEL.
  return dialog.ShowModal() == wxID_OK ? wxID_OK : wxID_CANCEL;
}

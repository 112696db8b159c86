/*
 * Builds the recording view from a mini toolbar, the frequency graph and a painted text block, all
 * placed by RecordViewLogic::LayoutFor. Toolbar clicks and PressCommand go to the logic;
 * ApplyState then pushes the buttons whose state changed, and the notice, to the widgets. The text
 * height is measured here with the view's font and stored in the logic, where LayoutChildren and
 * OnPaint read it back. A timer feeds the microphone's spectrum to the graph, but only while
 * recording.
 */
#include "RecordCompareView.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/sizer.h>

#include "FrequencyGraph.h"
#include "shellcommon/TextHelpers.h"
#include "shellui/ControlArt.h"
#include "shellui/InterfaceFont.h"
#include "shellui/ZyMiniToolbar.h"

using recording::RecordViewLogic;

namespace {

constexpr int kSpeakerImage = 151;
constexpr int kRecordImage = 183;
constexpr int kStopImage = 171;

// The toolbar's slots: tip text, command, picture, kind (0 button, 1 separator).
struct ToolbarSlot {
  int tipId, command, image, kind;
};
// The speaker picture serves both speak and play-own. The separator (kind 1) gets no tip; the
// others' tip ids are looked up through host_.uiText in RefreshTexts.
constexpr ToolbarSlot kToolbarSlots[] = {{0x100052, RecordViewLogic::kSpeak, kSpeakerImage, 0},
                                         {0, RecordViewLogic::kSeparator, 0, 1},
                                         {0x100055, RecordViewLogic::kRecord, kRecordImage, 0},
                                         {0x100057, RecordViewLogic::kStop, kStopImage, 0},
                                         {0x100056, RecordViewLogic::kPlayOwn, kSpeakerImage, 0}};

// The view's button pictures, 16 x 16 on pure green (transparent), for the ids the
// shell's picture set does not draw.
wxBitmap OwnIcon(int imageId) {
  // The pure green background is masked out, so only the drawn shape shows on the button.
  wxBitmap bmp(16, 16, 24);
  {
    wxMemoryDC dc(bmp);
    dc.SetBackground(wxBrush(wxColour(0, 255, 0)));
    dc.Clear();
    switch (imageId) {
      case kSpeakerImage: {
        dc.SetPen(wxPen(wxColour(40, 60, 110)));
        dc.SetBrush(wxBrush(wxColour(40, 60, 110)));
        const wxPoint cone[6] = {{2, 6}, {5, 6}, {9, 2}, {9, 14}, {5, 10}, {2, 10}};
        dc.DrawPolygon(6, cone);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        // Two arcs around (10, 8), one inside the other, draw the sound waves beside the cone.
        dc.DrawArc(11, 5, 11, 11, 10, 8);
        dc.DrawArc(12, 3, 12, 13, 10, 8);
        break;
      }
      case kRecordImage:
        dc.SetPen(wxPen(wxColour(150, 0, 0)));
        dc.SetBrush(wxBrush(wxColour(220, 20, 20)));
        dc.DrawCircle(8, 8, 6);
        break;
      case kStopImage:
        dc.SetPen(wxPen(wxColour(30, 30, 30)));
        dc.SetBrush(wxBrush(wxColour(60, 60, 60)));
        dc.DrawRectangle(3, 3, 10, 10);
        break;
      default: break;
    }
  }
  bmp.SetMask(new wxMask(bmp, wxColour(0, 255, 0)));
  return bmp;
}

wxFont TextFont() {
  // SimSun or the installed family that stands in for it; else the system's sans face.
  const wxString face = InterfaceFaceName();
  // An empty face name selects the 12-point swiss family; if the font still cannot be made, the
  // normal system font is used.
  wxFont font(face.empty() ? wxFontInfo(12).Family(wxFONTFAMILY_SWISS) : wxFontInfo(12).FaceName(face));
  return font.IsOk() ? font : *wxNORMAL_FONT;
}

}  // namespace

CRecordCompareView::CRecordCompareView(wxWindow* parent, RecordViewHost host, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE),
      host_(std::move(host)),
      font_(TextFont()),
      timer_(this) {
  devices_ = std::make_unique<recording::TonvaleRecordDevices>(this);
  // The logic keeps a reference to the devices, so the devices must exist before it is built.
  logic_ = std::make_unique<RecordViewLogic>(*devices_, host_.speak);
  SetBackgroundStyle(wxBG_STYLE_PAINT);

  toolbar_ = new CZyMiniToolbar(this);
  toolbar_->SetEdgeAtBottom(0);
  toolbar_->LoadButtonImages();
  for (const ToolbarSlot& s : kToolbarSlots) toolbar_->AddButton(wxString(), s.command, s.image, s.kind, 0);
  // Pictures the shell does not draw are the view's own (set once every slot is in, as
  // each new slot hands the list icons out again).
  for (const ToolbarSlot& s : kToolbarSlots)
    if (s.kind == 0 && !LoadArtBitmap(s.image).IsOk())
      if (auto* button = dynamic_cast<MiniToolbarButton*>(toolbar_->FindWindow(s.command)))
        button->SetIcon(OwnIcon(s.image));
  // graph_ does not exist yet, so RefreshTexts sets only the tips here and skips ShowNotice.
  RefreshTexts();
  // Stop and play-own start disabled, matching the logic's initial state where only record is
  // offered.
  toolbar_->EnableButton(RecordViewLogic::kStop, false);
  toolbar_->EnableButton(RecordViewLogic::kPlayOwn, false);

  graph_ = new CFrequencyGraph(this);
  graph_->SetFont(font_);

  Bind(wxEVT_SIZE, &CRecordCompareView::OnSize, this);
  Bind(wxEVT_PAINT, &CRecordCompareView::OnPaint, this);
  Bind(EVT_MINITOOLBAR_COMMAND, &CRecordCompareView::OnToolbarCommand, this);
  Bind(wxEVT_TIMER, &CRecordCompareView::OnTimer, this, timer_.GetId());
  timer_.Start(kGraphPollMs);
  LayoutChildren();
}

void CRecordCompareView::RefreshTexts() {
  for (const ToolbarSlot& s : kToolbarSlots)
    if (s.kind == 0) toolbar_->SetButtonTip(s.command, host_.uiText ? wxString(host_.uiText(s.tipId)) : wxString());
  if (graph_) ShowNotice();
}

CRecordCompareView* CRecordCompareView::CreateInPane(wxWindow* pane, RecordViewHost host) {
  auto* view = new CRecordCompareView(pane, std::move(host));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(view, 1, wxEXPAND);
  // Passing true deletes any sizer the pane had before.
  pane->SetSizer(sizer, true);
  pane->Layout();
  return view;
}

CRecordCompareView::~CRecordCompareView() {
  // The timer is stopped first, so no timer event reaches OnTimer while the devices are torn down.
  timer_.Stop();
  // The player stops and its thread ends, and a recording is closed, before the view's
  // copy of the recording goes.
  devices_.reset();
}

int CRecordCompareView::CalcTextHeight(const std::wstring& text) {
  wxClientDC dc(this);
  dc.SetFont(font_);
  const int clientWidth = GetClientSize().x;
  const int width = text.empty() ? 0 : dc.GetTextExtent(wxString(text)).x;
  // The wrap width is the client width less both side margins, the same width LayoutFor gives the
  // text (200 gives 192).
  const auto lines = RecordViewLogic::WrapLines(text, clientWidth - 2 * RecordViewLogic::kMarginX,
                                                [&dc](const std::wstring& t) { return dc.GetTextExtent(wxString(t)).x; });
  // The logic keeps the text and takes the larger of the one-line width count and the wrapped line
  // count; two lines give 36.
  return logic_->CalcTextHeight(text, width, clientWidth, int(lines.size()));
}

void CRecordCompareView::ShowText(const std::wstring& text) {
  CalcTextHeight(text);
  LayoutChildren();
  Refresh();
}

void CRecordCompareView::ClearText() {
  // An already empty text is left alone: no relayout, no repaint, no trace.
  if (logic_->Text().empty()) return;
  ShowText(L"");
  DebugTrace(L"Record pane text cleared: its page was left");
}

int CRecordCompareView::PressCommand(int id) {
  const int result = logic_->Press(id);
  // ApplyState runs even when the press gives 0, because a play with no recording disables its own
  // button.
  ApplyState();
  return result;
}

void CRecordCompareView::LayoutChildren() {
  const wxSize size = GetClientSize();
  const recording::RecordViewLayout l = RecordViewLogic::LayoutFor(size.x, size.y, logic_->TextHeight());
  toolbar_->SetSize(l.toolbar.x, l.toolbar.y, l.toolbar.width, l.toolbar.height);
  graph_->SetSize(l.graph.x, l.graph.y, l.graph.width, l.graph.height);
}

void CRecordCompareView::ApplyState() {
  // TakeChangedButtons empties the logic's list, so each change reaches the toolbar once.
  for (int id : logic_->TakeChangedButtons()) toolbar_->EnableButton(id, logic_->IsEnabled(id));
  ShowNotice();
}

void CRecordCompareView::ShowNotice() {
  const bool cannot = logic_->GetNotice() == RecordViewLogic::Notice::kCannotRecord;
  // The notice is cleared when the host has no text table or the recording did not fail.
  graph_->SetNotice(cannot && host_.uiText ? wxString(host_.uiText(kCannotRecordTextId)) : wxString());
}

void CRecordCompareView::OnSize(wxSizeEvent&) {
  // The text wraps anew at each width.
  if (!logic_->Text().empty()) CalcTextHeight(logic_->Text());
  LayoutChildren();
  Refresh();
}

void CRecordCompareView::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  // With no text, only the background is painted.
  if (logic_->Text().empty()) return;
  const recording::RecordViewLayout l =
      RecordViewLogic::LayoutFor(GetClientSize().x, GetClientSize().y, logic_->TextHeight());
  dc.SetFont(font_);
  dc.SetTextForeground(*wxBLACK);
  // The text is wrapped at the same width CalcTextHeight used, so the drawn lines fit the height
  // reserved for them.
  const auto lines = RecordViewLogic::WrapLines(logic_->Text(), l.text.width,
                                                [&dc](const std::wstring& t) { return dc.GetTextExtent(wxString(t)).x; });
  int y = l.text.y;
  for (const std::wstring& line : lines) {
    dc.DrawText(wxString(line), l.text.x, y);
    y += RecordViewLogic::kLineHeight;
  }
}

void CRecordCompareView::OnToolbarCommand(wxCommandEvent& event) {
  // The toolbar event's int carries the command id of the pressed button.
  logic_->OnCommand(event.GetInt());
  ApplyState();
}

void CRecordCompareView::OnTimer(wxTimerEvent&) {
  // The graph follows the microphone only while recording; it keeps the last spectrum
  // afterwards.
  if (!devices_ || !devices_->IsDeviceOpen() || !devices_->IsRecording()) return;
  // The range is set again on every tick before the data is handed over.
  graph_->SetRange(0, 256);
  graph_->SetData(devices_->Spectrum());
}

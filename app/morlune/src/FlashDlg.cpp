/*
 * Shows the loading picture while one worker thread loads the program's data, and closes itself
 * when that thread reports the end. ShowModal starts the thread. The thread reports steps, the
 * hold and the finish through a DialogProgress, which posts each call to a PostGate. The gate
 * hands the tasks to CallAfter, so OnStep, OnHold and OnFinished all run on the interface thread
 * inside the modal loop. Close requests and the usual dismissing keys are refused until OnFinished
 * allows closing. CSplash is a separate, stay-on-top picture with a 0–100 gauge and optional text.
 */
#include "FlashDlg.h"

#include <malloc.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <system_error>

#include "shellui/ControlArt.h"
#include "LoadingAdapters.h"
#include "ZyFrameWorkApp.h"
#include "framelogic/StartupLogic.h"
#include "platform/SafeFormat.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/InterfaceTexts.h"
#include "shellui/InterfaceFont.h"

namespace {

// Passes the steps to the dialog through its queue: the thread never touches the window.
class DialogProgress : public ILoadingProgress {
 public:
  DialogProgress(std::shared_ptr<PostGate> gate, std::function<void(int, const std::wstring&)> step,
                 std::function<void(const LoadFlags&)> hold, std::function<void()> finished)
      : gate_(std::move(gate)), step_(std::move(step)), hold_(std::move(hold)), finished_(std::move(finished)) {}
  // The lambda captures the callable, the progress and the text by value, so the posted task holds
  // its own copies after this call returns.
  void OnLoadingStep(int progress, const std::wstring& text) override {
    gate_->Post([step = step_, progress, text] { step(progress, text); });
  }
  void OnLoadingHold(const LoadFlags& flags) override {
    gate_->Post([hold = hold_, flags] { hold(flags); });
  }
  void OnLoadingFinished() override { gate_->Post(finished_); }

 private:
  std::shared_ptr<PostGate> gate_;
  std::function<void(int, const std::wstring&)> step_;
  std::function<void(const LoadFlags&)> hold_;
  std::function<void()> finished_;
};

// Falls back to the normal system font when the chosen face yields no valid font.
wxFont DialogFont(int points) {
  // SimSun or the installed family that stands in for it; else the system's sans face.
  const wxString face = InterfaceFaceName();
  wxFont font(face.empty() ? wxFontInfo(points).Family(wxFONTFAMILY_SWISS) : wxFontInfo(points).FaceName(face));
  return font.IsOk() ? font : *wxNORMAL_FONT;
}

}  // namespace

CFlashDlg::CFlashDlg(CZyFrameWorkApp& app)
    : wxDialog(nullptr, wxID_ANY, "Morlune", wxDefaultPosition, wxDefaultSize, wxBORDER_NONE),
      m_app(app),
      m_picture(LoadArtBitmap(kArtLoadingPicture)),
      m_bar(LoadArtBitmap(kArtLoadingBar)),
      m_gate(PostGate::Create()) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // Without the picture, the client area is 486×304, which still holds the bar, drawn at x 20 to
  // 470 and y 285.
  SetClientSize(m_picture.IsOk() ? m_picture.GetSize() : wxSize(486, 304));
  m_strLoading = platform::FormatWide(LoadInterfaceText(&m_app.m_uiLanguage, uitext::kLoadingLine), L"");
  CentreOnScreen();
  Bind(wxEVT_PAINT, &CFlashDlg::OnPaint, this);
  Bind(wxEVT_CLOSE_WINDOW, &CFlashDlg::OnClose, this);
  Bind(wxEVT_CHAR_HOOK, &CFlashDlg::OnCharHook, this);
  // Every posted task runs through CallAfter, so it waits for the interface thread's event loop.
  m_gate->Open([this](PostGate::Task task) { CallAfter(std::move(task)); });
}

CFlashDlg::~CFlashDlg() {
  // The thread is joined first, so it can post nothing once the gate closes.
  StopThread();
  m_gate->Close();
}

// The request reaches the token that std::jthread hands to the work lambda, and so to
// sequence.Run. A thread already joined by OnFinished, or never started, is not joinable and is
// skipped.
void CFlashDlg::StopThread() {
  if (m_hThread.joinable()) {
    m_hThread.request_stop();
    m_hThread.join();
  }
}

int CFlashDlg::ShowModal() {
  // Loading starts only now, so its posted steps run inside the modal loop that follows.
  StartLoading();
  return wxDialog::ShowModal();
}

void CFlashDlg::StartLoading() {
  CZyFrameWorkApp* app = &m_app;
  auto progress = std::make_shared<DialogProgress>(
      m_gate, [this](int p, const std::wstring& t) { OnStep(p, t); }, [this](const LoadFlags& f) { OnHold(f); },
      [this] { OnFinished(); });
  auto work = [app, progress, this](std::stop_token stop) {
    DicFileStoreLoader store(*app->UnlockedFileStore());
    StatisticsLoader statistics(app->m_courseStats);
    LoadingSequence sequence(store, app->FileStoreLock(), statistics, *progress, app->m_strAppDir);
    // This is written on the worker thread. Flags() may read it only after OnFinished has joined
    // the thread.
    m_flags = sequence.Run(stop);
    // What the loaders held only in passing (whole files read, tables while they were
    // parsed) is free by now: its pages go back rather than stay with the program.
    malloc_trim(0);
  };
  try {
    m_hThread = std::jthread(work);
  } catch (const std::system_error&) {
    // No thread: load here, then close as soon as the loop runs.
    DebugTrace(L"Initial program data failed!");
    // A default stop_token can never be stopped. The finish is still posted through the gate, and
    // OnFinished then finds no thread to join.
    work(std::stop_token());
  }
}

void CFlashDlg::OnStep(int progress, const std::wstring& text) {
  m_nProgress = progress;
  // The step's line in the interface language (a format from the language file).
  m_strLoading = platform::FormatWide(LoadInterfaceText(&m_app.m_uiLanguage, uitext::kLoadingLine),
                                      TranslateFixedText(&m_app.m_uiLanguage, text));
  DebugTrace(L"Loading dialog: %s", m_strLoading);
  // Only the progress area (20,260 450×40) is redrawn. It covers the step line at y 265 and the
  // bar at y 285 to 295.
  RefreshRect(m_rcProgress, true);
}

void CFlashDlg::OnHold(const LoadFlags& flags) {
  // With no hold action set, the flags are dropped.
  if (m_onHold) m_onHold(flags);
}

void CFlashDlg::OnFinished() {
  // The thread has nothing left to do but return; once joined, its results are ours.
  if (m_hThread.joinable()) m_hThread.join();
  DebugTrace(L"Loading finished");
  // Set before EndModal so that OnClose no longer vetoes the close.
  m_bAllowClose = 1;
  if (IsModal()) EndModal(wxID_OK);
}

void CFlashDlg::OnClose(wxCloseEvent& event) {
  // A close that cannot be vetoed still goes through, even while loading.
  if (!m_bAllowClose && event.CanVeto()) {
    event.Veto();
    return;
  }
  event.Skip();
}

void CFlashDlg::OnCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE || (key == WXK_F4 && event.AltDown()))
    return;  // swallowed: loading cannot be cut short
  event.Skip();
}

void CFlashDlg::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  if (m_picture.IsOk()) dc.DrawBitmap(m_picture, 0, 0);
  dc.SetTextForeground(*wxBLACK);
  dc.SetFont(DialogFont(10));
  const CLanguageTable* ui = &m_app.m_uiLanguage;
  dc.DrawText(wxString(platform::FormatWide(LoadInterfaceText(ui, uitext::kVersionLine), 3, 0, 1)), 270, 210);
  // `right` is where the filled part ends. For example, right = 220 draws 200 pixels of the bar
  // bitmap from x 20, clipped to the bitmap's width, then fills 220 to 470 in the button colour.
  // At 20 or below, nothing is filled.
  const int right = LoadingBarRight(m_nProgress);
  if (m_bar.IsOk() && right > 20) {
    dc.DrawBitmap(m_bar.GetSubBitmap(wxRect(0, 0, std::min(right - 20, m_bar.GetWidth()), 10)), 20, 285);
  } else if (right > 20) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HOTLIGHT)));
    dc.DrawRectangle(20, 285, right - 20, 10);
  }
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.DrawRectangle(right, 285, 470 - right, 10);
  dc.DrawText(wxString(m_strLoading), 20, 265);
  dc.SetFont(DialogFont(8));
  dc.DrawText(wxString(LoadInterfaceText(ui, uitext::kLoadingNotice)), 80, 245);
}

CSplash::CSplash(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxSTAY_ON_TOP),
      m_picture(LoadArtBitmap(kArtSplash)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetClientSize(m_picture.IsOk() ? m_picture.GetSize() : wxSize(215, 75));
  // The gauge sits 10 pixels in and 16 pixels above the bottom. With the fallback 215×75, it lies
  // at (10,59) and is 195×8.
  m_progress = new wxGauge(this, kProgressId, 100, wxPoint(10, GetClientSize().y - 16),
                           wxSize(GetClientSize().x - 20, 8));
  m_progress->SetValue(0);
  CentreOnParent();
  Bind(wxEVT_PAINT, &CSplash::OnPaint, this);
  Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // Return, Escape, Shift+Tab and Alt+F4 are swallowed; every other key goes on as usual.
    if (key == WXK_RETURN || key == WXK_ESCAPE || (key == WXK_TAB && event.ShiftDown()) ||
        (key == WXK_F4 && event.AltDown()))
      return;
    event.Skip();
  });
}

void CSplash::SetText(const std::wstring& text) {
  m_strText = text;
  // No erase is needed, because OnPaint clears to white itself.
  Refresh(false);
}

void CSplash::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  if (m_picture.IsOk()) dc.DrawBitmap(m_picture, 0, 0);
  // The text is centred in a 200×20 box starting 15 pixels from the top.
  if (m_strText.empty()) return;
  dc.SetFont(wxFontInfo(10).Family(wxFONTFAMILY_SWISS));
  dc.SetTextForeground(*wxBLACK);
  dc.DrawLabel(m_strText, wxRect(0, 15, 200, 20), wxALIGN_CENTER);
}

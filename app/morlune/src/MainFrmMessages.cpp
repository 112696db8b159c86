// CMainFrame: message bar and boxes, progress bar, timers, tasks held until shown, private messages.
#include "MainFrm.h"

#include <wx/statbmp.h>

#include "GtkSignals.h"
#include "MainFrmParts.h"
#include "ZyFrameWorkApp.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/InterfaceTexts.h"
#include "shellspeech/FrameSpeech.h"
#include "shellui/ControlArt.h"
#include "shellui/OptionsSheet.h"
#include "shellui/ZyMessageBox.h"
#include "viewlogic/CourseSwitch.h"

int CMainFrame::ShowMessageBar(const std::wstring& message, MessageKind kind, bool showDownload) {
  if (!m_wndMessageBar) return 0;
  const CLanguageTable* ui = &m_app.m_uiLanguage;
  const std::wstring text = TranslateFixedText(ui, message);
  m_messageBar.Show(text, kind, showDownload, wxGetLocalTimeMillis().GetValue());
  const int icon = kind == MessageKind::Error         ? wxICON_ERROR
                   : kind == MessageKind::Information ? wxICON_INFORMATION
                                                      : wxICON_WARNING;
  // Only a button the bar holds can go: the toolkit checks that it was added.
  for (int id : {MessageBarModel::kDownloadButton, MessageBarModel::kCloseButton})
    if (m_wndMessageBar->HasButtonId(id)) m_wndMessageBar->RemoveButton(id);
  // Every button with its label in the interface language; with one of ours on the bar the
  // toolkit adds no stock button of its own.
  std::wstring labels;
  for (const MessageBarModel::Button& button : m_messageBar.Buttons()) {
    const std::wstring label = LoadInterfaceText(
        ui, button.id == MessageBarModel::kDownloadButton ? uitext::kDownload : uitext::kCloseBar);
    m_wndMessageBar->AddButton(button.id, label);
    labels += L" [" + label + L"]";
  }
  const std::wstring word = MessageKindCaption(kind, ui);
  m_wndMessageBar->ShowMessage(wxString(word) + ": " + wxString(text), icon);
  // What the bar shows, as the learner reads it.
  DebugTrace(L"Message bar: %s: %s%s", word, text, labels);
  m_messageBarTimer.StartOnce(int(MessageBarModel::kTimeoutMs));
  LayoutContentRows();
  return 1;
}

void CMainFrame::RunWhenShown(std::function<void()> task) {
  if (m_bShownOnce) task();
  else m_whenShown.push_back(std::move(task));
}

bool CMainFrame::Show(bool show) {
  const bool changed = wxFrame::Show(show);
  if (show && !m_bShownOnce) {
    m_bShownOnce = true;
    // From the event loop, as they came before the window was built early.
    for (auto& task : m_whenShown) CallAfter(std::move(task));
    m_whenShown.clear();
  }
  return changed;
}

int CMainFrame::OnWindowMapped(void*, void*, void* frame) {
  auto* self = static_cast<CMainFrame*>(frame);
  self->m_bMapped = true;
  self->m_upAtMs = SteadyMs();
  // Only the first map counts: the frame no longer needs to hear of the others.
  if (self->m_mapHandler) g_signal_handler_disconnect(self->GetHandle(), self->m_mapHandler);
  self->m_mapHandler = 0;
  return 0;  // the toolkit's own handler runs too
}

bool CMainFrame::LookAtPlacement() {
  if (m_placement.IsOpen()) return true;
  const wxSize size = GetSize();
  const PlacementGate::Window window{.shown = IsShown(),
                                     .upAtMs = m_upAtMs,
                                     .minimised = IsIconized(),
                                     .pageLoaded = MainPageLoaded(),
                                     .changedAtMs = m_geometryChangedAtMs,
                                     .width = size.x,
                                     .height = size.y};
  if (!m_placement.Look(window, SteadyMs())) return false;
  const wxRect place = GetScreenRect();
  DebugTrace(L"Main window placed: %d,%d %dx%d%s", place.x, place.y, place.width, place.height,
             m_placement.OpenedOnPatience() ? L" (not at the size asked for, or its main page not loaded)" : L"");
  return true;
}

void CMainFrame::RunPlacedTasks() {
  m_placementTimer.Stop();
  while (PlacementGate::Task task = m_placement.TakeNext()) task();
}

void CMainFrame::RunWhenPlaced(std::function<void()> task, const wchar_t* what) {
  if (m_placement.IsClosed()) {
    DebugTrace(L"%s dropped: the main window is closing", what);
    return;
  }
  if (m_placement.IsOpen()) {
    task();
    return;
  }
  m_placement.Hold(std::move(task));
  // Nobody looks at the window while nothing waits: it may stand placed long since.
  if (LookAtPlacement()) {
    RunPlacedTasks();
    return;
  }
  DebugTrace(L"%s held until the main window is placed", what);
  if (!m_placementTimer.IsRunning()) m_placementTimer.Start(kPlacementLookMs);
}

int CMainFrame::ShowMessageBox(MessageKind kind, const std::wstring& message) {
  const std::wstring text = TranslateFixedText(&m_app.m_uiLanguage, message);
  DebugTrace(L"Message box: %s: %s", MessageKindCaption(kind, &m_app.m_uiLanguage), text);
  return ShowZyMessage(this, &m_app.m_uiLanguage, kind, text);
}

int CMainFrame::ShowQuestionBox(int textId) {
  const std::wstring text = UiText(m_app.m_uiLanguage, textId);
  CZyMessageBox box(this, &m_app.m_uiLanguage);
  // A question has a warning's icon and blue text, under its own caption.
  SetZyMessage(box, &m_app.m_uiLanguage, MessageKind::Warning, text, 2);
  box.SetCaption(UiText(m_app.m_uiLanguage, 0x1000A1).c_str());
  box.SetButtonMode(1);
  DebugTrace(L"Question box: %s", text);
  return box.ShowModal();
}

void CMainFrame::ShowPlainMessage(const std::wstring& text) {
  // Shown as it stands: BuildMessageMarkup escapes it.
  DebugTrace(L"Message box: %s", text);
  ShowZyMessage(this, &m_app.m_uiLanguage, MessageKind::Information, text);
}

int CMainFrame::ShowProgress() {
  if (!m_progress) return 1;
  m_progress->SetValue(0);
  m_progress->Show();
  m_progressTimer.Start(1000);
  return 1;
}

int CMainFrame::HideProgress() {
  m_progressTimer.Stop();
  if (m_progress) m_progress->Hide();
  return 1;
}

void CMainFrame::OnTimer(wxTimerEvent& event) {
  switch (event.GetId()) {
    case kProgressTimer:
      if (!m_pageProgress.rangeChanged) {
        m_progress->SetValue(std::clamp(m_pageProgress.pos - m_pageProgress.min, 0, m_progress->GetRange()));
        if (m_pageProgress.pos >= m_pageProgress.max) HideProgress();
      } else {
        m_progress->SetRange(std::max(m_pageProgress.max - m_pageProgress.min, 1));
        m_progress->SetValue(0);
        m_progress->Show();
        m_pageProgress.rangeChanged = false;
      }
      break;
    case kMessageBarTimer:
      if (m_messageBar.Expire(wxGetLocalTimeMillis().GetValue()) || m_messageBar.Visible()) {
        m_messageBar.Hide();
        m_wndMessageBar->Dismiss();
        LayoutContentRows();
      }
      break;
    case kFirstPageTimer:
      m_pagesBeforeMainPage = m_browserViews->Traffic().PagesLoaded();
      OnCourseCommand(kMainPageCourse);
      break;
    case kCloseTimer:
      if (!m_bClosing) Close(false);
      break;
    case kPlacementTimer:
      if (LookAtPlacement()) RunPlacedTasks();
      break;
    case kStudySaveTimer:
      SaveStudyChanges();
      break;
    case kCloseSaveTimer:
      if (m_closeSaveWaiting && SaveAtClose(false)) Close(true);
      break;
    default:
      break;
  }
}

bool CMainFrame::MainPageLoaded() const {
  return m_pagesBeforeMainPage != kNoMainPageYet && m_browserViews->Traffic().PagesLoaded() > m_pagesBeforeMainPage;
}

bool CMainFrame::PostFrameMessage(FrameMessage message, long wParam) {
  return m_postGate->Post([this, message, wParam] { OnFrameMessage(message, wParam); });
}

void CMainFrame::OnFrameMessage(FrameMessage message, long wParam) {
  switch (message) {
    case FrameMessage::SaveSettings:
      KeepStrokeOptions();
      if (!m_settings.SerializeSettings(1)) DebugTrace(L"Saving the settings failed");
      break;
    case FrameMessage::NetworkStatus:
      if (auto* icon = wxDynamicCast(m_networkStatus, wxStaticBitmap)) icon->SetBitmap(LoadArtBitmap(kArtNetworkOff));
      break;
    case FrameMessage::ResultMessage: {
      // The message's parameter: not 0 when the operation finished, 0 when it failed. A
      // success is told as one, not under an "Error" caption in red.
      const MessageKind kind = wParam ? MessageKind::Information : MessageKind::Error;
      ShowMessageBox(kind, UiText(m_app.m_uiLanguage, wParam ? 0x10006F : 0x10006E) + L".");
      break;
    }
    case FrameMessage::SettingsCommand: {
      COptionsSheet* sheet = m_pOpenOptions ? m_pOpenOptions->sheet : nullptr;
      DebugTrace(L"Settings message %ld", wParam);
      // A button pressed just before the sheet closed finds no sheet: nothing to do.
      if (!sheet || !sheet->SettingsCommand(int(wParam))) DebugTrace(L"Settings message %ld not taken", wParam);
      break;
    }
    case FrameMessage::CheckUpdate:
      if (!m_updateChecker.CheckNow()) DebugTrace(L"Update check: one is running already");
      break;
    case FrameMessage::SpeakAgain:
      if (m_speech) m_speech->SpeakAgain();
      break;
  }
}

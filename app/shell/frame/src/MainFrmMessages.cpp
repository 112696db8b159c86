// CMainFrame: message bar and boxes, progress bar, timers, tasks held until shown, private messages.
#include "MainFrm.h"

#include <wx/statbmp.h>

#include "MainFrmParts.h"
#include "ZyFrameWorkApp.h"
#include "framelogic/CourseSwitch.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/InterfaceTexts.h"
#include "shellcore/MarkupHtml.h"
#include "shellspeech/FrameSpeech.h"
#include "shellui/ControlArt.h"
#include "shellui/MarkupStatic.h"
#include "shellui/MessageIcons.h"
#include "shellui/OptionsSheet.h"
#include "shellui/ZyMessageBox.h"

// Returns 0 when there is no bar window; otherwise the model records the translated text, kind and
// time, the toolkit bar shows it after the kind's caption, and a timer hides it later. Kind 1 is
// shown as an error, 2 as information, and any other value as a warning.
int CMainFrame::ShowMessageBar(const std::wstring& message, int kind, int showDownload) {
  if (!m_wndMessageBar) return 0;
  const CLanguageTable* ui = &m_app.m_uiLanguage;
  const std::wstring text = TranslateFixedText(ui, message);
  m_messageBar.Show(text, kind, showDownload != 0, wxGetLocalTimeMillis().GetValue());
  const int icon = kind == 1 ? wxICON_ERROR : kind == 2 ? wxICON_INFORMATION : wxICON_WARNING;
  // Only a button the bar holds can go: the toolkit checks that it was added.
  if (m_wndMessageBar->HasButtonId(MessageBarModel::kDownloadButton))
    m_wndMessageBar->RemoveButton(MessageBarModel::kDownloadButton);
  // This stays empty unless the model lists a download button, so the trace line adds the
  // bracketed label only in that case.
  std::wstring download;
  for (const MessageBarModel::Button& button : m_messageBar.Buttons()) {
    // The bar's own close button stands for the model's.
    if (button.id != MessageBarModel::kDownloadButton) continue;
    download = LoadInterfaceText(ui, uitext::kDownload);
    m_wndMessageBar->AddButton(button.id, download);
  }
  const std::wstring word =
      MessageKindCaption(kind == 1 ? MessageKind::Error : kind == 2 ? MessageKind::Information : MessageKind::Warning, ui);
  m_wndMessageBar->ShowMessage(wxString(word) + ": " + wxString(text), icon);
  // What the bar shows, as the learner reads it.
  DebugTrace(L"Message bar: %s: %s%s", word, text, download.empty() ? L"" : L" [" + download + L"]");
  // When this timer fires, OnTimer hides the bar if the model's Expire reports that it ran out or
  // the model still counts it as visible.
  m_messageBarTimer.StartOnce(int(MessageBarModel::kTimeoutMs));
  LayoutContentRows();
  return 1;
}

// A task given before the first Show waits in m_whenShown. After that, it runs at once on the
// caller's stack.
void CMainFrame::RunWhenShown(std::function<void()> task) {
  if (m_bShownOnce) task();
  else m_whenShown.push_back(std::move(task));
}

// Only the first showing releases the held tasks. m_bShownOnce is never cleared here, so later
// hide and show pairs queue nothing. The result is what wxFrame::Show reports.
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

// The kind numbers differ from ShowMessageBar: here 0 is an error, 1 is information, and any other
// value is a warning. The result is ShowZyMessage's.
int CMainFrame::ShowMessageBox(int kind, const std::wstring& message) {
  const MessageKind box = kind == 0 ? MessageKind::Error : kind == 1 ? MessageKind::Information : MessageKind::Warning;
  const std::wstring text = TranslateFixedText(&m_app.m_uiLanguage, message);
  DebugTrace(L"Message box: %s: %s", MessageKindCaption(box, &m_app.m_uiLanguage), text);
  return ShowZyMessage(this, &m_app.m_uiLanguage, box, text);
}

// The text comes from the language table through UiText, so an unknown id shows "Not found". The
// result is the box's modal result.
int CMainFrame::ShowQuestionBox(int textId) {
  const std::wstring text = UiText(m_app.m_uiLanguage, textId);
  CZyMessageBox box(this, &m_app.m_uiLanguage);
  box.SetCaption(UiText(m_app.m_uiLanguage, 0x1000A1).c_str());
  box.SetButtonMode(1);
  const std::wstring markup = BuildMessageMarkup(MessageKind::Warning, text, CZyMessageBox::kIconImageId);
  box.SetMessage(markup.c_str(), text.c_str(), 2);
  DebugTrace(L"Question box: %s", text);
  return box.ShowModal();
}

void CMainFrame::ShowPlainMessage(const std::wstring& text) {
  // Shown as it stands: BuildMessageMarkup escapes it.
  DebugTrace(L"Message box: %s", text);
  ShowZyMessage(this, &m_app.m_uiLanguage, MessageKind::Information, text);
}

// This always returns 1. Without a progress control, nothing is shown or timed. Otherwise the bar
// restarts at 0 and OnTimer polls the shared progress globals every 1000 ms.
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
      // The position is offset by the minimum and clamped to the control's range. For example, min
      // 10, pos 35 and max 60 show 25 of 50, and pos reaching 60 hides the bar.
      if (!g_bProgressRangeChanged) {
        m_progress->SetValue(std::clamp(g_nProgressPos - g_nProgressMin, 0, m_progress->GetRange()));
        if (g_nProgressPos >= g_nProgressMax) HideProgress();
      } else {
        m_progress->SetRange(std::max(g_nProgressMax - g_nProgressMin, 1));
        m_progress->SetValue(0);
        m_progress->Show();
        g_bProgressRangeChanged = 0;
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
      // The count recorded before the main page is asked for lets MainPageLoaded tell a later load
      // apart.
      m_pagesBeforeMainPage = m_browserViews->Traffic().PagesLoaded();
      OnCourseCommand(kMainPageCourse);
      break;
    case kCloseTimer:
      // This fires after OnClose vetoed a close so that dialogs could end. Close(false) asks
      // again, and may be vetoed again while something still holds the window.
      if (!m_bClosing) Close(false);
      break;
    default:
      break;
  }
}

// This is true only once kFirstPageTimer has recorded a count and a page has loaded since. For
// example, with 3 recorded, a count of 4 gives true.
bool CMainFrame::MainPageLoaded() const {
  return m_pagesBeforeMainPage != kNoMainPageYet && m_browserViews->Traffic().PagesLoaded() > m_pagesBeforeMainPage;
}

// The handler runs later through m_postGate. The result is whatever the gate's Post reports.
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
      // A nonzero wParam picks one text and the information icon; zero picks the other text and
      // the error icon. A period is appended in both cases.
      const std::wstring text = UiText(m_app.m_uiLanguage, wParam ? 0x10006F : 0x10006E) + L".";
      CZyMessageBox box(this, &m_app.m_uiLanguage);
      box.SetCaption(LoadInterfaceText(&m_app.m_uiLanguage, uitext::kError).c_str());
      // Image 14 is registered before the markup is built, because its Image Source='14' refers to
      // it.
      RegisterMarkupImage(14, MakeMessageIcon(wParam ? MessageKind::Information : MessageKind::Error));
      const std::wstring markup = FormatMarkup(
          L"<Border Padding='4' BorderThickness='1' BorderBrush='#767676' Background='#e4ecf7'><StackPanel "
          L"TextBlock.FontFamily='Tahoma'><WrapPanel><Image Source='14' Width='32' Height='32'  "
          L"HorizontalAlignment='Left'/><TextBlock Margin='8, 3, 0, 3' TextWrapping='Wrap' Foreground='Red' "
          L"Width='375'>%s</TextBlock></WrapPanel></StackPanel></Border>",
          {text});
      box.SetMessage(markup.c_str(), text.c_str(), -1);
      box.ShowModal();
      break;
    }
    case FrameMessage::SettingsCommand: {
      // The sheet is looked up when the message runs, not when it was posted.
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

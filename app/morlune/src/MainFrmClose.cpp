// CMainFrame: the saves of what the learner studied (on a timer, at each course switch and
// at the close), and the close: what holds the window is ended, then settings and study
// records are saved.
#include "MainFrm.h"

#include <wx/dialog.h>
#include <wx/evtloop.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "AutomateDriver.h"
#include "ItemTreeView.h"
#include "Lexmora.h"
#include "StudyRecordStore.h"
#include "ZyFrameWorkApp.h"
#include "framelogic/LoadingSequence.h"
#include "framelogic/StudySave.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/InterfaceTexts.h"
#include "shellui/ZyMessageBox.h"

void CMainFrame::StartStudySaves() {
  m_studySaver = std::make_unique<StudySaver>(m_app.m_strAppDir, MayWriteCharacterRecord(m_app.m_loadFlags));
  m_studySaver->SetCloseWait(std::chrono::seconds(StudyCloseWait(std::getenv("MORLUNE_CLOSE_WAIT_SECONDS"))));
  if (LockedFileStore store = m_app.FileStore()) {
    DicStudyRecordStore records(*store.get());
    m_studySaver->TakeAsSaved(records, m_app.m_courseStats);
  }
  // A kill, a crash or a power cut loses at most what one interval held.
  const int seconds = StudySaveInterval(std::getenv("MORLUNE_SAVE_SECONDS"));
  m_studySaveTimer.Start(seconds * 1000);
  DebugTrace(L"Study saves every %d s", seconds);
}

void CMainFrame::SaveStudyChanges() {
  if (m_bClosing || !m_studySaver) return;
  // The time so far on the page shown is kept too, not only once the page is left.
  if (m_pTreeView) m_pTreeView->Commands().Study().CarryLearnTime(m_study.tabMode);
  // The store is used by other threads as well: one that holds it (the data version,
  // waiting for the data folder's lock) is not waited for either.
  std::unique_lock<std::mutex> lock(m_app.FileStoreLock(), std::try_to_lock);
  CZYDicFileManage* store = m_app.UnlockedFileStore();
  if (!store) return;
  if (!lock.owns_lock()) {
    DebugTrace(L"Study not saved yet: the file store is in use");
    return;
  }
  DicStudyRecordStore records(*store);
  m_studySaver->SaveChanged(records, m_app.m_courseStats);
}

bool CMainFrame::SaveAtClose(bool giveUp) {
  LockedFileStore store = m_app.FileStore();
  if (!store || !m_studySaver) {
    // No store: the statistics alone, as ever (replaced whole; a failed write is traced).
    SaveLearningStatistics(LearningStatisticsPath(m_app.m_strAppDir), m_app.m_courseStats);
    return true;
  }
  if (!m_closeSaveStarted) {
    m_closeSaveStarted = true;
    // The time on the page shown when the window closes counts as well.
    if (m_pTreeView) m_pTreeView->Commands().Study().CarryLearnTime(m_study.tabMode);
  }
  DicStudyRecordStore records(*store.get());
  const auto step = m_studySaver->SaveAtClose(records, m_app.m_courseStats, std::chrono::steady_clock::now(), giveUp);
  if (step != StudySaver::CloseStep::Waiting) {
    m_closeSaveDone = true;
    EndCloseSaveWait();
    return true;
  }
  if (!m_closeSaveWaiting) {
    m_closeSaveWaiting = true;
    DebugTrace(L"Study save waits: %s", records.LastError());
    // The learner is told why the window stays; closing the box, its button or the window
    // again ends the wait at once, the study kept for the next start.
    m_closeSaveBox = new CZyMessageBox(this, &m_app.m_uiLanguage);
    SetZyMessage(*m_closeSaveBox, &m_app.m_uiLanguage, MessageKind::Information,
                 LoadInterfaceText(&m_app.m_uiLanguage, uitext::kStudySaveWaits));
    auto closeAgain = [this](wxEvent&) {
      if (m_closeSaveWaiting) Close(true);
    };
    m_closeSaveBox->Bind(wxEVT_CLOSE_WINDOW, closeAgain);
    m_closeSaveBox->Bind(wxEVT_BUTTON, closeAgain);
    m_closeSaveBox->ShowWithoutWaiting();
    m_closeSaveTimer.Start(kCloseSaveTryMs);
  }
  return false;
}

void CMainFrame::EndCloseSaveWait() {
  m_closeSaveWaiting = false;
  m_closeSaveTimer.Stop();
  // Destroyed once its own events have returned.
  if (m_closeSaveBox) m_closeSaveBox->Destroy();
  m_closeSaveBox = nullptr;
}

bool CMainFrame::EndWhatHoldsTheWindow() {
  // A modal dialog lives on the stack of the code that shows it, and that code goes on
  // with this window once the dialog returns: each is ended, and the window closes once
  // every such caller has returned (its event loop and the engine's script calls too).
  bool held = false;
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    if (dialog && dialog->IsModal()) {
      dialog->EndModal(wxID_CANCEL);
      held = true;
    }
  }
  // The toolkit's own boxes (a plug-in's wxMessageBox) are in no such list: the window
  // destroyed under one left it open for good, and its caller crashed once it returned.
  if (m_modalDialogs.EndToolkitDialogs()) held = true;
  // The loop of a dialog ended from a loop nested in it is told to end but runs on
  // until something wakes it: with every dialog ended, the loop still active is asked
  // again.
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  if (active && wxTheApp && active != wxTheApp->GetMainLoop()) {
    if (!held && active->IsRunning()) active->Exit(wxID_CANCEL);
    held = true;
  }
  return held || m_browserViews->Traffic().ScriptsWaiting() > 0;
}

void CMainFrame::OnClose(wxCloseEvent& event) {
  if (m_closeSaveDone || m_closeSaveWaiting) {
    // The study save waited for another writer of "record": the timer's close once it is
    // done, or the learner's second close, which keeps the study for the next start now.
    if (m_closeSaveWaiting) SaveAtClose(true);
    DebugTrace(L"Main window closing");
    event.Skip();
    return;
  }
  if (!m_bClosing) {
    // Nothing new starts on the pages: the tree's timed sound and speech work and page
    // links that come now would call scripts while the windows go. The callers already
    // on the stack still finish with their pages.
    if (m_pTreeView) m_pTreeView->StopWorkers();
    m_browserViews->Traffic().RefuseCommands();
    // Nor does a box that waited for the window's place.
    m_placementTimer.Stop();
    if (const size_t dropped = m_placement.Close())
      DebugTrace(L"Boxes dropped: the main window is closing (%d held)", int(dropped));
  }
  if (!m_bClosing && EndWhatHoldsTheWindow() && event.CanVeto()) {
    if (!m_bCloseAsked) DebugTrace(L"Main window closing after its dialogs");
    m_bCloseAsked = true;
    // No box opens any more: the callers still on the stack return.
    CZyMessageBox::SetProgramClosing(true);
    if (CWebBrowseView* browser = GetMainPageDocument()) browser->DropWaitingCommands();
    event.Veto();
    m_closeTimer.StartOnce(20);
    return;
  }
  CZyMessageBox::SetProgramClosing(true);
  // Every write replaces its file whole or leaves the old one; none of them stops the close.
  m_bClosing = true;
  // A script call runs the event loop, where the windows would be destroyed under it.
  m_browserViews->Traffic().RefuseScripts();
  m_postGate->Close();
  m_automate.reset();
  // No check outlives the window, and no game outlives the view it draws in.
  m_updateChecker.StopAndJoin();
  StopGame();
  m_app.m_plugins.ReleaseObjects();
  m_app.m_plugins.SetSpeaker(nullptr);
  m_app.m_plugins.SetGameEndHandler(nullptr);
  RememberFloatFlags();
  // The learner's outline, ink colour and width stay for the next start.
  if (KeepStrokeOptions() && !m_settings.SerializeSettings(1)) DebugTrace(L"Saving the stroke options failed");
  // A close that cannot be refused (the session's end) keeps the study for the next start
  // at once when "record" is taken.
  if (!SaveAtClose(!event.CanVeto())) {
    event.Veto();
    return;
  }
  DebugTrace(L"Main window closing");
  event.Skip();
}

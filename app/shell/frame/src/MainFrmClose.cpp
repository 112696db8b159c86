// CMainFrame: the close: what holds the window is ended, then settings and study records are saved.
#include "MainFrm.h"

#include <wx/dialog.h>
#include <wx/evtloop.h>

#include <system_error>

#include "AutomateDriver.h"
#include "ItemTreeView.h"
#include "Lexmora.h"
#include "ZyFrameWorkApp.h"
#include "framelogic/LoadingSequence.h"
#include "shellcommon/TextHelpers.h"
#include "shellui/ZyMessageBox.h"

void CMainFrame::SaveAtClose() {
  std::error_code ec;
  const std::filesystem::path record = m_app.m_strAppDir / "record";
  std::filesystem::create_directories(record, ec);
  LockedFileStore store = m_app.FileStore();
  // Every writer of "record" holds the folder lock, so that the next one may remove what a
  // killed writer left there. A busy folder still gets the statistics (replaced whole).
  const bool locked = store && store->BeginWrite() == 1;
  if (store && !locked) DebugTrace(L"Saving the study records: %s", store->GetLastError());
  if (store) {
    const std::filesystem::path marks = record / "studyrecord_001.dat";
    if (!MayWriteCharacterRecord(m_app.m_loadFlags))
      DebugTrace(L"Character study record kept: the dictionary or the record did not load whole");
    else if (store->WriteZovevuzuvOvoveRecord(marks.string().c_str()) != 1)
      DebugTrace(L"Save character study record failed!");
    store->SaveAllCourseStudyRecord();
  }
  // A failed write is traced there and keeps the old file.
  SaveLearningStatistics(LearningStatisticsPath(m_app.m_strAppDir), m_app.m_courseStats);
  if (locked) store->EndWrite();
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
  SaveAtClose();
  DebugTrace(L"Main window closing");
  event.Skip();
}

// CMainFrame: the scheduled and on-demand update check and its report.
#include "MainFrm.h"

#include "Lexmora.h"
#include "MainFrmParts.h"
#include "ZyFrameWorkApp.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/InterfaceTexts.h"
#include "shellui/ZyMessageBox.h"

void CMainFrame::StartUpdateCheck() {
  updatecheck::CUpdateChecker::StartUp startUp;
  startUp.context.programFolder = m_app.m_strAppDir;
  startUp.context.service = m_settings.m_service;
  // Read on the interface thread only (the checker composes the box there).
  startUp.context.texts = [this](int id) { return UiText(m_app.m_uiLanguage, id); };
  startUp.cycleDays = m_settings.m_nUpdateCycle;
  startUp.lastCheck = m_settings.m_nLastCheckTime;
  startUp.updateFinished = m_app.m_bUpdateFinished != 0;
  startUp.finishedDataVersion = m_app.m_nUpdateDataVersion;
  // The start-up thread uses the store only while it holds this lock.
  startUp.fileStoreLock = &m_app.FileStoreLock();
  CZYDicFileManage* store = m_app.UnlockedFileStore();
  startUp.getDataVersion = [store] { return store ? store->GetDataVersion() : 0; };
  startUp.setDataVersion = [store](int version) {
    if (store) store->SetDataVersion(version);
  };
  startUp.cataloguedFiles = [store] {
    std::vector<std::wstring> names;
    if (store && store->GetManageFile())
      for (const auto& e : store->GetManageFile()->entries) names.push_back(e.localName);
    return names;
  };

  updatecheck::CUpdateChecker::Handlers handlers;
  // Dropped once the window is closing; StopAndJoin ends the threads before it goes.
  handlers.post = [gate = m_postGate](std::function<void()> task) { gate->Post(std::move(task)); };
  handlers.onReport = [this](const updatecheck::CheckReport& report) { OnUpdateReport(report); };
  // Posted by the start-up thread after its check: the date, then the save of the
  // settings message (the settings belong to this thread).
  handlers.onChecked = [this](int64_t lastCheck) {
    m_settings.m_nLastCheckTime = int32_t(lastCheck);
    OnFrameMessage(FrameMessage::SaveSettings, 0);
  };
  handlers.onDataVersion = [](int version) { DebugTrace(L"Data version %d", version); };
  if (!m_updateChecker.Start(std::move(startUp), std::move(handlers))) DebugTrace(L"Update check: not started");
}

void CMainFrame::OnUpdateReport(const updatecheck::CheckReport& report) {
  DebugTrace(L"Update check (%s): outcome %d %s", report.onDemand ? L"on demand" : L"scheduled", int(report.outcome),
             platform::Utf8ToWideOrEmpty(report.detail));
  if (report.textId) ShowMessageBar(updatecheck::MessageText(report, &m_app.m_uiLanguage), report.kind, false);
  if (report.outcome != updatecheck::CheckOutcome::kUpdatesAvailable) return;
  // The scheduled check's report comes a few milliseconds after the window shows, before
  // the window manager has placed it: the box waits for that. A check on demand finds the
  // window placed (the learner asked through it), and its box shows at once.
  RunWhenPlaced([this, box = report.box] { ShowUpdateBox(box); }, L"Update box");
}

void CMainFrame::ShowUpdateBox(const updatecheck::UpdateBox& content) {
  CZyMessageBox box(this, &m_app.m_uiLanguage);
  box.SetCaption(LoadInterfaceText(&m_app.m_uiLanguage, uitext::kInformation).c_str());
  box.SetButtonMode(1);
  box.SetMessage(content.markup.c_str(), content.text.c_str(), content.lines);
  DebugTrace(L"Update box: %s", content.text);
  if (box.ShowModal() == wxID_OK) OpenWebPage(m_settings.m_service.baseAddress);
}

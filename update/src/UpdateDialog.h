// The "Online update" dialog: a thin window over UpdateSession with the seven-column
// progress list, the notification-area icon (the window minimises normally where no
// notification area exists) and the closing questions.
#pragma once

#include <wx/wx.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shellcommon/net/DownloadMTR.h"
#include "updatelogic/ProgramParts.h"
#include "updatelogic/UpdateSession.h"

class wxTaskBarIcon;
class ProgressList;

class UpdateDialog : public wxDialog {
 public:
  // The session is built here from its parts; the dialog owns none of the parts but the
  // notification queue.
  // `ended` runs once when the update ends, with whether it finished.
  UpdateDialog(update::SessionOptions options, UpdateListData list, update::EntryInstaller& installer,
               std::function<void(bool finished, int32_t dataVersion)> ended);
  ~UpdateDialog() override;

  // After ShowModal: whether every package was installed and recorded.
  bool Finished() const { return finished_; }
  int32_t DataVersion() const { return session_->DataVersion(); }

 private:
  void DrainNotifications();
  void OnTimer(wxTimerEvent& event);
  void OnInstallDone();
  void AfterChange();
  void OnCancel(wxCommandEvent& event);
  void OnFinish(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnIconize(wxIconizeEvent& event);
  void ShowFromTray(bool show);
  void MinimizeToTaskbar();
  void End(int code);

  update::SystemClock clock_;
  update::MtrDownloader* downloader_ = nullptr;
  std::unique_ptr<DownloadNotifyQueue> queue_;
  std::unique_ptr<update::UpdateSession> session_;
  ProgressList* list_ = nullptr;
  wxButton* finish_ = nullptr;
  wxBitmap logo_;
  wxTimer timer_;
  std::unique_ptr<wxTaskBarIcon> tray_;
  bool finished_ = false;
  bool ending_ = false;
  bool reporting_ = false;
  bool asking_ = false;
  std::function<void(bool, int32_t)> ended_;
};

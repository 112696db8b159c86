#include "UpdateDialog.h"

#include <wx/artprov.h>
#include <wx/headerctrl.h>
#include <wx/notifmsg.h>
#include <wx/taskbar.h>
#include <wx/vlbox.h>

#include <algorithm>
#include <cmath>

#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "updatelogic/ProgressCells.h"

namespace {

constexpr int kMinimizeId = 1;  // the hidden default button: Enter
constexpr int kFinishId = 1001;
constexpr int kAboutId = 16;
// The logo's place and size in the client area, and the progress bar picture's size.
constexpr int kLogoX = 10, kLogoY = 3, kLogoWidth = 126, kLogoHeight = 36;
constexpr int kBarPictureWidth = 90, kBarPictureHeight = 8;
// What the header takes beside a label: 5 pixels on either side, and its separator.
constexpr int kHeadingMargins = 12;
constexpr int kShowId = 32771, kHideId = 32772, kExitId = 32773;

// The notification-area balloon: the desktop's notification, ten seconds.
void Balloon(const wxString& text) {
  wxNotificationMessage message("Morlune", text);
  message.Show(10);
}

// The program's logo: drawn here, as the program carries no picture files of its own.
wxBitmap MakeLogo() {
  wxBitmap bitmap(kLogoWidth, kLogoHeight);
  wxMemoryDC dc(bitmap);
  dc.GradientFillLinear(wxRect(0, 0, kLogoWidth, kLogoHeight), wxColour(32, 96, 168), wxColour(120, 180, 235), wxSOUTH);
  dc.SetPen(wxPen(wxColour(20, 60, 110)));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(0, 0, kLogoWidth, kLogoHeight);
  wxFont font(wxFontInfo(15).Bold().Family(wxFONTFAMILY_SWISS));
  dc.SetFont(font);
  dc.SetTextForeground(*wxWHITE);
  wxSize extent = dc.GetTextExtent("Morlune");
  dc.DrawText("Morlune", (kLogoWidth - extent.x) / 2, (kLogoHeight - extent.y) / 2);
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// The bar picture stretched over the filled part of a progress cell: a green gradient,
// lighter in the middle.
wxImage MakeBarPicture() {
  wxImage image(kBarPictureWidth, kBarPictureHeight);
  for (int y = 0; y < kBarPictureHeight; ++y) {
    double t = 1.0 - std::abs(y - (kBarPictureHeight - 1) / 2.0) / (kBarPictureHeight / 2.0);
    unsigned char g = static_cast<unsigned char>(150 + 90 * t), rb = static_cast<unsigned char>(40 + 110 * t);
    for (int x = 0; x < kBarPictureWidth; ++x) image.SetRGB(x, y, rb, g, rb);
  }
  return image;
}

class AboutUpdateDialog : public wxDialog {
 public:
  explicit AboutUpdateDialog(wxWindow* parent) : wxDialog(parent, wxID_ANY, "About update") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_GO_DOWN, wxART_MESSAGE_BOX)), 0,
             wxALL, 10);
    row->Add(new wxStaticText(this, wxID_ANY, "update, Version 1.0"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 20);
    sizer->Add(row, 0, wxALL, 6);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();
    sizer->Add(ok, 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizerAndFit(sizer);
    CentreOnParent();
  }
};

}  // namespace

// The owner-drawn list: one row per entry, every cell ending in "%" drawn as a bar.
class ProgressList : public wxVListBox {
 public:
  // `widths`: the pixel width of each column, as its heading has it.
  ProgressList(wxWindow* parent, update::UpdateSession& session, std::vector<int> widths)
      : wxVListBox(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN),
        session_(session),
        widths_(std::move(widths)) {
    // The small dialog font, so that a line fits the 16-pixel rows.
    SetFont(wxFont(wxFontInfo(8).Family(wxFONTFAMILY_SWISS)));
    // Every column in view at the first size, beside the scroll bar.
    int total = 0;
    for (int w : widths_) total += w;
    SetMinSize(wxSize(std::max(545, total + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + 4), 200));
    SetItemCount(session.EntryCount());
  }

  void Update() {
    rows_ = session_.Snapshot();
    SetItemCount(rows_.size());
    RefreshAll();
  }

 protected:
  wxCoord OnMeasureItem(size_t) const override { return update::kProgressRowHeight; }

  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override {
    if (n >= rows_.size()) return;
    auto cells = update::RowCells(rows_[n]);
    // A selection shows while the list has the focus.
    bool selected = IsSelected(n) && HasFocus();
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    const wxColour back = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    const wxColour selectedText = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    const wxColour barBack = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(selected ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT) : back));
    dc.DrawRectangle(rect);
    int x = rect.x;
    for (int c = 0; c < update::kColumnCount; ++c) {
      const auto& column = update::kProgressColumns[size_t(c)];
      int width = widths_[size_t(c)];
      wxString value(cells[size_t(c)]);
      if (update::IsProgressCell(cells[size_t(c)])) {
        update::BarGeometry bar = update::ProgressBar(cells[size_t(c)], x, rect.y, width, rect.height);
        // The frame with the current pen and brush, then the filled part with the bar
        // picture and the rest in the bar background (reversed in a selected row).
        dc.SetPen(wxPen(text));
        dc.SetBrush(wxBrush(back));
        dc.DrawRectangle(bar.x - 1, bar.y - 1, bar.width + 2, bar.height + 2);
        dc.SetPen(*wxTRANSPARENT_PEN);
        if (bar.filled > 0 && bar.height > 0)
          dc.DrawBitmap(wxBitmap(barPicture_.Scale(bar.filled, bar.height)), bar.x, bar.y);
        dc.SetBrush(wxBrush(selected ? back : barBack));
        if (bar.width > bar.filled) dc.DrawRectangle(bar.x + bar.filled, bar.y, bar.width - bar.filled, bar.height);
        dc.SetTextForeground(text);
        dc.DrawLabel(value, wxRect(bar.x, bar.y, bar.width, bar.height), wxALIGN_CENTER);
      } else {
        dc.SetTextForeground(selected ? selectedText : text);
        wxRect cell(x + 2, rect.y + 1, width - 4, rect.height - 2);
        dc.DrawLabel(value, cell, (column.centred ? wxALIGN_CENTER_HORIZONTAL : wxALIGN_LEFT) | wxALIGN_TOP);
      }
      dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DLIGHT)));
      dc.DrawLine(x + width - 1, rect.y, x + width - 1, rect.GetBottom() + 1);
      x += width;
    }
    dc.DrawLine(rect.x, rect.GetBottom(), x, rect.GetBottom());
  }

 private:
  update::UpdateSession& session_;
  std::vector<int> widths_;
  std::vector<UpdateFileEntry> rows_;
  wxImage barPicture_ = MakeBarPicture();
};

class UpdateTrayIcon : public wxTaskBarIcon {
 public:
  explicit UpdateTrayIcon(UpdateDialog* dialog) : dialog_(dialog) {
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) {
      wxCommandEvent e(wxEVT_MENU, dialog_->IsShown() ? kHideId : kShowId);
      wxPostEvent(dialog_, e);
    });
  }

 protected:
  wxMenu* CreatePopupMenu() override {
    auto* menu = new wxMenu;
    menu->Append(kShowId, "Show");
    menu->Append(kHideId, "Hide");
    menu->Append(kExitId, "Exit");
    menu->Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
      wxCommandEvent forward(wxEVT_MENU, e.GetId());
      wxPostEvent(dialog_, forward);
    });
    return menu;
  }

 private:
  UpdateDialog* dialog_;
};

UpdateDialog::UpdateDialog(update::SessionOptions options, UpdateListData list, update::EntryInstaller& installer,
                           std::function<void(bool, int32_t)> ended)
    : wxDialog(nullptr, wxID_ANY, "Online update", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX),
      timer_(this),
      ended_(std::move(ended)) {
  auto downloader = std::make_unique<update::MtrDownloader>(3, options.caFile);
  downloader_ = downloader.get();
  std::vector<std::unique_ptr<update::Downloader>> slots;
  slots.push_back(std::move(downloader));
  // Downloader threads push and wake the window; nothing else crosses threads.
  queue_ = std::make_unique<DownloadNotifyQueue>([this] { CallAfter(&UpdateDialog::DrainNotifications); });
  session_ = std::make_unique<update::UpdateSession>(
      std::move(options), std::move(list), std::move(slots), clock_, installer,
      [this] { CallAfter(&UpdateDialog::OnInstallDone); }, nullptr);

  SetIcon(wxArtProvider::GetIcon(wxART_GO_DOWN, wxART_OTHER));
  logo_ = MakeLogo();
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(kLogoX + kLogoWidth + 10, kLogoY + kLogoHeight + 3);  // the logo is painted here
  top->Add(new wxStaticText(this, wxID_ANY, "Downloading update ..."), 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(top, 0);
  auto* header = new wxHeaderCtrlSimple(this);
  // A column is as wide as its table says, or wider where its heading needs it in the header's
  // font (with the room the header leaves on either side of a label): no heading is cut.
  std::vector<int> widths;
  for (const auto& c : update::kProgressColumns) {
    widths.push_back(std::max(c.width, header->GetTextExtent(c.heading).x + kHeadingMargins));
    header->AppendColumn(wxHeaderColumnSimple(c.heading, widths.back(), c.centred ? wxALIGN_CENTER : wxALIGN_LEFT));
  }
  sizer->Add(header, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
  list_ = new ProgressList(this, *session_, widths);
  sizer->Add(list_, 1, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  finish_ = new wxButton(this, kFinishId, "Finish");
  // The window manager's menu cannot take entries here: the About entry is a button of
  // the dialog's own.
  buttons->Add(new wxButton(this, kAboutId, "&About update..."));
  // Enter presses the hidden default button, as in the dialog it stands for.
  auto* minimize = new wxButton(this, kMinimizeId, "Minimize to Taskbar");
  minimize->Hide();
  buttons->Add(minimize);
  buttons->AddStretchSpacer();
  buttons->Add(finish_, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
  sizer->Add(buttons, 0, wxALL | wxEXPAND, 8);
  SetSizerAndFit(sizer);
  minimize->SetDefault();
  finish_->Show(session_->EntryCount() == 0);
  Layout();

  Bind(wxEVT_TIMER, &UpdateDialog::OnTimer, this);
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.DrawBitmap(logo_, kLogoX, kLogoY);
  });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (asking_ || reporting_) return;
    asking_ = true;
    AboutUpdateDialog about(this);
    about.ShowModal();
    asking_ = false;
    AfterChange();  // the update may have ended meanwhile
  }, kAboutId);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MinimizeToTaskbar(); }, kMinimizeId);
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    bool enter = event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER;
    // A focused button takes Enter itself; anywhere else it is the default button's.
    if (!enter || dynamic_cast<wxButton*>(FindFocus())) {
      event.Skip();
      return;
    }
    MinimizeToTaskbar();
  });
  Bind(wxEVT_BUTTON, &UpdateDialog::OnCancel, this, wxID_CANCEL);
  Bind(wxEVT_BUTTON, &UpdateDialog::OnFinish, this, kFinishId);
  Bind(wxEVT_CLOSE_WINDOW, &UpdateDialog::OnClose, this);
  Bind(wxEVT_ICONIZE, &UpdateDialog::OnIconize, this);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { ShowFromTray(true); }, kShowId);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { ShowFromTray(false); }, kHideId);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) {
    if (!asking_ && !reporting_) End(wxID_OK);
  }, kExitId);

  if (wxTaskBarIcon::IsAvailable()) {
    tray_ = std::make_unique<UpdateTrayIcon>(this);
    tray_->SetIcon(wxArtProvider::GetIcon(wxART_GO_DOWN, wxART_OTHER), "Morlune");
    Balloon("update ...");
  }
  SetDownloadNotifyHook(DownloadNotifyQueue::Hook, queue_.get());
  session_->Begin();
  list_->Update();
  timer_.Start(1000);
  // An update that ended at once (every package refused) reports over the dialog, once it
  // is shown.
  CallAfter(&UpdateDialog::AfterChange);
}

UpdateDialog::~UpdateDialog() {
  timer_.Stop();
  session_->Close();
  SetDownloadNotifyHook(nullptr, nullptr);
  if (tray_) tray_->RemoveIcon();
}

void UpdateDialog::DrainNotifications() {
  if (ending_) return;
  for (const auto& n : queue_->TakeAll())
    if (n.owner == &downloader_->Mtr()) session_->HandleNotify(downloader_, n.type, n.value);
  AfterChange();
}

void UpdateDialog::OnTimer(wxTimerEvent&) {
  if (ending_) return;
  session_->Tick();
  AfterChange();
}

void UpdateDialog::OnInstallDone() {
  if (ending_) return;
  session_->OnInstallDone();
  AfterChange();
}

void UpdateDialog::AfterChange() {
  list_->Update();
  const auto& outcome = session_->Outcome();
  // One report, never while a question of ours is open (its loop runs these handlers).
  if (!outcome.ended || ending_ || reporting_ || asking_) return;
  reporting_ = true;
  finished_ = outcome.finished;
  finish_->Show();
  Layout();
  if (outcome.finished) {
    if (tray_) Balloon("Download Finished!");
  } else {
    wxString text = "The update is incomplete. Not installed:";
    for (const auto& f : outcome.failed) text += "\n" + wxString(f);
    platform::Trace(L"Update dialog: %s", text.ToStdWstring());
    wxMessageBox(text, "Morlune", wxOK | wxICON_WARNING, this);
  }
  session_->Close();
  session_->CleanUp();
  End(wxID_OK);
}

void UpdateDialog::OnCancel(wxCommandEvent&) {
  if (ending_ || reporting_ || asking_) return;
  if (!finished_) {
    asking_ = true;
    int answer = wxMessageBox("Upgrade has not been completed!\r\nDo you want to exit the Morlune update program?",
                              "Warning", wxYES_NO | wxICON_WARNING, this);
    asking_ = false;
    if (answer != wxYES) {
      AfterChange();  // the update may have ended meanwhile
      return;
    }
  }
  End(wxID_CANCEL);
}

void UpdateDialog::OnFinish(wxCommandEvent&) {
  if (asking_ || reporting_) return;
  session_->Close();
  session_->CleanUp();
  End(wxID_OK);
}

void UpdateDialog::OnClose(wxCloseEvent& event) {
  if ((asking_ || reporting_) && event.CanVeto()) {
    event.Veto();
    return;
  }
  if (ending_ || !event.CanVeto()) {
    End(wxID_CANCEL);
    return;
  }
  wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
  OnCancel(cancel);
}

void UpdateDialog::OnIconize(wxIconizeEvent& event) {
  // With a notification area the window hides there instead of minimising.
  if (event.IsIconized() && tray_) CallAfter([this] { ShowFromTray(false); });
}

void UpdateDialog::MinimizeToTaskbar() {
  // Hidden to the notification icon when there is one, else minimised.
  platform::Trace(L"Update dialog: %s", tray_ ? L"hidden to the notification icon" : L"minimised");
  if (tray_) ShowFromTray(false);
  else Iconize(true);
}

void UpdateDialog::ShowFromTray(bool show) {
  if (show) {
    Iconize(false);
    Show();
    Raise();
  } else {
    Hide();
  }
}

void UpdateDialog::End(int code) {
  if (ending_) return;
  ending_ = true;
  timer_.Stop();
  session_->Close();
  if (ended_) ended_(finished_ && code == wxID_OK, session_->DataVersion());
  // Shown modelessly (hiding a modal dialog would end it): closing destroys the window,
  // and the application ends with its last window.
  Destroy();
}

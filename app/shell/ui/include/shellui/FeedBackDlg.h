// The "Feed back" dialog: subject, e-mail, message and a verification code shown as a
// small picture; OK posts the form to the web service on a worker thread while the
// dialog waits disabled, and only an accepted reply closes it. The decisions live in
// shellcore/Feedback.h; this class only shows them.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shellcore/Feedback.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/SettingsStore.h"
#include "shellui/MarkupStatic.h"

class CFeedBack : public wxDialog {
 public:
  // `appDir`: the program folder; the code picture is written to "images/code.bmp" in it.
  CFeedBack(wxWindow* parent, const CLanguageTable& ui, const ServiceSettings& service,
            const std::filesystem::path& appDir);
  ~CFeedBack() override;

  // For tests: the code the picture shows, the controls, and whether a post is running.
  const std::wstring& CurrentCode() const { return m_code; }
  const std::filesystem::path& PicturePath() const { return m_strPicturePath; }
  wxTextCtrl* SubjectEdit() const { return m_subject; }
  wxTextCtrl* EmailEdit() const { return m_email; }
  wxTextCtrl* MessageEdit() const { return m_content; }
  wxTextCtrl* CodeEdit() const { return m_codeEdit; }
  wxWindow* Picture() const { return m_picture; }
  CMarkupStatic* TipLine() const { return m_tip; }
  bool Sending() const { return m_sending; }
  // A new code and picture, as a click on the picture gives.
  void NewCode();
  void OnBnClickedOk(wxCommandEvent& event);

 private:
  void ShowTip(const feedback::Tip& tip);
  void ShowFieldTip(int textId, bool info);
  void ShowLengthTip(int limit, int length);
  void ShowMarkupMessage(bool error, int textId);
  std::wstring Text(int textId) const;
  void SetPanel(CMarkupStatic* panel, const std::wstring& markup);
  void DrawCode();
  void OnFieldChanged(wxTextCtrl* edit, size_t limit);
  void OnSent(feedback::ReplyVerdict verdict, const std::string& detail);
  void SetBusy(bool busy);
  void OnPaintPicture(wxPaintEvent& event);

  const CLanguageTable& m_ui;
  ServiceSettings m_service;
  std::filesystem::path m_strPicturePath;
  std::mt19937 m_random;
  std::wstring m_code;
  std::vector<uint8_t> m_pictureBytes;  // the picture as written, shown even when the file could not be
  wxBitmap m_pictureBitmap;
  feedback::CFeedbackChecks m_checks;
  bool m_hover = false;
  bool m_sending = false;

  CMarkupStatic* m_header = nullptr;
  CMarkupStatic* m_tip = nullptr;
  wxTextCtrl* m_subject = nullptr;
  wxTextCtrl* m_email = nullptr;
  wxTextCtrl* m_content = nullptr;
  wxTextCtrl* m_codeEdit = nullptr;
  wxWindow* m_picture = nullptr;
  wxButton* m_ok = nullptr;
  wxButton* m_cancel = nullptr;

  net::StopEvent m_stop;
  std::thread m_worker;
};

// Opens the dialog modally over `parent`: the frame's Feedback command makes this one
// call. wxID_OK when the service took the feedback, else wxID_CANCEL.
int ShowFeedbackDialog(wxWindow* parent, const CLanguageTable& ui, const ServiceSettings& service,
                       const std::filesystem::path& appDir);

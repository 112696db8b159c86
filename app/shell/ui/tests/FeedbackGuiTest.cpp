// Runs under a virtual X server with a window manager (see with-window-manager.sh): opens
// the feedback dialog over a program folder without "images", against the loopback
// stand-in service, and drives it as a learner would: a pasted over-long message, a
// wrong code, a new code by a click, then a send that the service accepts. Takes a
// screenshot of the filled dialog. Exit status 0 when every check held.
#include <wx/app.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "ServiceStandIn.h"
#include "shellcore/Feedback.h"
#include "shellui/FeedBackDlg.h"
#include "shellui/ZyMessageBox.h"

namespace {

int g_failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  std::fflush(stdout);
  if (!ok) ++g_failures;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The message box on the screen, if any.
CZyMessageBox* ShownMessageBox() {
  for (wxWindow* window : wxTopLevelWindows)
    if (auto* box = dynamic_cast<CZyMessageBox*>(window); box && box->IsShown()) return box;
  return nullptr;
}

class FeedbackGuiApp : public wxApp {
 public:
  bool OnInit() override {
    wxInitAllImageHandlers();
    if (argc < 2) return false;
    m_shot = argv[1];
    CallAfter([this] { Run(); });
    return true;
  }
  // The process's exit status (the return value of OnExit is not used by the toolkit).
  int OnRun() override {
    wxApp::OnRun();
    return g_failures ? 1 : 0;
  }

 private:
  void Run() {
    m_home = std::filesystem::temp_directory_path() / ("morlune-feedback-" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_home);
    std::filesystem::create_directories(m_home);
    if (const char* demo = std::getenv("MORLUNE_DEMO")) {
      std::wstring language = L"english";
      int index = -1;  // chosen by name
      CLanguageTable content;
      LoadLanguageFiles(std::filesystem::path(demo) / "Language", ServiceSettings{}.languageKey, content, m_ui,
                        language, index);
      m_ui.SetLanguageKey(ServiceSettings{}.languageKey);
      m_ui.SelectLanguage(language.c_str());

    }
    ServiceSettings service;
    m_standIn = std::make_unique<CServiceStandIn>(service);
    Check(m_standIn->Start(0), "stand-in service listening");
    service.baseAddress = m_standIn->BaseAddress();

    {
      CFeedBack dialog(nullptr, m_ui, service, m_home);
      m_dialog = &dialog;
      // The tip the dialog shows when the e-mail edit first loses the focus it received
      // (read after the dialog's own handler has run).
      dialog.EmailEdit()->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        m_emailFocused = true;
        event.Skip();
      });
      dialog.EmailEdit()->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        if (m_emailFocused && !m_leftAsked) {
          m_leftAsked = true;
          CallAfter([this] { m_tipOnEmailLeft = m_dialog->TipLine()->Html(); });
        }
        event.Skip();
      });
      PictureChecks();
      wxTimer timer;
      timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Step(); });
      timer.Start(300);
      const int result = dialog.ShowModal();
      timer.Stop();
      Check(result == wxID_OK, "the accepted feedback closes the dialog with OK");
    }
    const std::vector<ReceivedForm> forms = m_standIn->Received();
    Check(forms.size() == 1, "the service received one form");
    if (!forms.empty()) {
      Check(forms[0].Field("subject") == "声音没有了", "subject arrived");
      Check(forms[0].Field("email") == "first.last@example.com", "e-mail arrived");
      Check(forms[0].Field("content") == "第三课的录音放不出来 & 没有声音。", "message arrived");
    }
    Check(m_messages.size() == 1 && m_messages[0].find(L"Thank you") != std::wstring::npos,
          "the learner is thanked");
    m_standIn->Stop();
    std::filesystem::remove_all(m_home);
    std::printf("%d failed\n", g_failures);
    ExitMainLoop();
  }

  void PictureChecks() {
    const auto bytes = ReadBytes(m_dialog->PicturePath());
    Check(std::filesystem::is_directory(m_home / "images"), "the folder images is created");
    Check(bytes.size() > 62 && bytes[0] == 'B' && bytes[1] == 'M', "the code picture is a bitmap file");
    if (bytes.size() > 62) {
      const int w = bytes[18] | bytes[19] << 8, h = bytes[22] | bytes[23] << 8;
      Check(bytes.size() == feedback::MonochromeBmpSize(w, h), "picture size is 62 + ((w + 31) >> 5) * 4 * h");
      Check(bytes[28] == 1, "one bit per pixel");
      size_t black = 0;
      for (size_t i = 62; i < bytes.size(); ++i) black += 8 - __builtin_popcount(bytes[i]);
      Check(black > 20, "letters are drawn");
    }
  }

  // What a failed focus check saw: the tip line and the window holding the focus.
  void Explain(CFeedBack& d) {
    const wxWindow* focus = wxWindow::FindFocus();
    const char* name = focus == nullptr                ? "none"
                       : focus == d.EmailEdit()        ? "e-mail edit"
                       : focus == d.SubjectEdit()      ? "subject edit"
                       : focus == d.MessageEdit()      ? "message edit"
                                                       : "another window";
    std::printf("  tip: \"%s\"; focus: %s; dialog active: %d\n", wxString(d.TipLine()->Html()).utf8_str().data(),
                name, d.IsActive() ? 1 : 0);
    std::fflush(stdout);
  }

  // One step of the learner's session per timer tick; message boxes are answered as they come.
  void Step() {
    if (CZyMessageBox* box = ShownMessageBox()) {
      m_messages.push_back(box->MarkupStatic()->Html());
      box->EndModal(wxID_OK);
      return;
    }
    CFeedBack& d = *m_dialog;
    switch (m_step++) {
      case 0: {
        d.MessageEdit()->SetValue(wxString(std::wstring(2000, L'长')));
        Check(d.MessageEdit()->GetValue().length() == 1024, "2,000 pasted characters are cut to 1,024");
        Check(d.TipLine()->IsShown() && d.TipLine()->Html().find(L"1024 characters; it holds 1024") != std::wstring::npos,
              "the length tip names 1024 and 1024");
        d.EmailEdit()->SetValue("first.last");
        d.EmailEdit()->SetFocus();
        break;
      }
      case 1:
        // The focus-out is what the check is about, so the e-mail edit must have really
        // received the focus first (its focus-in event: on a loaded machine the window
        // manager may activate the dialog only after the first ask, and until then the
        // toolkit only notes the focus it was asked for).
        if (!m_emailFocused && ++m_focusWaits < 400) {
          d.Raise();
          d.EmailEdit()->SetFocus();
          --m_step;
          break;
        }
        if (!m_emailFocused) {
          std::printf("  the e-mail edit never received the focus\n");
          Explain(d);
        }
        m_focusWaits = 0;
        d.SubjectEdit()->SetFocus();  // the e-mail edit loses the focus
        break;
      case 2: {
        // The focus moves through the X server: the check waits for the edit's focus-out
        // (up to two minutes of ticks), not for one tick, and reads the tip it brought.
        if (!m_tipOnEmailLeft && ++m_focusWaits < 400) {
          --m_step;
          break;
        }
        const bool refused = m_tipOnEmailLeft && m_tipOnEmailLeft->find(L"valid e-mail") != std::wstring::npos;
        Check(refused, "an address without @ is refused");
        if (!refused) Explain(d);
        d.EmailEdit()->SetValue("first.last@example.com");
        d.EmailEdit()->SetFocus();
        break;
      }
      case 3: {
        d.SubjectEdit()->SetFocus();
        d.SubjectEdit()->SetValue(L"声音没有了");
        d.MessageEdit()->SetValue(L"第三课的录音放不出来 & 没有声音。");
        std::wstring wrong = d.CurrentCode();
        wrong[0] = wrong[0] == L'A' ? L'B' : L'A';
        d.CodeEdit()->SetValue(wxString(wrong));
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        d.OnBnClickedOk(click);
        Check(!d.Sending() && d.TipLine()->Html().find(L"verification code is wrong") != std::wstring::npos,
              "a wrong code is refused");
        break;
      }
      case 4: {
        Check(d.TipLine()->IsShown(), "the tip line shows the refusal");
        const std::wstring old = d.CurrentCode();
        const auto before = ReadBytes(d.PicturePath());
        d.NewCode();
        Check(ReadBytes(d.PicturePath()) != before, "a click draws a new picture");
        d.CodeEdit()->SetValue(wxString(old));
        if (d.CurrentCode() != old) {
          wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
          d.OnBnClickedOk(click);
          Check(!d.Sending(), "the old code is refused after a new one");
        }
        // The learner types the code in lower case.
        d.CodeEdit()->SetValue(wxString(d.CurrentCode()).Lower());
        d.CodeEdit()->SetFocus();
        break;
      }
      case 5: {
        // Typing in the message shows its length in the tip line.
        d.MessageEdit()->SetValue(L"第三课的录音放不出来 & 没有声音。");
        Check(d.TipLine()->Html().find(L"1024 characters; it holds 18") != std::wstring::npos, "the length tip");
        wxYield();
        const wxString command = "import -window root \"" + m_shot + "\"";
        // Windows stay enabled and events wait while the screenshot is taken.
        Check(wxExecute(command, wxEXEC_SYNC | wxEXEC_NODISABLE | wxEXEC_NOEVENTS) == 0, "screenshot taken");
        wxImage shot;
        Check(shot.LoadFile(m_shot, wxBITMAP_TYPE_PNG), "screenshot readable");
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        d.OnBnClickedOk(click);
        Check(d.Sending() && !d.SubjectEdit()->IsEnabled(), "the dialog waits disabled while the form goes");
        break;
      }
      default:
        if (m_step > 400) {  // two minutes for the form to go on a loaded machine
          Check(false, "the dialog closed within the time");
          d.EndModal(wxID_CANCEL);
        }
        break;
    }
  }

  wxString m_shot;
  std::filesystem::path m_home;
  CLanguageTable m_ui;
  std::unique_ptr<CServiceStandIn> m_standIn;
  CFeedBack* m_dialog = nullptr;
  int m_step = 0;
  int m_focusWaits = 0;
  bool m_emailFocused = false;
  bool m_leftAsked = false;
  std::optional<std::wstring> m_tipOnEmailLeft;
  std::vector<std::wstring> m_messages;
};

}  // namespace

wxIMPLEMENT_APP(FeedbackGuiApp);

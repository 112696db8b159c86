// Runs under a virtual X server (see run-gui-test.sh): shows an Error message box with
// its icon and a long text, checks that the box grew to the text, takes a screenshot of
// the screen into the build tree and checks that the icon's red is on it; then a question
// with a warning's look, whose icon must be the warning's amber, not the red the error
// box left; then drives the About box's links with the browser replaced. Exit status 0
// when every check held.
#include <wx/app.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <cstdio>
#include <string>

#include "shellcore/MessageBoxLayout.h"
#include "shellcore/WebService.h"
#include <wx/stattext.h>

#include <filesystem>
#include <fstream>

#include "shellui/AboutDlg.h"
#include "shellui/DialogLanguage.h"
#include "shellui/MessageIcons.h"
#include "shellui/ZyMessageBox.h"

namespace {

int g_failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++g_failures;
}

// Pixels of the error icon's red, or of the warning icon's amber, inside `area` of the
// screenshot.
enum class IconColour { Red, Amber };
int CountIconPixels(const wxImage& shot, const wxRect& area, IconColour colour) {
  int count = 0;
  const wxRect r = area.Intersect(wxRect(0, 0, shot.GetWidth(), shot.GetHeight()));
  for (int y = r.y; y < r.GetBottom(); ++y)
    for (int x = r.x; x < r.GetRight(); ++x) {
      const int red = shot.GetRed(x, y), green = shot.GetGreen(x, y), blue = shot.GetBlue(x, y);
      if (colour == IconColour::Red ? red > 170 && green < 70 && blue < 70
                                    : red > 200 && green > 140 && green < 220 && blue < 60)
        ++count;
    }
  return count;
}

// Takes a screenshot of the screen into `file` and reads it; false when that fails.
bool TakeScreenshot(const wxString& file, wxImage& shot) {
  const long status = wxExecute("import -window root \"" + file + "\"", wxEXEC_SYNC);
  Check(status == 0, "screenshot taken");
  const bool read = status == 0 && shot.LoadFile(file, wxBITMAP_TYPE_PNG);
  Check(read, "screenshot readable");
  return read;
}

// Where a box's icon stands: the top left corner of its text area, left of the text.
wxRect IconArea(const CZyMessageBox& box) {
  const wxRect text = box.MarkupStatic()->GetScreenRect();
  return wxRect(text.x, text.y, 34, 44);
}

class GuiTestApp : public wxApp {
 public:
  bool OnInit() override {
    wxInitAllImageHandlers();
    if (argc < 2) {
      std::fprintf(stderr, "usage: %s SCREENSHOT.png\n", static_cast<const char*>(argv[0].utf8_str()));
      return false;
    }
    m_shot = argv[1];
    CallAfter([this] { Run(); });
    return true;
  }

  // The exit status: the main loop's own result is 0 whatever the checks found, and the
  // value OnExit returns is not used.
  int OnRun() override {
    wxApp::OnRun();
    return g_failures ? 1 : 0;
  }

 private:
  void Run() {
    MessageBoxCheck();
    QuestionLookCheck();
    AboutCheck();
    DialogLanguageCheck();
    std::printf("%d failed\n", g_failures);
    ExitMainLoop();
  }

  void MessageBoxCheck() {
    std::wstring text =
        L"The course data could not be loaded <data/course.dat> & the program will go on without it. ";
    for (int i = 0; i < 4; ++i) text += L"This sentence makes the message long enough to need several lines. ";
    RegisterMarkupImage(CZyMessageBox::kIconImageId, MakeMessageIcon(MessageKind::Error));
    CZyMessageBox box(nullptr);
    box.SetCaption(MessageKindCaption(MessageKind::Error));
    const std::wstring markup = BuildMessageMarkup(MessageKind::Error, text, CZyMessageBox::kIconImageId);
    Check(box.SetMessage(markup.c_str(), text.c_str(), 2) == 1, "message set");
    Check(box.MarkupStatic()->Html().find(L"&lt;data/course.dat&gt; &amp;") != std::wstring::npos,
          "the text is escaped in the page");
    Check(box.MarkupStatic()->Html().find(L"<img src=\"memory:") != std::wstring::npos, "the icon is in the page");

    const int templateHeight = box.MarkupStatic()->GetSize().y;
    wxTimer timer;
    int result = -1;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      wxYield();
      Check(box.IsShown(), "the box is shown");
      Check(box.GetTitle() == "Error", "caption Error");
      const int lines = box.MarkupStatic()->GetSize().y / kMessageLineHeight;
      Check(box.MarkupStatic()->GetSize().y > templateHeight && lines >= 3, "the box grew to the long text");
      wxImage shot;
      if (TakeScreenshot(m_shot, shot)) {
        const int red = CountIconPixels(shot, IconArea(box), IconColour::Red);
        std::printf("red pixels where the icon stands: %d\n", red);
        Check(red > 300, "the error icon shows in the box");
      }
      box.EndModal(wxID_OK);
    });
    timer.StartOnce(1500);
    result = box.ShowModal();
    Check(result == wxID_OK, "OK ends the box");
  }

  // Shown after the error box: every box sets its own icon, so none shows the icon the
  // box before it left.
  void QuestionLookCheck() {
    CZyMessageBox box(nullptr);
    SetZyMessage(box, nullptr, MessageKind::Warning, L"Clear every mark of this course and start again?", 2);
    box.SetCaption(L"Question");
    box.SetButtonMode(1);
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      wxYield();
      Check(box.GetTitle() == "Question" && box.CancelButton()->IsShown(), "the question has its caption and Cancel");
      wxImage shot;
      const wxString file = wxString(std::filesystem::path(m_shot.ToStdString()).parent_path().string()) +
                            "/messagebox-question.png";
      if (TakeScreenshot(file, shot)) {
        const int amber = CountIconPixels(shot, IconArea(box), IconColour::Amber);
        const int red = CountIconPixels(shot, IconArea(box), IconColour::Red);
        std::printf("amber and red pixels where the question's icon stands: %d, %d\n", amber, red);
        Check(amber > 150 && red < 20, "the question shows the warning icon, not the error box's");
      }
      box.EndModal(wxID_CANCEL);
    });
    timer.StartOnce(1500);
    Check(box.ShowModal() == wxID_CANCEL, "Cancel ends the question");
  }

  void AboutCheck() {
    ServiceSettings service;
    service.baseAddress = "http://127.0.0.1:9/";
    CAboutDlg about(nullptr, service);
    std::string opened;
    std::wstring shown;
    about.SetOpener([&](const std::string& address) { opened = address; });
    about.SetNotifier([&](const std::wstring& text) { shown = text; });
    Check(about.MarkupStatic()->Html().find(L"markup:support") != std::wstring::npos, "About has the support link");
    about.OnHyperlinkClick(L"Support");
    Check(opened == "http://127.0.0.1:9/support.php", "Support opens the support page");
    Check(shown == L"Support", "the tag is shown");
    about.OnHyperlinkClick(L"home");
    Check(opened == "http://127.0.0.1:9/", "another tag opens the home page");
  }

  void DialogLanguageCheck() {
    const std::filesystem::path file = std::filesystem::path(m_shot.ToStdString()).parent_path() / "dialog-test.lang";
    std::string subject;
    EncipherLanguageValue(L"主题", ServiceSettings{}.languageKey, subject);
    std::ofstream(file) << "[00000205]\n00000205=[Feed back]\n00001160=" << subject << "\n";
    CLanguageTable table;
    table.AddLanguage(L"test", file.wstring().c_str());
    table.SelectLanguage(L"test");
    wxDialog dialog(nullptr, wxID_ANY, "Untranslated");
    auto* label = new wxStaticText(&dialog, 1160, "Subject");
    auto* other = new wxStaticText(&dialog, 1161, "Email");
    ApplyDialogLanguage(table, &dialog, 205);
    Check(dialog.GetTitle() == "[Feed back]", "a plain caption keeps its brackets");
    Check(label->GetLabel() == wxString(L"主题"), "a control takes its deciphered text");
    Check(other->GetLabel() == "Email", "a control without a text keeps its own");
  }

  wxString m_shot;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(GuiTestApp);

int main(int argc, char** argv) { return wxEntry(argc, argv); }

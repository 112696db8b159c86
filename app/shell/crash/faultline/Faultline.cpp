// Faultline PROGRAM_NAME [REPORT_FOLDER]: the crash-report program the crash handler starts
// after a program ended by a crash. It tells the learner what happened in the first lines
// of ERRORLOG.TXT and where both reports lie (also on standard error).
#include <wx/app.h>
#include <wx/msgdlg.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace {

// The first `count` lines of a UTF-16LE report, or "" when it cannot be read.
std::wstring FirstLines(const std::string& path, int count) {
  // A pipe under the report's name is refused, never waited on.
  std::vector<uint8_t> bytes;
  const int fd = platform::OpenRegularFile(path);
  if (fd >= 0) {
    uint8_t buffer[4096];
    while (bytes.size() < 8192) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
  }
  std::wstring text = platform::Utf16ToWide(platform::ReadUtf16Le(bytes.data(), bytes.size() / 2));
  std::wstring out;
  int lines = 0;
  for (wchar_t c : text) {
    if (c == L'\r') continue;
    if (c == L'\n' && ++lines >= count) break;
    out += c;
  }
  return out;
}

class FaultlineApp : public wxApp {
 public:
  bool OnInit() override {
    if (argc < 2) {
      std::fprintf(stderr, "usage: Faultline PROGRAM_NAME [REPORT_FOLDER]\n");
      return false;
    }
    const std::wstring program = argv[1].ToStdWstring();
    const std::string folder = argc > 2 ? std::string(argv[2].utf8_str()) : std::string(".");
    const std::wstring wideFolder = platform::Utf8ToWideOrEmpty(folder);
    std::wstring text = program + L" ended unexpectedly.\n\n";
    const std::wstring first = FirstLines(folder + "/ERRORLOG.TXT", 2);  // what happened, and where
    if (!first.empty()) text += first + L"\n\n";
    text += L"The crash reports are in:\n" + wideFolder + L"/ERRORLOG.TXT\n" + wideFolder +
            L"/REPORT.RPT\n\nPlease send both with a problem report.";
    std::fprintf(stderr, "%s\n", platform::WideToUtf8Lossy(text).c_str());
    wxMessageDialog dialog(nullptr, wxString(text), wxString(program + L" crash report"), wxOK | wxICON_ERROR);
    dialog.ShowModal();
    return false;
  }
};

}  // namespace

wxIMPLEMENT_APP(FaultlineApp);

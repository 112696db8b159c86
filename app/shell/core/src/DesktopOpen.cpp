#include "shellcore/DesktopOpen.h"

#include "platform/SafeFormat.h"
#include "shellcore/LanguageTable.h"

namespace {

// Interface texts of the failures, each with its English text.
struct UiText {
  int id;
  const wchar_t* english;
};
constexpr UiText kHelpFileFailed{0x10e110, L"The help file %s could not be opened: %s."};
constexpr UiText kPageFailed{0x10e111, L"The page %s could not be opened: %s."};
constexpr UiText kNoOpenerText{0x10e112, L"no program to open it was found (%s is not installed)"};
constexpr UiText kNotStartedText{0x10e113, L"%s could not be started"};
constexpr UiText kRefusedText{0x10e114, L"%s refused its command line"};
constexpr UiText kFileNotFoundText{0x10e115, L"%s could not find the file"};
constexpr UiText kNoProgramText{0x10e116, L"%s found no program for this kind of file"};
constexpr UiText kCouldNotOpenText{0x10e117, L"%s could not open it"};
constexpr UiText kStatusText{0x10e118, L"%s ended with status %d"};
constexpr UiText kNotAWebAddressText{0x10e119, L"it is no web address"};
constexpr UiText kNoBrowserText{0x10e11a, L"no web browser could be started"};

std::wstring Text(const CLanguageTable* ui, const UiText& text) {
  // The file's text is a format from data: the safe formatter takes it.
  return ui ? LoadLangString(*ui, text.id, text.english) : text.english;
}

}  // namespace

std::wstring OpenFailureText(OpenTarget target, const std::wstring& name, int openerStatus, const CLanguageTable* ui) {
  const std::wstring opener = L"xdg-open";
  const UiText* reason = nullptr;
  switch (openerStatus) {
    case kNoOpener: reason = &kNoOpenerText; break;
    case kOpenerNotStarted: reason = &kNotStartedText; break;
    case kNotAWebAddress: reason = &kNotAWebAddressText; break;
    case kNoBrowserStarted: reason = &kNoBrowserText; break;
    // The exit statuses the opener documents.
    case 1: reason = &kRefusedText; break;
    case 2: reason = &kFileNotFoundText; break;
    case 3: reason = &kNoProgramText; break;
    case 4: reason = &kCouldNotOpenText; break;
    default: reason = &kStatusText; break;
  }
  const std::wstring why = platform::FormatWide(Text(ui, *reason), opener, openerStatus);
  return platform::FormatWide(Text(ui, target == OpenTarget::HelpFile ? kHelpFileFailed : kPageFailed), name, why);
}

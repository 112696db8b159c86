/*
 * Builds the message shown when a help file or a web page could not be opened. The opener's status
 * picks a reason text, and the reason is formatted with the opener's name and the status. The
 * result then goes into the help-file or page message after the target's name. Each text is looked
 * up in the interface language table and falls back to its English text.
 */
#include "shellcore/DesktopOpen.h"

#include "platform/SafeFormat.h"
#include "shellcore/InterfaceTexts.h"

namespace {

// Interface texts of the failures, each with its English text.
constexpr InterfaceText kHelpFileFailed{0x10e110, L"The help file %s could not be opened: %s."};
constexpr InterfaceText kPageFailed{0x10e111, L"The page %s could not be opened: %s."};
constexpr InterfaceText kNoOpenerText{0x10e112, L"no program to open it was found (%s is not installed)"};
constexpr InterfaceText kNotStartedText{0x10e113, L"%s could not be started"};
constexpr InterfaceText kRefusedText{0x10e114, L"%s refused its command line"};
constexpr InterfaceText kFileNotFoundText{0x10e115, L"%s could not find the file"};
constexpr InterfaceText kNoProgramText{0x10e116, L"%s found no program for this kind of file"};
constexpr InterfaceText kCouldNotOpenText{0x10e117, L"%s could not open it"};
constexpr InterfaceText kStatusText{0x10e118, L"%s ended with status %d"};
constexpr InterfaceText kNotAWebAddressText{0x10e119, L"it is no web address"};
constexpr InterfaceText kNoBrowserText{0x10e11a, L"no web browser could be started"};

}  // namespace

std::wstring OpenFailureText(OpenTarget target, const std::wstring& name, int openerStatus, const CLanguageTable* ui) {
  const std::wstring opener = L"xdg-open";
  const InterfaceText* reason = nullptr;
  // The named statuses are matched first; 1 to 4 are the opener's exit statuses, and any other
  // value, 0 included, falls to the text that shows the number itself.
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
  // The file's texts are formats from data: the safe formatter takes them.
  const std::wstring why = platform::FormatWide(LoadInterfaceText(ui, *reason), opener, openerStatus);
  // The reason is built first because it fills the second placeholder of the outer text, after the
  // name.
  return platform::FormatWide(LoadInterfaceText(ui, target == OpenTarget::HelpFile ? kHelpFileFailed : kPageFailed),
                              name, why);
}

// What the learner reads when the desktop could not open something for the program: the
// help file or a web page (the home page, the service's pages). The texts come from the
// interface language, with the English texts for a table that lacks them.
#pragma once

#include <string>

class CLanguageTable;

// The desktop's opener of files and web addresses, run with the target as its one
// argument (no shell).
constexpr const char* kDesktopOpener = "xdg-open";

enum class OpenTarget { HelpFile, WebPage };

// Opener outcomes other than its exit status.
constexpr int kNoOpener = -1;          // no opener on PATH
constexpr int kOpenerNotStarted = -2;  // it could not be started
constexpr int kNotAWebAddress = -3;    // the address is no http: or https: address
constexpr int kNoBrowserStarted = -4;  // the toolkit found no browser to start

// "The help file F could not be opened: REASON." or "The page A could not be opened:
// REASON.", in the current language of `ui` (null: English). `openerStatus` is the
// opener's exit status or one of the outcomes above.
std::wstring OpenFailureText(OpenTarget target, const std::wstring& name, int openerStatus,
                             const CLanguageTable* ui = nullptr);

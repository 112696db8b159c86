// Where a control the learner sees is on the screen, for the automation's "locate" line:
// a test moves the real pointer there and clicks through the window system, so the
// control's own toolkit events run. Finding acts on nothing.
#pragma once

#include <wx/dialog.h>
#include <wx/gdicmn.h>
#include <wx/treectrl.h>

#include <optional>
#include <string>

class CMainFrame;

// The screen rectangle of the first shown control named `text`, looked for in this order:
// the item of an open popup menu whose label holds it; else, with a dialog open, the
// topmost dialog's button whose label holds it; else in the main window a control by its
// window id ("#1091"), a toolbar tool or a control by its tool tip or a button by its
// label (the exact name first), the fold arrow of a splitter by the arrow it shows (◀ ▶ ▲
// ▼), then a course-tree node whose caption holds it (scrolled into view). Nothing found:
// `shown` lists what there is, so that a script can be mended.
std::optional<wxRect> LocateControl(CMainFrame& frame, const std::wstring& text, std::wstring& shown);

// What the automation's lines share.
namespace automate {
// Whether `label`, its mnemonic marks left out, holds `text`.
bool Holds(const wxString& label, const std::wstring& text);
// The first node under `item` whose caption holds `text`, depth first (hidden root aside).
bool FindTreeItem(wxTreeCtrl* tree, const wxTreeItemId& item, const std::wstring& text, wxTreeItemId& found);
// The dialog shown last that is still open.
wxDialog* TopDialog();
}  // namespace automate

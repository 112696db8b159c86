// The dispatcher of "app:" addresses from pages: parses the address and calls the tree
// view or the main frame (PageCommandTargets.h). It keeps no state. UI thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pageslogic/PageCommandTargets.h"

// One parsed "app:" address.
struct ParsedAppAddress {
  bool valid = false;     // false: no "app:" scheme or no "?" after a verb
  std::wstring verb;      // lower case, "%20" removed, one trailing "/" dropped
  int command = 0;        // ParseAppCommand of the verb
  std::wstring pairs;     // the raw text after the "?", "%20" removed
};

// Splits an address as a link or a navigation reports it: "app://verb?pairs" and
// "app://verb/?pairs" give the same verb; the scheme's case does not count. Keys and
// values are percent-decoded (as UTF-8) one by one when the pairs are read, so an escaped
// "&" or "=" inside a value stays in that value; hand the address over undecoded.
ParsedAppAddress ParseAppAddress(std::wstring_view address);

// Runs the command of `address` on the targets. `frame` stands for the application's main
// window; what needs it does nothing while frame.HasMainWindow() is false, and what needs
// the tree does nothing while frame.Tree() is null.
void DispatchAppCommand(std::wstring_view address, IPageCommandFrame& frame);

// The verbs the dispatcher acts on, in its table's order (an "app:" address with any
// other verb shows the address).
std::vector<std::wstring_view> DispatchedVerbs();

// The trace of a command whose target comes with a later view: "Page command not built
// yet: <verb>". The seams of the tree view and the main frame use it and do nothing else.
void TraceCommandNotBuilt(std::wstring_view verb);

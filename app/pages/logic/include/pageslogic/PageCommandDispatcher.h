// The dispatcher of "app:" addresses from pages: parses the address and calls the tree
// view or the main frame (PageCommandTargets.h). It keeps no state. UI thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// How a verb's row takes its pairs off the address.
enum class PairReading {
  Address,     // nothing read (the handler takes the address itself); needs no main window
  FirstValue,  // one pair, its key not looked at
  FirstData,   // pairs up to the first "data" one, which is kept alone; none without it
  FirstThree,  // three pairs in order, keys not looked at
  AllPairs,    // every pair in order
};

// A command as its handler sees it: the address, the targets and the pairs its row read.
struct PageCommand {
  std::wstring_view address;
  IPageCommandFrame& frame;
  IPageCommandTree* tree;  // null for the rows that read the address, and without a tree view
  std::vector<std::pair<std::wstring, std::wstring>> pairs;

  // The value of the n-th pair read; empty when there is none.
  std::wstring Value(size_t n) const;
  // The last value of `key` (the last occurrence wins), or null.
  const std::wstring* Find(std::wstring_view key, bool nonEmptyOnly = false) const;
  std::wstring Text(std::wstring_view key) const;
  // The leading decimal number of the value, `fallback` without the key.
  int Decimal(std::wstring_view key, int fallback = 0, bool nonEmptyOnly = false) const;
  // The value as a handle in hexadecimal; 0 when it is none.
  uint32_t Handle(std::wstring_view key) const;
};

// One row of the dispatcher's table: a verb, how its pairs are read and what it calls.
struct VerbRow {
  std::wstring_view verb;
  PairReading reading;
  void (*handler)(const PageCommand&);
};

// The dispatcher's table: one row per verb ParseAppCommand knows.
std::span<const VerbRow> VerbTable();

// Runs the command of `address` on the targets. `frame` stands for the application's main
// window; what needs it does nothing while frame.HasMainWindow() is false, and what needs
// the tree does nothing while frame.Tree() is null. An address whose verb has no row
// shows the address.
void DispatchAppCommand(std::wstring_view address, IPageCommandFrame& frame);
// The same over `rows` in place of the table (tests give rows of their own).
void DispatchAppCommand(std::wstring_view address, IPageCommandFrame& frame, std::span<const VerbRow> rows);

// The verbs the dispatcher acts on, in its table's order (an "app:" address with any
// other verb shows the address).
std::vector<std::wstring_view> DispatchedVerbs();

// The automation of tests and reviewers (MORLUNE_AUTOMATE=FILE): reads the script once
// the first page has loaded and runs one line at a time from a timer of the
// user-interface thread, so lines also run while a modal dialog is open. Each line acts
// as the learner would (a link, a click in the page, a tree node, a button), through the
// same events; the views know nothing of it.
#pragma once

#include <wx/timer.h>
#include <wx/weakref.h>
#include <wx/webview.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "framelogic/Automate.h"

class CMainFrame;

class CAutomateDriver : public wxEvtHandler {
 public:
  // Presses command `id` of a target; false when the target has no such command.
  using CommandTarget = std::function<bool(int id)>;

  // Null when MORLUNE_AUTOMATE is not set.
  static std::unique_ptr<CAutomateDriver> FromEnvironment(CMainFrame& frame);

  CAutomateDriver(CMainFrame& frame, std::wstring scriptFile);
  ~CAutomateDriver() override;

  // Targets of "command <target>:<id>" ("frame" and "content" are the frame's; the
  // player, stroke and record views add theirs).
  void SetTarget(const std::wstring& name, CommandTarget target) { targets_[name] = std::move(target); }

 private:
  void OnTick(wxTimerEvent&);
  void Run(const AutomateStep& step);
  // The runner's next step, its wait's error traced first.
  const AutomateStep* NextStep();
  // An action line that found nothing to act on (`why`: more on it).
  void Failed(const std::wstring& line, const std::wstring& why = {});
  // Start a script in the content view's page and return; its answer ("clicked" when it
  // found what to act on) comes to OnClickResult.
  bool RunPageAction(const std::wstring& script, const std::wstring& line);
  // Evaluates an expression in the content view's page and traces its answer.
  bool Probe(const std::wstring& expression);
  // The first shown link or button holding `text`, or the last one.
  bool Click(const std::wstring& text, const std::wstring& line, bool last = false);
  bool DoubleClick(const std::wstring& text, const std::wstring& line);
  void OnClickResult(wxWebViewEvent& event);
  bool SelectTreeNode(const std::wstring& text);
  // A click line of "during-check", inside the engine's check of a page.
  bool ClickAtOnce(const std::wstring& text, const std::wstring& line);
  bool Press(const std::wstring& label);
  bool PressInFrame(const std::wstring& label);
  bool Choose(const std::wstring& text);
  // A "locate" line: traces where its control is once it is shown; true when it is done.
  bool Locate();

  CMainFrame& frame_;
  std::wstring file_;
  std::unique_ptr<AutomateRunner> runner_;
  std::map<std::wstring, CommandTarget> targets_;
  wxTimer timer_;
  wxWeakRef<wxWebView> clickView_;  // the view whose script answers are watched
  std::wstring clickLine_;          // the click line waiting for its answer
  bool probing_ = false;            // a probe line waits for its answer
  // A probe whose answer went to a page script call made while it waited, asked again
  // before the next line, and how often it has been.
  std::optional<std::wstring> reprobe_;
  int reprobes_ = 0;
  std::optional<AutomateStep> locate_;  // the locate line waiting for its control
  int64_t locateUntil_ = 0;
  std::optional<wxRect> locateLast_;  // its place at the last tick
  int locateSame_ = 0;                // ticks it has stayed there
};

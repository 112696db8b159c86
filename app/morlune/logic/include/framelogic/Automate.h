// The automation script of tests and reviewers (MORLUNE_AUTOMATE=FILE): one line at a
// time, each a learner's action. The parser and the stepping live here; the frame runs
// each step from a timer of the user-interface thread, so steps also run while a modal
// dialog is open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct AutomateStep {
  enum class Kind {
    Invalid,   // traced as an error and skipped
    Address,   // an "app:" address, dispatched as a click on such a link
    Click,     // click the first link or button of the content page holding `text`
    ClickLast,  // the same, the last one (the button of a page's last row)
    DoubleClick,  // select the first occurrence of `text` in the content page and double-click it
    Tree,      // select the first course-tree node whose label holds `text`
    Command,   // press command `id` of `target` (frame, content, player, stroke, record)
    Press,     // the topmost dialog's button or tab whose label holds `text`; without a
               // dialog, a shown button of the main window by its label or tool tip
    Choose,    // the entry holding `text` in the topmost dialog's first list or choice
    // Where the control `text` is on the screen, traced for a test's own pointer and keys
    // (acts on nothing); the next step waits until such a control is shown.
    Locate,
    Wait,      // `ms` milliseconds
    WaitPage,  // until the next page has loaded
    WaitIdle,  // until no page command runs or waits and no page script call waits
    Close,     // close the main window as the window manager does
    // The next step runs from inside the next call of the page script `text`, while the
    // call waits for the engine's answer (tests: a learner's action that lands then).
    DuringScript,
    // Reads, does not act: the script expression `text` is evaluated in the content
    // view's page and its answer traced (tests: what the page shows, as its own script
    // sees it: a computed colour, a width).
    Probe,
    // `text`, a click line, runs from inside the engine's check of the next page the
    // content view hands over, before the engine has its answer: a click on the page
    // that is being left (tests). The script goes on meanwhile.
    DuringCheck,
  };
  Kind kind = Kind::Invalid;
  std::wstring line;  // as written (trimmed)
  std::wstring text;
  std::wstring target;
  int id = 0;
  int64_t ms = 0;
};

AutomateStep ParseAutomateLine(const std::wstring& line);

// Steps in order; blank lines and lines starting with "#" are left out.
std::vector<AutomateStep> ParseAutomateScript(const std::wstring& script);

// Which step is due. Waits hold the next step back until their time has passed or a
// page has loaded after them; pages are counted by the caller.
class AutomateRunner {
 public:
  // How long "wait-page" waits for its page: a script whose line before it found nothing
  // to act on, or changed nothing, goes on with an error instead of hanging until the
  // test's own limit (which is longer).
  static constexpr int64_t kWaitPageLimitMs = 120000;

  explicit AutomateRunner(std::vector<AutomateStep> steps) : steps_(std::move(steps)) {}

  // The next step to run now, or null while a wait holds or when all ran. Wait steps are
  // returned too (to be traced) and start their wait; "wait-page" waits for a page that
  // loaded after the last other step ran, at most kWaitPageLimitMs.
  // `idle`: no page command runs or waits and no page script call waits (for "wait-idle").
  const AutomateStep* Next(int64_t nowMs, uint64_t pagesLoaded, bool idle = true);
  // Why the last "wait-page" gave up, once (null when it did not): to be traced as an
  // error before the step Next returned with it.
  std::optional<std::wstring> TakeError();
  // The action line `line` found nothing to act on (an answer that may come after the
  // next lines started): a "wait-page" for what it would have loaded ends at once.
  void ActionFailed(const std::wstring& line);
  bool Finished() const { return next_ >= steps_.size() && !waiting_; }
  // The step after the current wait (null at the end).
  const AutomateStep* Upcoming() const { return next_ < steps_.size() ? &steps_[next_] : nullptr; }
  // After a "during-script" step, nothing is due until the script named is called.
  void ScriptCalled() { waitForScript_ = false; }

 private:
  std::vector<AutomateStep> steps_;
  size_t next_ = 0;
  bool waiting_ = false;
  bool waitForPage_ = false;
  bool waitForIdle_ = false;
  bool waitForScript_ = false;
  int64_t until_ = 0;
  uint64_t pagesAtWait_ = 0;
  uint64_t pagesAtAction_ = 0;
  // The last action line (not a wait), and whether it found nothing to act on.
  std::wstring lastAction_;
  bool lastActionFailed_ = false;
  std::optional<std::wstring> error_;
};

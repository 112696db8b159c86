/*
 * Turns the automation script's text into steps and releases them one at a time.
 * ParseAutomateScript trims each line, skips blanks and "#" lines, and hands the rest to
 * ParseAutomateLine, which returns an Invalid step for anything malformed rather than failing.
 * AutomateRunner::Next gives the steps out in order, holding back after a wait until its time, a
 * later page or idleness. Each action step records the page count and its line, which a later
 * "wait-page" measures from; ActionFailed and TakeError turn a failed action into that wait's
 * error.
 */
#include "framelogic/Automate.h"

#include <cwctype>

namespace {

std::wstring Trim(const std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::iswspace(s[b])) ++b;
  while (e > b && std::iswspace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Digits only, so no sign is accepted; at most 10 digits keeps the value inside int64_t before the
// limit is checked. "250" gives 250, "-5" fails, and "12345678901" fails on its length.
bool ReadNumber(const std::wstring& s, int64_t limit, int64_t& value) {
  if (s.empty() || s.size() > 10) return false;
  value = 0;
  for (wchar_t c : s) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + (c - L'0');
  }
  return value <= limit;
}

// Only `s` is lower-cased, so `prefix` must be written in lower case; "APP:x" matches L"app:".
bool StartsWithNoCase(const std::wstring& s, const wchar_t* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= s.size() || wchar_t(std::towlower(s[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

AutomateStep ParseAutomateLine(const std::wstring& raw) {
  AutomateStep step;
  step.line = Trim(raw);
  const std::wstring& line = step.line;
  // Addresses are tested before the line is split into words, so an "app:" line keeps its whole
  // text, spaces included.
  if (StartsWithNoCase(line, L"app:")) {
    step.kind = AutomateStep::Kind::Address;
    step.text = line;
    return step;
  }
  // Without a space, `word` is the whole line and `rest` is empty.
  const size_t space = line.find(L' ');
  const std::wstring word = line.substr(0, space);
  const std::wstring rest = space == std::wstring::npos ? L"" : Trim(line.substr(space + 1));
  using Kind = AutomateStep::Kind;
  if (word == L"click" || word == L"click-last" || word == L"dblclick" || word == L"tree" || word == L"press" ||
      word == L"choose" || word == L"locate") {
    // A text command without text stays Invalid.
    if (rest.empty()) return step;
    step.kind = word == L"click"        ? Kind::Click
                : word == L"click-last" ? Kind::ClickLast
                : word == L"dblclick"   ? Kind::DoubleClick
                : word == L"tree"     ? Kind::Tree
                : word == L"press"    ? Kind::Press
                : word == L"locate"   ? Kind::Locate
                                      : Kind::Choose;
    step.text = rest;
  } else if (word == L"command") {
    const size_t colon = rest.find(L':');
    if (colon == std::wstring::npos) return step;
    const std::wstring target = rest.substr(0, colon);
    int64_t id = 0;
    if (target != L"frame" && target != L"content" && target != L"player" && target != L"stroke" &&
        target != L"record")
      return step;
    // "command frame:32773" gives target "frame" and id 32773; the limit keeps int(id) in range.
    // Nothing is trimmed around the colon, so "frame :1" is rejected.
    if (!ReadNumber(rest.substr(colon + 1), 0x7fffffff, id)) return step;
    step.kind = Kind::Command;
    step.target = target;
    step.id = int(id);
  } else if (word == L"wait") {
    // At most 3600000 ms; a bare "wait" fails because the empty text is no number.
    if (!ReadNumber(rest, 3600000, step.ms)) return step;
    step.kind = Kind::Wait;
  } else if (word == L"wait-page" && rest.empty()) {
    step.kind = Kind::WaitPage;
  } else if (word == L"wait-idle" && rest.empty()) {
    step.kind = Kind::WaitIdle;
  } else if (word == L"close" && rest.empty()) {
    step.kind = Kind::Close;
  } else if (word == L"during-script" && !rest.empty()) {
    step.kind = Kind::DuringScript;
    step.text = rest;
  } else if (word == L"probe" && !rest.empty()) {
    step.kind = Kind::Probe;
    step.text = rest;
  } else if (word == L"during-check" && ParseAutomateLine(rest).kind == Kind::Click) {
    step.kind = Kind::DuringCheck;
    step.text = rest;
  }
  return step;
}

std::vector<AutomateStep> ParseAutomateScript(const std::wstring& script) {
  std::vector<AutomateStep> steps;
  size_t start = 0;
  // Using `<=` also reads the text after the last newline; a trailing "\r" is removed by Trim.
  while (start <= script.size()) {
    size_t end = script.find(L'\n', start);
    if (end == std::wstring::npos) end = script.size();
    const std::wstring line = Trim(script.substr(start, end - start));
    if (!line.empty() && line[0] != L'#') steps.push_back(ParseAutomateLine(line));
    start = end + 1;
  }
  return steps;
}

const AutomateStep* AutomateRunner::Next(int64_t nowMs, uint64_t pagesLoaded, bool idle) {
  if (waitForScript_) return nullptr;
  if (waiting_) {
    // A page wait ends once a page loaded after the last action; failing that, it ends with an
    // error when that action failed or the limit passed, and then releases the next step.
    if (waitForPage_ && pagesLoaded <= pagesAtWait_) {
      const std::wstring after = lastAction_.empty() ? L"the start of the script" : L"\"" + lastAction_ + L"\"";
      if (lastActionFailed_) {
        error_ = L"wait-page: no page will load: " + after + L" found nothing to act on";
      } else if (nowMs - until_ >= kWaitPageLimitMs) {
        error_ = L"wait-page: no page loaded within " + std::to_wstring(kWaitPageLimitMs / 1000) + L" s after " +
                 after;
      } else {
        return nullptr;
      }
    } else if (waitForIdle_ ? !idle : !waitForPage_ && nowMs < until_) {
      return nullptr;
    }
    waiting_ = false;
  }
  if (next_ >= steps_.size()) return nullptr;
  const AutomateStep& step = steps_[next_++];
  waitForIdle_ = false;
  if (step.kind == AutomateStep::Kind::Wait) {
    waiting_ = true;
    waitForPage_ = false;
    until_ = nowMs + step.ms;
  } else if (step.kind == AutomateStep::Kind::WaitIdle) {
    waiting_ = true;
    waitForPage_ = false;
    waitForIdle_ = true;
  } else if (step.kind == AutomateStep::Kind::DuringScript) {
    waitForScript_ = true;
  } else if (step.kind == AutomateStep::Kind::WaitPage) {
    waiting_ = true;
    waitForPage_ = true;
    // Pages that loaded since the last action count: they may load before this line runs.
    pagesAtWait_ = pagesAtAction_;
    // The wait's start: its limit counts from here.
    until_ = nowMs;
  } else {
    // Any other step is an action: later page waits count from the pages loaded now.
    pagesAtAction_ = pagesLoaded;
    lastAction_ = step.line;
    lastActionFailed_ = false;
  }
  return &step;
}

// The swap empties `error_`, so each error is returned only once.
std::optional<std::wstring> AutomateRunner::TakeError() {
  std::optional<std::wstring> error;
  error.swap(error_);
  return error;
}

void AutomateRunner::ActionFailed(const std::wstring& line) {
  // An answer about an earlier line than the last action says nothing of its page.
  if (line == lastAction_) lastActionFailed_ = true;
}

#include "recording/RecordViewLogic.h"

#include <algorithm>
#include <utility>

namespace recording {

RecordViewLogic::RecordViewLogic(IRecordDevices& devices, SpeakFn speak)
    : devices_(devices), speak_(std::move(speak)) {}

int RecordViewLogic::TextHeightFor(int textWidth, int clientWidth) {
  const int available = clientWidth - 2 * kMarginX;
  // Without room for a single pixel of text the lines cannot be counted.
  if (available <= 0) return kLineHeight;
  if (textWidth > 0 && textWidth > available) {
    const long long lines = (static_cast<long long>(textWidth) + available - 1) / available;
    return int(std::min<long long>(lines * kLineHeight, 1 << 20));
  }
  return kLineHeight;
}

RecordViewLayout RecordViewLogic::LayoutFor(int clientWidth, int clientHeight, int textHeight) {
  RecordViewLayout l;
  int graphHeight = clientHeight;
  if (textHeight > 0) graphHeight -= textHeight + 4 * kMarginY;
  l.toolbar = {0, clientHeight - kToolbarHeight, clientWidth, kToolbarHeight};
  graphHeight -= kToolbarHeight;
  const int graphTop = textHeight > 0 ? textHeight + 4 * kMarginY : kMarginY;
  l.graph = {0, graphTop, clientWidth, std::max(0, graphHeight)};
  l.text = {kMarginX, 2 * kMarginY, std::max(0, clientWidth - 2 * kMarginX), std::max(0, textHeight)};
  return l;
}

int RecordViewLogic::CalcTextHeight(const std::wstring& text, int textWidth, int clientWidth, int wrappedLines) {
  text_ = text;
  textHeight_ = TextHeightFor(textWidth, clientWidth);
  if (clientWidth - 2 * kMarginX > 0 && wrappedLines > 0)
    textHeight_ = std::max(textHeight_, int(std::min(wrappedLines, 1 << 16)) * kLineHeight);
  return textHeight_;
}

std::vector<std::wstring> RecordViewLogic::WrapLines(const std::wstring& text, int width,
                                                     const std::function<int(const std::wstring&)>& measure) {
  std::vector<std::wstring> lines;
  std::wstring line;
  size_t i = 0;
  while (i < text.size()) {
    const wchar_t c = text[i];
    if (c == L'\n') {
      lines.push_back(std::exchange(line, {}));
      ++i;
      continue;
    }
    if (line.empty() || measure(line + c) <= width) {
      line += c;
      ++i;
      continue;
    }
    // Too wide: break after the last space of the line when it has one.
    const size_t space = line.find_last_of(L' ');
    if (c == L' ') {
      lines.push_back(std::exchange(line, {}));
      ++i;  // the space at the break is not drawn
    } else if (space != std::wstring::npos && space > 0) {
      lines.push_back(line.substr(0, space));
      line.erase(0, space + 1);
    } else {
      lines.push_back(std::exchange(line, {}));
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool RecordViewLogic::IsEnabled(int id) const {
  switch (id) {
    case kSpeak: return true;
    case kRecord: return recordEnabled_;
    case kStop: return stopEnabled_;
    case kPlayOwn: return playEnabled_;
    default: return false;
  }
}

void RecordViewLogic::SetEnabled(int id, bool enabled) {
  bool* flag = id == kRecord ? &recordEnabled_ : id == kStop ? &stopEnabled_ : id == kPlayOwn ? &playEnabled_ : nullptr;
  if (!flag || *flag == enabled) return;
  *flag = enabled;
  if (std::find(changed_.begin(), changed_.end(), id) == changed_.end()) changed_.push_back(id);
}

std::vector<int> RecordViewLogic::TakeChangedButtons() { return std::exchange(changed_, {}); }

int RecordViewLogic::Press(int id) { return IsEnabled(id) ? OnCommand(id) : 0; }

int RecordViewLogic::OnCommand(int id) {
  switch (id) {
    case kSpeak:
      if (speak_) speak_(text_, 1);
      return 1;
    case kRecord:
      // The player must be silent, and done with any sound, before the recorder drops
      // its image for a new one.
      devices_.StopPlayer();
      if (!devices_.StartRecording()) {
        // No microphone or a busy device: say so and let the learner try again.
        notice_ = Notice::kCannotRecord;
        SetEnabled(kRecord, true);
        SetEnabled(kStop, false);
        return 1;
      }
      notice_ = Notice::kNone;
      SetEnabled(kRecord, false);
      SetEnabled(kStop, true);
      SetEnabled(kPlayOwn, false);
      return 1;
    case kStop:
      if (devices_.IsRecording()) {
        devices_.StopRecording();
        // The view plays its own copy: nothing the recorder does later can pull it away.
        own_ = devices_.CopyRecording();
      }
      SetEnabled(kRecord, true);
      SetEnabled(kStop, false);
      SetEnabled(kPlayOwn, true);
      return 1;
    case kPlayOwn:
      devices_.StopPlayer();
      if (own_.empty()) {
        SetEnabled(kPlayOwn, false);
        return 0;
      }
      devices_.PlayWav(own_);
      return 1;
    default:
      return 0;
  }
}

}  // namespace recording

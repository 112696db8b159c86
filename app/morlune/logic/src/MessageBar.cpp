/*
 * Holds the message bar's text, kind and buttons. Each Show replaces them and restarts the
 * time-out, and Expire hides the bar once the deadline is reached.
 */
#include "framelogic/MessageBar.h"

void MessageBarModel::Show(const std::wstring& text, MessageKind kind, bool showDownload, int64_t nowMs) {
  kind_ = kind;
  text_ = text;
  buttons_.clear();
  if (showDownload) buttons_.push_back({kDownloadButton, L"Download", L"Download this component!"});
  buttons_.push_back({kCloseButton, L"", L"Close Message Bar"});
  visible_ = true;
  deadline_ = nowMs + kTimeoutMs;
}

bool MessageBarModel::Expire(int64_t nowMs) {
  // The deadline itself counts as expired: a message shown at 5000 hides at 13000, but not at
  // 12999.
  if (!visible_ || nowMs < deadline_) return false;
  visible_ = false;
  return true;
}

/*
 * Holds the message bar's state: Show sets its text, kind, buttons and a deadline kTimeoutMs
 * ahead, and Expire hides the bar once a later time reaches that deadline.
 */
#include "framelogic/MessageBar.h"

const wchar_t* MessageBarModel::KindWord(int kind) {
  // Any kind other than 1 or 2 reads as a warning.
  return kind == 1 ? L"Error" : kind == 2 ? L"Information" : L"Warning";
}

void MessageBarModel::Show(const std::wstring& text, int kind, bool showDownload, int64_t nowMs) {
  kind_ = kind;
  text_ = text;
  buttons_.clear();
  if (showDownload) buttons_.push_back({kDownloadButton, L"Download", L"Download this component!"});
  buttons_.push_back({kCloseButton, L"", L"Close Message Bar"});
  visible_ = true;
  deadline_ = nowMs + kTimeoutMs;
}

bool MessageBarModel::Expire(int64_t nowMs) {
  if (!visible_ || nowMs < deadline_) return false;
  visible_ = false;
  return true;
}

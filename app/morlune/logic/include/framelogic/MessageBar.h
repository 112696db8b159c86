// The message bar above the page area: its kinds, its buttons and its time-out. Each
// message restarts the time-out, so the bar hides 8 seconds after the last one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shellcommon/MessageKind.h"

class MessageBarModel {
 public:
  static constexpr int64_t kTimeoutMs = 8000;
  static constexpr int kDownloadButton = 35001;
  static constexpr int kCloseButton = 61536;

  struct Button {
    int id;
    std::wstring text;
    std::wstring tip;
    bool operator==(const Button&) const = default;
  };

  // Shows `text` at `nowMs`; the bar's buttons follow it.
  void Show(const std::wstring& text, MessageKind kind, bool showDownload, int64_t nowMs);
  // Hides the bar when its time is up at `nowMs`; true when it did.
  bool Expire(int64_t nowMs);
  void Hide() { visible_ = false; }

  bool Visible() const { return visible_; }
  int64_t Deadline() const { return deadline_; }
  const std::wstring& Text() const { return text_; }
  MessageKind Kind() const { return kind_; }
  const std::vector<Button>& Buttons() const { return buttons_; }

 private:
  bool visible_ = false;
  int64_t deadline_ = 0;
  MessageKind kind_ = MessageKind::Information;
  std::wstring text_;
  std::vector<Button> buttons_;
};

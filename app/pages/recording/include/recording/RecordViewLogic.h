// The recording view without its window: the text to read and its height, the layout of
// text, graph and toolbar, and the four commands with the buttons' states. The view's
// recorder and player are reached through IRecordDevices, so that the order of their
// calls (the player stopped before a new recording, the view playing its own copy) is
// decided here.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace recording {

// The view's recorder and player.
class IRecordDevices {
 public:
  virtual ~IRecordDevices() = default;
  // Stops the player and returns once it has stopped.
  virtual void StopPlayer() = 0;
  // Plays a WAV image; the player keeps no reference to `wav` after the call.
  virtual bool PlayWav(std::span<const uint8_t> wav) = 0;
  // A new recording (the old image is dropped); false when the device will not start.
  virtual bool StartRecording() = 0;
  virtual bool IsRecording() = 0;
  // Returns once the last captured block is in the image.
  virtual void StopRecording() = 0;
  // The recorder's WAV image with its sizes written; empty when it has none.
  virtual std::vector<uint8_t> CopyRecording() = 0;
  // The spectrum of the latest captured block (1,024 values).
  virtual const double* Spectrum() = 0;
};

struct ViewRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ViewRect&) const = default;
};

struct RecordViewLayout {
  ViewRect text;  // where the text is drawn
  ViewRect graph;
  ViewRect toolbar;
};

class RecordViewLogic {
 public:
  // Toolbar commands (also the button ids).
  static constexpr int kSpeak = 1007;
  static constexpr int kSeparator = 1013;
  static constexpr int kRecord = 1010;
  static constexpr int kStop = 1011;
  static constexpr int kPlayOwn = 1012;

  static constexpr int kLineHeight = 18;
  static constexpr int kToolbarHeight = 24;
  static constexpr int kMarginX = 4;
  static constexpr int kMarginY = 2;

  // What the view tells the learner besides the text.
  enum class Notice { kNone, kCannotRecord };

  using SpeakFn = std::function<void(const std::wstring& text, int hint)>;

  RecordViewLogic(IRecordDevices& devices, SpeakFn speak);

  // Height of a text `textWidth` pixels wide on one line in a client area `clientWidth`
  // wide: whole lines of 18 pixels. A client area with no room for text beside its
  // margins counts one line.
  static int TextHeightFor(int textWidth, int clientWidth);
  static RecordViewLayout LayoutFor(int clientWidth, int clientHeight, int textHeight);
  // The text broken into lines no wider than `width` (as `measure` finds them): after the
  // last space that fits, else after the last character that fits (Chinese has no
  // spaces); a line holds at least one character. Line breaks in the text are kept.
  static std::vector<std::wstring> WrapLines(const std::wstring& text, int width,
                                             const std::function<int(const std::wstring&)>& measure);

  // Makes `text` the view's text and computes its height from its one-line width; when
  // it is drawn in `wrappedLines` lines (breaking at words), the height holds them all.
  int CalcTextHeight(const std::wstring& text, int textWidth, int clientWidth, int wrappedLines = 0);
  const std::wstring& Text() const { return text_; }
  int TextHeight() const { return textHeight_; }
  // A negative height asks for it to be computed at the next layout.
  void SetTextHeight(int height) { textHeight_ = height; }

  // A toolbar command as the toolbar posts it: 1, or 0 for play without a recording and
  // for unknown commands.
  int OnCommand(int id);
  // A press of a button: nothing happens when it is disabled (0).
  int Press(int id);
  bool IsEnabled(int id) const;
  Notice GetNotice() const { return notice_; }
  // The view's copy of the last recording (what play own plays).
  const std::vector<uint8_t>& OwnRecording() const { return own_; }

  // Buttons whose state changed since the last call (the view applies them).
  std::vector<int> TakeChangedButtons();

 private:
  void SetEnabled(int id, bool enabled);

  IRecordDevices& devices_;
  SpeakFn speak_;
  std::wstring text_;
  int textHeight_ = kLineHeight;
  bool recordEnabled_ = true;
  bool stopEnabled_ = false;
  bool playEnabled_ = false;
  Notice notice_ = Notice::kNone;
  std::vector<uint8_t> own_;
  std::vector<int> changed_;
};

}  // namespace recording

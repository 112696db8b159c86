// Boxes that open over the main window on their own (the start-up update check's box)
// wait until the window stands where the learner sees it: shown, mapped by the window
// manager and not minimised, settled at the size it asked for, its main page loaded. The
// toolkit learns the window's place and size from the window manager's answers, which
// come after the window shows and pass through sizes of the toolkit's own (4x26, then the
// minimum size); a box centred on the window before the last of them stood at the
// screen's corner. The size asked for must also have held a while (kQuietMs): a window
// manager that animates a window's restore passes it on the way. The tasks held run in
// order once the gate opens, and the gate stays open: later moves and sizes are the
// learner's. A window manager that never gives the size asked for (one that tiles its
// windows) opens it some time after the window came up; a window never mapped (started
// minimised) keeps it shut until the learner brings it up. The window's close drops what is held.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

class PlacementGate {
 public:
  using Task = std::function<void()>;
  // How long after the window came up a size other than the one asked for is taken as
  // the window's.
  static constexpr int64_t kPatienceMs = 3000;
  // How long the window's place and size must have held.
  static constexpr int64_t kQuietMs = 200;

  // What the window is now, as the toolkit tells it.
  struct Window {
    bool shown = false;       // asked to show
    // When the window manager mapped it first, or brought it up again from minimised;
    // -1: not yet.
    int64_t upAtMs = -1;
    bool minimised = false;
    bool pageLoaded = false;  // its main page has loaded
    int64_t changedAtMs = -1;  // when its place or size last changed; -1: never
    int width = 0;            // its size, the window manager's frame included
    int height = 0;
  };

  // The size the window asked for when it was placed (the work area's when maximised).
  void AskSize(int width, int height) {
    askedWidth_ = width;
    askedHeight_ = height;
  }

  // Keeps `task` while the gate is shut; false when it is open (run the task now) or the
  // window is closing (drop it).
  bool Hold(Task task);
  // Looks at the window at `nowMs`; true when the gate opened with this look.
  bool Look(const Window& window, int64_t nowMs);
  // The next task held, once the gate is open; empty when none is left or the window is
  // closing (a task may run the event loop, in which the close can start).
  Task TakeNext();
  // The window is closing: drops the tasks held and every later one. Returns how many
  // were dropped.
  size_t Close();

  bool IsOpen() const { return open_; }
  bool IsClosed() const { return closed_; }
  size_t Held() const { return held_.size(); }
  // Whether it opened on its patience (not settled at the size asked for with its page).
  bool OpenedOnPatience() const { return openedOnPatience_; }

 private:
  int askedWidth_ = 0;
  int askedHeight_ = 0;
  bool open_ = false;
  bool closed_ = false;
  bool openedOnPatience_ = false;
  std::deque<Task> held_;
};

#include "framelogic/PlacementGate.h"

bool PlacementGate::Hold(Task task) {
  if (open_ || closed_) return false;
  held_.push_back(std::move(task));
  return true;
}

bool PlacementGate::Look(const Window& window, int64_t nowMs) {
  if (open_ || closed_ || !window.shown || window.upAtMs < 0 || window.minimised) return false;
  // The size asked for only counts once the window is mapped: the toolkit reports it
  // before the show too, at the place it asked for, before the window manager chose one.
  const bool placed = window.width == askedWidth_ && window.height == askedHeight_ &&
                      (window.changedAtMs < 0 || nowMs - window.changedAtMs >= kQuietMs);
  if (!placed || !window.pageLoaded) {
    if (nowMs - window.upAtMs < kPatienceMs) return false;
    openedOnPatience_ = true;
  }
  open_ = true;
  return true;
}

PlacementGate::Task PlacementGate::TakeNext() {
  if (!open_ || closed_ || held_.empty()) return nullptr;
  Task task = std::move(held_.front());
  held_.pop_front();
  return task;
}

size_t PlacementGate::Close() {
  closed_ = true;
  const size_t dropped = held_.size();
  held_.clear();
  return dropped;
}

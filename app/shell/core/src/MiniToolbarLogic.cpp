/*
 * Keeps the slots of a small toolbar strip, buttons (kind 0) and separators (kind 1), and turns
 * them into rectangles, separator lines and forwarded commands. Buttons without an image width of
 * their own take a list icon from AssignListIcons, which sets icon and width from the slot's
 * index. Layout fills each slot's rect, which FindButton returns, so rects reflect the last Layout
 * call.
 */
#include "shellcore/MiniToolbarLogic.h"

std::vector<int> MiniToolbarLogic::LoadButtonImages(int imageCount) {
  imageWidth_ = kImageSize;
  imageHeight_ = kImageSize;
  imageCount_ = imageCount < 0 ? 0 : imageCount;
  return AssignListIcons();
}

std::vector<int> MiniToolbarLogic::AssignListIcons() {
  // The icon index is the slot's position among all slots, separators included.
  std::vector<int> assigned;
  // Only slots whose index is below imageCount_ get an icon.
  for (int i = 0; i < int(slots_.size()) && i < imageCount_; ++i) {
    _Button_Info& s = slots_[i];
    if (s.kind != 0 || !s.needsListImage) continue;
    s.listImage = i;
    s.width = imageWidth_ + 4;
    assigned.push_back(i);
  }
  return assigned;
}

int MiniToolbarLogic::AddButton(int commandId, int kind, int rightAligned, std::optional<int> ownImageWidth,
                                std::vector<int>* assigned) {
  _Button_Info s;
  s.commandId = commandId;
  // Any kind other than 1 makes a button.
  s.kind = kind == 1 ? 1 : 0;
  s.rightAligned = rightAligned;
  if (s.kind == 0) {
    s.width = kDefaultButtonWidth;
    s.needsListImage = 1;
    if (ownImageWidth) {
      s.width = *ownImageWidth + 4;
      s.needsListImage = 0;
    }
  } else {
    s.width = kSeparatorWidth;
  }
  slots_.push_back(s);
  // The strip lays itself out with the size it has; the caller passes it on the next
  // Layout. New list icons change widths from the next layout on.
  if (s.needsListImage) {
    std::vector<int> a = AssignListIcons();
    if (assigned) *assigned = std::move(a);
  } else if (assigned) {
    assigned->clear();
  }
  // The returned index shifts when an earlier slot is removed.
  return int(slots_.size()) - 1;
}

int MiniToolbarLogic::FindSlot(int commandId) const {
  // With repeated command ids the first slot wins.
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].commandId == commandId) return int(i);
  return -1;
}

bool MiniToolbarLogic::RemoveButton(int commandId) {
  const int i = FindSlot(commandId);
  if (i < 0) return false;
  slots_.erase(slots_.begin() + i);
  return true;
}

std::optional<SplitterRect> MiniToolbarLogic::FindButton(int commandId) const {
  const int i = FindSlot(commandId);
  if (i < 0) return std::nullopt;
  return slots_[size_t(i)].rect;
}

bool MiniToolbarLogic::EnableButton(int commandId, bool enable) {
  const int i = FindSlot(commandId);
  if (i < 0) return false;
  slots_[size_t(i)].enabled = enable;
  return true;
}

// Left-aligned slots fill from 10 pixels in, right-aligned ones from 10 pixels before the right
// edge, each followed by a 5-pixel gap. Example: width 200 puts a 24-wide right slot at 166 to
// 190, and the next right slot ends at 161.
void MiniToolbarLogic::Layout(int width, int height) {
  int left = 10;
  int right = width - 10;
  const int top = edgeAtBottom ? 2 : 3;
  const int bottom = edgeAtBottom ? height - 3 : height - 2;
  for (_Button_Info& s : slots_) {
    const int w = s.kind == 1 ? kSeparatorWidth : s.width;
    if (!s.rightAligned) {
      s.rect = SplitterRect{left, top, left + w, bottom};
      left += w + 5;
    } else {
      s.rect = SplitterRect{right - w, top, right, bottom};
      right -= w + 5;
    }
  }
}

int MiniToolbarLogic::EdgeLineY(int height) const { return edgeAtBottom ? height - 1 : 0; }

std::vector<MiniToolbarLogic::Line> MiniToolbarLogic::SeparatorLines() const {
  std::vector<Line> lines;
  for (const _Button_Info& s : slots_) {
    if (s.kind != 1) continue;
    // Two vertical lines one pixel apart, the second shifted one pixel down, inset 2 pixels in the
    // slot.
    const int l = s.rect.left + 2, t = s.rect.top + 2, b = s.rect.bottom - 2;
    lines.push_back({l, t, l, b - 1});
    lines.push_back({l + 1, t + 1, l + 1, b});
  }
  return lines;
}

bool MiniToolbarLogic::ForwardCommand(int commandId, IMiniToolbarOwner& owner) {
  // The id range is inclusive at both ends; ids outside it are left to the caller.
  if (commandId < IDC_MINI_TOOLBAR_START || commandId > IDC_MINI_TOOLBAR_END) return false;
  owner.PostToolbarCommand(commandId);
  return true;
}
